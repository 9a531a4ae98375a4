// What a line the device sent means in the AT dialogue, as functions over the line and plain
// values: the replies each state waits for, the identity replies' tags and the echo of a
// command. The dialogue (OnAtResponse) asks these and acts.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace corva::at {

// "Begins with": the first pattern.size() characters of the line are the pattern.
bool BeginsWith(std::string_view line, std::string_view pattern);
// An empty line ("\n" or "\r\n"), which the dialogue neither logs nor reads.
bool IsBlankLine(std::string_view line);
// "OK\r\n" at the start of the line.
bool IsOk(std::string_view line);
// A device that does not know the command: "+CME ERROR: Unknown command" or "ERROR" at the start.
bool IsRefusal(std::string_view line);
// The text after "+HWVER: ", wherever the tag stands in the line; none without the tag.
std::optional<std::string_view> HwVerText(std::string_view line);
// The charger's state in a "+CBCD: " reply: the digit after the tag is '1'; none without the tag.
std::optional<bool> ChargerConnected(std::string_view line);
// The reply to "at+gmi\r": the line begins with the manufacturer identification, which counts
// only at its full length of `idLength` characters.
bool IsManufacturerReply(std::string_view line, std::string_view manufacturerId, size_t idLength);
// The loader's announcement after the switch of an image of `romType`: "+UPAPP" for the stack,
// "+UPBOOT" for the bootloader.
bool IsLoaderAnnouncement(std::string_view line, int32_t romType);

// A command as its echo repeats it: its bytes without the trailing CR and LF.
std::string CommandText(std::string_view bytes);
// A dock with its echo on repeats the command just sent (`lastCommand` as CommandText gives it)
// before it answers: that line is no reply. Nothing is an echo before a command was sent.
bool IsEchoOf(std::string_view line, std::string_view lastCommand);

// What a line is in dialogue state `state`.
enum class Reply {
  Ignore,        // not what the state waits for: nothing happens
  Ok,            // "OK"
  Error,         // state 0: a line holding "ERROR"; state 12: "ERROR\r\n"
  Unexpected,    // states 1 and 3: another line than the reply (logged as its error)
  HwVer,         // state 1: the "+HWVER: " reply; `text` is what follows the tag
  Model,         // state 3: the "+GGMM:" reply
  Version,       // state 5: any line is the version reply
  Manufacturer,  // state 7
  Charger,       // state 18: the "+CBCD: " reply; `chargerConnected` its state
  Refused,       // states 16 and 18: the device does not know the command
  Battery,       // state 16: another line, for the battery parser
  LoaderReady,   // states 10 and 11: the loader of the image announced itself
  Start,         // state 12: "+START\r\n"
};
struct LineReading {
  Reply reply = Reply::Ignore;
  std::string_view text;
  bool chargerConnected = false;
};
// What the dialogue knows when it reads a line.
struct LineContext {
  bool binary = false;                  // the dock was asked to take frames
  std::string_view manufacturerId;      // the identification "at+gmi\r" must begin with
  size_t manufacturerIdLength = 17;
  int32_t romType = 0;                  // the image being written
};
// States 9 and 13 and unknown states read nothing here (state 9 waits for "OK" in the dialogue
// itself; 13 leaves the line to the download).
LineReading ReadLine(int state, std::string_view line, const LineContext& context);

}  // namespace corva::at
