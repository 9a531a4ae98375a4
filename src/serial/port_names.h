// Port names as users type them and as the system lists them.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace corva {

// Whether a listed port is the port the engine waits for: the whole name, with case.
bool SamePortName(const std::string& listed, const std::string& wanted);
// The listed port that is `wanted` (SamePortName), or null when none is.
const std::string* ListedPort(const std::vector<std::string>& listed, const std::string& wanted);

// The name to hand the engine for a port the user typed: the system's own spelling of the listed
// port it stands for, found without regard to case and with a leading "\\.\" dropped (com5 and
// \\.\COM5 both give COM5), or the port's kernel name when the user typed its /dev/ path and the
// system lists it without one. `deviceNode`, when given, tells the device a name opens (links
// resolved; empty when unknown): a typed path that opens a listed port's device stands for that
// port (/dev/ttyUSB0 for its /dev/serial/by-id/ link). A name that matches no listed port is kept
// as typed.
std::string SystemPortName(const std::string& typed, const std::vector<std::string>& listed,
                           const std::function<std::string(const std::string&)>& deviceNode = {});

}  // namespace corva
