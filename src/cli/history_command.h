// corvadock-cli history: the runs this PC kept, or with a server every station's, read back.
#pragma once

#include <string>
#include <vector>

namespace corva::cli {

// `arguments` are those after "history" (the program's name and "history" left out). Returns the
// exit status: 0, 1 when the history cannot be read, 2 for bad usage.
int RunHistoryCommand(const std::vector<std::string>& arguments);

}  // namespace corva::cli
