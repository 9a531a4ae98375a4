/*
 * Plain arithmetic with no state kept: it splits a search's attempts among the ports to tell when
 * all are settled, and alternates two rates from a starting one.
 */
#include "serial/connection_choices.h"

namespace corva {

int SearchAttemptsOnPort(int index, int portCount, int attemptsMade) {
  if (portCount <= 0 || index < 0 || index >= portCount || attemptsMade <= 0) return 0;
  // Full rounds, plus one for ports the current round has reached: 7 attempts on 3 ports give 3, 2
  // and 2.
  return attemptsMade / portCount + (index < attemptsMade % portCount ? 1 : 0);
}

bool PortSearchSettled(const std::vector<port_info_s>& ports, int attemptsMade, int attemptsPerPort) {
  if (ports.empty()) return false;
  const int count = static_cast<int>(ports.size());
  for (int i = 0; i < count; ++i) {
    if (ports[static_cast<size_t>(i)].found) continue;
    if (SearchAttemptsOnPort(i, count, attemptsMade) < attemptsPerPort) return false;
  }
  return true;
}

int LoaderLineRate(LoaderKind loader) {
  switch (loader) {
    case LoaderKind::Stack: return 460800;
    case LoaderKind::Bootloader: return 115200;
    case LoaderKind::None: break;
  }
  return 0;
}

int KnownPortAttemptRate(int attempt, bool loaderFirst, int loaderRate) {
  const int first = loaderFirst && loaderRate != 0 ? loaderRate : 115200;
  // Whichever rate is not first: a loader rate of 460800 gives 460800, 115200, 460800.
  const int second = first == 115200 ? 460800 : 115200;
  return attempt % 2 == 0 ? first : second;
}

}  // namespace corva
