#include "cli/usage_error.h"

#include <algorithm>
#include <string>
#include <vector>

#include "cli/outcome.h"

namespace corva::cli {

int ReportParseError(const CLI::App& app, const CLI::ParseError& error) {
  int code;
  if (dynamic_cast<const CLI::ExtrasError*>(&error)) {
    // CLI11 joins the list from its end: given it reversed, it reads in the user's order.
    std::vector<std::string> extras = app.remaining(true);
    std::reverse(extras.begin(), extras.end());
    code = app.exit(CLI::ExtrasError(extras));
  } else {
    code = app.exit(error);
  }
  return code == 0 ? 0 : kExitUsage;
}

}  // namespace corva::cli
