#include "cli/history_command.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cstdio>
#include <optional>

#include "cli/outcome.h"
#include "history/history_format.h"
#ifdef CORVA_HAVE_POSTGRES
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
    std::string outcome = r.ended ? (r.outcome ? std::to_string(*r.outcome) + " " + Cell(r.outcomeText) : "-")
                                  : "(unfinished)";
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

int RunHistoryCommand(const std::vector<std::string>& arguments) {
  CLI::App app{"The runs kept in the history, newest first.", "corvadock-cli history"};
  std::string database;
  app.add_option("--history-db", database,
                 "the history file, or a server: postgresql://user:password@host:port/db "
                 "(default: the setting [HISTORY] DATABASE, else the file in the user's state folder)")
      ->envname("CORVADOCK_HISTORY_DB");
  history::RunFilter filter;
  std::string imei, port, station, since, until;
  int outcome = 0;
  bool json = false, csv = false;
  auto* imeiOption = app.add_option("--imei", imei, "only this dock");
  auto* portOption = app.add_option("--port", port, "only runs on this port");
  auto* outcomeOption = app.add_option("--outcome", outcome, "only runs that ended with this message number");
  auto* sinceOption = app.add_option("--since", since, "runs that started on or after DATE (YYYY-MM-DD[Thh:mm:ss], UTC)");
  auto* untilOption = app.add_option("--until", until, "runs that started on or before DATE (a day counts whole)");
  auto* stationOption = app.add_option("--station", station, "only runs of this station");
  auto* jsonFlag = app.add_flag("--json", json, "one JSON object per line");
  app.add_flag("--csv", csv, "a header and a row per run (for a spreadsheet)")->excludes(jsonFlag);
  app.require_subcommand(0, 1);
  app.fallthrough();  // --json and --csv after "docks" too

  auto* docks = app.add_subcommand("docks", "the newest run of every dock (by IMEI)");
  std::string notStack;
  docks->add_option("--not-stack", notStack, "only docks whose stack is not VERSION (e.g. 1.0.27)");
  auto* sync = app.add_subcommand("sync", "send the runs this PC kept to the history server");
  auto* prune = app.add_subcommand("prune", "delete the runs that started before a date");
  std::string before;
  prune->add_option("--before", before, "DATE (YYYY-MM-DD[Thh:mm:ss], UTC)")->required();

  std::vector<std::string> reversed(arguments.rbegin(), arguments.rend());
  try {
    app.parse(reversed);
  } catch (const CLI::ParseError& e) {
    const int code = app.exit(e);
    return code == 0 ? 0 : kExitUsage;
  }
  Format format = json ? Format::Json : csv ? Format::Csv : Format::Table;

  if (database.empty()) database = platform::CreateUserSettings()->GetString("HISTORY", "DATABASE", "");
  const bool server = ui::IsHistoryServerUrl(database);

  // The file of this PC: the history itself, or the outbox of a server's.
  std::string path = server ? std::string() : database;
  if (path.empty()) {
    path = history::DefaultHistoryPath();
    platform::MakeUserFolderTree(platform::UserLogFolder());
  }
  std::string why;
  auto local = history::SqliteHistory::Open(path, &why);
  if (!local && (!server || sync->parsed())) {
    std::fprintf(stderr, "corvadock-cli: the history cannot be read: %s\n", EscapeControls(why).c_str());
    return kExitRefused;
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
    int sent = 0;
    bool ok = history::SyncOutbox(*local, *remote, &sent, &why);
    std::printf("%d runs sent to %s\n", sent, EscapeControls(history::MaskedUrl(database)).c_str());
    if (!ok) {
      std::fprintf(stderr, "corvadock-cli: %s\n", EscapeControls(why).c_str());
      return kExitRefused;
    }
    return 0;
  }
#else
  if (server || sync->parsed()) {
    std::fprintf(stderr, "corvadock-cli: this build has no history server support\n");
    return kExitUsage;
  }
#endif

  if (prune->parsed()) {
    long long count = store->Prune(before);
    if (count < 0) {
      std::fprintf(stderr, "corvadock-cli: %s\n", store->LastError().c_str());
      return store->LastError().rfind("--before", 0) == 0 ? kExitUsage : kExitRefused;
    }
    std::printf("%lld runs deleted\n", count);
    return 0;
  }
  std::optional<std::vector<history::RunRecord>> rows;
  if (docks->parsed()) {
    rows = store->Docks(notStack.empty() ? std::nullopt : std::optional<std::string>(notStack));
  } else {
    if (*imeiOption) filter.imei = imei;
    if (*portOption) filter.port = port;
    if (*outcomeOption) filter.outcome = outcome;
    if (*sinceOption) filter.since = since;
    if (*untilOption) filter.until = until;
    if (*stationOption) filter.station = station;
    rows = store->Runs(filter);
  }
  if (!rows) {
    std::fprintf(stderr, "corvadock-cli: %s\n", store->LastError().c_str());
    const std::string& error = store->LastError();
    return error.rfind("--since", 0) == 0 || error.rfind("--until", 0) == 0 ? kExitUsage : kExitRefused;
  }
  Print(*rows, format, stdout);
  return 0;
}

}  // namespace corva::cli
