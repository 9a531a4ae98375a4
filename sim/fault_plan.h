// The faults a device commits: a list of rules, each counting the occurrences of its step, and
// one seeded generator, so a run with the same seed and the same host goes the same way.
#pragma once

#include <cstdint>
#include <random>
#include <string_view>
#include <vector>

#include "sim/device_config.h"

namespace corva::sim {

class FaultPlan {
 public:
  explicit FaultPlan(std::vector<FaultRule> rules = {}, uint64_t seed = 1);

  // Whether a fault of `kind` strikes at this occurrence of `step`; the rule that fired is
  // returned (for its argument), nullptr when none did. Each call is one occurrence for every
  // rule of that kind and step.
  const FaultRule* Strike(FaultKind kind, std::string_view step);

  // A number in [0, bound) from the plan's generator (which byte to damage, and so on).
  uint64_t Pick(uint64_t bound);

  // How often faults of each kind have fired.
  int Fired(FaultKind kind) const;
  bool empty() const { return rules_.empty(); }

 private:
  struct Entry {
    FaultRule rule;
    int seen = 0;
    int fired = 0;
  };
  std::vector<Entry> rules_;
  std::mt19937_64 random_;
  std::vector<int> firedByKind_;
};

}  // namespace corva::sim
