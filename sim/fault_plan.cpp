/*
 * Turns fault rules written as text into FaultRule records and decides, occurrence by occurrence,
 * when each one fires. ParseFaultRule checks kind and step against the two tables here, which also
 * supply the help text. A FaultPlan then owns the rules with their counters, and the device asks
 * Strike at each point where a fault could act. Asking is itself an event: it advances the
 * counters and may draw from the seeded generator, so repeating a run needs the same seed and the
 * same order of calls.
 */
#include "sim/fault_plan.h"

#include <cstdlib>
#include <cstring>

namespace corva::sim {

namespace {

struct KindName {
  FaultKind kind;
  const char* name;
};
constexpr KindName kKindNames[] = {
    {FaultKind::Silence, "silence"},       {FaultKind::Error, "error"},
    {FaultKind::Drop, "drop"},             {FaultKind::Corrupt, "corrupt"},
    {FaultKind::Delay, "delay"},           {FaultKind::HeaderCrc, "header-crc"},
    {FaultKind::BodyCrc, "body-crc"},      {FaultKind::SegError, "seg-error"},
    {FaultKind::LoaderError, "loader-error"}, {FaultKind::EchoLetter, "echo-letter"},
    {FaultKind::HangUp, "hangup"},         {FaultKind::NoReturn, "no-return"},
    {FaultKind::Blink, "blink"},
};
// Also the size of firedByKind_, which is indexed by the enum value, so a new FaultKind needs its
// entry in the table or the index runs past the end.
constexpr size_t kKindCount = sizeof kKindNames / sizeof kKindNames[0];

// These must equal the step strings the device passes to Strike; a step missing here is rejected
// by the parser.
constexpr const char* kSteps[] = {
    "at", "ate", "hwver", "ggmm", "ggmr", "gmi", "cbcd", "cbcl", "upapp", "upboot", "upgrade",
    "btver", "wupg", "uartconfig", "wupgstart", "reboot", "setup", "write", "finish",
    "module-setup", "module-write", "module-finish", "loader-ready", "rm5200start",
    "boot-loader", "boot-app",
};

bool KnownStep(const std::string& step) {
  for (const char* s : kSteps) {
    if (step == s) return true;
  }
  return false;
}

bool ParseInteger(const std::string& text, int64_t* value) {
  if (text.empty()) return false;
  char* end = nullptr;
  // Base 0 also reads a leading zero as octal: "0x10" is 16 and "010" is 8.
  const long long v = std::strtoll(text.c_str(), &end, 0);  // 0x.. accepted for result codes
  if (*end != '\0') return false;
  *value = v;
  return true;
}

}  // namespace

const char* FaultKindName(FaultKind kind) {
  for (const auto& k : kKindNames) {
    if (k.kind == kind) return k.name;
  }
  return "?";
}

std::string FaultRuleHelp() {
  std::string help = "KIND[@STEP][:count=N|all,rate=P,after=K,arg=V]; kinds:";
  for (const auto& k : kKindNames) help += std::string(" ") + k.name;
  help += "; steps:";
  for (const char* step : kSteps) help += std::string(" ") + step;
  return help;
}

// For "seg-error@write:after=2,arg=0" the head "seg-error@write" gives kind and step, and the
// options are then read pair by pair. The result is built in a local rule, so *rule stays
// unchanged on an error.
std::string ParseFaultRule(const std::string& spec, FaultRule* rule) {
  FaultRule r;
  std::string head = spec;
  std::string options;
  if (const size_t colon = spec.find(':'); colon != std::string::npos) {
    head = spec.substr(0, colon);
    options = spec.substr(colon + 1);
  }
  std::string kindName = head;
  if (const size_t at = head.find('@'); at != std::string::npos) {
    kindName = head.substr(0, at);
    r.step = head.substr(at + 1);
    if (!KnownStep(r.step)) return "unknown step '" + r.step + "'";
  }
  bool found = false;
  for (const auto& k : kKindNames) {
    if (kindName == k.name) {
      r.kind = k.kind;
      found = true;
    }
  }
  if (!found) return "unknown fault '" + kindName + "'";

  size_t pos = 0;
  while (pos < options.size()) {
    size_t comma = options.find(',', pos);
    if (comma == std::string::npos) comma = options.size();
    const std::string item = options.substr(pos, comma - pos);
    // After the last item this lies beyond the end and stops the loop; a single trailing comma is
    // therefore accepted.
    pos = comma + 1;
    const size_t eq = item.find('=');
    if (eq == std::string::npos) return "expected key=value in '" + item + "'";
    const std::string key = item.substr(0, eq);
    const std::string value = item.substr(eq + 1);
    int64_t number = 0;
    if (key == "count") {
      if (value == "all") {
        r.count = -1;
      } else if (ParseInteger(value, &number) && number > 0) {
        r.count = static_cast<int>(number);
      } else {
        return "count must be a positive number or 'all'";
      }
    } else if (key == "rate") {
      char* end = nullptr;
      r.rate = std::strtod(value.c_str(), &end);
      if (value.empty() || *end != '\0' || r.rate < 0 || r.rate > 1) return "rate must lie in [0, 1]";
    } else if (key == "after") {
      if (!ParseInteger(value, &number) || number < 0) return "after must be a number >= 0";
      r.after = static_cast<int>(number);
    } else if (key == "arg") {
      if (value == "never") {
        // The value -1 selects the kind's default, which for a hang-up means the port does not
        // come back.
        r.arg = -1;
      } else if (!ParseInteger(value, &number) || number < 0) {
        return "arg must be a number >= 0";
      } else {
        r.arg = number;
      }
    } else {
      return "unknown key '" + key + "'";
    }
  }
  *rule = r;
  return {};
}

FaultPlan::FaultPlan(std::vector<FaultRule> rules, uint64_t seed) : random_(seed), firedByKind_(kKindCount, 0) {
  for (auto& rule : rules) rules_.push_back(Entry{std::move(rule)});
}

// Returns the first matching rule that fires, or null. The pointer refers to an entry in rules_,
// so the plan keeps ownership. With after=2 and count=1, occurrences 0 and 1 pass, occurrence 2
// fires, and later ones find the count used up.
const FaultRule* FaultPlan::Strike(FaultKind kind, std::string_view step) {
  const FaultRule* hit = nullptr;
  for (auto& e : rules_) {
    if (e.rule.kind != kind || (!e.rule.step.empty() && e.rule.step != step)) continue;
    // Counted even when an earlier rule has already hit, so each rule's "after" refers to all
    // matching occurrences.
    const int occurrence = e.seen++;
    if (hit != nullptr || occurrence < e.rule.after) continue;
    bool fire = false;
    // A rate of 0 or more takes precedence, and count is then ignored.
    if (e.rule.rate >= 0) {
      fire = std::uniform_real_distribution<double>(0.0, 1.0)(random_) < e.rule.rate;
    } else {
      fire = e.rule.count < 0 || e.fired < e.rule.count;
    }
    if (!fire) continue;
    ++e.fired;
    ++firedByKind_[static_cast<size_t>(kind)];
    hit = &e.rule;
  }
  return hit;
}

uint64_t FaultPlan::Pick(uint64_t bound) {
  // The distribution includes both ends, and for a bound of 0 the subtraction below would wrap to
  // the largest value.
  if (bound == 0) return 0;
  return std::uniform_int_distribution<uint64_t>(0, bound - 1)(random_);
}

int FaultPlan::Fired(FaultKind kind) const { return firedByKind_[static_cast<size_t>(kind)]; }

}  // namespace corva::sim
