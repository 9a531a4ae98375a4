// A device loader for transfer tests, on the virtual clock: it cuts the host's download frames
// out of what the host writes, answers each from a script (or plainly), and inflates every
// written segment so a test can compare the image that arrived with the one that was sent.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/in_process_serial.h"
#include "platform/virtual_event_loop.h"
#include "protocol/frame.h"

namespace corva::test {

// One frame the host sent.
struct LoaderRequest {
  frame::Header header;
  bool headerCrcOk = false;
  bool etxOk = false;
  std::vector<uint8_t> bytes;  // the whole frame
  std::vector<uint8_t> body;
  platform::Millis at{0};  // virtual time of its arrival
};

// What the loader does with one request.
struct LoaderStep {
  enum class Kind { Answer, Silent, Raw };
  Kind kind = Kind::Answer;
  uint8_t code = frame::RC_OK;
  std::optional<uint8_t> cmd;                 // the response letter; the request's in lower case
  std::optional<uint16_t> seg;                // the response's seg; the request's
  std::optional<std::vector<uint8_t>> body;   // the response body; the loader's own
  bool badHeaderCrc = false;
  bool badEtx = false;
  std::vector<uint8_t> raw;        // Raw: these bytes instead of a response
  std::vector<size_t> splitAt;     // delivered in pieces cut at these offsets, 1 ms apart
  std::optional<uint32_t> busyMs;  // how long the host's write takes; the line time otherwise

  static LoaderStep Silent() { return LoaderStep{Kind::Silent}; }
  static LoaderStep Code(uint8_t code) {
    LoaderStep s;
    s.code = code;
    return s;
  }
};

class ScriptedLoader final : public platform::InProcessPeer, private platform::MessageTarget {
 public:
  explicit ScriptedLoader(platform::VirtualEventLoop& loop);
  ~ScriptedLoader() override;

  // The setup response's content.
  struct SetupReply {
    uint8_t mode = 0;
    std::string bootVersion = "S6NAABCDEFG V2.1.3";
    std::array<uint8_t, 5> dateA{};  // packed
    std::string tetraVersion = "ULT-TETRA-1.0";
    std::array<uint8_t, 5> dateB{};  // packed
    std::array<uint8_t, 16> imei{'3', '5', '4', '0', '0', '0', '1', '2', '3', '4', '5', '6', '7', '8', '9'};
    bool badBodyCrc = false;
  } setup;
  std::array<uint8_t, frame::kFinishResponseBodySize> finishBody{};
  uint32_t latencyMs = 5;   // from the end of a request to the start of its response
  bool lineTime = true;     // a write keeps the host busy for the bytes' time on the line

  // One step per request in order; when it is empty, `rule` decides, else a plain answer.
  std::deque<LoaderStep> script;
  std::function<LoaderStep(const LoaderRequest&)> rule;

  // What happened.
  std::vector<LoaderRequest> requests;
  size_t strayBytes = 0;                          // host bytes outside any frame
  std::map<uint16_t, std::vector<uint8_t>> segments;  // inflated write bodies by seg
  std::vector<std::string> problems;              // what a real loader would refuse

  size_t Count(uint8_t cmd) const;
  std::vector<const LoaderRequest*> Requests(uint8_t cmd) const;
  // The segments 0, 1, ... concatenated (stops at the first missing one).
  std::vector<uint8_t> Image() const;
  std::vector<uint8_t> SetupResponseBody() const;
  // A whole response frame.
  static std::vector<uint8_t> Frame(uint8_t cmd, uint8_t code, uint16_t seg, const std::vector<uint8_t>& body);
  platform::InProcessLink* link() const { return link_; }

  // InProcessPeer.
  void OnHostOpen(platform::InProcessLink& link, const platform::PortSettings& settings) override;
  uint32_t OnHostBytes(const uint8_t* data, size_t size) override;
  void OnHostBaudChange(int baud) override { baud_ = baud; }
  void OnHostClose() override;

 private:
  intptr_t HandleMessage(const platform::Message& message) override;
  // Handles one complete request; returns how long its write keeps the host busy.
  uint32_t OnRequest(LoaderRequest request);
  std::vector<uint8_t> Answer(const LoaderRequest& request, const LoaderStep& step);
  void Check(const LoaderRequest& request);
  void Schedule(uint32_t delayMs, std::vector<uint8_t> bytes);

  platform::VirtualEventLoop& loop_;
  platform::InProcessLink* link_ = nullptr;
  int baud_ = 115200;
  std::vector<uint8_t> received_;
  std::map<uint32_t, std::vector<uint8_t>> pending_;  // deliveries by timer id
  uint32_t nextTimer_ = 1;
};

}  // namespace corva::test
