#include "ui/run_details.h"

#include <algorithm>

#include <QFileInfo>

#include "engine/messages.h"
#include "signature/policy.h"
#include "ui_common/progress_figures.h"
#include "strings/string_ids.h"

namespace corva::ui {

namespace {

constexpr uint64_t kSegmentBytes = 65536;

QString Q(const std::string& text) { return QString::fromStdString(text); }

QString VersionOrUnknown(const std::string& version) {
  return version.empty() ? QStringLiteral("?") : Q(version);
}

}  // namespace

void RunDetails::Reset() {
  report_.reset();
  firmware_.clear();
  download_.reset();
  imagesStarted_ = 0;
}

void RunDetails::SetReport(const DockReport& report) { report_ = report; }

void RunDetails::SetFirmware(const FirmwareFacts& facts) {
  firmware_ = facts.taken() ? QStringLiteral("firmware ") + QString::fromStdString(signature::SignatureSummary(facts.signature))
                            : QString();
}

void RunDetails::StatusShown(int stringId) {
  int32_t romType = UNKNOWN_ROM_TYPE;
  switch (stringId) {
    case IDS_UPGRADE_IN_PROGRESS: romType = APP_ROM_TYPE; break;
    case IDS_BOOT_UPGRADE_IN_PROGRESS: romType = BOOT_ROM_TYPE; break;
    case IDS_BTWIFI_UPGRADE_IN_PROGRESS: romType = RM5200_ROM_TYPE; break;
    default:
      // Between images (the dock restarting, identified again): the plan, not the last image.
      download_.reset();
      return;
  }
  download_ = Download{++imagesStarted_, romType};
}

void RunDetails::DownloadRange(uint32_t segments, uint64_t imageBytes) {
  // Set-ups before the loader accepted the image only prepare; the range that counts comes once.
  if (!download_ || download_->segments != 0) return;
  download_->segments = segments;
  // A size that does not make this many segments is not this image's.
  if (imageBytes > 0 && (imageBytes + kSegmentBytes - 1) / kSegmentBytes == segments)
    download_->rate.Begin(imageBytes);
  else
    download_->rate.BeginWithoutSize(segments);
}

void RunDetails::DownloadPosition(uint32_t segment, std::optional<std::chrono::steady_clock::time_point> posted) {
  if (!download_ || download_->segments == 0) return;
  download_->position = std::min(segment, download_->segments);
  download_->rate.Written(download_->position, posted.value_or(clock_()));
}

void RunDetails::RunEnded() { download_.reset(); }

int RunDetails::ImagesToWrite() const {
  if (!report_) return 0;
  return static_cast<int>(std::count_if(report_->plan.begin(), report_->plan.end(),
                                        [](const ImagePlan& p) { return p.action == PlanAction::Write; }));
}

QString RunDetails::DockText(const DockReport& report) {
  QString dock = report.model.empty() ? QStringLiteral("Dock") : Q(report.model);
  if (report.stackNumber >= 0) dock += QStringLiteral(" (%1)").arg(report.stackNumber);
  // A port folder's entries and the stable names are paths: the last part names the port.
  const QString port = QFileInfo(Q(report.port)).fileName();
  if (!port.isEmpty()) dock += QStringLiteral(" on ") + port;
  if (report.emergency) dock += QStringLiteral(", emergency mode");
  return dock;
}

QString RunDetails::PlanText(const DockReport& report) {
  QStringList items;
  for (const ImagePlan& image : report.plan) {
    const QString kind = QString::fromUtf8(ImageKindName(image.romType));
    switch (image.action) {
      case PlanAction::Write:
        items << QStringLiteral("%1 %2 \u2192 %3").arg(kind, VersionOrUnknown(image.oldVersion), VersionOrUnknown(image.newVersion));
        break;
      case PlanAction::UpToDate:
        items << QStringLiteral("%1 %2 up to date").arg(kind, VersionOrUnknown(image.newVersion));
        break;
      case PlanAction::Refused:
        items << QStringLiteral("%1 refused").arg(kind);
        break;
      case PlanAction::NotReached:
        break;
    }
  }
  return items.join(QStringLiteral(", "));
}

QString RunDetails::DockLine() const {
  if (!report_) return firmware_;
  return firmware_.isEmpty() ? DockText(*report_) : DockText(*report_) + QStringLiteral(", ") + firmware_;
}

QString RunDetails::SecondLine() const {
  if (download_ && download_->segments > 0) return ProgressText();
  return report_ ? PlanText(*report_) : QString();
}

QString RunDetails::ProgressText() const {
  const Download& d = *download_;
  const int total = std::max(ImagesToWrite(), d.index);
  QString text = QStringLiteral("image %1 of %2 (%3) %4%")
                     .arg(d.index)
                     .arg(total)
                     .arg(QString::fromUtf8(ImageKindName(d.romType)))
                     .arg(PercentShown(d.position, 0, d.segments));
  if (const std::string figures = d.rate.Figures(); !figures.empty()) text += QStringLiteral(", ") + Q(figures);
  return text;
}

}  // namespace corva::ui
