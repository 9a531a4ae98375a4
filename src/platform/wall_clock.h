// Local date and time for log time stamps, file names and the finish request's dates.
#pragma once

#include <chrono>
#include <functional>
#include <string>

namespace corva::platform {

struct LocalTime {
  int year = 0;  // with century
  int month = 0;  // 1 to 12
  int day = 0;
  int hour = 0;
  int minute = 0;
  int second = 0;
  int millisecond = 0;
};

class WallClock {
 public:
  virtual ~WallClock() = default;
  virtual LocalTime Now() const = 0;
};

// The system's local time.
class SystemWallClock final : public WallClock {
 public:
  LocalTime Now() const override;
};

// A fixed base time plus whatever an elapsed-time source reports; tests tie it to the virtual clock.
class OffsetWallClock final : public WallClock {
 public:
  OffsetWallClock(LocalTime base, std::function<std::chrono::milliseconds()> elapsed);
  LocalTime Now() const override;

 private:
  std::chrono::system_clock::time_point base_;
  std::function<std::chrono::milliseconds()> elapsed_;
};

LocalTime ToLocalTime(std::chrono::system_clock::time_point when);

// "[YYYY/MM/DD hh:mm:ss.mmm]": the stamp of every log line.
std::string FormatTimeStamp(const LocalTime& time);

}  // namespace corva::platform
