// A command line CLI11 could not read, told as CLI11 tells it, with the arguments it did not
// expect listed in the order they were given (CLI11 2.1 lists them last first).
#pragma once

#include <CLI/CLI.hpp>

#include <string>

namespace corva::cli {

// Prints the error (help and version requests on standard output) and returns the exit status:
// 0 for a help or version request, kExitUsage otherwise. `message` (when given) is the error's
// text as printed, for a JSON result line.
int ReportParseError(const CLI::App& app, const CLI::ParseError& error, std::string* message = nullptr);

}  // namespace corva::cli
