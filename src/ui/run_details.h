// What the details line under the status line says about a run: the dock and port found and,
// for each image, the version on the dock and the one to be written (the engine's report,
// before the loader switch); during a download, "image n of m", the rate and the time left.
// No widgets here: the window shows the two lines this gives.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

#include <QString>

#include "engine/dock_report.h"
#include "firmware/firmware_file.h"
#include "ui_common/progress_figures.h"

namespace corva::ui {

class RunDetails {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;

  explicit RunDetails(Clock clock = &std::chrono::steady_clock::now) : clock_(std::move(clock)) {}

  // A new run: nothing of the last one stays.
  void Reset();
  void SetReport(const DockReport& report);
  // The firmware as the engine took it in: the first line says its signature.
  void SetFirmware(const FirmwareFacts& facts);
  // The status line of a new image's download (the stack's, the bootloader's or the module's);
  // any other status line is the time between images.
  void StatusShown(int stringId);
  // The download's range and position, in 64 KiB segments (WM_USER_PROG_SETUP with UPGRADE_PART,
  // WM_USER_PROG_PROC after it). `imageBytes`: the size of the image the engine was writing as it
  // posted the range, 0 when not known (then only its whole segments are measured). `posted`: when
  // the engine made the report; the rate is measured between these. Without it the clock's time
  // of the call stands in.
  void DownloadRange(uint32_t segments, uint64_t imageBytes = 0);
  void DownloadPosition(uint32_t segment, std::optional<std::chrono::steady_clock::time_point> posted = std::nullopt);
  // The run has ended: the plan is shown again in place of the progress.
  void RunEnded();

  // First line: the dock and its port. Second line: the plan, or the download's progress.
  QString DockLine() const;
  QString SecondLine() const;

  static QString PlanText(const DockReport& report);
  static QString DockText(const DockReport& report);

 private:
  struct Download {
    int index = 0;          // 1 for the run's first image
    int32_t romType = 0;
    uint32_t segments = 0;  // 0 until the loader accepted the setup
    uint32_t position = 0;
    DownloadRate rate;
  };

  int ImagesToWrite() const;
  QString ProgressText() const;

  Clock clock_;
  std::optional<DockReport> report_;
  QString firmware_;  // "firmware unsigned", "firmware signed by key 1A2B... (verified)"; empty: none
  std::optional<Download> download_;
  int imagesStarted_ = 0;
};

}  // namespace corva::ui
