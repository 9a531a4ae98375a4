// Decisions of the connection that need nothing but their inputs: when a port search has nothing
// left to learn, and the rate each attempt on the known port opens at.
#pragma once

#include <vector>

#include "serial/port_info.h"

namespace corva {

// Attempts the port search gives each candidate port: three at each of the two rates.
constexpr int kSearchAttemptsPerPort = 6;

// How many of the first `attemptsMade` search attempts went to port `index` of `portCount`
// (the attempts take the ports in turn).
int SearchAttemptsOnPort(int index, int portCount, int attemptsMade);

// True when every candidate port is found, or has had all its attempts at both rates: further
// attempts cannot change what the search's end decides (one dock, several, or none). False with
// no candidate port (the search's own first step ends that case).
bool PortSearchSettled(const std::vector<port_info_s>& ports, int attemptsMade,
                       int attemptsPerPort = kSearchAttemptsPerPort);

// The loader a switch command sends the dock into.
enum class LoaderKind { None, Stack, Bootloader };

// The rate that loader listens at once the switch has moved the line there: 460800 for the
// application stack's loader, 115200 for the bootloader's; 0 for none.
int LoaderLineRate(LoaderKind loader);

// The rate of connection attempt `attempt` (0, 1, 2 ...) on the known port. The two rates
// alternate, 115200 first; with `loaderFirst` set and a loader rate given (the dock is switching
// into that loader), the alternation starts at the loader's rate instead.
int KnownPortAttemptRate(int attempt, bool loaderFirst, int loaderRate);

}  // namespace corva
