// The AT line handler fed arbitrary device output in every dialogue state.
//
// Input: a state byte, two flag bytes, then the bytes the device sends. The worker is put into
// the chosen state of the identity dialogue, the loader switch or the module flow (with the
// fields that state relies on), the bytes go into its receive ring in pieces, and the receive
// dispatcher cuts them into lines (or, once "+START" switched the line, frame units) and hands
// them on, as the serial port's notifications do. Afterwards the engine's timers run for a
// while of virtual time, so each state's time-outs meet whatever the lines left behind. The
// worker is brought back to idle (Disconnect) before each input.
//
// Checked: no crash or undefined behaviour, the dialogue state stays one of its states, and
// nothing is allocated that is not released.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "fuzz_worker.h"

namespace {

using namespace corva;

// Every value m_nAtState takes.
constexpr int32_t kStates[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 21, 23, 24, 25, 26};

bool IsState(int32_t state) { return std::find(std::begin(kStates), std::end(kStates), state) != std::end(kStates); }

[[noreturn]] void Fail() { __builtin_trap(); }

// An image the transfer can send when a line starts it: a Meridox stack's BSP text at offset 85.
std::vector<uint8_t> MakeImage(size_t size) {
  std::vector<uint8_t> image(size, 0x5A);
  static const char bsp[] = "S6RAMERIDOX V3.0.0";
  std::copy(bsp, bsp + sizeof bsp, image.begin() + 85);
  return image;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static std::vector<uint8_t> image = MakeImage(3 * 65536 / 2);
  if (size < 3 || size > 64 * 1024) return 0;
  const int32_t state = kStates[data[0] % std::size(kStates)];
  const uint8_t a = data[1];
  const uint8_t b = data[2];
  data += 3;
  size -= 3;

  // One worker for every input (building one costs more than a run), brought back to its idle
  // state first: Disconnect resets the run's whole state and stops every timer.
  static fuzz::FuzzWorker f;
  CUpgradeWorker& w = *f.worker;
  w.Disconnect(0);
  f.loop.RunUntilIdle();
  w.com().PortReset();
  w.com().m_nRxMode = RX_MODE_TEXT;
  static const int32_t kRomTypes[] = {APP_ROM_TYPE, BOOT_ROM_TYPE, RM5200_ROM_TYPE, UNKNOWN_ROM_TYPE};
  static const int32_t kRates[] = {115200, 460800, 230400, 115200};
  w.m_nAtState = state;
  w.m_bBinaryMode = a & 1;
  w.m_bPortKnown = (a >> 1) & 1;
  w.m_nBaudRate = kRates[(a >> 2) & 3];
  w.m_current_rom_type = kRomTypes[(a >> 4) & 3];
  w.m_bBtQueryAllowed = (a >> 6) & 1;
  w.m_bForceBtWifiUpgrade = (a >> 7) & 1;
  w.m_verInfo[VER_TARGET].emergency = b & 1;
  w.m_bBattLevelOk = (b >> 1) & 1;
  w.m_bLegacyGgmr = (b >> 2) & 1;
  w.m_bNextSequence = (b >> 3) & 1;
  w.m_next_rom_type = (b >> 3) & 1 ? kRomTypes[(b >> 4) & 1] : UNKNOWN_ROM_TYPE;
  w.m_bStackDone = (b >> 5) & 1;
  w.m_strManufacturerId = kDefaultManufacturerId;
  // Three candidate ports for the search (none of them is there), as the start request lists them.
  w.m_portInfo = {{0, "ttyUSB0", 0}, {0, "ttyUSB1", 0}, {0, "ttyACM0", 0}};
  w.m_comport_count = 3;
  w.m_nCurConnectRetry = b >> 6;
  // The image being written, and a module package in slot 0 that the module flow can insert.
  // Neither is the worker's to free (no allocation flag, no loaded slot).
  w.m_pcBinaryFile = image.data();
  w.m_nImageSize = image.size() - (b >> 4);
  w.m_nTotalDataCount = w.SegmentCount(w.m_nImageSize);
  w.m_pcZipBinaryFile[0] = image.data();
  w.m_imageEntries[0].size = image.size();
  w.m_nRm5200Index = (b >> 6) & 1 ? 0 : -1;
  w.m_nAppIndex = (b >> 7) & 1 ? 0 : -1;

  // The device's output in pieces, each followed by the port's notification.
  uint32_t seed = a * 2654435761u + b + 1;
  for (size_t at = 0; at < size;) {
    seed = seed * 1664525u + 1013904223u;
    const size_t piece = std::min<size_t>(size - at, 1 + (seed >> 24) % 64);
    w.com().Append(data + at, piece);
    at += piece;
    for (int i = 0; i < 8 && w.com().UnreadCount() > 0; ++i) w.DispatchReceived();
    if (!IsState(w.m_nAtState)) Fail();
  }
  // The timers each state left running, for up to ten minutes of virtual time.
  f.loop.RunUntil([] { return false; }, std::chrono::minutes(5), 1000);
  if (!IsState(w.m_nAtState)) Fail();
  if (w.m_nAllocCount != 0) Fail();
  // Back to idle, the log emptied: an input leaves behind what it allocated only when it leaks,
  // so the leak check runs rarely and means something when it does.
  w.Disconnect(0);
  f.loop.RunUntilIdle();
  w.log().Clean();
  return 0;
}
