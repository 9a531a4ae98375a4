#include "cli/history_prune.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <iostream>

#include "cli/outcome.h"
#include "strings/terminal_text.h"

namespace corva::cli {

namespace {

int Failed(const history::HistoryStore& store) {
  const std::string& error = store.LastError();
  std::fprintf(stderr, "corvadock-cli: %s\n", EscapeControls(error).c_str());
  for (const char* option : {"--since", "--until", "--before"}) {
    if (error.rfind(option, 0) == 0) return kExitUsage;
  }
  return kExitRefused;
}

std::string Plural(long long count, const char* one, const char* many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

}  // namespace

std::optional<bool> ReadYesNo(const std::string& reply) {
  std::string word;
  for (char c : reply) {
    if (!std::isspace(static_cast<unsigned char>(c))) word += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  if (word == "y" || word == "yes") return true;
  if (word == "n" || word == "no" || word.empty()) return false;
  return std::nullopt;
}

int PruneHistory(history::HistoryStore& store, const history::RunFilter& filter, const PruneChoice& choice) {
  if (choice.server && filter.stations.empty() && !choice.allStations) {
    std::fprintf(stderr,
                 "corvadock-cli: the server %s keeps every station's runs: name the stations to prune with "
                 "--station NAME (again for more), or give --all-stations; nothing was deleted\n",
                 EscapeControls(choice.where).c_str());
    return kExitUsage;
  }
  const auto count = store.CountPrunable(filter, choice.before);
  if (!count) return Failed(store);
  if (count->runs == 0) {
    std::printf("0 runs deleted\n");
    return 0;
  }
  const std::string what = Plural(count->runs, "run", "runs") + " of " + Plural(count->stations, "station", "stations") +
                           " that started before " + EscapeControls(choice.before) + " in " +
                           EscapeControls(choice.where);
  if (!choice.yes) {
    // A deletion is never done unasked: without a terminal to ask on, -y says yes.
    if (!isatty(STDIN_FILENO)) {
      std::fprintf(stderr, "corvadock-cli: %s would be deleted; give -y to delete %s without a question; "
                           "nothing was deleted\n", what.c_str(), count->runs == 1 ? "it" : "them");
      return kExitRefused;
    }
    std::optional<bool> yes;
    while (!yes) {
      std::fprintf(stderr, "Delete %s? [y/n] ", what.c_str());
      std::fflush(stderr);
      std::string reply;
      yes = std::getline(std::cin, reply) ? ReadYesNo(reply) : std::optional<bool>(false);
    }
    if (!*yes) {
      std::fprintf(stderr, "corvadock-cli: nothing was deleted\n");
      return kExitRefused;
    }
  }
  const long long deleted = store.Prune(filter, choice.before);
  if (deleted < 0) return Failed(store);
  std::printf("%lld runs deleted\n", deleted);
  return 0;
}

}  // namespace corva::cli
