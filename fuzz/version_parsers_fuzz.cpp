// The BSP and stack version parsers and the device's identity replies, fed arbitrary text. The
// text is copied into a buffer of exactly its size, so that any read past its end is caught.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "fuzz_worker.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static corva::fuzz::FuzzWorker* f = new corva::fuzz::FuzzWorker();
  corva::CUpgradeWorker& w = *f->worker;
  if (size == 0) return 0;
  // The first byte picks the parser; the rest is its text.
  const uint8_t which = data[0];
  const size_t n = size - 1;
  std::unique_ptr<char[]> copy(new char[n]);
  std::copy(data + 1, data + size, copy.get());
  const std::string_view text(copy.get(), n);

  w.m_bPortKnown = which & 0x80 ? 1 : 0;  // the search's port marking too
  w.m_comport_count = 3;
  w.m_portInfo.resize(2);  // fewer ports than the count: the marking must stay inside
  w.m_nCurConnectRetry = which;
  switch (which % 9) {
    case 0: w.parse_bsp_ver(text, &w.m_bspBinary); break;
    case 1: w.parse_bsp_ver2(text); break;
    case 2: w.parse_binary_stack_version(text); break;
    case 3: w.parse_ggmm_resp(text); break;
    case 4: w.parse_ggmr_resp(text, (which >> 4) & 1); break;
    case 5: w.new_parse_ggmr_resp(text); break;
    case 6: w.parse_batt_check(text); break;
    case 7: w.parse_btver_resp(text, (which >> 4) % 3); break;
    case 8: w.parse_package_bt_ver(data + 1, n); break;
  }
  return 0;
}
