// Where a run's events are written: plain text for people (status lines, a progress bar or a
// line every 10 %, messages, the result) or one JSON object per line for programs (--json).
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "cli/progress_display.h"
#include "engine/dock_report.h"
#include "firmware/firmware_file.h"

namespace corva::cli {

// The exit classes of outcome.h by name, for the JSON result.
const char* ExitClassName(int exitStatus);
// "write", "up-to-date", "refused", "not-reached".
const char* PlanActionName(PlanAction action);

class RunOutput {
 public:
  virtual ~RunOutput() = default;
  virtual void Status(int id, const std::string& text) = 0;
  // A new image: its kind, its number among the run's images, its size and segment count.
  virtual void BeginImage(const std::string& kind, int index, int total, uint64_t bytes, uint32_t segments) = 0;
  // `segments` of the image are written, as the engine reported at `when` (its own thread's time,
  // so that a loop busy with other docks does not bend the rate).
  virtual void Progress(uint32_t segments, std::chrono::steady_clock::time_point when) = 0;
  virtual void Message(int id, const std::string& text) = 0;
  // A question and the answer given; `how` says where the answer came from ("option", "terminal",
  // "no terminal", "stop request": Ctrl+C came while the question waited).
  virtual void Question(int id, const std::string& text, bool yes, const char* how) = 0;
  virtual void Notice(const std::string& text) = 0;
  virtual void Dock(const DockReport& report) = 0;
  // The loader's IMEI, and an image the dock has taken (its ROM type), after the report.
  virtual void Imei(const std::string& imei) {}
  virtual void ImageWritten(int32_t romType) {}
  virtual void Result(int id, const std::string& text, int exitStatus) = 0;
  // The firmware file as the run took it in: its checksum and its signature's verdict.
  virtual void Firmware(const FirmwareFacts& facts) {}
  // The line that follows the next message and the result: the file and why it was refused.
  virtual void Detail(const std::string& line) {}
  // Ends a progress bar line before a prompt or other output.
  virtual void Break() {}
  // Where a question is asked on the terminal: standard output, or standard error when standard
  // output carries JSON.
  virtual std::FILE* PromptStream() const { return stdout; }
};

// Text on `out` (standard output); `terminal` draws the progress as a bar redrawn in place.
std::unique_ptr<RunOutput> MakeTextOutput(std::FILE* out, bool terminal);
// JSON lines on `out`; `port` non-empty: every line carries it (station mode). `identifyPass`:
// station mode's identify pass on a port that came back; its result line says so.
std::unique_ptr<RunOutput> MakeJsonOutput(std::FILE* out, std::string port = {}, bool identifyPass = false);

// A usage error (bad options, a file or folder that cannot be used): said on standard error as
// "corvadock-cli: TEXT" and, with `json`, as the result line on standard output too. Returns the
// usage exit status.
int UsageError(bool json, const std::string& text);
// "firmware: fw.cbz (sha256 1a2b...), signed by key 1A2B... (verified)", one line.
std::string FirmwareLine(const FirmwareFacts& facts);
// The firmware's JSON fields: file, size, sha256, signature, signature_key, damage.
std::string FirmwareJsonLine(const FirmwareFacts& facts, const std::string& port);

// The report as text lines, each ending in '\n' (shared by the text output and station mode).
std::string DockReportText(const DockReport& report);

}  // namespace corva::cli
