// The Windows window's pure rules: scaling by DPI and the artwork set, the session-end veto and
// the one-download-at-a-time rule. They need no windows.h, so they run on Linux and under wine.
#include <gtest/gtest.h>

#include "ui_win32/dpi.h"
#include "ui_win32/session_end.h"
#include "ui_win32/single_run.h"

namespace corva::win {
namespace {

TEST(WindowDpi, ScalesDesignPixelsRoundingHalvesAway) {
  struct Case {
    int value, dpi, expected;
  } cases[] = {
      {650, 96, 650},  {650, 120, 813},  {650, 144, 975},  {650, 192, 1300}, {549, 144, 824},
      {25, 144, 38},   {79, 120, 99},    {415, 120, 519},  {25, 120, 31},    {0, 192, 0},
      {-3, 144, -5},   {480, 0, 480},    {10, -1, 10},     {1, 288, 3},      {455, 168, 796},
  };
  for (const Case& c : cases) EXPECT_EQ(ScaleToDpi(c.value, c.dpi), c.expected) << c.value << " at " << c.dpi;
}

TEST(WindowDpi, ScalesRectanglesByTheirEdges) {
  struct Case {
    PixelRect design;
    int dpi;
    PixelRect expected;
  } cases[] = {
      {{550, 415, 79, 25}, 96, {550, 415, 79, 25}},
      {{550, 415, 79, 25}, 192, {1100, 830, 158, 50}},
      {{549, 365, 79, 25}, 144, {824, 548, 118, 37}},  // edges 823.5..942, 547.5..585
      {{297, 326, 270, 10}, 120, {371, 408, 338, 12}},
  };
  for (const Case& c : cases) EXPECT_EQ(ScaleRect(c.design, c.dpi), c.expected) << "at " << c.dpi;
}

TEST(WindowDpi, ChoosesTheSmallestArtworkAtOrAboveTheScale) {
  struct Case {
    int dpi, scale;
  } cases[] = {{96, 100}, {72, 100}, {0, 100}, {97, 150}, {120, 150}, {144, 150},
               {145, 200}, {168, 200}, {192, 200}, {288, 200}};
  for (const Case& c : cases) EXPECT_EQ(ArtScaleFor(c.dpi), c.scale) << "at " << c.dpi;
  EXPECT_EQ(ArtResourceId(147, 100), 147);
  EXPECT_EQ(ArtResourceId(147, 150), 1147);
  EXPECT_EQ(ArtResourceId(201, 200), 2201);
}

TEST(WindowDpi, TheWindowHoldsEveryControlWhateverTheCaption) {
  // The placed controls of the main window and its margins.
  const std::vector<PixelRect> controls = {{549, 365, 79, 25}, {550, 268, 79, 25}, {223, 270, 322, 21},
                                           {297, 326, 270, 10}, {550, 415, 79, 25}, {297, 305, 260, 17}};
  const ClientNeeds margins{15, 10};
  EXPECT_EQ(RequiredClient(controls, margins, 96), (PixelSize{644, 450}));
  EXPECT_EQ(RequiredClient(controls, margins, 192), (PixelSize{1288, 900}));
  struct Case {
    int dpi;
    PixelSize frame;  // outer minus client at that DPI
    PixelSize expected;
  } cases[] = {
      {96, {6, 29}, {650, 480}},      // Windows 10 at 100 %: the design size
      {96, {6, 25}, {650, 480}},      // a thinner caption: still the design size
      {96, {8, 46}, {652, 496}},      // a caption of 40 pixels at 96 dpi: taller, never cut
      {144, {9, 43}, {975, 720}},     // 150 %
      {192, {12, 80}, {1300, 980}},   // a caption of 68 pixels at 200 %: Exit still inside
      {120, {8, 36}, {813, 600}},
  };
  for (const Case& c : cases) {
    const PixelSize client = RequiredClient(controls, margins, c.dpi);
    const PixelSize outer = WindowSizeFor({650, 480}, client, c.frame, c.dpi);
    EXPECT_EQ(outer, c.expected) << "at " << c.dpi;
    EXPECT_GE(outer.width - c.frame.width, client.width);
    EXPECT_GE(outer.height - c.frame.height, client.height);
  }
}

TEST(SessionEnd, BlocksOnlyWhileTheDockIsBetweenLoaderSwitchAndRunEnd) {
  struct Case {
    RunState run;
    bool block;
  } cases[] = {
      {{false, false, false}, false},  // idle
      {{true, false, false}, false},   // identifying the dock: nothing written yet
      {{true, true, false}, true},     // loader switch sent, waiting for the loader
      {{true, true, true}, true},      // writing
      {{false, false, true}, true},    // a download the window still shows
      {{false, true, false}, false},   // the run has ended; the last run's switch no longer counts
  };
  for (const Case& c : cases) {
    const SessionEndDecision decision = DecideSessionEnd(c.run);
    EXPECT_EQ(decision.block, c.block) << c.run.runActive << c.run.loaderSwitchSent << c.run.downloading;
    EXPECT_EQ(decision.reason.empty(), !c.block);
  }
  EXPECT_NE(DecideSessionEnd({true, true, true}).reason.find("CorvaDock"), std::string::npos);
}

TEST(SingleRun, ASecondWindowSaysSoAndStartsNothing) {
  struct Case {
    RunMutex found;
    bool start, hold, message;
  } cases[] = {
      {RunMutex::Created, true, true, false},
      {RunMutex::AlreadyExists, false, false, true},
      {RunMutex::AccessDenied, false, false, true},
      {RunMutex::Failed, true, false, false},
  };
  for (const Case& c : cases) {
    const StartDecision decision = DecideStart(c.found);
    EXPECT_EQ(decision.start, c.start) << static_cast<int>(c.found);
    EXPECT_EQ(decision.holdMutex, c.hold) << static_cast<int>(c.found);
    EXPECT_EQ(!decision.message.empty(), c.message) << static_cast<int>(c.found);
  }
  EXPECT_NE(DecideStart(RunMutex::AlreadyExists).message.find("Another"), std::string::npos);
}

}  // namespace
}  // namespace corva::win
