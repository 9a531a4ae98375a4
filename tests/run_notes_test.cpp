// What the front ends read from the engine's log: the loader switch of a run, and a port refused
// for lack of permission.
#include <gtest/gtest.h>

#include <cerrno>

#include "engine/run_notes.h"
#include "support/run_harness.h"

namespace corva {
namespace {

using test::RunHarness;

// The lines of a whole run that count as the loader switch: exactly the switch commands sent,
// for each image, none of the identity dialogue before them; a refused run has none.
TEST(RunNotes, LoaderSwitchIsTheSwitchCommandOfARun) {
  struct Case {
    const char* name;
    std::vector<pack::PackageEntry> entries;
    std::vector<std::string> switches;
  };
  const Case cases[] = {
      {"stack", {{"stack.bin", test::MeridoxStack("1.0.27")}}, {"AT+UPAPP\n"}},
      {"bootloader and stack",
       {{"boot.bin", test::MeridoxBootloader("4.0.0")}, {"stack.bin", test::MeridoxStack("1.0.27", 150000, 11, "4.0.0")}},
       {"AT+UPBOOT\n", "AT+UPAPP\n"}},
      {"downgrade refused", {{"stack.bin", test::MeridoxStack("1.0.10")}}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunHarness h;
    h.AddDevice("ttyUSB0");
    ASSERT_TRUE(h.Run(h.WritePackage(c.entries)));
    std::vector<std::string> switches;
    bool identified = false;
    for (const LogLine& line : h.engine.logLines) {
      if (line.kind == LOG_KIND_TX && line.text == "at+ggmr\r\n") identified = true;
      if (IsLoaderSwitch(line)) {
        EXPECT_TRUE(identified) << "a switch before the identity dialogue";
        // The command is sent again each time the port comes back while the dock switches.
        if (switches.empty() || switches.back() != line.text) switches.push_back(line.text);
      }
    }
    EXPECT_EQ(switches, c.switches);
  }
}

TEST(RunNotes, PermissionDeniedOnlyForEacces) {
  // A port that does not exist fails to open too, but not for lack of permission.
  RunHarness h;
  h.engine.worker->SelectPort("ttyUSB9", 115200);
  ASSERT_TRUE(h.Run(h.WritePackage({{"stack.bin", test::MeridoxStack("1.0.27")}})));
  bool openFailed = false;
  for (const LogLine& line : h.engine.logLines) {
    openFailed = openFailed || line.text.find("Port Open fail") != std::string::npos;
    EXPECT_FALSE(IsPortPermissionDenied(line)) << line.text;
  }
  EXPECT_TRUE(openFailed);
  // The same line with EACCES, as the connection logs it.
  LogLine denied;
  denied.text = "ttyUSB9 , baud[115200] Port Open fail err-code[" + std::to_string(EACCES) + "]\n";
  EXPECT_TRUE(IsPortPermissionDenied(denied));
  EXPECT_FALSE(std::string(PortPermissionHint()).empty());
}

}  // namespace
}  // namespace corva
