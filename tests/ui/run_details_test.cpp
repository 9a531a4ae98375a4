// The details line: the dock and the plan from the engine's report, then "image n of m" with the
// rate and the time left during each download, and the plan again when the run ends.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include <QTextDocument>

#include "engine/messages.h"
#include "strings/string_ids.h"
#include "ui/details_line.h"
#include "ui/main_window.h"
#include "ui/run_details.h"
#include "ui_fakes.h"

namespace corva::ui {
namespace {

using namespace std::chrono_literals;

using test::MeridoxReport;

TEST(RunDetails, DockAndPlanTexts) {
  struct Case {
    const char* name;
    DockReport report;
    QString dock;
    QString plan;
  };
  DockReport upToDate = MeridoxReport();
  upToDate.plan[0].action = PlanAction::UpToDate;
  upToDate.plan[0].newVersion = "2.0.9";
  DockReport refused = MeridoxReport();
  refused.plan[2] = ImagePlan{APP_ROM_TYPE, PlanAction::Refused, "1.0.30", "1.0.27", IDS_DOWNGRADE_NOT_ALLOWED};
  refused.plan[1].action = PlanAction::NotReached;
  DockReport plain;
  plain.port = "ttyUSB0";
  plain.stackNumber = -1;
  plain.emergency = true;
  plain.plan = {ImagePlan{APP_ROM_TYPE, PlanAction::Write, "", "1.0.27", 0}};
  const Case cases[] = {
      {"meridox, three images", MeridoxReport(), QStringLiteral("MERIDOX (300) on corvadock"),
       QStringLiteral("BT/Wi-Fi module 2.0.9 \u2192 2.0.11, bootloader 3.0.0 \u2192 4.0.0, stack 1.0.20 \u2192 1.0.27")},
      {"module up to date", upToDate, QStringLiteral("MERIDOX (300) on corvadock"),
       QStringLiteral("BT/Wi-Fi module 2.0.9 up to date, bootloader 3.0.0 \u2192 4.0.0, stack 1.0.20 \u2192 1.0.27")},
      {"stack refused, bootloader not reached", refused, QStringLiteral("MERIDOX (300) on corvadock"),
       QStringLiteral("BT/Wi-Fi module 2.0.9 \u2192 2.0.11, stack refused")},
      {"emergency dock without a version", plain, QStringLiteral("Dock on ttyUSB0, emergency mode"),
       QStringLiteral("stack ? \u2192 1.0.27")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(RunDetails::DockText(c.report), c.dock);
    EXPECT_EQ(RunDetails::PlanText(c.report), c.plan);
  }
}

// The window through a run: its notifications drive the details line; the clock is the test's.
TEST(RunDetails, WindowShowsPlanThenProgressThenPlan) {
  test::TestSettings settings;
  test::RecordingDesktop desktop;
  test::FakeEngineLink engine;
  MainWindow window(settings.settings, desktop);
  window.AttachEngine(&engine);
  auto now = std::chrono::steady_clock::time_point{} + 1h;
  window.SetDetailsClock([&] { return now; });
  window.SetFilePath(QStringLiteral("/fw/meridox.cbz"));
  window.Start();
  EXPECT_EQ(window.Details(), (QStringList{QString(), QString()}));

  window.OnEngineMessage(WM_USER_STATIC_LOG_CTRL, 0, IDS_INIT_IN_PROGRESS);
  window.OnDockIdentified(MeridoxReport());
  const QString plan = RunDetails::PlanText(MeridoxReport());
  EXPECT_EQ(window.Details(), (QStringList{QStringLiteral("MERIDOX (300) on corvadock"), plan}));

  // The module: 3 segments. No rate before two segments are written.
  window.OnEngineMessage(WM_USER_STATIC_LOG_CTRL, 0, IDS_BTWIFI_UPGRADE_IN_PROGRESS);
  EXPECT_EQ(window.Details()[1], plan);  // the download has not begun
  window.OnEngineMessage(WM_USER_PROG_SETUP, 3, UPGRADE_PART);
  EXPECT_EQ(window.Details()[1], QStringLiteral("image 1 of 3 (BT/Wi-Fi module) 0%"));
  window.OnEngineMessage(WM_USER_PROG_PROC, 0, 1);
  EXPECT_EQ(window.Details()[1], QStringLiteral("image 1 of 3 (BT/Wi-Fi module) 33%"));
  now += 2s;  // one segment of 64 KiB in 2 s: 262 kbit/s, one segment (2 s) left
  window.OnEngineMessage(WM_USER_PROG_PROC, 0, 2);
  EXPECT_EQ(window.Details()[1], QStringLiteral("image 1 of 3 (BT/Wi-Fi module) 66%, 262 kbit/s, 0:02 left"));

  // Between images the plan again; the next image counts on, with a rate of its own.
  window.OnEngineMessage(WM_USER_STATIC_LOG_CTRL, 0, IDS_SECOND_INIT_IN_PROGRESS);
  EXPECT_EQ(window.Details()[1], plan);
  window.OnEngineMessage(WM_USER_STATIC_LOG_CTRL, 0, IDS_UPGRADE_IN_PROGRESS);
  window.OnEngineMessage(WM_USER_PROG_SETUP, 40, UPGRADE_PART);
  window.OnEngineMessage(WM_USER_PROG_SETUP, 99, UPGRADE_PART);  // a later set-up changes nothing
  window.OnEngineMessage(WM_USER_PROG_PROC, 0, 1);
  now += 10s;
  window.OnEngineMessage(WM_USER_PROG_PROC, 0, 11);
  EXPECT_EQ(window.Details()[1], QStringLiteral("image 2 of 3 (stack) 27%, 524 kbit/s, 0:29 left"));

  window.OnEngineMessage(WM_USER_END, 0, IDS_UPGRADE_COMPLETE_2);
  EXPECT_EQ(window.Details(), (QStringList{QStringLiteral("MERIDOX (300) on corvadock"), plan}));

  // The next Start clears it.
  window.Start();
  EXPECT_EQ(window.Details(), (QStringList{QString(), QString()}));
}

// The rate of the details line is the engine's: measured between the times the engine posted its
// reports, over the bytes of the image being written. The window may get to them late and all at
// once (its thread busy); the times it handles them must not make the rate.
TEST(RunDetails, RateFromTheEnginesReports) {
  struct Report {
    uint32_t segment;
    int postedMs;   // when the engine posted it
    int handledMs;  // when the window got to it
  };
  const struct {
    const char* name;
    uint64_t imageBytes;  // as the engine had it; 0: not known
    uint32_t segments;
    std::vector<Report> reports;
    QString shown;  // after the last report
  } cases[] = {
      // The sample module at 460800 baud, its last segment 15528 bytes.
      {"module, reports handled as posted", 146600, 3, {{1, 0, 0}, {2, 1421, 1421}, {3, 1758, 1758}},
       QStringLiteral("image 1 of 3 (BT/Wi-Fi module) 100%, 369 kbit/s, 0:00 left")},
      {"module, the window busy until all three were there", 146600, 3, {{1, 0, 2000}, {2, 1421, 2001}, {3, 1758, 2002}},
       QStringLiteral("image 1 of 3 (BT/Wi-Fi module) 100%, 369 kbit/s, 0:00 left")},
      {"module of unknown size: its whole segments only", 0, 3, {{1, 0, 0}, {2, 1421, 1900}, {3, 1758, 1901}},
       QStringLiteral("image 1 of 3 (BT/Wi-Fi module) 100%, 369 kbit/s, 0:00 left")},
      {"a size that is not this image's is not used", 900000, 3, {{1, 0, 0}, {2, 1421, 1421}},
       QStringLiteral("image 1 of 3 (BT/Wi-Fi module) 66%, 369 kbit/s, 0:01 left")},
      {"two reports the engine posted at one time: nothing measured", 146600, 3, {{1, 7, 7}, {2, 7, 30}},
       QStringLiteral("image 1 of 3 (BT/Wi-Fi module) 66%")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::FakedWindow faked;
    MainWindow& window = faked.window;
    const auto t0 = std::chrono::steady_clock::time_point{} + 1h;
    auto now = t0;
    window.SetDetailsClock([&] { return now; });
    window.SetFilePath(QStringLiteral("/fw/meridox.cbz"));
    window.Start();
    window.OnDockIdentified(MeridoxReport());
    auto post = [&](uint32_t message, uintptr_t wParam, intptr_t lParam, int postedMs) {
      window.OnPostedMessage(message, wParam, lParam, PostFacts{t0 + std::chrono::milliseconds(postedMs), c.imageBytes});
    };
    post(WM_USER_STATIC_LOG_CTRL, 0, IDS_BTWIFI_UPGRADE_IN_PROGRESS, 0);
    post(WM_USER_PROG_SETUP, c.segments, UPGRADE_PART, 0);
    for (const Report& r : c.reports) {
      now = t0 + std::chrono::milliseconds(r.handledMs);
      post(WM_USER_PROG_PROC, 0, r.segment, r.postedMs);
    }
    EXPECT_EQ(window.Details()[1].toStdString(), c.shown.toStdString());
  }
}

// As the window places it: a long plan breaks after a comma onto the next row, a progress line
// takes one row, nothing takes no room (the artwork's hints show).
TEST(RunDetails, DetailsLineRows) {
  test::TestSettings settings;
  test::RecordingDesktop desktop;
  MainWindow window(settings.settings, desktop);
  auto* line = static_cast<DetailsLine*>(window.Control(IDC_DETAILS));
  EXPECT_TRUE(line->Rows().isEmpty());
  const QString dock = QStringLiteral("MERIDOX (300) on corvadock");
  const QString plan = RunDetails::PlanText(MeridoxReport());
  line->SetLines(dock, plan);
  const QStringList rows = line->Rows();
  ASSERT_EQ(rows.size(), 3);
  EXPECT_EQ(rows[0], dock);
  EXPECT_EQ(rows[1] + QChar(' ') + rows[2], plan);  // broken at a ", ", nothing cut
  EXPECT_TRUE(rows[1].endsWith(QChar(',')));
  line->SetLines(dock, QStringLiteral("image 1 of 3 (BT/Wi-Fi module) 66%, 262 kbit/s, 0:02 left"));
  EXPECT_EQ(line->Rows().size(), 2);
  EXPECT_EQ(line->toolTip(), dock + QStringLiteral("\nimage 1 of 3 (BT/Wi-Fi module) 66%, 262 kbit/s, 0:02 left"));
  // A dock text that looks like markup is shown as it is, not as markup.
  line->SetLines(QStringLiteral("<img src=\"/x\">MERIDOX on corvadock"), QString());
  QTextDocument shown;
  shown.setHtml(line->toolTip());
  EXPECT_EQ(shown.toPlainText(), QStringLiteral("<img src=\"/x\">MERIDOX on corvadock"));
}

}  // namespace
}  // namespace corva::ui
