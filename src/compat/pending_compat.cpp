// Placeholder definitions until this subsystem lands; each one is replaced by its real file.
#include "engine/upgrade_worker.h"

namespace corva {

bool CUpgradeWorker::check_stack_version() { return false; }
int CUpgradeWorker::check_version_from_type() { return 1; }
int CUpgradeWorker::check_version_prd_type() { return 1; }
bool CUpgradeWorker::check_version_number() { return false; }
void CUpgradeWorker::report_target_product() {}
bool CUpgradeWorker::check_bsp_version() { return false; }
int CUpgradeWorker::check_boot_kind() { return 1; }
bool CUpgradeWorker::check_boot_version() { return false; }
void CUpgradeWorker::report_bsp_mismatch() {}
bool CUpgradeWorker::check_bt_ver(int) { return false; }

}  // namespace corva
