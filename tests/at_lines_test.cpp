// The AT dialogue's reading of a line, without a worker: which reply a line is in each state,
// the identity replies' tags, the echo of a command and the rate around the loader switch.
#include <gtest/gtest.h>

#include <string>

#include "at/at_lines.h"
#include "at/loader_rates.h"
#include "firmware/rom_types.h"

namespace corva {
namespace {

using at::Reply;

TEST(AtLines, EachStateReadsTheRepliesItWaitsFor) {
  struct Case {
    int state;
    const char* line;
    bool binary;
    int32_t rom;
    Reply reply;
  };
  const Case cases[] = {
      // The probe.
      {0, "OK\r\n", false, APP_ROM_TYPE, Reply::Ok},
      {0, "OK", false, APP_ROM_TYPE, Reply::Ignore},  // "OK" counts only with its line end
      {0, "+CME ERROR: 3\r\n", false, APP_ROM_TYPE, Reply::Error},
      {0, "OK\r\n", true, APP_ROM_TYPE, Reply::Ignore},
      {0, "RING\r\n", false, APP_ROM_TYPE, Reply::Ignore},
      // Hardware, model and version.
      {1, "+HWVER: SA7\r\n", false, APP_ROM_TYPE, Reply::HwVer},
      {1, "junk+HWVER: SA7\r\n", false, APP_ROM_TYPE, Reply::HwVer},
      {1, "+HWVER:SA7\r\n", false, APP_ROM_TYPE, Reply::Unexpected},
      {1, "+HWVER: SA7\r\n", true, APP_ROM_TYPE, Reply::Ignore},
      {2, "OK\r\n", false, APP_ROM_TYPE, Reply::Ok},
      {2, "ERROR\r\n", false, APP_ROM_TYPE, Reply::Ignore},
      {3, "+GGMM: 3\r\n", false, APP_ROM_TYPE, Reply::Model},
      {3, "x+GGMM:3\r\n", false, APP_ROM_TYPE, Reply::Model},
      {3, "+GGMR: 1\r\n", false, APP_ROM_TYPE, Reply::Unexpected},
      {3, "+GGMM: 3\r\n", true, APP_ROM_TYPE, Reply::Ignore},
      {5, "anything\r\n", false, APP_ROM_TYPE, Reply::Version},
      {5, "anything\r\n", true, APP_ROM_TYPE, Reply::Ignore},
      {4, "OK\r\n", true, APP_ROM_TYPE, Reply::Ignore},
      {6, "OK\r\n", false, APP_ROM_TYPE, Reply::Ok},
      {8, "OK\r\n", false, APP_ROM_TYPE, Reply::Ok},
      {17, "OK\r\n", false, APP_ROM_TYPE, Reply::Ok},
      {19, "OK\r\n", false, APP_ROM_TYPE, Reply::Ok},
      // Manufacturer.
      {7, "Kestova Co., Ltd.\r\n", false, APP_ROM_TYPE, Reply::Manufacturer},
      {7, "Kestova Co., Ltd", false, APP_ROM_TYPE, Reply::Ignore},
      {7, "Kestova Co., Ltd.\r\n", true, APP_ROM_TYPE, Reply::Ignore},
      // Charger and battery.
      {18, "+CBCD: 1\r\n", false, APP_ROM_TYPE, Reply::Charger},
      {18, "+CBCD: 1\r\n", true, APP_ROM_TYPE, Reply::Charger},  // read in binary mode too
      {18, "+CME ERROR: Unknown command\r\n", false, APP_ROM_TYPE, Reply::Refused},
      {18, "ERROR\r\n", false, APP_ROM_TYPE, Reply::Refused},
      {18, "+CME ERROR: 4\r\n", false, APP_ROM_TYPE, Reply::Ignore},
      {16, "+CBCL: 4\r\n", false, APP_ROM_TYPE, Reply::Battery},
      {16, "ERROR\r\n", false, APP_ROM_TYPE, Reply::Refused},
      {16, "+CBCL: 4\r\n", true, APP_ROM_TYPE, Reply::Ignore},
      // The loader switch.
      {10, "OK\r\n", false, APP_ROM_TYPE, Reply::Ok},
      {10, "OK\r\n", true, BOOT_ROM_TYPE, Reply::Ok},
      {10, "+UPAPP\r\n", true, APP_ROM_TYPE, Reply::LoaderReady},
      {11, "+UPAPP\r\n", true, APP_ROM_TYPE, Reply::LoaderReady},
      {11, "+UPAPP\r\n", true, BOOT_ROM_TYPE, Reply::Ignore},
      {11, "+UPBOOT\r\n", false, BOOT_ROM_TYPE, Reply::LoaderReady},
      {11, "+UPBOOT\r\n", false, APP_ROM_TYPE, Reply::Ignore},
      {11, "OK\r\n", true, APP_ROM_TYPE, Reply::Ignore},
      {11, "+UPAPP\r\n", true, RM5200_ROM_TYPE, Reply::Ignore},
      {12, "+START\r\n", true, APP_ROM_TYPE, Reply::Start},
      {12, "+START\r\n", false, APP_ROM_TYPE, Reply::Ignore},
      {12, "+START", true, APP_ROM_TYPE, Reply::Ignore},
      {12, "ERROR\r\n", true, APP_ROM_TYPE, Reply::Error},
      {12, "ERROR: 3\r\n", true, APP_ROM_TYPE, Reply::Ignore},
      // States that read nothing here.
      {9, "OK\r\n", false, APP_ROM_TYPE, Reply::Ignore},
      {13, "OK\r\n", true, APP_ROM_TYPE, Reply::Ignore},
      {99, "OK\r\n", false, APP_ROM_TYPE, Reply::Ignore},
  };
  for (const auto& c : cases) {
    at::LineContext context;
    context.binary = c.binary;
    context.manufacturerId = "Kestova Co., Ltd.";
    context.romType = c.rom;
    EXPECT_EQ(at::ReadLine(c.state, c.line, context).reply, c.reply)
        << "state " << c.state << " binary " << c.binary << " line " << c.line;
  }
}

TEST(AtLines, RepliesCarryWhatFollowsTheirTags) {
  at::LineContext context;
  EXPECT_EQ(at::ReadLine(1, "x+HWVER: SA7\r\n", context).text, "SA7\r\n");
  EXPECT_EQ(at::ReadLine(1, "+HWVER: ", context).text, "");
  struct Charger {
    const char* line;
    std::optional<bool> connected;
  };
  const Charger chargers[] = {
      {"+CBCD: 1\r\n", true}, {"+CBCD: 0\r\n", false}, {"+CBCD: 2\r\n", false},
      {"+CBCD: ", false},       {"+CBCD: 11", true},      {"+CBCD:1", {}},
  };
  for (const auto& c : chargers) {
    EXPECT_EQ(at::ChargerConnected(c.line), c.connected) << c.line;
    const auto reading = at::ReadLine(18, c.line, context);
    EXPECT_EQ(reading.chargerConnected, c.connected.value_or(false)) << c.line;
  }
}

TEST(AtLines, ManufacturerCountsOnlyAtItsFullLength) {
  struct Case {
    const char* line;
    const char* id;
    bool match;
  };
  const Case cases[] = {
      {"Kestova Co., Ltd.\r\n", "Kestova Co., Ltd.", true},
      {"Kestova Co., Ltd. extra\r\n", "Kestova Co., Ltd.", true},
      {"Kestova\r\n", "Kestova", false},  // a setting of the wrong length matches nothing
      {"\r\n", "", false},
      {"kestova Co., Ltd.\r\n", "Kestova Co., Ltd.", false},
  };
  for (const auto& c : cases) EXPECT_EQ(at::IsManufacturerReply(c.line, c.id, 17), c.match) << c.line;
}

TEST(AtLines, BlankOkAndRefusalLines) {
  EXPECT_TRUE(at::IsBlankLine("\n"));
  EXPECT_TRUE(at::IsBlankLine("\r\n"));
  EXPECT_FALSE(at::IsBlankLine("\r"));
  EXPECT_FALSE(at::IsBlankLine(" \r\n"));
  EXPECT_TRUE(at::IsOk("OK\r\nmore"));
  EXPECT_FALSE(at::IsOk(" OK\r\n"));
  EXPECT_TRUE(at::IsRefusal("+CME ERROR: Unknown command\r\n"));
  EXPECT_TRUE(at::IsRefusal("ERRORS"));
  EXPECT_FALSE(at::IsRefusal("+CME ERROR: Unknown"));
}

TEST(AtLines, TheEchoOfTheLastCommandIsNoReply) {
  EXPECT_EQ(at::CommandText("AT+UPGRADE\r"), "AT+UPGRADE");
  EXPECT_EQ(at::CommandText("at+hwver\r\n"), "at+hwver");
  EXPECT_EQ(at::CommandText("\r"), "");
  struct Case {
    const char* line;
    const char* last;
    bool echo;
  };
  const Case cases[] = {
      {"AT+UPGRADE\r\n", "AT+UPGRADE", true},
      {"AT+UPGRADE\r", "AT+UPGRADE", true},
      {"AT+UPGRADE", "AT+UPGRADE", true},
      {"AT+UPGRADE \r\n", "AT+UPGRADE", false},
      {"at+upgrade\r\n", "AT+UPGRADE", false},
      {"+START\r\n", "AT+UPGRADE", false},
      {"\r\n", "", false},  // nothing sent yet
      {"OK\r\n", "", false},
  };
  for (const auto& c : cases) EXPECT_EQ(at::IsEchoOf(c.line, c.last), c.echo) << c.line << " / " << c.last;
}

TEST(AtLines, RateAroundTheLoaderSwitch) {
  struct Case {
    const char* name;
    bool accepted;  // false: with the switch command; true: when the dock answers it
    int baud;
    int32_t rom;
    bool fromModule;
    at::RateChange change;
  };
  const Case cases[] = {
      {"boot at 460800 comes down", false, 460800, BOOT_ROM_TYPE, false, {true, 460800, 115200, true}},
      {"boot at 460800 from the module flow", false, 460800, BOOT_ROM_TYPE, true, {true, 460800, 115200, true}},
      {"stack at 230400 goes up", false, 230400, APP_ROM_TYPE, false, {true, 230400, 460800, true}},
      {"stack at 230400 from the module flow", false, 230400, APP_ROM_TYPE, true, {}},
      {"boot at 230400 from the module flow", false, 230400, BOOT_ROM_TYPE, true, {true, 230400, 460800, true}},
      {"boot at 230400", false, 230400, BOOT_ROM_TYPE, false, {}},
      {"stack at 460800", false, 460800, APP_ROM_TYPE, false, {}},
      {"stack at 115200", false, 115200, APP_ROM_TYPE, false, {}},
      {"accepted: stack at 115200", true, 115200, APP_ROM_TYPE, false, {true, 115200, 460800, true}},
      {"accepted: stack at 460800 logs only", true, 460800, APP_ROM_TYPE, false, {true, 460800, 460800, false}},
      {"accepted: stack at 230400", true, 230400, APP_ROM_TYPE, false, {}},
      {"accepted: boot at 460800", true, 460800, BOOT_ROM_TYPE, false, {true, 460800, 115200, true}},
      {"accepted: boot at 230400", true, 230400, BOOT_ROM_TYPE, false, {true, 230400, 115200, true}},
      {"accepted: boot at 115200", true, 115200, BOOT_ROM_TYPE, false, {}},
      {"accepted: module", true, 460800, RM5200_ROM_TYPE, false, {}},
  };
  for (const auto& c : cases) {
    const at::RateChange got = c.accepted ? at::RateWhenSwitchAccepted(c.baud, c.rom)
                                          : at::RateWithLoaderSwitch(c.baud, c.rom, c.fromModule);
    EXPECT_EQ(got.log, c.change.log) << c.name;
    EXPECT_EQ(got.reconfigure, c.change.reconfigure) << c.name;
    if (c.change.log) {
      EXPECT_EQ(got.from, c.change.from) << c.name;
      EXPECT_EQ(got.to, c.change.to) << c.name;
    }
  }
}

}  // namespace
}  // namespace corva
