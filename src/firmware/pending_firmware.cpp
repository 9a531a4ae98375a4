// Placeholder definitions until this subsystem lands; each one is replaced by its real file.
#include "engine/upgrade_worker.h"

namespace corva {

bool CUpgradeWorker::LoadStartImages() { return false; }
bool CUpgradeWorker::unpack_rm5200_package(const uint8_t*, uint64_t) { return false; }
bool CUpgradeWorker::parse_package_bt_ver(const uint8_t*, size_t) { return false; }
// The three output indexes are not written, so a caller may read them only after true or must set
// them beforehand.
bool CUpgradeWorker::find_rom_images(int*, int*, int*) { return false; }
void CUpgradeWorker::delete_folder(const std::string&) {}
bool CUpgradeWorker::load_binary_file() { return false; }
void CUpgradeWorker::free_binary_file() {}
bool CUpgradeWorker::ChkBinaryImage() { return false; }
// The record stays unwritten, and ChkBinaryImage decides by m_bspBinary.valid, not by this result,
// so a flag set earlier would still count.
bool CUpgradeWorker::parse_bsp_ver(std::string_view, bsp_info_s*) { return false; }
bool CUpgradeWorker::parse_bsp_ver2(std::string_view) { return false; }
bool CUpgradeWorker::parse_binary_stack_version(std::string_view) { return false; }
bool CUpgradeWorker::parse_ggmm_resp(std::string_view) { return false; }
// False sends ChkBinaryImage on to parse_binary_stack_version, which is also false here, so an
// application image ends with IDS_BINARY_VERSION_UNKNOWN.
bool CUpgradeWorker::parse_ggmr_resp(std::string_view, int) { return false; }
bool CUpgradeWorker::new_parse_ggmr_resp(std::string_view) { return false; }
bool CUpgradeWorker::parse_batt_check(std::string_view) { return false; }
bool CUpgradeWorker::parse_btver_resp(std::string_view, int) { return false; }
void CUpgradeWorker::set_target_stack(int) {}
void CUpgradeWorker::check_build_date(int) {}
std::string CUpgradeWorker::TempFolderPath() const { return {}; }

}  // namespace corva
