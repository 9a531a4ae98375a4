// A program run on a pseudo-terminal, as a user at a terminal runs it: its standard input, output
// and error are the terminal; each answer is typed once the program has asked (`prompt` shown).
#pragma once

#include <string>
#include <vector>

namespace corva::test {

struct TerminalResult {
  int status = -1;     // exit status, or 128 + signal
  std::string screen;  // everything the program wrote to the terminal
};

// Runs `argv` on a new terminal; each time `prompt` appears in its output the next of `answers`
// (a line, "\n" added) is typed. Killed after `timeoutSeconds`.
TerminalResult RunOnTerminal(const std::vector<std::string>& argv, const std::string& prompt,
                             const std::vector<std::string>& answers, int timeoutSeconds = 60);

}  // namespace corva::test
