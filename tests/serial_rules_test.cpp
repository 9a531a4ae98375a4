// The connection's decisions without a worker: the port search's next attempt and its end, the
// rate of each reopen of the known port, which expiries of the loader switch spend its retries,
// what follows a port's opening, a communication error and a device change, and a listed port's
// name.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "firmware/rom_types.h"
#include "platform/port_directory.h"
#include "serial/connection_rules.h"
#include "serial/port_names.h"
#include "strings/string_ids.h"

namespace corva {
namespace {

// Tables of plain values go through the connection's decision functions, and the returned structs
// and enums are compared, so no port or timer is needed. The search tests go from choosing the
// next attempt, through counting high-rate tries, to settling on a port; the later ones deal with
// a port already known. State is carried by the caller: attempt numbers, counts and flags go in as
// arguments and new values come back. Ports builds lists for the search tests, named COM1, COM2
// and so on, with the given found values.
std::vector<port_info_s> Ports(std::initializer_list<int> found) {
  std::vector<port_info_s> ports;
  int i = 0;
  for (const int f : found) ports.push_back(port_info_s{static_cast<uint8_t>(f), "COM" + std::to_string(++i), 0});
  return ports;
}

// With n ports, attempt a goes to port a % n, at 115200 while a / n is even and at 460800 while it
// is odd. For three ports, attempt 4 gives port 1 in round 1, hence 460800; the search is
// exhausted at 3 * 6 = 18 attempts.
TEST(SerialRules, TheSearchTakesPortsInTurnAndAlternatesRatesByRound) {
  struct Case {
    const char* name;
    std::vector<port_info_s> ports;
    // highRounds can end the search before the attempts do: with two ports, 2 rounds exhaust it at
    // attempt 5, short of 12.
    int attempts, highRounds;
    // Lets the search settle once the listed ports are all found; while one is missing, as in
    // Ports({1, 0}), it goes on to the usual six attempts a port.
    bool settleEarly;
    SearchStep step;
    int baud;
    size_t port;
  };
  const Case cases[] = {
      {"no port at all", {}, 0, 0, false, SearchStep::Exhausted, 0, 0},
      {"first attempt", Ports({0, 0, 0}), 0, 0, false, SearchStep::Probe, 115200, 0},
      {"second port", Ports({0, 0, 0}), 1, 0, false, SearchStep::Probe, 115200, 1},
      {"second round at the high rate", Ports({0, 0, 0}), 4, 0, false, SearchStep::Probe, 460800, 1},
      {"third round low again", Ports({0, 0, 0}), 6, 0, false, SearchStep::Probe, 115200, 0},
      {"every attempt made", Ports({0, 0, 0}), 18, 0, false, SearchStep::Exhausted, 0, 0},
      {"as many high rounds as ports", Ports({0, 0}), 5, 2, false, SearchStep::Exhausted, 0, 0},
      {"one port, sixth attempt", Ports({0}), 5, 0, false, SearchStep::Probe, 460800, 0},
      {"found, described profile goes on", Ports({1}), 1, 0, false, SearchStep::Probe, 460800, 0},
      {"found, fast profile settles", Ports({1}), 1, 0, true, SearchStep::Settled, 0, 0},
      {"fast, one port untried", Ports({1, 0}), 2, 0, true, SearchStep::Probe, 460800, 0},
      {"fast, the other tried out", Ports({1, 0}), 12, 0, true, SearchStep::Exhausted, 0, 0},
      {"fast, the other tried out early", Ports({1, 0}), 11, 0, true, SearchStep::Probe, 460800, 1},
  };
  for (const auto& c : cases) {
    const SearchAttempt next = NextSearchAttempt(c.ports, static_cast<int>(c.ports.size()), c.attempts, c.highRounds,
                                                 c.settleEarly);
    EXPECT_EQ(next.step, c.step) << c.name;
    // In rows with another step the table's rate and port are placeholders and go unchecked.
    if (c.step == SearchStep::Probe) {
      EXPECT_EQ(next.baudRate, c.baud) << c.name;
      EXPECT_EQ(next.portIndex, c.port) << c.name;
    }
  }
}

// The count is passed in and returned: three tries at 460800 become one round and tries restart at
// 0. After seven, 7 / 3 = 2 rounds are complete and 7 % 3 = 1 try is open.
TEST(SerialRules, HighRateAttemptsMakeARoundEveryThree) {
  HighBaudCount count;
  count = CountHighBaudTry(count, 115200);
  EXPECT_EQ(count.tries, 0);
  for (int i = 1; i <= 7; ++i) {
    count = CountHighBaudTry(count, 460800);
    EXPECT_EQ(count.tries, i % 3) << i;
    EXPECT_EQ(count.rounds, i / 3) << i;
  }
  // Another rate neither adds a try nor resets the open round.
  count = CountHighBaudTry(count, 230400);
  EXPECT_EQ(count.tries, 1);
  EXPECT_EQ(count.rounds, 2);
}

// The number of found entries decides: none gives the not-found message, one gives message 0, and
// two give a message although a port is still chosen.
TEST(SerialRules, TheSearchEndsWithOneDockOrSaysWhyNot) {
  struct Case {
    std::vector<port_info_s> ports;
    int found;
    size_t chosen;
    int message;
  };
  const Case cases[] = {
      {{}, 0, 0, IDS_CORVADOCK_NOT_FOUND},
      {Ports({0, 0}), 0, 0, IDS_CORVADOCK_NOT_FOUND},
      {Ports({0, 1, 0}), 1, 1, 0},
      {Ports({1, 0, 1}), 2, 2, IDS_MULTIPLE_CORVADOCK},  // the last found is the one kept
  };
  for (const auto& c : cases) {
    const SearchEnd end = SettleSearch(c.ports);
    EXPECT_EQ(end.found, c.found) << c.ports.size();
    EXPECT_EQ(end.messageId, c.message) << c.ports.size();
    if (c.found > 0) {
      EXPECT_EQ(end.chosen, c.chosen) << c.ports.size();
    }
  }
}

// Untried reopens are subtracted for the fast profile while switching: retransmit 3 less 1 untried
// is attempt 2, but outside a switch retransmit 2 stays 2. Even attempts use 115200 and odd ones
// 460800, except that the stack loader under the fast profile turns this round and begins at
// 460800.
TEST(SerialRules, ReopensAlternateRatesAndTheFastProfileStartsAtTheLoaders) {
  EXPECT_EQ(SwitchingLoader(false, APP_ROM_TYPE), LoaderKind::None);
  EXPECT_EQ(SwitchingLoader(true, APP_ROM_TYPE), LoaderKind::Stack);
  EXPECT_EQ(SwitchingLoader(true, BOOT_ROM_TYPE), LoaderKind::Bootloader);
  EXPECT_EQ(SwitchingLoader(true, RM5200_ROM_TYPE), LoaderKind::None);

  struct Case {
    const char* name;
    int retransmit, untried;
    bool fast, switching;
    LoaderKind loader;
    int attempt, baud;
    // True in the rows where a fast switch to the stack tries 460800, with 115200 still to come;
    // attempt 1, at 115200, leaves it false.
    bool owed;
  };
  const Case cases[] = {
      {"described, first", 0, 0, false, false, LoaderKind::None, 0, 115200, false},
      {"described, second", 1, 0, false, false, LoaderKind::None, 1, 460800, false},
      {"described, switching to the stack", 0, 3, false, true, LoaderKind::Stack, 0, 115200, false},
      {"fast, not switching", 2, 1, true, false, LoaderKind::None, 2, 115200, false},
      {"fast, stack loader first", 0, 0, true, true, LoaderKind::Stack, 0, 460800, true},
      {"fast, stack loader second", 1, 0, true, true, LoaderKind::Stack, 1, 115200, false},
      {"fast, untried reopens do not count", 3, 1, true, true, LoaderKind::Stack, 2, 460800, true},
      {"fast, bootloader", 0, 0, true, true, LoaderKind::Bootloader, 0, 115200, false},
      {"fast, switching without a loader", 3, 2, true, true, LoaderKind::None, 1, 460800, false},
  };
  for (const auto& c : cases) {
    const KnownPortReopen reopen = KnownPortReopenFor(c.retransmit, c.untried, c.fast, c.switching, c.loader);
    EXPECT_EQ(reopen.attempt, c.attempt) << c.name;
    EXPECT_EQ(reopen.baudRate, c.baud) << c.name;
    EXPECT_EQ(reopen.otherRateOwed, c.owed) << c.name;
  }
}

// The loader switch's retries count the loader's silences at the rate it listens at: the expiry
// after a reopen that repeated the switch at the other rate resends without spending one; every
// other expiry spends one, and so does one that finds the port closed.
TEST(SerialRules, ASwitchSentWhereTheLoaderCannotHearSpendsNoRetry) {
  struct Case {
    const char* name;
    int reopenRate;
    LoaderKind loader;
    bool open, spends;
  };
  const Case cases[] = {
      {"stack loader, reopened at 115200", 115200, LoaderKind::Stack, true, false},
      {"bootloader, reopened at 460800", 460800, LoaderKind::Bootloader, true, false},
      {"stack loader, reopened at its 460800", 460800, LoaderKind::Stack, true, true},
      {"bootloader, reopened at its 115200", 115200, LoaderKind::Bootloader, true, true},
      {"stack loader, the expiry's own resend before", 0, LoaderKind::Stack, true, true},
      {"bootloader, the first switch before", 0, LoaderKind::Bootloader, true, true},
      {"stack loader, off rate but the port lost again", 115200, LoaderKind::Stack, false, true},
      {"bootloader, off rate but the port lost again", 460800, LoaderKind::Bootloader, false, true},
      {"the module's loader start, which has no switch rate", 460800, LoaderKind::None, true, true},
  };
  for (const auto& c : cases) EXPECT_EQ(SwitchExpirySpendsRetry(c.reopenRate, c.loader, c.open), c.spends) << c.name;
}

// A true first argument gives RepeatLoaderSwitch at both rates. Without it, ProbeEchoOff needs the
// second argument true and 115200 together; changing either gives a plain Probe.
TEST(SerialRules, WhatFollowsAnOpenPortAndACommError) {
  EXPECT_EQ(AfterPortOpened(true, true, 115200), OpenFollowUp::RepeatLoaderSwitch);
  EXPECT_EQ(AfterPortOpened(true, false, 460800), OpenFollowUp::RepeatLoaderSwitch);
  EXPECT_EQ(AfterPortOpened(false, true, 115200), OpenFollowUp::ProbeEchoOff);
  EXPECT_EQ(AfterPortOpened(false, true, 460800), OpenFollowUp::Probe);
  EXPECT_EQ(AfterPortOpened(false, false, 115200), OpenFollowUp::Probe);

  struct Case {
    bool gone, switching, frameMode;
    uint32_t answered, count;
    CommErrorMeaning meaning;
  };
  // A device gone while switching wins even in frame mode with counts 3 and 9. Short of that pair,
  // an error in frame mode breaks the download unless both counts are 0, and outside frame mode it
  // means nothing.
  const Case cases[] = {
      {true, true, false, 0, 0, CommErrorMeaning::DeviceGoneWhileSwitching},
      {true, true, true, 3, 9, CommErrorMeaning::DeviceGoneWhileSwitching},
      {true, false, true, 3, 9, CommErrorMeaning::DownloadBroken},
      {false, true, true, 0, 9, CommErrorMeaning::DownloadBroken},
      {false, false, true, 0, 0, CommErrorMeaning::None},  // no download set up yet
      {false, false, true, 1, 0, CommErrorMeaning::DownloadBroken},
      {false, false, false, 3, 9, CommErrorMeaning::None},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MeaningOfCommError(c.gone, c.switching, c.frameMode, c.answered, c.count), c.meaning)
        << c.gone << c.switching << c.frameMode << " " << c.answered << "/" << c.count;
  }
  EXPECT_EQ(UsbErrorMessage(false, false), IDS_USB_ERROR);
  EXPECT_EQ(UsbErrorMessage(false, true), IDS_USB_ERROR);
  EXPECT_EQ(UsbErrorMessage(true, false), IDS_USB_ERROR_WIFI);
  EXPECT_EQ(UsbErrorMessage(true, true), IDS_USB_ERROR_PLM);
}

// A port lost in the loader switch or the module's dialogue before its download is waited for and
// reopened, as often as it drops; elsewhere the answer time-outs or the download's end take it.
TEST(SerialRules, APortLostInTheSwitchOrTheModulesDialogueIsWaitedFor) {
  struct Case {
    int state;
    bool binary, betweenImages;
    // deadline and stopReopens refine a wait: in the rows below neither is set without it. The
    // deadline goes with the loader switch and with the identity dialogue between images,
    // stopReopens with that dialogue alone.
    bool wait, deadline, stopReopens;
  };
  const Case cases[] = {
      // the first identity dialogue: its answer time-outs reopen; between images the wait does
      {0, false, false, false, false, false}, {9, false, false, false, false, false},
      {0, false, true, true, true, true},     {5, false, true, true, true, true},    {9, false, true, true, true, true},
      // the switch, sent in the first dialogue or between images
      {10, false, false, true, true, false},  {10, true, true, true, true, false},   {11, true, false, true, true, false},
      // "+START", the download
      {12, true, false, false, false, false}, {13, true, true, false, false, false},
      // the module's dialogue: its own timers keep the deadline
      {14, false, false, true, false, false}, {15, false, false, true, false, false}, {21, false, true, true, false, false},
      {23, false, false, true, false, false}, {24, false, false, true, false, false}, {25, false, false, true, false, false},
      // its download; after it, its restart and version
      {25, true, false, false, false, false}, {26, true, false, true, false, false},  {14, true, false, true, false, false},
      {15, true, true, true, false, false},
  };
  for (const auto& c : cases) {
    // State numbers repeat across rows, 9 for instance, so the label adds the flags to tell
    // failures apart.
    const std::string where = std::to_string(c.state) + (c.binary ? " binary" : "") + (c.betweenImages ? " between" : "");
    EXPECT_EQ(AwaitsLostPort(c.state, c.binary, c.betweenImages), c.wait) << where;
    const LostPortWait w = WaitForLostPort(c.state, c.binary, c.betweenImages);
    EXPECT_EQ(w.wait, c.wait) << where;
    EXPECT_EQ(w.connectDeadline, c.deadline) << where;
    EXPECT_EQ(w.stopReopens, c.stopReopens) << where;
    // A dock gone there is waited for, not taken for a broken download or ignored.
    EXPECT_EQ(MeaningOfCommError(true, w.wait, false, 0, 0),
              c.wait ? CommErrorMeaning::DeviceGoneWhileSwitching : CommErrorMeaning::None)
        << where;
  }

  // An open port is written to even when a wait or reopen flag is set. A closed one skips the
  // write while either flag is set, and is reopened when neither is.
  struct TimerCase {
    bool open, waiting, reopenPending;
    TimerPortAction action;
  };
  const TimerCase timers[] = {
      {true, false, false, TimerPortAction::Write},   {true, true, false, TimerPortAction::Write},
      {true, false, true, TimerPortAction::Write},    {false, true, false, TimerPortAction::SkipWrite},
      {false, false, true, TimerPortAction::SkipWrite}, {false, true, true, TimerPortAction::SkipWrite},
      {false, false, false, TimerPortAction::Reopen},
  };
  for (const auto& t : timers) {
    EXPECT_EQ(PortActionForTimer(t.open, t.waiting, t.reopenPending), t.action)
        << t.open << t.waiting << t.reopenPending;
  }
}

// The waiting flag splits one event in two: an arrival of COM3 reconnects when waited for and is a
// plain Arrival otherwise. Names must match whole and with case, so COM30 and com3 are ignored
// even during a wait.
TEST(SerialRules, DeviceChangesMatterOnlyForTheWaitedPort) {
  struct Case {
    unsigned event;
    const char* port;
    bool waiting;
    DeviceChange change;
  };
  const Case cases[] = {
      {platform::kDeviceNodesChanged, "", false, DeviceChange::NodesChanged},
      {platform::kDeviceNodesChanged, "", true, DeviceChange::NodesChangedLook},
      {platform::kDeviceArrival, "COM3", true, DeviceChange::ArrivalReconnect},
      {platform::kDeviceArrival, "COM3", false, DeviceChange::Arrival},
      {platform::kDeviceArrival, "COM30", true, DeviceChange::Ignore},
      {platform::kDeviceArrival, "com3", true, DeviceChange::Ignore},
      {platform::kDeviceRemoveComplete, "COM3", true, DeviceChange::Removal},
      {platform::kDeviceRemoveComplete, "COM4", false, DeviceChange::Ignore},
      {0x1234, "COM3", true, DeviceChange::Ignore},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ReadDeviceChange(c.event, c.port, "COM3", c.waiting), c.change) << c.event << " " << c.port;
  }
}

// COM30 stands before COM3 in the list, so a search by prefix would meet the wrong entry first. No
// match, or an empty list, gives a null pointer.
TEST(SerialRules, AListedPortIsTheWholeNameWithItsCase) {
  const std::vector<std::string> listed = {"COM30", "COM3", "ttyUSB0"};
  ASSERT_NE(ListedPort(listed, "COM3"), nullptr);
  EXPECT_EQ(*ListedPort(listed, "COM3"), "COM3");
  EXPECT_EQ(ListedPort(listed, "COM"), nullptr);
  EXPECT_EQ(ListedPort(listed, "com3"), nullptr);
  EXPECT_EQ(ListedPort(listed, "ttyUSB"), nullptr);
  EXPECT_EQ(ListedPort({}, "COM3"), nullptr);
}

}  // namespace
}  // namespace corva
