// The figures of a download as the front ends show them: sizes, the rate and the time left.
// The window's details line and the command line's progress share them.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace corva {

// The whole percent a bar from `minimum` to `maximum` shows at `value`, rounded down as the details
// line writes it (9 % until the tenth percent is done): what a screen reader is told too.
int PercentShown(int64_t value, int64_t minimum, int64_t maximum);

// "12.3 MiB", "512 KiB", "300 B".
std::string FormatBytes(uint64_t bytes);
// "m:ss".
std::string FormatDuration(double seconds);
// "597 kbit/s" from image bytes per second.
std::string FormatRate(double bytesPerSecond);
// "597 kbit/s, 0:12 left" from the image bytes written in `seconds` and those still to write;
// empty while nothing is measured (no bytes written, or no time gone by).
std::string RateAndTimeLeft(double sentBytes, double seconds, double bytesLeft);
// The same from a measured rate (image bytes per second); empty while there is none.
std::string RateAndTimeLeft(std::optional<double> bytesPerSecond, double bytesLeft);

// The image bytes of `segments` written 64 KiB segments, the last one as short as the image
// makes it.
uint64_t SegmentBytes(uint64_t imageBytes, uint32_t segments);
// Image bytes per second between the first report of written segments (`firstSegments` written
// then) and a later report (`segments` written, `seconds` after the first): the bytes of the
// segments written between the two. None until a segment is written after the first report, or
// when no time went by; however short the time, a rate is measured once there is one.
std::optional<double> MeasuredRate(uint64_t imageBytes, uint32_t firstSegments, uint32_t segments, double seconds);

// The rate of one image's download as its progress is reported: the clock starts with the first
// report of written segments (not with the setup exchange), each report gives the time the engine
// made it (not the time a front end got to it: reports that queue up behind a busy window would
// measure how fast the window caught up); a report that adds no segment keeps the rate measured
// before.
class DownloadRate {
 public:
  using Clock = std::chrono::steady_clock;

  void Begin(uint64_t imageBytes);
  // An image of `segments` segments whose size is not known: its last segment may be short, so
  // only the whole segments before it are measured, and a report that adds only the last one
  // keeps the rate measured before.
  void BeginWithoutSize(uint32_t segments);
  // `segments` of the image are written, as reported at `when`.
  void Written(uint32_t segments, Clock::time_point when);
  // Image bytes per second; none until measured.
  std::optional<double> rate() const { return rate_; }
  // Image bytes written, and those still to write (of an image of unknown size, counted in whole
  // segments).
  uint64_t bytesDone() const { return SegmentBytes(imageBytes_, segments_); }
  uint64_t bytesLeft() const { return imageBytes_ - bytesDone(); }
  // "597 kbit/s, 0:12 left"; empty while nothing is measured.
  std::string Figures() const;

 private:
  uint64_t imageBytes_ = 0;
  bool sizeKnown_ = true;
  uint32_t segmentCount_ = 0;  // of an image of unknown size
  uint32_t segments_ = 0;
  std::optional<uint32_t> firstSegments_;
  Clock::time_point first_;
  std::optional<double> rate_;
};

}  // namespace corva
