// The figures of a download as the front ends show them: sizes, the rate and the time left.
// The window's details line and the command line's progress share them.
#pragma once

#include <cstdint>
#include <string>

namespace corva {

// "12.3 MiB", "512 KiB", "300 B".
std::string FormatBytes(uint64_t bytes);
// "m:ss".
std::string FormatDuration(double seconds);
// "597 kbit/s, 0:12 left" from the image bytes written in `seconds` and those still to write;
// empty while there is too little to measure.
std::string RateAndTimeLeft(double sentBytes, double seconds, double bytesLeft);

}  // namespace corva
