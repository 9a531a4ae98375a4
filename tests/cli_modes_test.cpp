// corvadock-cli's --json and --identify against corvadock-sim over pseudo-terminals: every line
// of real runs read back as JSON and checked against the schema in docs/using.md.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "support/cli_fixture.h"

namespace corva {
namespace {

using test::JsonValue;
using Kind = JsonValue::Kind;

bool IsNumber(const JsonValue& v) { return v.kind == Kind::Number; }
bool IsString(const JsonValue& v) { return v.kind == Kind::String; }
bool IsBool(const JsonValue& v) { return v.kind == Kind::Bool; }
bool NumberOrNull(const JsonValue& v) { return v.kind == Kind::Number || v.kind == Kind::Null; }

// The fields every line of its type must have, with their kinds.
void CheckSchema(const JsonValue& line) {
  ASSERT_TRUE(IsString(line["type"]));
  const std::string type = line["type"].string;
  SCOPED_TRACE(type);
  if (type == "status" || type == "message") {
    EXPECT_TRUE(IsNumber(line["id"]));
    EXPECT_TRUE(IsString(line["text"]));
  } else if (type == "progress") {
    for (const char* key : {"image", "images", "bytes", "total", "percent"}) EXPECT_TRUE(IsNumber(line[key])) << key;
    EXPECT_TRUE(IsString(line["kind"]));
    EXPECT_TRUE(NumberOrNull(line["rate"]));
    EXPECT_TRUE(NumberOrNull(line["seconds_left"]));
    EXPECT_LE(line["bytes"].number, line["total"].number);
    EXPECT_LE(line["image"].number, line["images"].number);
    EXPECT_GE(line["percent"].number, 0);
    EXPECT_LE(line["percent"].number, 100);
  } else if (type == "question") {
    EXPECT_TRUE(IsNumber(line["id"]));
    EXPECT_TRUE(IsString(line["text"]));
    EXPECT_TRUE(line["answer"].string == "yes" || line["answer"].string == "no");
    EXPECT_TRUE(IsString(line["answered_by"]));
  } else if (type == "notice") {
    EXPECT_TRUE(IsString(line["text"]));
  } else if (type == "dock") {
    for (const char* key : {"dock_port", "hardware", "model", "software", "software_version", "module_version"}) {
      EXPECT_TRUE(IsString(line[key])) << key;
    }
    EXPECT_TRUE(IsNumber(line["baud"]));
    EXPECT_TRUE(NumberOrNull(line["stack_number"]));
    EXPECT_TRUE(NumberOrNull(line["battery_level"]));
    EXPECT_TRUE(IsBool(line["charger_connected"]) || line["charger_connected"].IsNull());
    for (const char* key : {"emergency", "manufacturer_matched", "identify_only"}) EXPECT_TRUE(IsBool(line[key])) << key;
    ASSERT_EQ(line["plan"].kind, Kind::Array);
    for (const JsonValue& p : line["plan"].array) {
      EXPECT_TRUE(IsString(p["kind"]));
      const std::set<std::string> actions = {"write", "up-to-date", "refused", "not-reached"};
      EXPECT_TRUE(actions.count(p["action"].string)) << p["action"].string;
      EXPECT_TRUE(IsString(p["old"]));
      EXPECT_TRUE(IsString(p["new"]));
      EXPECT_TRUE(NumberOrNull(p["id"]));
    }
  } else if (type == "firmware") {
    EXPECT_TRUE(IsString(line["file"]));
    EXPECT_TRUE(NumberOrNull(line["size"]));
    EXPECT_TRUE(IsString(line["sha256"]) || line["sha256"].IsNull());
    const std::set<std::string> states = {"verified", "unsigned", "untrusted", "bad"};
    EXPECT_TRUE(states.count(line["signature"].string) || line["signature"].IsNull()) << line["signature"].string;
    EXPECT_TRUE(IsString(line["signature_key"]) || line["signature_key"].IsNull());
    EXPECT_TRUE(IsString(line["damage"]) || line["damage"].IsNull());
  } else if (type == "result") {
    EXPECT_TRUE(IsNumber(line["id"]));
    EXPECT_TRUE(IsString(line["text"]));
    EXPECT_TRUE(IsNumber(line["exit"]));
    EXPECT_TRUE(IsString(line["class"]));
  } else {
    ADD_FAILURE() << "unknown type " << type;
  }
}

struct JsonCase {
  const char* name;
  bool simulator;
  std::vector<std::string> options;  // the firmware is added last
  const char* stack;                 // the stack version of the firmware
  int resultId;
  int exitStatus;
  const char* exitClass;
  const char* planAction;  // the stack's action in the dock line; nullptr: no dock line
};

using CliModes = test::CliProcessFixture;

TEST_F(CliModes, JsonLinesOfRealRunsFollowTheSchema) {
  const std::vector<JsonCase> cases = {
      {"success", true, {"-y"}, "1.0.27", 149, 0, "success", "write"},
      {"refusal", true, {}, "1.0.10", 151, 1, "refused", "refused"},
      {"no device", false, {}, "1.0.27", 142, 3, "no-device", nullptr},
      {"identify", true, {"--identify"}, "1.0.27", 0, 0, "success", "write"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string flash = dir / (std::string("flash-") + c.name);
    std::filesystem::create_directories(flash);
    std::unique_ptr<test::BackgroundProcess> sim;
    if (c.simulator) sim = StartSimulator({"--flash-out", flash});
    std::vector<std::string> options = {"--json"};
    options.insert(options.end(), c.options.begin(), c.options.end());
    options.push_back(Stack(c.stack));
    test::TempDir empty;
    const auto run = Cli(options, c.simulator ? "" : empty.path());
    EXPECT_EQ(run.status, c.exitStatus) << run.out << run.err;
    const auto lines = JsonLines(run.out);
    ASSERT_FALSE(lines.empty());
    std::set<std::string> types;
    for (const auto& line : lines) {
      CheckSchema(line);
      types.insert(line["type"].string);
    }
    const JsonValue& result = lines.back();
    EXPECT_EQ(result["type"].string, "result");
    EXPECT_EQ(result["id"].number, c.resultId);
    EXPECT_EQ(result["exit"].number, c.exitStatus);
    EXPECT_EQ(result["class"].string, c.exitClass);
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const JsonValue& l) { return l["type"].string == "result"; }),
              1);
    if (c.resultId != 0) {
      EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const JsonValue& l) {
        return l["type"].string == "message" && l["id"].number == c.resultId;
      }));
    }
    const auto dock = std::find_if(lines.begin(), lines.end(), [](const JsonValue& l) { return l["type"].string == "dock"; });
    if (!c.planAction) {
      EXPECT_EQ(dock, lines.end());
    } else {
      ASSERT_NE(dock, lines.end());
      EXPECT_EQ((*dock)["dock_port"].string, ports + "/corvadock");
      EXPECT_EQ((*dock)["software_version"].string, "1.0.20");
      ASSERT_EQ((*dock)["plan"].array.size(), 1u);
      EXPECT_EQ((*dock)["plan"][0]["action"].string, c.planAction);
      EXPECT_EQ((*dock)["plan"][0]["new"].string, c.stack);
    }
    // A download shows its progress; a run that writes nothing shows none and flashes nothing.
    EXPECT_EQ(types.count("progress"), c.resultId == 149 ? 1u : 0u);
    const bool flashed = std::filesystem::exists(flash) && !std::filesystem::is_empty(flash);
    EXPECT_EQ(flashed, c.resultId == 149);
  }
}

