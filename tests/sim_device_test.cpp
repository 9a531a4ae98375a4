// The simulated device driven by a scripted host over an in-process port on the virtual clock:
// the identity dialogue, a whole upgrade through the loader, faults, and the module dialogue.
#include <gtest/gtest.h>

#include <optional>

#include "platform/in_process_serial.h"
#include "platform/virtual_event_loop.h"
#include "sim/in_process_device.h"
#include "sim_fixtures.h"

namespace corva::sim {
namespace {

using namespace std::chrono_literals;
using platform::Millis;
using namespace test;

// A scripted host talks to a simulated dock over an in-process serial port, and the tests compare
// replies, port events and flashed images with what they expect. Rig owns the loop, the port
// backend, the port directory and the host; the dock is built on top of it, and LoaderRig also
// takes the dock into its loader. Received bytes collect in the host's rx, from which lines or
// frames are cut while the loop runs. An upgrade goes from text commands to the loader, then
// through setup, writes in segment order and finish.
struct Response {
  frame::Header header;
  std::vector<uint8_t> body;
  bool crcGood = false;
};

// A host that speaks to the device line by line and frame by frame.
class ScriptedHost final : public platform::SerialLinkEvents {
 public:
  ScriptedHost(platform::VirtualEventLoop& loop, platform::InProcessSerialBackend& serial)
      : loop_(loop), serial_(serial) {}

  // Returns true once the backend reports result 0; an error, or no result within a second of
  // virtual time, gives false. rx and commError start afresh, so bytes or a loss from an earlier
  // connection are not taken for this one's.
  bool Open(const std::string& port, int baud) {
    Close();
    rx.clear();
    // Reset before the backend's Open, so a result delivered during that call is kept; -1 stands
    // for none yet.
    openResult_ = -1;
    commError = 0;
    link_ = serial_.Open(platform::PortSettings{port, baud}, *this);
    loop_.RunUntil([&] { return openResult_ >= 0; }, 1s);
    return openResult_ == 0;
  }
  void Close() {
    if (link_) link_->Close();
    link_.reset();
  }
  // Needs an open link, because link_ is null before Open and after Close.
  void Write(const std::vector<uint8_t>& bytes) {
    size_t written = 0;
    link_->Write(bytes.data(), bytes.size(), &written, 60000);
  }
  void Send(const std::string& text) { Write(std::vector<uint8_t>(text.begin(), text.end())); }
  void SetBaud(int baud) { link_->SetBaudRate(baud); }

  // The next non-empty line, cut at CR with LF dropped (as the upgrader's port does), or
  // nullopt when none arrives within `wait`.
  std::optional<std::string> Line(Millis wait = 3000ms) {
    std::optional<std::string> line;
    // The predicate both tests and takes: a successful CutLine removes the line from rx and stores
    // it, and bytes behind it stay for the next call.
    loop_.RunUntil([&] { return (line = CutLine()).has_value(); }, wait);
    return line;
  }
  // Sends a command and collects the lines up to its final "OK" or error.
  std::vector<std::string> Command(const std::string& command, Millis wait = 3000ms) {
    Send(command);
    std::vector<std::string> lines;
    // A reply such as +START has no final OK, so the loop ends when no further line comes within
    // wait; by default that costs 3 s of virtual time. An empty list thus means silence.
    while (auto line = Line(wait)) {
      lines.push_back(*line);
      if (*line == "OK" || *line == "ERROR" || line->rfind("+CME ERROR", 0) == 0) break;
    }
    return lines;
  }
  // Takes the first whole frame in rx, so a late answer to an earlier request must be read before
  // the next one is sent.
  std::optional<Response> Exchange(const std::vector<uint8_t>& request, Millis wait = 3000ms) {
    Write(request);
    return NextResponse(wait);
  }
  std::optional<Response> NextResponse(Millis wait = 3000ms) {
    std::optional<Response> response;
    loop_.RunUntil([&] { return (response = CutFrame()).has_value(); }, wait);
    return response;
  }

