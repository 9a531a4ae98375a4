// Placeholder definitions until this subsystem lands; each one is replaced by its real file.
#include "engine/upgrade_worker.h"

namespace corva {

bool CUpgradeWorker::SendRequestFrame(uint8_t, uint16_t, const uint8_t*, uint32_t, uint32_t, uint32_t*) { return false; }
bool CUpgradeWorker::RxCheckFrame(const uint8_t*, int) { return false; }
void CUpgradeWorker::RxCheckCommand() {}
void CUpgradeWorker::LogTxHeader(const uint8_t*) {}
void CUpgradeWorker::LogRxHeader(const uint8_t*) {}
void CUpgradeWorker::TxSetupRequest() {}
void CUpgradeWorker::TxWriteRequest() {}
void CUpgradeWorker::TxFinishRequest() {}
void CUpgradeWorker::TxRetransmission() {}
void CUpgradeWorker::RxDispatch(const uint8_t*, int) {}
bool CUpgradeWorker::OnSetupResponse(const uint8_t*, int) { return false; }
bool CUpgradeWorker::OnWriteResponse(const uint8_t*, int) { return false; }
bool CUpgradeWorker::OnFinishResponse(const uint8_t*, int) { return false; }
uint32_t CUpgradeWorker::WritePeriod(uint32_t base) const { return base; }

}  // namespace corva