TEST_F(CliModes, IdentifyPrintsTheDockAndWhatARunWouldWrite) {
  const std::string flash = dir / "flash";
  std::filesystem::create_directories(flash);
  auto sim = StartSimulator({"--flash-out", flash});
  const auto withFile = Cli({"--identify", Stack("1.0.27")});
  EXPECT_EQ(withFile.status, 0) << withFile.out << withFile.err;
  EXPECT_NE(withFile.out.find("dock: " + ports + "/corvadock at 115200 baud\n"), std::string::npos) << withFile.out;
  EXPECT_NE(withFile.out.find("hardware: S6RAMERIDOX V3.0.0, model MERIDOX, stack 300\n"), std::string::npos);
  EXPECT_NE(withFile.out.find("manufacturer: matched\n"), std::string::npos);
  EXPECT_NE(withFile.out.find("charger: not connected, battery: level 5\n"), std::string::npos);
  EXPECT_NE(withFile.out.find("would write stack 1.0.20 -> 1.0.27\n"), std::string::npos);
  EXPECT_EQ(test::CliProcessFixture::JsonLines("").size(), 0u);

  const auto alone = Cli({"--identify"});
  EXPECT_EQ(alone.status, 0) << alone.out << alone.err;
  EXPECT_NE(alone.out.find("BT/Wi-Fi module: 2.0.9\n"), std::string::npos) << alone.out;
  EXPECT_EQ(alone.out.find("would write"), std::string::npos);

  const auto downgrade = Cli({"--identify", Stack("1.0.10")});
  EXPECT_EQ(downgrade.status, 1);
  EXPECT_NE(downgrade.out.find("refused: stack 1.0.20 -> 1.0.10 (message 151)\n"), std::string::npos) << downgrade.out;
  EXPECT_TRUE(std::filesystem::is_empty(flash));
}

}  // namespace
}  // namespace corva