  // Bytes received and not yet cut; lines and frames are both taken from its front. Tests clear it
  // or compare it raw where exact line ends matter.
  std::vector<uint8_t> rx;
  // Stays set until the next Open, so a test that waits for a second loss has to reopen in
  // between.
  int commError = 0;

  // platform::SerialLinkEvents
  void OnOpenResult(int error) override { openResult_ = error; }
  size_t ReceiveRoom() const override { return 1 << 20; }
  void OnReceived(const uint8_t* data, size_t size) override { rx.insert(rx.end(), data, data + size); }
  void OnDsrChange(bool) override {}
  void OnCtsChange(bool) override {}
  void OnCommError(int code) override { commError = code; }
  void OnLinkLog(const std::string&) override {}

 private:
  std::optional<std::string> CutLine() {
    // Goes round again past empty lines. In a reply ending in CR LF, the cut at CR leaves the LF
    // behind, and it is dropped from the next line.
    for (;;) {
      const auto cr = std::find(rx.begin(), rx.end(), '\r');
      if (cr == rx.end()) return std::nullopt;
      std::string line;
      for (auto it = rx.begin(); it != cr; ++it) {
        if (*it != '\n') line.push_back(static_cast<char>(*it));
      }
      rx.erase(rx.begin(), cr + 1);
      if (!line.empty()) return line;
    }
  }
  std::optional<Response> CutFrame() {
    const uint8_t sync[3] = {frame::SYN, frame::SYN, frame::STX};
    const auto at = std::search(rx.begin(), rx.end(), sync, sync + 3);
    // The header can be decoded, and the body length known, from 19 bytes: two SYN, 13 under the
    // CRC and the CRC's own 4. With no sync found the distance is 0, and this returns too.
    if (rx.end() - at < 19) return std::nullopt;
    Response r;
    r.header = frame::DecodeHeader(&*at);
    // The sum starts at STX, behind the two SYN bytes. A mismatch is recorded rather than refused,
    // so a test can look at a damaged response.
    r.crcGood = frame::Crc32(&*at + 2, 13) == r.header.crc;
    if (static_cast<size_t>(rx.end() - at) < r.header.body + 20u) return std::nullopt;
    r.body.assign(at + 19, at + 19 + r.header.body);
    // Erases from the start of rx, so stray bytes ahead of the sync, such as a text line's
    // leftover LF, go with the frame.
    rx.erase(rx.begin(), at + 20 + r.header.body);
    return r;
  }

