// Placeholder definitions until this subsystem lands; each one is replaced by its real file.
#include "engine/upgrade_worker.h"

namespace corva {

int CUpgradeWorker::SearchComPorts() { return 0; }
bool CUpgradeWorker::IsPortPresent(const std::string&) { return false; }
void CUpgradeWorker::OnDeviceChange(unsigned, const std::string&) {}

}  // namespace corva
