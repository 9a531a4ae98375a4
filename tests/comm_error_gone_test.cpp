// A dock whose port vanishes while it switches into its loader, reported with each of the codes
// real drivers return on a surprise removal: the engine closes the port, reopens it when the
// dock is back and finishes the upgrade.
#include <gtest/gtest.h>

#include <algorithm>

#include "support/run_harness.h"

namespace corva {
namespace {

using sim::ImageKind;
using test::Faults;
using test::RunHarness;

TEST(CommErrorGone, EveryRemovalCodeDuringTheLoaderSwitchIsRiddenOver) {
  struct Code {
    uint32_t code;
    const char* name;
  };
  const Code codes[] = {
      {2, "ERROR_FILE_NOT_FOUND"},          {5, "ERROR_ACCESS_DENIED"},
      {21, "ERROR_NOT_READY"},              {22, "ERROR_BAD_COMMAND"},
      {31, "ERROR_GEN_FAILURE"},            {55, "ERROR_DEV_NOT_EXIST"},
      {995, "ERROR_OPERATION_ABORTED"},     {1167, "ERROR_DEVICE_NOT_CONNECTED"},
      {1617, "ERROR_DEVICE_REMOVED"},
  };
  struct State {
    int atState;
    std::vector<std::string> faults;
  };
  const State states[] = {
      // "AT+UPAPP" sent, its "OK" lost: the dock reboots into its loader before it is answered.
      {10, {"drop@upapp"}},
      // "AT+UPAPP" answered: the dock reboots into its loader and its port goes and comes back.
      {11, {}},
  };
  for (const State& state : states) {
    for (const Code& c : codes) {
      SCOPED_TRACE(std::string(c.name) + " in state " + std::to_string(state.atState));
      RunHarness h;
      h.engine.serial.SetRemovalReport({c.code, true});
      auto& device = h.AddDevice("ttyUSB0", test::MeridoxDevice(), Faults(state.faults));
      const std::string package = h.WritePackage({{"stack.bin", test::MeridoxStack("1.0.27")}});
      h.worker().SetFilePath(package);
      h.engine.PostToWorker(WM_USER_START_UPGRADE);
      // The engine's state at each port loss it took for the dock dropping off the bus.
      std::vector<int> lossStates;
      size_t seen = 0;
      const bool ended = h.engine.loop.RunUntil(
          [&] {
            for (; seen < h.engine.logTexts.size(); ++seen) {
              if (h.engine.logTexts[seen].find("mpu_reset detect") != std::string::npos) {
                lossStates.push_back(h.worker().m_nAtState);
              }
            }
            return h.engine.frontEnd.Count(WM_USER_BTN_CTRL) > 1;
          },
          std::chrono::hours(1));
      EXPECT_TRUE(ended);
      EXPECT_NE(std::find(lossStates.begin(), lossStates.end(), state.atState), lossStates.end());
      // The engine closed the open port itself, then opened it again on the dock's return.
      const long loss = h.engine.FindLog("1 mpu_reset detect, retry [ttyUSB0] port open [115200]\n");
      const long lossHigh = h.engine.FindLog("1 mpu_reset detect, retry [ttyUSB0] port open [460800]\n");
      const long first = loss < 0 ? lossHigh : (lossHigh < 0 ? loss : std::min(loss, lossHigh));
      EXPECT_GE(first, 0) << "the engine did not close the port on its loss";
      if (first < 0) continue;
      bool reopened = false;
      for (size_t i = static_cast<size_t>(first); i < h.engine.logTexts.size(); ++i) {
        reopened = reopened || h.engine.logTexts[i].find("Port Open Success") != std::string::npos;
      }
      EXPECT_TRUE(reopened);
      EXPECT_EQ(h.Outcome(), IDS_UPGRADE_COMPLETE_2);
      EXPECT_EQ(device.device().FlashCount(ImageKind::App), 1);
    }
  }
}

}  // namespace
}  // namespace corva
