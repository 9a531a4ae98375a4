// A serial line between two programs, for a peer protocol to run on the same paced line as the
// upgrader: each program gets a pseudo-terminal as its standard input and output, and the relay
// between the two terminals carries at most `baud` / 10 bytes a second in each direction, in
// slices of 5 ms that reach the far end when their line time is over (the simulator's pacing).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace corva::bench {

struct PacedLinkResult {
  double seconds = 0;       // from the first program's start until both have ended
  // ... until the first has ended. A ZMODEM sender ends once the receiver has acknowledged the
  // end of the session; the receiver may then wait for the sender's closing "OO" in vain: sz
  // flushes its terminal on the way out, which on a pseudo-terminal (unlike a UART, whose
  // drain waits for the line) can discard bytes already written.
  double firstSeconds = 0;
  uint64_t bytesOut = 0;    // first program to second
  uint64_t bytesBack = 0;   // second to first
  int firstStatus = -1;     // wait statuses, as waitpid gives them
  int secondStatus = -1;
  bool timedOut = false;    // both were killed at the deadline
};

// Runs `first` and `second` (argv vectors, run without a shell; `second` in `secondDir`) joined
// by the line, `second` first and `first` `firstDelayMs` later. False with `error` set when the
// terminals or the programs could not be started.
bool RunPacedLink(int baud, const std::vector<std::string>& first, const std::vector<std::string>& second,
                  const std::string& secondDir, int firstDelayMs, double timeoutSeconds, PacedLinkResult* result,
                  std::string* error);

}  // namespace corva::bench
