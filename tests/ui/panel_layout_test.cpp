// The panel's layout in every state of a run: no text stands over another (the details line's
// rows over half of the artwork's steps), none leaves its widget or the artwork's panel, and no
// shown control overlaps another. Geometry, as the window places and draws it.
#include <gtest/gtest.h>

#include <vector>

#include <QFile>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

#include "engine/messages.h"
#include "strings/string_ids.h"
#include "ui/artwork.h"
#include "ui/details_line.h"
#include "ui/main_window.h"
#include "ui/resources.h"
#include "ui/status_line.h"
#include "ui_fakes.h"

namespace corva::ui {
namespace {

std::string Text(const QRect& r) {
  return "(" + std::to_string(r.x()) + ", " + std::to_string(r.y()) + ", " + std::to_string(r.width()) + " x " +
         std::to_string(r.height()) + ")";
}

// The artwork without one of its parts: the SVG's text with the element that starts at `from`
// (through `to`) left out.
QImage RenderArtwork(QString svg) {
  QSvgRenderer renderer(svg.toUtf8());
  QImage image(650, 450, QImage::Format_ARGB32);
  image.fill(Qt::black);
  QPainter painter(&image);
  renderer.render(&painter);
  return image;
}

QString Without(const QString& svg, const QString& from, const QString& to) {
  const qsizetype at = svg.indexOf(from);
  const qsizetype end = at < 0 ? -1 : svg.indexOf(to, at);
  if (at < 0 || end < 0) return svg;
  return svg.left(at) + svg.mid(end + to.size());
}

// The pixels where two renderings differ, as a rectangle.
QRect Differing(const QImage& a, const QImage& b) {
  QRect box;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x)
      if (a.pixel(x, y) != b.pixel(x, y)) box |= QRect(x, y, 1, 1);
  return box;
}

// The rectangles the window keeps for the artwork's texts are where the artwork draws them:
// leaving the texts out changes only pixels inside them, and most of each.
TEST(PanelLayout, ArtworkTextsAreWhereTheWindowHasThem) {
  LoadResources();
  QFile file(QStringLiteral(":/art/background.svg"));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QString svg = QString::fromUtf8(file.readAll());
  const QImage whole = RenderArtwork(svg);
  const struct {
    const char* name;
    QString from, to;
    QRect kept;
  } parts[] = {
      {"the three steps", QStringLiteral("<!-- the three steps -->"), QStringLiteral("</g>"), kArtworkSteps},
      {"the hint", QStringLiteral("<text x=\"223\" y=\"404\""), QStringLiteral("</text>"), kArtworkHint},
  };
  for (const auto& part : parts) {
    SCOPED_TRACE(part.name);
    const QString stripped = Without(svg, part.from, part.to);
    ASSERT_NE(stripped, svg) << "not found in the artwork";
    const QRect drawn = Differing(whole, RenderArtwork(stripped));
    ASSERT_FALSE(drawn.isEmpty());
    EXPECT_TRUE(part.kept.contains(drawn)) << Text(drawn) << " outside " << Text(part.kept);
    EXPECT_GE(drawn.width() + 10, part.kept.width()) << Text(drawn) << " in " << Text(part.kept);
    EXPECT_GE(drawn.height() + 6, part.kept.height()) << Text(drawn) << " in " << Text(part.kept);
    EXPECT_TRUE(kArtworkPanel.contains(part.kept));
  }
}

// On a stable port name, the longest a port's name is.
DockReport Meridox() {
  DockReport r = test::MeridoxReport();
  r.port = "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A10KZP3X-if00-port0";
  return r;
}

FirmwareFacts Firmware(signature::SignatureState state, std::string why = {}) {
  FirmwareFacts facts;
  facts.path = "/fw/meridox.cbz";
  facts.name = "meridox.cbz";
  facts.read.status = platform::FileReadStatus::Ok;
  facts.signature.state = state;
  facts.signature.keyId = "1A2B3C4D5E6F7A8B";
  if (!why.empty()) {
    facts.signature.fault = signature::SignatureFault::NotASignature;
    facts.signature.why = std::move(why);
  }
  return facts;
}

// Every state of a run the panel shows, reached through the window's own notifications.
TEST(PanelLayout, NoTextOverlapsAnotherOrLeavesThePanel) {
  using signature::SignatureState;
  DockReport stackOnly;
  stackOnly.port = "ttyUSB0";
  stackOnly.model = "CRVPLUS";
  stackOnly.plan = {ImagePlan{APP_ROM_TYPE, PlanAction::Write, "1.0.20", "1.0.27", 0}};
  DockReport refused = Meridox();
  refused.plan[2] = ImagePlan{APP_ROM_TYPE, PlanAction::Refused, "1.0.30", "1.0.27", IDS_DOWNGRADE_NOT_ALLOWED};
  refused.plan[1].action = PlanAction::NotReached;
  DockReport longTexts = Meridox();
  longTexts.model = std::string(120, 'M');
  for (int i = 0; i < 6; ++i) longTexts.plan.push_back(longTexts.plan[i % 3]);
  struct Step {
    enum Kind { Firmware, Report, Notify } kind;
    FirmwareFacts facts;
    DockReport report;
    uint32_t message = 0;
    uintptr_t wParam = 0;
    intptr_t lParam = 0;
  };
  auto firmware = [](FirmwareFacts f) { return Step{Step::Firmware, std::move(f), {}}; };
  auto report = [](DockReport r) { return Step{Step::Report, {}, std::move(r)}; };
  auto notify = [](uint32_t m, uintptr_t w, intptr_t l) { return Step{Step::Notify, {}, {}, m, w, l}; };
  const Step download[] = {notify(WM_USER_STATIC_LOG_CTRL, 0, IDS_UPGRADE_IN_PROGRESS),
                           notify(WM_USER_PROG_SETUP, 33, UPGRADE_PART), notify(WM_USER_PROG_PROC, 0, 11)};
  const struct {
    const char* name;
    std::vector<Step> steps;
    int rows;  // the details line's rows of text
  } cases[] = {
      {"idle", {}, 0},
      {"the dock searched for, the firmware unsigned", {firmware(Firmware(SignatureState::Unsigned))}, 1},
      {"refused: signed by a key not trusted here",
       {firmware(Firmware(SignatureState::Untrusted)), notify(WM_USER_BTN_CTRL, BTN_ENABLE, IDS_FILE_OPEN_FAIL)}, 1},
      {"refused: a signature file that is not one",
       {firmware(Firmware(SignatureState::Bad, "line 2 is not base64: the signature file is damaged or not a minisign signature at all")),
        notify(WM_USER_BTN_CTRL, BTN_ENABLE, IDS_FILE_OPEN_FAIL)},
       1},
      {"the plan, wrapped", {firmware(Firmware(SignatureState::Unsigned)), report(Meridox())}, 3},
      {"a one-image plan", {firmware(Firmware(SignatureState::Verified)), report(stackOnly)}, 2},
      {"a dock without the firmware line", {report(stackOnly)}, 2},
      {"a download",
       {firmware(Firmware(SignatureState::Unsigned)), report(Meridox()), download[0], download[1], download[2]}, 2},
      {"finished",
       {firmware(Firmware(SignatureState::Unsigned)), report(Meridox()), download[0], download[1], download[2],
        notify(WM_USER_END, 0, IDS_UPGRADE_COMPLETE_2)},
       3},
      {"refused after the dock's report",
       {firmware(Firmware(SignatureState::Unsigned)), report(refused), notify(WM_USER_BTN_CTRL, BTN_ENABLE, IDS_DOWNGRADE_NOT_ALLOWED)},
       2},
      {"texts longer than the panel", {firmware(Firmware(SignatureState::Unsigned)), report(longTexts)}, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::FakedWindow faked;
    MainWindow& window = faked.window;
    window.SetFilePath(QStringLiteral("/fw/meridox.cbz"));
    if (!c.steps.empty()) window.Start();
    for (const Step& step : c.steps) {
      switch (step.kind) {
        case Step::Firmware: window.OnFirmwareTaken(step.facts); break;
        case Step::Report: window.OnDockIdentified(step.report); break;
        case Step::Notify: window.OnEngineMessage(step.message, step.wParam, step.lParam); break;
      }
    }
    auto* details = static_cast<DetailsLine*>(window.Control(IDC_DETAILS));
    const QPoint at = details->pos();
    const QRect panel = details->PanelRect().translated(at);
    const QList<QRect> rows = details->RowRects();
    ASSERT_EQ(rows.size(), c.rows) << details->Rows().join('|').toStdString();
    EXPECT_EQ(panel.isEmpty(), rows.isEmpty());
    // The artwork's steps and hint: covered whole by the panel's colour, or not touched.
    for (const QRect& art : {kArtworkSteps, kArtworkHint}) {
      EXPECT_TRUE(panel.contains(art) || !panel.intersects(art)) << "panel " << Text(panel) << " cuts " << Text(art);
    }
    // Each row on the panel's colour, its text within the row, the row within the artwork's panel.
    const QFontMetrics metrics(details->font());
    for (qsizetype i = 0; i < rows.size(); ++i) {
      const QRect row = rows[i].translated(at);
      EXPECT_TRUE(panel.contains(row)) << "row " << i << " " << Text(row) << " off the panel " << Text(panel);
      EXPECT_TRUE(kArtworkPanel.contains(row)) << "row " << i << " " << Text(row);
      EXPECT_LE(metrics.horizontalAdvance(details->Rows()[i]), row.width()) << details->Rows()[i].toStdString();
    }
    // The status line's text within its widget.
    auto* status = static_cast<StatusLine*>(window.Control(IDC_STATUS));
    EXPECT_LE(QFontMetrics(status->font()).horizontalAdvance(status->DrawnText()), status->width())
        << status->DrawnText().toStdString();
    // The shown controls: inside the artwork's panel, none over another (the details line by the
    // rectangle its panel takes).
    std::vector<std::pair<int, QRect>> shown;
    for (int id : {IDC_START, IDC_OPEN, IDC_EXIT, IDC_FILE_PATH, IDC_PROGRESS, IDC_STATUS, IDC_MENU, IDC_DETAILS}) {
      QWidget* control = window.Control(id);
      if (control->isHidden()) continue;
      shown.emplace_back(id, id == IDC_DETAILS ? (panel.isEmpty() ? QRect() : panel) : control->geometry());
    }
    for (size_t i = 0; i < shown.size(); ++i) {
      if (shown[i].second.isEmpty()) continue;
      EXPECT_TRUE(kArtworkPanel.contains(shown[i].second)) << shown[i].first << " " << Text(shown[i].second);
      for (size_t j = i + 1; j < shown.size(); ++j)
        EXPECT_FALSE(shown[i].second.intersects(shown[j].second)) << shown[i].first << " and " << shown[j].first;
    }
  }
}

// A status text wider than the line (the history's warning) is cut with an ellipsis, whole
// letters only, and the whole text is its tooltip.
TEST(PanelLayout, ALongStatusTextIsCutWithAnEllipsis) {
  test::TestSettings settings;
  test::RecordingDesktop desktop;
  MainWindow window(settings.settings, desktop);
  const QString warning = QStringLiteral("The run history cannot be kept: /home/user/.local/state/corvadock-upgrader/history.sqlite3: attempt to write a readonly database");
  window.HistoryWarning(warning);
  auto* status = static_cast<StatusLine*>(window.Control(IDC_STATUS));
  EXPECT_TRUE(status->DrawnText().endsWith(QChar(0x2026))) << status->DrawnText().toStdString();
  EXPECT_LE(QFontMetrics(status->font()).horizontalAdvance(status->DrawnText()), status->width());
  EXPECT_EQ(status->toolTip(), warning);
  EXPECT_EQ(status->shownText(), warning);  // what a screen reader is told stays whole
}

}  // namespace
}  // namespace corva::ui
