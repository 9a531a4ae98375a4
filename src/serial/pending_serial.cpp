// Placeholder definitions until this subsystem lands; each one is replaced by its real file.
#include "engine/upgrade_worker.h"

namespace corva {

int CUpgradeWorker::SearchComPorts() { return 0; }
bool CUpgradeWorker::IsPortPresent(const std::string&) { return false; }
void CUpgradeWorker::OnDeviceChange(unsigned, const std::string&) {}
void CUpgradeWorker::com_port_test() {}
void CUpgradeWorker::ConnectKnownPort() {}
void CUpgradeWorker::OnPortControl(uint32_t, intptr_t) {}
void CUpgradeWorker::DispatchReceived() {}
void CUpgradeWorker::CountHighBaudAttempt() {}

}  // namespace corva
