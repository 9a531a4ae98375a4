// The binary version strings: the BSP text of an image or of the device's "+HWVER: " reply, and
// the stack version string of an application image.
#include <cstdio>
#include <string>

#include "engine/upgrade_worker.h"
#include "firmware/version_parsers.h"

namespace corva {


bool CUpgradeWorker::parse_bsp_ver(std::string_view text, bsp_info_s* record) {
  if (!record) return false;
  return ParseBspText(text, record, false, [this](const std::string& line) { WriteLog(line, kRed, LOG_KIND_INFO); });
}

bool CUpgradeWorker::parse_bsp_ver2(std::string_view text) {
  // The port answering with the right hardware during the search is the device's.
  auto found = [this] {
    if (m_bPortKnown != 0 || m_comport_count <= 0) return;
    const size_t index = static_cast<size_t>(m_nCurConnectRetry % m_comport_count);
    if (index < m_portInfo.size()) {
      m_portInfo[index].found = 1;
      m_portInfo[index].baud_rate = m_nBaudRate;
    }
    m_nHighBaudTries = 0;
  };
  return ParseBspText(text, &m_bspTarget, true, [this](const std::string& line) { WriteLog(line, kRed, LOG_KIND_INFO); },
                      found);
}

bool CUpgradeWorker::parse_binary_stack_version(std::string_view raw) {
  return ParseStackVersionText(raw, &m_verInfo[VER_BINARY],
                               [this](const std::string& line) { WriteLog(line, kRed, LOG_KIND_INFO); });
}

}  // namespace corva
