// A download's rate as the front ends show it: measured between the first report of written
// segments and the latest one, over the image bytes written between them, however short the time;
// none until there is something to measure.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <vector>

#include "ui_common/progress_figures.h"

namespace corva {
namespace {

constexpr uint64_t kSegment = 65536;

// The percent a bar shows, as the details line writes it and a screen reader is told.
TEST(ProgressFigures, PercentShown) {
  const struct {
    int64_t value, minimum, maximum;
    int percent;
  } cases[] = {
      {3, 0, 33, 9},         // 9.09: rounded down, never the position itself
      {0, 0, 33, 0},         {33, 0, 33, 100},     {15, 0, 29, 51},
      {39999, 0, 40000, 99}, {41, 0, 40, 100},     // past the end: full
      {-1, 0, 40, 0},        {5, 0, 0, 0},         // no range: nothing shown
      {150, 100, 200, 50},   {int64_t{1} << 40, 0, int64_t{1} << 41, 50},
  };
  for (const auto& c : cases)
    EXPECT_EQ(PercentShown(c.value, c.minimum, c.maximum), c.percent) << c.value << " of " << c.minimum << ".." << c.maximum;
}

TEST(ProgressFigures, MeasuredRate) {
  const struct {
    uint64_t imageBytes;
    uint32_t first, segments;
    double seconds;
    std::optional<double> rate;
  } cases[] = {
      {10 * kSegment, 1, 1, 0.0, std::nullopt},           // the first report starts the clock
      {10 * kSegment, 1, 1, 2.0, std::nullopt},           // nothing written since
      {10 * kSegment, 1, 2, 0.0, std::nullopt},           // no time went by
      {10 * kSegment, 1, 2, -0.001, std::nullopt},        // a clock that went back
      {10 * kSegment, 1, 2, 2.0, kSegment / 2.0},         // one segment in 2 s
      {10 * kSegment, 1, 10, 0.001, 9 * kSegment / 0.001},  // a fast transfer gets its true rate
      {10 * kSegment, 1, 4, 0.00002, 3 * kSegment / 0.00002},
      {kSegment + 100, 1, 2, 0.5, 100 / 0.5},             // the last segment as short as the image
      {3 * kSegment, 2, 3, 1.0, kSegment / 1.0},          // the first report said two segments
      {kSegment, 1, 1, 1.0, std::nullopt},                // one segment: nothing after the first
      {0, 0, 0, 1.0, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.imageBytes << " " << c.first << ".." << c.segments << " in " << c.seconds);
    const auto rate = MeasuredRate(c.imageBytes, c.first, c.segments, c.seconds);
    ASSERT_EQ(rate.has_value(), c.rate.has_value());
    if (rate) {
      EXPECT_DOUBLE_EQ(*rate, *c.rate);
    }
  }
}

TEST(ProgressFigures, RateAndTimeLeftIsEmptyUntilMeasured) {
  const struct {
    double sent, seconds, left;
    const char* text;
  } cases[] = {
      {0, 1, 1000, ""},
      {65536, 0, 1000, ""},
      {65536, 2, 65536, "262 kbit/s, 0:02 left"},
      {65536, 0.001, 0, "524288 kbit/s, 0:00 left"},  // faster than any fixed window
      {3 * 65536, 0.01, 6 * 65536, "157286 kbit/s, 0:00 left"},
  };
  for (const auto& c : cases) EXPECT_EQ(RateAndTimeLeft(c.sent, c.seconds, c.left), c.text) << c.sent << " " << c.seconds;
  EXPECT_EQ(RateAndTimeLeft(std::nullopt, 1000), "");
  EXPECT_EQ(RateAndTimeLeft(std::optional<double>(1000.0), 60000), "8 kbit/s, 1:00 left");
}

// The clock of one image: the rate from the times the reports were made, kept when a report
// adds nothing, and cleared by the next image.
TEST(ProgressFigures, DownloadRateFollowsTheReports) {
  using namespace std::chrono_literals;
  const auto t0 = std::chrono::steady_clock::time_point{} + 100s;
  DownloadRate rate;
  rate.Begin(4 * kSegment - 1000);
  rate.Written(0, t0);
  EXPECT_FALSE(rate.rate());
  rate.Written(1, t0 + 3s);  // the setup exchange before it does not count
  EXPECT_FALSE(rate.rate());
  rate.Written(2, t0 + 3s + 2ms);
  ASSERT_TRUE(rate.rate());
  EXPECT_DOUBLE_EQ(*rate.rate(), kSegment / 0.002);
  rate.Written(2, t0 + 3s + 5ms);  // a repeated report
  EXPECT_DOUBLE_EQ(*rate.rate(), kSegment / 0.002);
  rate.Written(4, t0 + 3s + 6ms);
  EXPECT_DOUBLE_EQ(*rate.rate(), (3 * kSegment - 1000) / 0.006);
  EXPECT_EQ(rate.bytesDone(), 4 * kSegment - 1000);
  EXPECT_EQ(rate.bytesLeft(), 0u);
  rate.Begin(kSegment);
  EXPECT_FALSE(rate.rate());
  EXPECT_EQ(rate.bytesLeft(), kSegment);
}

// The figures shown after each report of an image's download, by the engine's times of the
// reports: a short last segment counted by its own bytes; of an image of unknown size, only its
// whole segments, so that the last one adds no measure.
TEST(ProgressFigures, FiguresAfterEachReport) {
  using namespace std::chrono_literals;
  struct Report {
    uint32_t segments;
    std::chrono::microseconds at;
    const char* figures;
  };
  const struct {
    const char* name;
    uint64_t imageBytes;  // 0: not known
    uint32_t segments;
    std::vector<Report> reports;
  } cases[] = {
      // The sample module (146600 bytes) at 460800 baud: 64 KiB in 1.421 s, the last 15528 bytes
      // in 0.337 s. Counted whole, the last segment made it 596 kbit/s.
      {"module, short last segment", 146600, 3,
       {{1, 0ms, ""}, {2, 1421ms, "369 kbit/s, 0:00 left"}, {3, 1758ms, "369 kbit/s, 0:00 left"}}},
      {"size not known: the last segment is not measured", 0, 3,
       {{1, 0ms, ""}, {2, 1421ms, "369 kbit/s, 0:01 left"}, {3, 1758ms, "369 kbit/s, 0:00 left"}}},
      {"size not known, two segments: nothing can be measured", 0, 2, {{1, 0ms, ""}, {2, 900ms, ""}}},
      {"two segments of a known size", 100000, 2, {{1, 0ms, ""}, {2, 750ms, "368 kbit/s, 0:00 left"}}},
      {"one segment: nothing after the first report", 40000, 1, {{1, 0ms, ""}}},
      {"a report that repeats a segment keeps the rate", 10 * kSegment, 10,
       {{1, 0ms, ""}, {3, 2s, "524 kbit/s, 0:07 left"}, {3, 9s, "524 kbit/s, 0:07 left"}}},
      {"reports a microsecond apart: the true rate of that link", 3 * kSegment, 3,
       {{1, 0us, ""}, {2, 1us, "524288000 kbit/s, 0:00 left"}}},
  };
  const auto t0 = std::chrono::steady_clock::time_point{} + 50s;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DownloadRate rate;
    if (c.imageBytes > 0) rate.Begin(c.imageBytes);
    else rate.BeginWithoutSize(c.segments);
    EXPECT_EQ(rate.Figures(), "");
    for (const Report& r : c.reports) {
      rate.Written(r.segments, t0 + r.at);
      EXPECT_EQ(rate.Figures(), r.figures) << r.segments << " segments at " << r.at.count() << " us";
    }
  }
}

}  // namespace
}  // namespace corva
