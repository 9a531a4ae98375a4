#include "cli/usage_error.h"

#include <algorithm>
#include <string>
#include <vector>

#include "cli/outcome.h"

namespace corva::cli {

int ReportParseError(const CLI::App& app, const CLI::ParseError& error, std::string* message) {
  int code;
  if (dynamic_cast<const CLI::ExtrasError*>(&error)) {
    // CLI11 joins the list from its end: given it reversed, it reads in the user's order.
    std::vector<std::string> extras = app.remaining(true);
    std::reverse(extras.begin(), extras.end());
    const CLI::ExtrasError inOrder(extras);
    code = app.exit(inOrder);
    if (message) *message = inOrder.what();
  } else {
    code = app.exit(error);
    if (message) *message = error.what();
  }
  return code == 0 ? 0 : kExitUsage;
}

}  // namespace corva::cli
