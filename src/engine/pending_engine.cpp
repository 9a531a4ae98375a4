// Placeholder definitions until this subsystem lands; each one is replaced by its real file.
#include "engine/upgrade_worker.h"

namespace corva {

void CUpgradeWorker::OnStartUpgrade(intptr_t) {}
void CUpgradeWorker::OnTimer(uint32_t) {}
uint8_t CUpgradeWorker::InsertModuleImage() { return 0; }
void CUpgradeWorker::do_next_sequence() {}
bool CUpgradeWorker::check_rm5200_query_allow() { return true; }
bool CUpgradeWorker::OnModuleResponse(const char*, int) { return false; }
void CUpgradeWorker::SendModuleLoaderSwitch() {}

}  // namespace corva
