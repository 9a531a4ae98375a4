// The log line formatter and the log model, fed arbitrary texts, kinds, colours and times.
//
// Input: a kind byte, a flag byte, eight bytes of clock offset, then the text. Checked:
//   - a time stamp from the clock is always "[YYYY/MM/DD hh:mm:ss.mmm]", 25 characters, its
//     fields in range, for any offset up to a century either way;
//   - an appended line keeps its text, gains a line feed exactly when it has no CR or LF, and
//     reaches listeners and the debug echo unchanged; the model keeps no more than its limit;
//   - a formatted line is the stamp, the kind's prefix ("T: ", "R: ", one blank, or nothing for
//     an unknown kind) and the text;
//   - the worker's printf-style logging gives any text back whole, however long, and drops kinds
//     it does not know.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "fuzz_worker.h"

namespace {

using namespace corva;

[[noreturn]] void Fail() { __builtin_trap(); }

[[noreturn]] void FailStamp(const platform::LocalTime& t) {
  std::fprintf(stderr, "time stamp of %d/%d/%d %d:%d:%d.%d: %s\n", t.year, t.month, t.day, t.hour, t.minute, t.second,
               t.millisecond, FormatTimeStamp(t).c_str());
  Fail();
}

class FixedClock final : public platform::WallClock {
 public:
  platform::LocalTime time;
  platform::LocalTime Now() const override { return time; }
};

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

void CheckStamp(const platform::LocalTime& t) {
  if (t.month < 1 || t.month > 12 || t.day < 1 || t.day > 31 || t.hour < 0 || t.hour > 23 || t.minute < 0 ||
      t.minute > 59 || t.second < 0 || t.second > 60 || t.millisecond < 0 || t.millisecond > 999 || t.year < 1900 ||
      t.year > 9999) {
    FailStamp(t);
  }
  const std::string stamp = FormatTimeStamp(t);
  static const char kShape[] = "[dddd/dd/dd dd:dd:dd.ddd]";
  if (stamp.size() != sizeof kShape - 1) FailStamp(t);
  for (size_t i = 0; i < stamp.size(); ++i) {
    if (kShape[i] == 'd' ? !IsDigit(stamp[i]) : stamp[i] != kShape[i]) FailStamp(t);
  }
}

std::string Expected(const std::string& text) {
  return text.find_first_of("\r\n") == std::string::npos ? text + "\n" : text;
}

const char* Prefix(int kind) {
  switch (kind) {
    case LOG_KIND_TX: return "T: ";
    case LOG_KIND_RX: return "R: ";
    case LOG_KIND_INFO: return " ";
    default: return "";
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static fuzz::FuzzWorker* f = new fuzz::FuzzWorker();
  if (size < 10) return 0;
  const int kind = data[0] % 5;  // 1 to 3 are the log kinds; 0 and 4 are not
  const uint8_t flags = data[1];
  int64_t raw = 0;
  std::memcpy(&raw, data + 2, sizeof raw);
  const std::string text(reinterpret_cast<const char*>(data + 10), size - 10);
  const Colour colour = static_cast<Colour>(raw & 0xFFFFFF);

  // Time stamps a century either way of the clock's base.
  constexpr int64_t kCentury = 100LL * 366 * 24 * 3600 * 1000;
  const int64_t offset = raw % kCentury;
  platform::LocalTime base;
  base.year = 2026;
  base.month = 12;
  base.day = 15;
  base.hour = 9;
  base.minute = 30;
  const platform::OffsetWallClock offsetClock(base, [offset] { return std::chrono::milliseconds(offset); });
  CheckStamp(offsetClock.Now());

  // The model, on a clock that says whatever the input says (a stamp is printed, never parsed).
  FixedClock fixed;
  fixed.time = offsetClock.Now();
  fixed.time.millisecond = static_cast<int>((raw >> 40) & 0x3FF) % 1000;
  CATLog log(fixed);
  const size_t limit = 1 + (flags & 7);
  log.SetLimit(limit);
  const bool echo = flags & 8;
  std::string echoed;
  log.SetDebugEcho(echo);
  log.SetDebugOutput([&echoed](const std::string& out) { echoed += out; });
  LogLine seen;
  int calls = 0;
  log.AddListener([&](const LogLine& line) {
    seen = line;
    ++calls;
  });
  const int repeats = 1 + ((flags >> 4) & 7);
  for (int i = 0; i < repeats; ++i) log.Append(text, colour, kind);

  const std::string expected = Expected(text);
  if (calls != repeats || seen.text != expected || seen.kind != kind || seen.colour != colour) Fail();
  if (echo ? echoed.size() != expected.size() * static_cast<size_t>(repeats) : !echoed.empty()) Fail();
  if (FormatLogLine(seen) != FormatTimeStamp(fixed.time) + Prefix(kind) + expected) Fail();
  const auto lines = log.Lines();
  if (lines.empty() || lines.size() > limit || lines.back().text != expected) Fail();
  log.Clean();
  if (!log.Lines().empty()) Fail();

  // The worker: printf-style lines of any length (its first try is a 1 KiB buffer), and kinds.
  CUpgradeWorker& w = *f->worker;
  LogLine last;
  int logged = 0;
  const int id = w.log().AddListener([&](const LogLine& line) {
    last = line;
    ++logged;
  });
  const std::string upToNul = text.substr(0, text.find('\0'));
  w.LogInfo(colour, "%s", text.c_str());
  if (logged != 1 || last.text != Expected(upToNul) || last.kind != LOG_KIND_INFO) Fail();
  w.WriteLog(text, colour, kind);
  const bool known = kind == LOG_KIND_TX || kind == LOG_KIND_RX || kind == LOG_KIND_INFO;
  if (logged != (known ? 2 : 1) || (known && last.text != expected)) Fail();
  w.log().RemoveListener(id);
  return 0;
}
