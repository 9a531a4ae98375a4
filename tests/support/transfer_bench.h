// The worker left as the AT dialogue leaves it once the loader has said "+START": its port open
// on a scripted loader, frame mode on, an image chosen. Transfer tests start from here.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/engine_harness.h"
#include "support/scripted_loader.h"

namespace corva::test {

class TransferBench {
 public:
  static constexpr const char* kPort = "ttyLOADER";
  static constexpr const char* kImageVersion = "CRV_PLUS_V1.2.3";

  TransferBench();
  ~TransferBench();  // the worker (and its port) goes before the loader at its far end

  EngineHarness h;
  ScriptedLoader loader{h.loop};
  CUpgradeWorker& worker;
  std::vector<uint8_t> image;

  // Chooses an image of `size` bytes (compressible and random stretches) and opens the port.
  void Ready(size_t size, int32_t romType = APP_ROM_TYPE, int baud = 115200);
  // TxSetupRequest, then runs until the worker is idle again or `limit` of virtual time passed.
  bool RunTransfer(platform::Millis limit = platform::Millis(3'600'000));
  // Hands one unit to the worker as the receive dispatcher does.
  void Dispatch(const std::vector<uint8_t>& unit);
  // A response unit as GetFrameUnit delivers it (from the second SYN).
  static std::vector<uint8_t> Unit(uint8_t cmd, uint8_t code, uint16_t seg, const std::vector<uint8_t>& body = {});

  // The requests the loader has seen, as "S0", "W0", "W1", "F0".
  std::vector<std::string> Sent() const;
};

std::vector<uint8_t> MakeImage(size_t size, uint32_t seed = 1);

}  // namespace corva::test
