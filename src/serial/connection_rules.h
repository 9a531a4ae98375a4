// The connection's decisions as functions over plain values: the next attempt of the port
// search and when it is over, what its end found, the rate of each reopen of the known port,
// what follows a port's opening, a communication error and a device change. The worker gathers
// its fields, asks these, and does the opening, logging and timing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/port_open_failure.h"
#include "serial/connection_choices.h"
#include "serial/port_info.h"

namespace corva {

// Probes at 460800 that make a round of the high rate, and the rounds, counted per search.
constexpr int kHighBaudTriesPerRound = 3;
struct HighBaudCount {
  int tries = 0;
  int rounds = 0;
};
// One finished search attempt at `baudRate`: only the high rate's attempts count.
HighBaudCount CountHighBaudTry(HighBaudCount count, int baudRate);

// The next step of the port search after `attemptsMade` attempts on `portCount` candidates.
enum class SearchStep {
  Exhausted,  // every attempt made, or as many high-rate rounds as ports: the search ends
  Settled,    // (fast profile) every port found or tried out: more attempts change nothing
  Probe,      // open `portIndex` at `baudRate`
};
struct SearchAttempt {
  SearchStep step = SearchStep::Exhausted;
  int baudRate = 0;
  size_t portIndex = 0;
};
// Every port at 115200, then every port at 460800, and so on. `settleEarly`: the fast profile,
// which ends the search once it is settled.
SearchAttempt NextSearchAttempt(const std::vector<port_info_s>& ports, int portCount, int attemptsMade,
                                int highBaudRounds, bool settleEarly);

// What the end of the search found: the number of ports where the dock answered and the last of
// them; with exactly one the run goes on there, else it ends with `messageId`.
struct SearchEnd {
  int found = 0;
  size_t chosen = 0;  // valid when found > 0
  int messageId = 0;  // 0 with exactly one dock
};
SearchEnd SettleSearch(const std::vector<port_info_s>& ports);

// The loader the dock is switching into, from the image being written; none when it is not
// switching (or the image has no loader of its own).
LoaderKind SwitchingLoader(bool switching, int32_t romType);

// The reopen of the known port: its rate, and whether the fast profile, trying the stack
// loader's 460800 first, still owes 115200 a try. `atRetransmit` reopens were made, of which
// `untriedReopens` during the switch failed to open (they tried no rate and do not count in the
// fast profile's alternation).
struct KnownPortReopen {
  int attempt = 0;  // the attempt number the alternation uses
  int baudRate = 0;
  bool otherRateOwed = false;
};
KnownPortReopen KnownPortReopenFor(int atRetransmit, int untriedReopens, bool fast, bool switching,
                                   LoaderKind loader);

// Whether an expiry of the loader switch's timer spends one of the switch's retries, which count
// the times the loader, asked at the rate it listens at, did not answer. A reopen during the
// switch repeats the command at the rate of its alternation (`reopenRate`; 0 when the command
// before the expiry was not a reopen's): at the other rate the loader heard no question, and the
// expiry's resend at its rate is the first one it can hear since its port came back. That expiry
// spends none, once per reopen. With the port closed it spends one as always, so a dock that
// stays away still ends the run in the same time.
bool SwitchExpirySpendsRetry(int reopenRate, LoaderKind loader, bool portOpen);

// What follows a port that opened: during the loader switch the switch command again; else the
// probe, "ATE0" on a known port at 115200 and "AT" otherwise.
enum class OpenFollowUp { RepeatLoaderSwitch, ProbeEchoOff, Probe };
OpenFollowUp AfterPortOpened(bool switching, bool portKnown, int baudRate);

// The message a failed open of the known port ends the run with at once, or 0 for the described
// retries. Only a port the user chose (with nothing else to try), before the dock was reported
// in this run and outside the loader switch (where its port vanishes and comes back), and only
// for a failure that waiting cannot mend.
int ChosenPortRefusal(platform::PortOpenFailure failure, bool portChosen, bool dockReported, bool switching);

// A communication error of the port: the device dropped off the bus where the run waits for its
// return (`awaited`, see AwaitsLostPort), the USB link broke during a download, or nothing to do.
enum class CommErrorMeaning { None, DeviceGoneWhileSwitching, DownloadBroken };
CommErrorMeaning MeaningOfCommError(bool deviceGone, bool awaited, bool frameMode, uint32_t segmentsAnswered,
                                    uint32_t segmentCount);

// Whether a port lost in dialogue state `atState` is waited for and reopened when it comes back,
// as after "AT+UPAPP\r": during a loader switch (10, 11; the stack's and the bootloader's, also
// when the module flow or the sequence sent it between images), in the module's dialogue (14,
// 15, 21, 23, 24, 26, and 25 while `binary` is clear: not during its download), and between images
// (`betweenImages`: an image of this run is written, the dock came back from its reboot, and the
// next image's identity dialogue, 0 to 9, runs). USB may drop there any number of times: a loader or an application that enumerates
// twice, a hub that blinks. Elsewhere a loss is left to the answer time-outs (the first identity
// dialogue) or ends the download.
bool AwaitsLostPort(int atState, bool binary, bool betweenImages);
// The wait for such a port: during a loader switch and between images under the deadline of the
// wait after "AT+UPAPP\r" (IDT_CORVADOCK_CONNECT_TIMER), in the module's dialogue under the
// deadline its own timer keeps. `stopReopens`: the identity dialogue's reopens (its answer
// time-out and pause) stop, the wait reopens.
struct LostPortWait {
  bool wait = false;
  bool connectDeadline = false;
  bool stopReopens = false;
};
LostPortWait WaitForLostPort(int atState, bool binary, bool betweenImages);

// What a timer that is about to write to the dock does: write when the port is open; while the
// port is closed, leave it to the reopen that is on its way (`waitingForReturn`: the device-change
// wait; `reopenPending`: a reopen's pause or answer time-out runs) and write nothing; else reopen
// it. In every case the timer counts its retry as before, so a dead dock ends the run as it did.
enum class TimerPortAction { Write, SkipWrite, Reopen };
TimerPortAction PortActionForTimer(bool portOpen, bool waitingForReturn, bool reopenPending);
// Drops off the bus during one switch beyond this many give the run up.
constexpr int kMpuResetLimit = 10;
// The message a download broken by the USB link ends with, by the dock's kind and edition.
int UsbErrorMessage(bool wifi, bool operatorEdition);

// What a device-change notification means while the engine waits (`waiting`) for the port
// `waitedPort` to come back.
enum class DeviceChange {
  Ignore,            // another port's arrival or removal, or another event
  NodesChanged,      // logged; not waiting
  NodesChangedLook,  // logged; waiting: reconnect when the port is listed now
  Arrival,           // logged; not waiting
  ArrivalReconnect,  // logged; the port is back: reconnect
  Removal,           // logged
};
DeviceChange ReadDeviceChange(unsigned event, const std::string& portName, const std::string& waitedPort,
                              bool waiting);

}  // namespace corva
