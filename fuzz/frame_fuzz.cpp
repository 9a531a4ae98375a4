// Random byte streams through the receive ring's frame cut and the worker's checks of each unit.
//
// Input: a flag byte, a split seed, then the stream. The stream goes into one ring whole and into
// another in pieces (a cut after each piece); both must give the same units, each of them
// starting at the second SYN and exactly Body + 19 bytes long. Every unit then goes through
// RxDispatch (or RxCheckFrame once the run has ended) on a worker in the middle of a transfer.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/upgrade_worker.h"
#include "platform/in_process_serial.h"
#include "platform/port_directory.h"
#include "platform/settings.h"
#include "platform/virtual_event_loop.h"
#include "platform/wall_clock.h"
#include "serial/ccom.h"

namespace {

using namespace corva;

class ScriptedFrontEnd final : public FrontEnd {
 public:
  int answer = IDYES;
  void Post(uint32_t, uintptr_t, intptr_t) override {}
  void PortSelected(const std::string&, int) override {}
  int Confirm(const std::string&, int) override { return answer; }
  bool RunPortSetup(PortChoice*) override { return false; }
  void ShowMessageBox(const std::string&, const std::string&, BoxIcon, bool) override {}
  void DebugOutput(const std::string&) override {}
};

struct Env {
  platform::VirtualEventLoop loop;
  platform::InProcessSerialBackend backend{loop};
  platform::StaticPortDirectory ports;
  platform::MemorySettings settings;
  platform::SystemWallClock clock;
  ScriptedFrontEnd frontEnd;
  CCom whole{loop, backend};
  CCom pieces{loop, backend};
  CUpgradeWorker worker{EngineServices{loop, backend, ports, settings, clock, frontEnd}};
  std::vector<uint8_t> unit = std::vector<uint8_t>(kRingSize);
  std::vector<uint8_t> image = std::vector<uint8_t>(3 * 65536 / 2, 0x5A);
  std::vector<std::vector<uint8_t>> units;

  Env() { worker.log().SetLimit(64); }
};

[[noreturn]] void Fail() { __builtin_trap(); }

// Cuts every unit the ring gives, checking the shape of each.
void CutAll(CCom& com, std::vector<uint8_t>& buffer, std::vector<std::vector<uint8_t>>* out) {
  for (;;) {
    const int n = com.GetFrameUnit(buffer.data());
    if (n == 0) return;
    if (n < 0) Fail();  // the stream is far below the ring's reset level
    if (n < static_cast<int>(frame::kHeaderSize) || buffer[0] != frame::SYN || buffer[1] != frame::STX) Fail();
    if (static_cast<uint64_t>(n) != uint64_t{frame::GetLE32(&buffer[6])} + frame::kHeaderSize) Fail();
    out->emplace_back(buffer.begin(), buffer.begin() + n);
  }
}

// Moves a ring's positions on by `count` bytes that hold no frame.
void Skip(CCom& com, std::vector<uint8_t>& buffer, size_t count) {
  static const std::vector<uint8_t> filler(kRingSize, 'x');
  com.Append(filler.data(), count);
  if (com.GetFrameUnit(buffer.data()) != 0 || com.UnreadCount() != 0) Fail();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Env env;
  if (size < 2 || size > 200000) return 0;
  const uint8_t flags = data[0];
  uint32_t seed = data[1] * 2654435761u + 1;
  data += 2;
  size -= 2;

  env.whole.PortReset();
  env.pieces.PortReset();
  if (flags & 1) {
    // Put the stream across the end of both rings.
    const size_t skip = kRingSize - 1 - (flags >> 1) * 8;
    Skip(env.whole, env.unit, skip);
    Skip(env.pieces, env.unit, skip);
  }

  std::vector<std::vector<uint8_t>> reference;
  if (env.whole.Append(data, size) != size) Fail();
  CutAll(env.whole, env.unit, &reference);

  env.units.clear();
  for (size_t at = 0; at < size;) {
    seed = seed * 1664525u + 1013904223u;
    const size_t piece = std::min<size_t>(size - at, 1 + (seed >> 24) % 48);
    if (env.pieces.Append(data + at, piece) != piece) Fail();
    at += piece;
    CutAll(env.pieces, env.unit, &env.units);
  }
  if (env.units != reference) Fail();
  if (env.pieces.UnreadCount() != env.whole.UnreadCount()) Fail();

  // A worker in the middle of a transfer takes every unit.
  CUpgradeWorker& w = env.worker;
  w.m_pcBinaryFile = env.image.data();
  w.m_nImageSize = env.image.size() - (flags >> 4);
  w.m_nTotalDataCount = w.SegmentCount(w.m_nImageSize);
  w.m_current_rom_type = (flags & 2) ? BOOT_ROM_TYPE : (flags & 4) ? RM5200_ROM_TYPE : APP_ROM_TYPE;
  w.m_bNextSequence = (flags >> 3) & 1;
  w.m_nCurDataCount = 0;
  w.m_nRetransmitCount = 0;
  w.m_bBinaryMode = 1;
  env.frontEnd.answer = (flags & 0x40) ? IDNO : IDYES;
  for (const auto& unit : reference) {
    if (w.m_bBinaryMode) {
      w.RxDispatch(unit.data(), static_cast<int>(unit.size()));
    } else {
      w.RxCheckFrame(unit.data(), static_cast<int>(unit.size()));
    }
  }
  // Short and raw units straight into the checks too.
  w.RxCheckFrame(data, static_cast<int>(std::min<size_t>(size, 64)));
  env.loop.RunUntilIdle();
  return 0;
}
