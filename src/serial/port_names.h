// Port names as users type them and as the system lists them.
#pragma once

#include <string>
#include <vector>

namespace corva {

// Whether a listed port is the port the engine waits for: the whole name, with case.
bool SamePortName(const std::string& listed, const std::string& wanted);

// The name to hand the engine for a port the user typed: the system's own spelling of the listed
// port it stands for, found without regard to case and with a leading "\\.\" dropped (com5 and
// \\.\COM5 both give COM5), or the port's kernel name when the user typed its /dev/ path and the
// system lists it without one. A name that matches no listed port is kept as typed.
std::string SystemPortName(const std::string& typed, const std::vector<std::string>& listed);

}  // namespace corva
