#include "cli/history_command.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>

#include "cli/history_prune.h"
#include "cli/outcome.h"
#include "cli/usage_error.h"
#include "cli/run_history.h"
#include "history/history_format.h"
#include "history/pending_runs.h"
#ifdef CORVA_HAVE_POSTGRES
#include "history/outbox_sync.h"
#include "history/postgres_history.h"
#endif
#include "history/sqlite_history.h"
#include "platform/files.h"
#include "platform/system.h"
#include "strings/terminal_text.h"
#include "ui_common/history_recorder.h"

namespace corva::cli {

namespace {

enum class Format { Table, Json, Csv };

// Dock and package texts are outside input: no control character reaches the terminal.
std::string Printable(const std::string& text) { return EscapeControls(text, LineEnds::Escape); }

std::string Cell(const std::optional<std::string>& value) { return value ? Printable(*value) : "-"; }

std::string Versions(const std::optional<std::string>& before, const std::optional<std::string>& after) {
  if (!after) return Cell(before);
  return Cell(before) + " -> " + Cell(after);
}

void PrintTable(const std::vector<history::RunRecord>& rows, std::FILE* out) {
  for (const std::string& line : HistoryTableLines(rows)) std::fprintf(out, "%s\n", line.c_str());
}

void Print(const std::vector<history::RunRecord>& rows, Format format, std::FILE* out) {
  switch (format) {
    case Format::Json:
      for (const history::RunRecord& r : rows) std::fprintf(out, "%s\n", history::JsonObject(r).c_str());
      break;
    case Format::Csv:
      std::fprintf(out, "%s\r\n", history::CsvHeader().c_str());
      for (const history::RunRecord& r : rows) std::fprintf(out, "%s\r\n", history::CsvRow(r).c_str());
      break;
    case Format::Table:
      PrintTable(rows, out);
      break;
  }
}

}  // namespace

std::vector<std::string> HistoryTableLines(const std::vector<history::RunRecord>& rows) {
  std::vector<std::vector<std::string>> cells = {{"started (UTC)", "port", "imei", "model", "stack", "class", "outcome"}};
  for (const history::RunRecord& r : rows) {
    std::string started = r.started.substr(0, 19);
    std::replace(started.begin(), started.end(), 'T', ' ');
    // An end without a message (a stop) has its text alone.
    std::string outcome = !r.ended    ? "(unfinished)"
                          : r.outcome ? std::to_string(*r.outcome) + " " + Cell(r.outcomeText)
                                      : Cell(r.outcomeText);
    if (r.identifyOnly) outcome += " (identify only)";
    cells.push_back({Printable(started), Cell(r.port), Cell(r.imei), Cell(r.model), Versions(r.stackBefore, r.stackAfter),
                     r.exitClass ? std::to_string(*r.exitClass) : "-", outcome});
  }
  std::vector<size_t> widths(cells.front().size(), 0);
  for (const auto& row : cells) {
    for (size_t i = 0; i + 1 < row.size(); ++i) widths[i] = std::max(widths[i], DisplayWidth(row[i]));
  }
  std::vector<std::string> lines;
  for (const auto& row : cells) {
    std::string line;
    for (size_t i = 0; i + 1 < row.size(); ++i) line += row[i] + std::string(widths[i] - DisplayWidth(row[i]) + 1, ' ');
    lines.push_back(line + row.back());
  }
  return lines;
}

namespace {

// The options a sub-command does not take, as given: a sub-command applies every option it
// accepts and refuses the others, so that no filter is ever ignored.
std::vector<std::string> Given(const std::vector<const CLI::Option*>& options) {
  std::vector<std::string> names;
  for (const CLI::Option* option : options) {
    if (option->count() > 0) names.push_back(option->get_name());
  }
  return names;
}

int Refuse(const char* command, const std::vector<std::string>& names, const char* why) {
  std::string list;
  for (const std::string& name : names) list += (list.empty() ? "" : ", ") + name;
  std::fprintf(stderr, "corvadock-cli: history %s takes no %s (%s); nothing was done\n", command, list.c_str(), why);
  return kExitUsage;
}

bool Exists(const std::string& path) {
  std::error_code error;
  return std::filesystem::symlink_status(platform::PathFromUtf8(path), error).type() !=
         std::filesystem::file_type::not_found;
}

// Runs that wait beside the file because their program had to end while it was locked or its
// disk full: not yet in what a read lists, so the user is told.
void TellPending(const std::string& path) {
  std::ifstream in(platform::PathFromUtf8(history::PendingPath(path)), std::ios::binary);
  if (!in) return;
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const size_t count = history::RunsIn(history::PendingRecords(text));
  if (count == 0) return;
  std::fprintf(stderr,
               "corvadock-cli: %zu more %s in %s (the history was locked or its disk full when %s program ended); the next run "
               "or `history prune`/`history sync` adds %s\n",
               count, count == 1 ? "run waits" : "runs wait", EscapeControls(history::PendingPath(path)).c_str(),
               count == 1 ? "its" : "their", count == 1 ? "it" : "them");
}

}  // namespace

int RunHistoryCommand(const std::vector<std::string>& arguments) {
  CLI::App app{"The runs kept in the history, newest first.", "corvadock-cli history"};
  std::string database;
  app.add_option("--history-db", database,
                 "the history file, or a server: postgresql://user:password@host:port/db "
                 "(default: the setting [HISTORY] DATABASE, else the file in the user's state folder)")
      ->envname("CORVADOCK_HISTORY_DB");
  history::RunFilter filter;
  std::string imei, port, since, until;
  std::vector<std::string> stations;
  int outcome = 0, limit = 0;
  bool json = false, csv = false;
  auto* imeiOption = app.add_option("--imei", imei, "only this dock");
  auto* portOption = app.add_option("--port", port, "only runs on this port");
  auto* outcomeOption = app.add_option("--outcome", outcome, "only runs that ended with this message number");
  auto* sinceOption = app.add_option("--since", since, "runs that started on or after DATE (YYYY-MM-DD[Thh:mm:ss], UTC)");
  auto* untilOption = app.add_option("--until", until, "runs that started on or before DATE (a day counts whole)");
  auto* stationOption = app.add_option("--station", stations, "only runs of this station (again for more stations)");
  auto* limitOption = app.add_option("--limit", limit, "at most N runs (the newest)")->check(CLI::PositiveNumber);
  auto* jsonFlag = app.add_flag("--json", json, "one JSON object per line");
  auto* csvFlag = app.add_flag("--csv", csv, "a header and a row per run (for a spreadsheet)")->excludes(jsonFlag);
  app.require_subcommand(0, 1);
  app.fallthrough();  // the parent's options after the sub-command's name too

  auto* docks = app.add_subcommand("docks", "the newest run of every dock (by IMEI) among the runs the options select");
  std::string notStack;
  docks->add_option("--not-stack", notStack, "only docks whose stack is not VERSION (e.g. 1.0.27)");
  auto* sync = app.add_subcommand("sync", "send the runs this PC kept to the history server");
  auto* prune = app.add_subcommand("prune", "delete the runs that started before a date (those the options select)");
  PruneChoice choice;
  prune->add_option("--before", choice.before, "DATE (YYYY-MM-DD[Thh:mm:ss], UTC)")->required();
  auto* allStations = prune->add_flag("--all-stations", choice.allStations,
                                      "on a server: every station's runs (else name them with --station)");
  prune->add_flag("-y,--yes", choice.yes, "delete without asking");

  std::vector<std::string> reversed(arguments.rbegin(), arguments.rend());
  try {
    app.parse(reversed);
  } catch (const CLI::ParseError& e) {
    return ReportParseError(app, e);
  }
  if (sync->parsed()) {
    const auto given = Given({imeiOption, portOption, outcomeOption, sinceOption, untilOption, stationOption,
                              limitOption, jsonFlag, csvFlag});
    if (!given.empty()) return Refuse("sync", given, "it sends every run this PC kept");
  }
  if (prune->parsed()) {
    const auto given = Given({limitOption, jsonFlag, csvFlag});
    if (!given.empty()) return Refuse("prune", given, "it deletes every run the other options select");
    if (*allStations && *stationOption) return Refuse("prune --all-stations", {"--station"}, "it takes every station");
  }
  Format format = json ? Format::Json : csv ? Format::Csv : Format::Table;
  if (*imeiOption) filter.imei = imei;
  if (*portOption) filter.port = port;
  if (*outcomeOption) filter.outcome = outcome;
  if (*sinceOption) filter.since = since;
  if (*untilOption) filter.until = until;
  filter.stations = stations;
  if (*limitOption) filter.limit = limit;
  if (std::any_of(arguments.begin(), arguments.end(),
                  [](const std::string& a) { return a.rfind("--history-db", 0) == 0; })) {
    WarnOfPasswordOnCommandLine(database);
  }

  if (database.empty()) database = platform::CreateUserSettings()->GetString("HISTORY", "DATABASE", "");
  const bool server = ui::IsHistoryServerUrl(database);

  // The file of this PC: the history itself, or the outbox of a server's. Only the writing
  // commands (sync, prune) open it for writing, and none of them makes it.
  const std::string path = server || database.empty() ? history::DefaultHistoryPath() : database;
  const bool needFile = !server || sync->parsed();
  if (needFile && !Exists(path)) {
    std::fprintf(stderr, "corvadock-cli: no history at %s\n", EscapeControls(path).c_str());
    return kExitRefused;
  }
  std::string why;
  std::unique_ptr<history::SqliteHistory> local;
  if (needFile) {
    local = sync->parsed() || prune->parsed() ? history::SqliteHistory::Open(path, &why)
                                              : history::SqliteHistory::OpenForReading(path, &why);
    if (!local) {
      std::fprintf(stderr, "corvadock-cli: the history cannot be read: %s\n", EscapeControls(why).c_str());
      return kExitRefused;
    }
  }
  history::HistoryStore* store = local.get();
#ifdef CORVA_HAVE_POSTGRES
  std::unique_ptr<history::PostgresHistory> remote;
  if (server) {
    // A read has its bounds in all; sending and deleting go on as long as each statement is answered.
    const bool reads = !sync->parsed() && !prune->parsed();
    remote = history::PostgresHistory::Open(database, reads ? history::ReadDeadlines() : history::WriteDeadlines(),
                                            &why);
    if (!remote) {
      std::fprintf(stderr, "corvadock-cli: the history server %s\n", EscapeControls(why).c_str());
      return kExitRefused;
    }
    store = remote.get();
  }
  if (sync->parsed()) {
    if (!remote) {
      std::fprintf(stderr, "corvadock-cli: no history server is set (--history-db postgresql://..., "
                           "CORVADOCK_HISTORY_DB or [HISTORY] DATABASE)\n");
      return kExitUsage;
    }
    history::SyncReport report;
    bool ok = history::SyncOutbox(*local, *remote, &report, &why);
    const std::string shown = EscapeControls(history::MaskedUrl(database));
    std::printf("%d runs sent to %s\n", report.sent, shown.c_str());
    for (const auto& refusal : report.refused) {
      std::fprintf(stderr, "corvadock-cli: the server refused the run %s: %s; it stays in %s and is tried again\n",
                   EscapeControls(refusal.runId).c_str(), EscapeControls(refusal.reason).c_str(),
                   EscapeControls(path).c_str());
    }
    if (!ok) {
      std::fprintf(stderr, "corvadock-cli: %s\n", EscapeControls(why).c_str());
      return kExitRefused;
    }
    return report.refused.empty() ? 0 : kExitRefused;
  }
#else
  if (server || sync->parsed()) {
    std::fprintf(stderr, "corvadock-cli: this build has no history server support\n");
    return kExitUsage;
  }
#endif

  if (prune->parsed()) {
    choice.server = server;
    choice.where = server ? history::MaskedUrl(database) : path;
    return PruneHistory(*store, filter, choice);
  }
  std::optional<std::vector<history::RunRecord>> rows =
      docks->parsed() ? store->Docks(filter, notStack.empty() ? std::nullopt : std::optional<std::string>(notStack))
                      : store->Runs(filter);
  if (!rows) {
    const std::string& error = store->LastError();
    std::fprintf(stderr, "corvadock-cli: %s\n", EscapeControls(error).c_str());
    return error.rfind("--since", 0) == 0 || error.rfind("--until", 0) == 0 ? kExitUsage : kExitRefused;
  }
  Print(*rows, format, stdout);
  if (!server) TellPending(path);
  return 0;
}

}  // namespace corva::cli