  platform::VirtualEventLoop& loop_;
  platform::InProcessSerialBackend& serial_;
  std::unique_ptr<platform::SerialLink> link_;
  int openResult_ = -1;
};

// Declaration order matters: serial and host are built on loop and destroyed before it. The port
// directory's handler captures this, so a Rig has to stay where it was constructed.
struct Rig {
  Rig() {
    ports.handler = [this](unsigned event, const std::string& name) { changes.emplace_back(event, name); };
  }
  platform::VirtualEventLoop loop;
  platform::InProcessSerialBackend serial{loop};
  platform::StaticPortDirectory ports;
  std::vector<std::pair<unsigned, std::string>> changes;
  ScriptedHost host{loop, serial};
};

using Lines = std::vector<std::string>;

// ATE0 is itself echoed, since echo is still on when it arrives; ate1 comes back without an echo
// for the opposite reason.
TEST(SimDevice, IdentityDialogueEchoesUntilAte0AndEndsEveryReplyWithOk) {
  Rig rig;
  InProcessDevice dock(rig.loop, rig.serial, "COM7");
  ASSERT_TRUE(rig.host.Open("COM7", 115200));
  const std::pair<const char*, Lines> dialogue[] = {
      {"AT\r", {"AT", "OK"}},
      {"ATE0\r", {"ATE0", "OK"}},
      {"at+hwver\r", {"+HWVER: S6RAMERIDOX V3.0.0", "OK"}},
      {"at+ggmm\r", {"+GGMM: CorvaDock, 300", "OK"}},
      {"at+ggmr\r", {"+GGMR: 1.0.20 Mar 10 2016 14:22:05", "OK"}},
      {"at+gmi\r", {"Kestova Co., Ltd.", "OK"}},
      {"AT+CBCD\r", {"+CBCD: 0", "OK"}},
      {"AT+CBCL\r", {"+CBCL: 5", "OK"}},
      {"AT+BTVER?\r", {"+BTVER: 2.0.9, BT3.0, Jan 5 2015 09:08:07", "OK"}},
      {"AT+UPGRADE\r", {"ERROR"}},  // only the loader knows it
      {"AT+NOPE\r", {"ERROR"}},
      {"ate1\r", {"OK"}},
      {"AT\r", {"AT", "OK"}},
  };
  for (const auto& [command, reply] : dialogue) {
    SCOPED_TRACE(command);
    EXPECT_EQ(rig.host.Command(command), reply);
  }
  // Command stops at the CR of OK, so this lets the last LF arrive before rx is cleared, and the
  // raw comparison sees just the new reply. The echo ends in CR, the device's own lines in CR LF.
  rig.loop.RunFor(100ms);
  rig.host.rx.clear();
  rig.host.Send("at+hwver\r");
  rig.loop.RunFor(100ms);
  EXPECT_EQ(std::string(rig.host.rx.begin(), rig.host.rx.end()), "at+hwver\r+HWVER: S6RAMERIDOX V3.0.0\r\nOK\r\n");
}

TEST(SimDevice, IdentityKnobsChangeTheReplies) {
  struct Case {
    const char* name;
    void (*set)(DeviceConfig&);
    const char* command;
    const char* first;
  };
  const Case cases[] = {
      {"emergency model", [](DeviceConfig& c) { c.emergency = true; }, "at+ggmm\r", "EMERGENCY"},
      {"emergency version", [](DeviceConfig& c) { c.emergency = true; }, "at+ggmr\r", "EMERGENCY"},
      {"legacy model", [](DeviceConfig& c) { c.legacyModel = true; }, "at+ggmm\r", "+GGMM: CRV_PLUS"},
      {"stack number", [](DeviceConfig& c) { c.stackNumber = 101; }, "at+ggmm\r", "+GGMM: CorvaDock, 101"},
      {"legacy version",
       [](DeviceConfig& c) {
         c.legacyVersion = true;
         c.versionText = "CorvaDock_WiFi_V2.13 Jan 5 2015 09:08:07";
       },
       "at+ggmr\r", "CorvaDock_WiFi_V2.13 Jan 5 2015 09:08:07"},
      {"manufacturer", [](DeviceConfig& c) { c.manufacturer = "Other Maker Ltd.."; }, "at+gmi\r", "Other Maker Ltd.."},
      {"charger on", [](DeviceConfig& c) { c.chargerConnected = true; }, "AT+CBCD\r", "+CBCD: 1"},
      {"no charger query", [](DeviceConfig& c) { c.chargerQuery = QuerySupport::Error; }, "AT+CBCD\r", "ERROR"},
      {"unknown battery query", [](DeviceConfig& c) { c.batteryQuery = QuerySupport::CmeError; }, "AT+CBCL\r",
       "+CME ERROR: Unknown command"},
      {"flat battery", [](DeviceConfig& c) { c.batteryLevel = 1; }, "AT+CBCL\r", "+CBCL: 1"},
      {"no module", [](DeviceConfig& c) { c.hasModule = false; }, "AT+BTVER?\r", "ERROR"},
      {"plain OK to WUPG", [](DeviceConfig& c) { c.wupgAnswersReady = false; }, "AT+WUPG\r", "OK"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig;
    DeviceConfig config;
    c.set(config);
    InProcessDevice dock(rig.loop, rig.serial, "COM7", config);
    ASSERT_TRUE(rig.host.Open("COM7", 115200));
    // Echo is turned off first; otherwise reply[0] would be the echoed command and not the answer.
    rig.host.Command("ATE0\r");
    const Lines reply = rig.host.Command(c.command);
    ASSERT_FALSE(reply.empty());
    EXPECT_EQ(reply[0], c.first);
  }
}

TEST(SimDevice, AnswersOnlyAtItsOwnRate) {
  Rig rig;
  DeviceConfig config;
  config.appBaud = 460800;
  InProcessDevice dock(rig.loop, rig.serial, "COM7", config);
  ASSERT_TRUE(rig.host.Open("COM7", 115200));
  EXPECT_TRUE(rig.host.Command("AT\r", 1000ms).empty());
  EXPECT_EQ(dock.device().stats().garbledBytes, 3u);
  rig.host.SetBaud(460800);
  EXPECT_EQ(rig.host.Command("AT\r"), (Lines{"AT", "OK"}));
}

TEST(SimDevice, PacedLineTakesTheTimeOfItsBytes) {
  Rig rig;
  DeviceConfig config;
  config.paceInput = true;
  config.paceOutput = true;
  config.reenumerate = false;
  InProcessDevice dock(rig.loop, rig.serial, "COM7", config);
  ASSERT_TRUE(rig.host.Open("COM7", 115200));
  rig.host.Command("AT+UPBOOT\r");
  ASSERT_EQ(rig.host.Line(5s), "+UPBOOT");
  ASSERT_EQ(rig.host.Command("AT+UPGRADE\r"), (Lines{"+START"}));
  const auto image = MakeImage(65536, "S6RBMERIDOX V3.1.0", "");
  ASSERT_TRUE(rig.host.Exchange(SetupRequest(image.size())));
  const auto write = WriteRequest(image, 0);
  // The request is built and the setup answered before the clock is read, so the span holds one
  // write and its response. The 65536 image bytes alone take 65536 * 10 / 115200 = 5.69 s.
  const auto start = rig.loop.Elapsed();
  ASSERT_TRUE(rig.host.Exchange(write));
  // The request's bytes and the 20-byte response at 10 bits a byte, to within a few ms.
  const auto expected = Millis((write.size() + 20) * 10 * 1000 / 115200);
  const auto took = rig.loop.Elapsed() - start;
  EXPECT_GE(took, expected);
  EXPECT_LE(took, expected + 10ms);
}

// ---- a whole upgrade ----

struct UpgradeCase {
  // Ends up in the test's name, where GoogleTest allows letters, digits and underscores and wants
  // no duplicates.
  const char* name;
  ImageKind kind;
  bool reenumerate;
};

class SimUpgrade : public ::testing::TestWithParam<UpgradeCase> {};

// One body serves both image kinds: app picks the commands, rates and versions, while reenumerate
// picks between waiting for the port to return and staying on it.
TEST_P(SimUpgrade, IdentificationLoaderSwitchDownloadAndReboot) {
  const UpgradeCase& c = GetParam();
  const bool app = c.kind == ImageKind::App;
  Rig rig;
  DeviceConfig config;
  config.reenumerate = c.reenumerate;
  InProcessDevice dock(rig.loop, rig.serial, "COM7", config, FaultPlan(), &rig.ports);
  // The sizes leave a short last segment: the stack image has three full segments and 4321 bytes,
  // the bootloader one full segment and 17 bytes.
  const auto image = app ? MakeImage(3 * 65536 + 4321, "S6RAMERIDOX V3.0.0",
                                     "CORVA_DOCK_TYPE_KES_WIFI_MERIDOX_V1.0.27 Mar 10 2016 14:22:05")
                         : MakeImage(65536 + 17, "S6RBMERIDOX V3.1.0", "");
  const int loaderBaud = app ? 460800 : 115200;
  ASSERT_EQ(rig.changes, (std::vector<std::pair<unsigned, std::string>>{
                             {platform::kDeviceArrival, "COM7"}, {platform::kDeviceNodesChanged, "COM7"}}));
  rig.changes.clear();  // plugged in

  ASSERT_TRUE(rig.host.Open("COM7", 115200));
  EXPECT_EQ(rig.host.Command("ATE0\r"), (Lines{"ATE0", "OK"}));
  EXPECT_EQ(rig.host.Command("at+hwver\r"), (Lines{"+HWVER: S6RAMERIDOX V3.0.0", "OK"}));
  EXPECT_EQ(rig.host.Command(app ? "AT+UPAPP\r" : "AT+UPBOOT\r"), (Lines{"OK"}));
  // The OK still comes at the application's 115200, so the rate changes only after Command has
  // read it.
  rig.host.SetBaud(loaderBaud);

  // The bootloader's loader keeps the port unless told otherwise.
  if (c.reenumerate && app) {
    // The port vanishes with the reboot and comes back under its name; the loader's own
    // announcement is lost, so the host asks again.
    rig.loop.RunUntil([&] { return rig.host.commError != 0; }, 1s);
    EXPECT_EQ(rig.host.commError, platform::kCommErrorDeviceGone);
    EXPECT_FALSE(rig.serial.HasPort("COM7"));
    EXPECT_TRUE(rig.ports.serialPorts.empty());
    rig.loop.RunUntil([&] { return rig.serial.HasPort("COM7"); }, 5s);
    ASSERT_TRUE(rig.serial.HasPort("COM7"));
    EXPECT_EQ(rig.changes, (std::vector<std::pair<unsigned, std::string>>{
                               {platform::kDeviceRemoveComplete, "COM7"},
                               {platform::kDeviceNodesChanged, "COM7"},
                               {platform::kDeviceArrival, "COM7"},
                               {platform::kDeviceNodesChanged, "COM7"}}));
    EXPECT_EQ(rig.ports.serialPorts, (std::vector<std::string>{"COM7"}));
    ASSERT_TRUE(rig.host.Open("COM7", loaderBaud));
    EXPECT_EQ(rig.host.Command(app ? "AT+UPAPP\r" : "AT+UPBOOT\r").front(), app ? "+UPAPP" : "+UPBOOT");
  } else {
    EXPECT_EQ(rig.host.Line(5s), app ? "+UPAPP" : "+UPBOOT");
  }
  EXPECT_EQ(rig.host.Command("AT+UPGRADE\r"), (Lines{"+START"}));

  const auto setup = rig.host.Exchange(SetupRequest(image.size()));
  ASSERT_TRUE(setup);
  EXPECT_EQ(setup->header.cmd, 's');
  EXPECT_EQ(setup->header.code, frame::RC_OK);
  for (uint32_t seg = 0; seg < Segments(image.size()); ++seg) {
    const auto w = rig.host.Exchange(WriteRequest(image, seg));
    ASSERT_TRUE(w);
    EXPECT_EQ(w->header.cmd, 'w');
    EXPECT_EQ(w->header.code, frame::RC_OK);
    EXPECT_EQ(w->header.seg, seg);
  }
  const auto finish = rig.host.Exchange(FinishRequest());
  ASSERT_TRUE(finish);
  EXPECT_EQ(finish->header.cmd, 'f');
  EXPECT_EQ(finish->header.code, frame::RC_OK);
  EXPECT_EQ(dock.device().Flashed(c.kind), image);
  EXPECT_EQ(dock.device().FlashCount(c.kind), 1);

  // Back in the application, which now reports what it received.
  if (c.reenumerate) {
    rig.changes.clear();
    // commError is still 0 from the last Open, so a non-zero value means the reboot after the
    // finish frame has taken the port.
    rig.loop.RunUntil([&] { return rig.host.commError != 0; }, 1s);
    rig.loop.RunUntil([&] { return rig.serial.HasPort("COM7"); }, 10s);
    EXPECT_EQ(rig.changes.size(), 4u);  // removal and arrival, each with its tree change
    ASSERT_TRUE(rig.host.Open("COM7", 115200));
  } else {
    rig.host.SetBaud(115200);
    // No port event marks the end of the boot here, so the host waits out appBootMs with 100 ms to
    // spare.
    rig.loop.RunFor(Millis(config.appBootMs + 100));
  }
  EXPECT_EQ(rig.host.Command("ATE0\r"), (Lines{"ATE0", "OK"}));  // echo is on again after a boot
  // The reported version follows the flashed image: V1.0.27 in the stack image's text comes back
  // as 1.0.27, and the bootloader image's name becomes the at+hwver reply.
  if (app) {
    EXPECT_EQ(rig.host.Command("at+ggmr\r"), (Lines{"+GGMR: 1.0.27 Mar 10 2016 14:22:05", "OK"}));
  } else {
    EXPECT_EQ(rig.host.Command("at+hwver\r"), (Lines{"+HWVER: S6RBMERIDOX V3.1.0", "OK"}));
  }
  EXPECT_EQ(dock.device().stats().framesRefused, 0);
}

INSTANTIATE_TEST_SUITE_P(Kinds, SimUpgrade,
                         ::testing::Values(UpgradeCase{"StackReenumerating", ImageKind::App, true},
                                           UpgradeCase{"BootloaderReenumeratingAfterFinish", ImageKind::Boot, true},
                                           UpgradeCase{"BootloaderSamePort", ImageKind::Boot, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- faults ----

// A device already in its loader's frame mode, set up for a two-segment image.
struct LoaderRig {
  // Stops at +UPBOOT, so a test sends AT+UPGRADE and the setup frame itself and can meet faults
  // there. The checks are EXPECT because GoogleTest's ASSERT macros cannot be used in a
  // constructor.
  explicit LoaderRig(const std::vector<std::string>& faults) {
    std::vector<FaultRule> rules;
    for (const auto& spec : faults) {
      FaultRule rule;
      EXPECT_EQ(ParseFaultRule(spec, &rule), "");
      rules.push_back(rule);
    }
    DeviceConfig config;
    config.reenumerate = false;
    dock = std::make_unique<InProcessDevice>(rig.loop, rig.serial, "COM7", config, FaultPlan(rules, 42));
    EXPECT_TRUE(rig.host.Open("COM7", 115200));
    rig.host.Command("AT+UPBOOT\r");
    EXPECT_EQ(rig.host.Line(5s), "+UPBOOT");
  }
  // Declared ahead of dock, so the dock is destroyed first and the loop and port backend outlive
  // it.
  Rig rig;
  std::unique_ptr<InProcessDevice> dock;
  std::vector<uint8_t> image = MakeImage(65536 + 500, "S6RBMERIDOX V3.1.0", "");
};

TEST(SimFaults, ResponseFaultsAtAWrite) {
  struct Case {
    const char* fault;
    bool arrives;  // within a second
    uint8_t letter;
    uint8_t code;
    uint16_t seg;
    bool crcGood;
    // Tells whether the faulted write was stored. If it was, the loader expects segment 1 and
    // refuses a second segment 0 with RC_SEG_ERROR, naming 1; if not, the resend is taken with
    // RC_OK and segment 0.
    uint8_t resentCode;  // the same write sent again
    uint16_t resentSeg;
  };
  const Case cases[] = {
      {"drop@write", false, 0, 0, 0, true, frame::RC_SEG_ERROR, 1},  // stored, answer lost
      {"silence@write", false, 0, 0, 0, true, frame::RC_OK, 0},       // never taken
      {"delay@write:arg=5000", false, 'w', frame::RC_OK, 0, true, frame::RC_SEG_ERROR, 1},
      {"seg-error@write", true, 'w', frame::RC_SEG_ERROR, 0, true, frame::RC_OK, 0},
      {"loader-error@write:arg=0xC9", true, 'w', frame::RC_FLASH_ERASE_ERROR, 0, true, frame::RC_OK, 0},
      {"header-crc@write", true, 'w', frame::RC_OK, 0, false, frame::RC_SEG_ERROR, 1},
      {"echo-letter@write", true, 'W', frame::RC_OK, 0, true, frame::RC_SEG_ERROR, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fault);
    LoaderRig r({c.fault});
    ASSERT_EQ(r.rig.host.Command("AT+UPGRADE\r"), (Lines{"+START"}));
    ASSERT_TRUE(r.rig.host.Exchange(SetupRequest(r.image.size())));
    // One second is shorter than the delay row's 5000 ms, so that answer counts as not arrived.
    auto first = r.rig.host.Exchange(WriteRequest(r.image, 0), 1000ms);
    EXPECT_EQ(first.has_value(), c.arrives);
    // A letter of 0 marks a row with no answer at all. The delayed one has to be read before the
    // resend, or it would be taken for the resend's answer.
    if (!first && c.letter != 0) first = r.rig.host.NextResponse(10s);  // held back, comes late
    if (first) {
      EXPECT_EQ(first->header.cmd, c.letter);
      EXPECT_EQ(first->header.code, c.code);
      EXPECT_EQ(first->header.seg, c.seg);
      EXPECT_EQ(first->crcGood, c.crcGood);
    }
    const auto again = r.rig.host.Exchange(WriteRequest(r.image, 0));
    ASSERT_TRUE(again);
    EXPECT_EQ(again->header.code, c.resentCode);
    EXPECT_EQ(again->header.seg, c.resentSeg);
  }
}

TEST(SimFaults, SetupBodyCrcAndUpgradeErrors) {
  // count=2 spoils two AT+UPGRADE commands and lets the third through; the setup fault has no
  // count and is used up by the first setup.
  LoaderRig r({"error@upgrade:count=2", "body-crc@setup"});
  EXPECT_EQ(r.rig.host.Command("AT+UPGRADE\r"), (Lines{"ERROR"}));
  EXPECT_EQ(r.rig.host.Command("AT+UPGRADE\r"), (Lines{"ERROR"}));
  EXPECT_EQ(r.rig.host.Command("AT+UPGRADE\r"), (Lines{"+START"}));
  const auto bad = r.rig.host.Exchange(SetupRequest(r.image.size()));
  ASSERT_TRUE(bad);
  EXPECT_EQ(bad->header.code, frame::RC_OK);
  // The setup body has a CRC of its own, over its first 107 bytes and stored little-endian behind
  // them. The header still says RC_OK, so the damage shows in the body alone.
  EXPECT_NE(frame::Crc32(bad->body.data(), 107), frame::GetLE32(bad->body.data() + 107));
  const auto good = r.rig.host.Exchange(SetupRequest(r.image.size()));
  ASSERT_TRUE(good);
  EXPECT_EQ(frame::Crc32(good->body.data(), 107), frame::GetLE32(good->body.data() + 107));
}

TEST(SimFaults, HangUpComesBackAndNoReturnStaysAway) {
  Rig rig;
  FaultRule hang, never;
  ASSERT_EQ(ParseFaultRule("hangup@hwver:arg=500", &hang), "");
  ASSERT_EQ(ParseFaultRule("no-return@boot-loader", &never), "");
  InProcessDevice dock(rig.loop, rig.serial, "COM7", DeviceConfig{}, FaultPlan({hang, never}), &rig.ports);
  ASSERT_TRUE(rig.host.Open("COM7", 115200));
  rig.host.Send("at+hwver\r");
  rig.loop.RunFor(10ms);
  EXPECT_EQ(rig.host.commError, platform::kCommErrorDeviceGone);
  EXPECT_FALSE(rig.serial.HasPort("COM7"));
  // With the 10 ms above this makes 510 ms, just past the 500 ms for which the hang-up keeps the
  // port away.
  rig.loop.RunFor(500ms);
  ASSERT_TRUE(rig.serial.HasPort("COM7"));
  ASSERT_TRUE(rig.host.Open("COM7", 115200));
  rig.host.Command("ATE0\r");
  EXPECT_EQ(rig.host.Command("at+hwver\r"), (Lines{"+HWVER: S6RAMERIDOX V3.0.0", "OK"}));  // once only
  EXPECT_EQ(rig.host.Command("AT+UPAPP\r"), (Lines{"OK"}));
  // Ten minutes of virtual time, far beyond the 5 s and 10 s the upgrade test allows for a port's
  // return.
  rig.loop.RunFor(600s);
  EXPECT_FALSE(rig.serial.HasPort("COM7"));
  EXPECT_EQ(dock.device().mode(), DeviceMode::Off);
}

// ---- the BT/Wi-Fi module ----

TEST(SimModule, UpgradeDialogueRaisesTheRateTakesThePackageAndRestarts) {
  Rig rig;
  DeviceConfig config;
  InProcessDevice dock(rig.loop, rig.serial, "COM7", config, FaultPlan(), &rig.ports);
  const auto package = MakeModulePackage("2.0.11, BT3.0, Mar 10 2016 14:22:05", 100000);
  ASSERT_GT(Segments(package.size()), 1u);
  rig.changes.clear();  // plugged in

  ASSERT_TRUE(rig.host.Open("COM7", 115200));
  rig.host.Command("ATE0\r");
  EXPECT_EQ(rig.host.Command("AT+BTVER?\r"), (Lines{"+BTVER: 2.0.9, BT3.0, Jan 5 2015 09:08:07", "OK"}));
  EXPECT_EQ(rig.host.Command("AT+WUPG\r"), (Lines{"+WUPG: READY"}));
  // The OK to the rate change still arrives at the old rate; the device listens at the new one
  // afterwards, and the host has to follow.
  EXPECT_EQ(rig.host.Command("AT+UARTCONFIG=460800,460800\r"), (Lines{"OK"}));
  EXPECT_TRUE(rig.host.Command("AT\r", 500ms).empty());  // the device listens at 460800 now
  rig.host.SetBaud(460800);
  EXPECT_EQ(rig.host.Command("AT\r"), (Lines{"OK"}));
  EXPECT_EQ(rig.host.Command("at+wupgstart\r"), (Lines{"+WUPG: START"}));

  ASSERT_EQ(rig.host.Exchange(SetupRequest(package.size()))->header.code, frame::RC_OK);
  for (uint32_t seg = 0; seg < Segments(package.size()); ++seg) {
    ASSERT_EQ(rig.host.Exchange(WriteRequest(package, seg))->header.code, frame::RC_OK);
  }
  const auto finish = rig.host.Exchange(FinishRequest());
  ASSERT_TRUE(finish);
  EXPECT_EQ(finish->header.cmd, 'f');
  EXPECT_EQ(dock.device().Flashed(ImageKind::Module), package);
  // An ERROR in text shows that the finish frame has taken the device back to commands while the
  // module is not yet up.
  EXPECT_EQ(rig.host.Command("AT+BTVER?\r"), (Lines{"ERROR"}));  // still restarting
  EXPECT_EQ(rig.host.Line(5s), "+RM5200START");
  EXPECT_EQ(rig.host.Command("AT+BTVER?\r"), (Lines{"+BTVER: 2.0.11, BT3.0, Mar 10 2016 14:22:05", "OK"}));
  EXPECT_TRUE(rig.changes.empty());  // the module restarts behind the same port

  EXPECT_EQ(rig.host.Command("AT+REBOOT\r"), (Lines{"OK"}));
  // Both conditions are needed: right after the OK the port may still be there, so HasPort alone
  // could end the wait before the reboot. changes stays empty until the port's removal.
  rig.loop.RunUntil([&] { return rig.serial.HasPort("COM7") && !rig.changes.empty(); }, 10s);
  ASSERT_TRUE(rig.host.Open("COM7", 115200));
  EXPECT_EQ(rig.host.Command("AT\r"), (Lines{"AT", "OK"}));  // back at its own rate
}

// The transfer takes the junk like a package and the module restarts after it, but with no version
// to read from the bytes the old one is still reported.
TEST(SimModule, UnreadablePackageLeavesTheModuleVersion) {
  Rig rig;
  InProcessDevice dock(rig.loop, rig.serial, "COM7");
  const std::vector<uint8_t> junk(3000, 0x42);
  ASSERT_TRUE(rig.host.Open("COM7", 115200));
  rig.host.Command("ATE0\r");
  // Started at 115200 without AT+WUPG or a rate change, which the device accepts.
  EXPECT_EQ(rig.host.Command("at+wupgstart\r"), (Lines{"+WUPG: START"}));
  ASSERT_TRUE(rig.host.Exchange(SetupRequest(junk.size())));
  ASSERT_TRUE(rig.host.Exchange(WriteRequest(junk, 0)));
  ASSERT_TRUE(rig.host.Exchange(FinishRequest()));
  EXPECT_EQ(rig.host.Line(5s), "+RM5200START");
  EXPECT_EQ(rig.host.Command("AT+BTVER?\r").front(), "+BTVER: 2.0.9, BT3.0, Jan 5 2015 09:08:07");
}

}  // namespace
}  // namespace corva::sim
