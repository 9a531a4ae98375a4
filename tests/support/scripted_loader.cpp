/*
 * Plays the device's side of a download: host bytes go in, request frames are cut out and checked,
 * and responses come back through timers on the loop. OnHostBytes passes each complete frame to
 * OnRequest, which picks a step, stores the request and schedules the reply; HandleMessage
 * delivers it when its timer fires. Checking only records problems and never changes the answer,
 * so a test has to look at `problems` itself. Closing the port drops undelivered replies but keeps
 * the recorded requests and segments.
 */
#include "support/scripted_loader.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

namespace corva::test {

namespace {
constexpr uint32_t kPieceGapMs = 1;
}  // namespace

ScriptedLoader::ScriptedLoader(platform::VirtualEventLoop& loop) : loop_(loop) {
  finishBody.fill(0xFF);  // no IMEI
}

// Reply timers may still be pending, and the loop must not call a destroyed target.
ScriptedLoader::~ScriptedLoader() { loop_.Forget(this); }

size_t ScriptedLoader::Count(uint8_t cmd) const {
  return static_cast<size_t>(
      std::count_if(requests.begin(), requests.end(), [cmd](const LoaderRequest& r) { return r.header.cmd == cmd; }));
}

// The pointers lead into `requests` and may dangle once another request is stored, so use them
// before the loop runs on.
std::vector<const LoaderRequest*> ScriptedLoader::Requests(uint8_t cmd) const {
  std::vector<const LoaderRequest*> out;
  for (const auto& r : requests) {
    if (r.header.cmd == cmd) out.push_back(&r);
  }
  return out;
}

// With segments 0, 1 and 3 present, the result holds 0 and 1 only.
std::vector<uint8_t> ScriptedLoader::Image() const {
  std::vector<uint8_t> image;
  for (uint16_t seg = 0;; ++seg) {
    auto it = segments.find(seg);
    if (it == segments.end()) break;
    image.insert(image.end(), it->second.begin(), it->second.end());
  }
  return image;
}

std::vector<uint8_t> ScriptedLoader::SetupResponseBody() const {
  namespace sr = frame::setup_response;
  std::vector<uint8_t> body(frame::kSetupResponseBodySize, 0);
  body[sr::kMode] = setup.mode;
  // Longer texts are cut at 64 bytes here and 16 below; shorter ones leave the zeros of the fresh
  // body behind them.
  std::memcpy(&body[sr::kBootVersion], setup.bootVersion.data(), std::min<size_t>(setup.bootVersion.size(), 64));
  std::copy(setup.dateA.begin(), setup.dateA.end(), body.begin() + sr::kDateA);
  std::memcpy(&body[sr::kTetraVersion], setup.tetraVersion.data(), std::min<size_t>(setup.tetraVersion.size(), 16));
  std::copy(setup.dateB.begin(), setup.dateB.end(), body.begin() + sr::kDateB);
  std::copy(setup.imei.begin(), setup.imei.end(), body.begin() + sr::kImei);
  // Comes last because the checksum covers every byte before it. Flipping one bit is enough to
  // make it wrong.
  frame::PutLE32(&body[sr::kCrc], frame::Crc32(body.data(), sr::kCrc) ^ (setup.badBodyCrc ? 1u : 0u));
  return body;
}

std::vector<uint8_t> ScriptedLoader::Frame(uint8_t cmd, uint8_t code, uint16_t seg, const std::vector<uint8_t>& body) {
  std::vector<uint8_t> bytes(body.size() + frame::kFrameOverhead);
  frame::EncodeFrame(bytes.data(), cmd, code, seg, body.data(), static_cast<uint32_t>(body.size()),
                     static_cast<uint32_t>(body.size()));
  return bytes;
}

void ScriptedLoader::OnHostOpen(platform::InProcessLink& link, const platform::PortSettings& settings) {
  link_ = &link;
  baud_ = settings.baud;
  received_.clear();
}

void ScriptedLoader::OnHostClose() {
  link_ = nullptr;
  // A reply meant for the closed session must not arrive after the port is opened again.
  for (const auto& [id, bytes] : pending_) loop_.KillTimer(this, id);
  pending_.clear();
  received_.clear();
}

// Frames may arrive in pieces or several in one write: an incomplete one stays in received_ for
// the next call, and the busy times of complete ones add up.
uint32_t ScriptedLoader::OnHostBytes(const uint8_t* data, size_t size) {
  received_.insert(received_.end(), data, data + size);
  uint32_t busy = 0;
  for (;;) {
    // Everything before SYN SYN STX is not a frame (the AT commands before the loader).
    size_t start = 0;
    while (start + 3 <= received_.size() &&
           !(received_[start] == frame::SYN && received_[start + 1] == frame::SYN && received_[start + 2] == frame::STX)) {
      ++start;
    }
    // Without a frame start, the last two bytes stay, as they may begin one split between writes.
    // For A, T, CR, SYN, SYN, start becomes 5 - 2 = 3: three stray bytes go and both SYNs wait for
    // the STX.
    if (start + 3 > received_.size()) start = received_.size() > 2 ? received_.size() - 2 : 0;
    strayBytes += start;
    received_.erase(received_.begin(), received_.begin() + static_cast<long>(start));
    if (received_.size() < frame::kHeaderSize) break;
    const frame::Header header = frame::DecodeHeader(received_.data());
    const size_t length = size_t{header.body} + frame::kFrameOverhead;
    if (received_.size() < length) break;

    LoaderRequest request;
    request.header = header;
    request.headerCrcOk = frame::Crc32(&received_[2], 13) == header.crc;
    request.etxOk = received_[length - 1] == frame::ETX;
    request.bytes.assign(received_.begin(), received_.begin() + static_cast<long>(length));
    request.body.assign(received_.begin() + frame::kHeaderSize, received_.begin() + static_cast<long>(length) - 1);
    request.at = loop_.Elapsed();
    received_.erase(received_.begin(), received_.begin() + static_cast<long>(length));
    busy += OnRequest(std::move(request));
  }
  return busy;
}

uint32_t ScriptedLoader::OnRequest(LoaderRequest request) {
  // Runs before the step is chosen, so a segment is recorded even when the step answers with an
  // error or stays silent.
  Check(request);
  LoaderStep step;
  if (!script.empty()) {
    step = std::move(script.front());
    script.pop_front();
  } else if (rule) {
    // The request is not stored yet, so a rule that calls Count gets the number of earlier
    // requests.
    step = rule(request);
  }
  requests.push_back(std::move(request));
  const LoaderRequest& r = requests.back();

  // 10 bits a byte on the line.
  const uint32_t lineMs = lineTime ? static_cast<uint32_t>((r.bytes.size() * 10 * 1000 + baud_ - 1) / baud_) : 0;
  // A step's busyMs replaces the line time, which is rounded up: 1000 bytes at 115200 baud take
  // 86.8 ms and count as 87.
  const uint32_t busy = step.busyMs.value_or(lineMs);
  std::vector<uint8_t> reply;
  switch (step.kind) {
    case LoaderStep::Kind::Silent: return busy;
    case LoaderStep::Kind::Raw: reply = step.raw; break;
    case LoaderStep::Kind::Answer: reply = Answer(r, step); break;
  }
  if (step.splitAt.empty()) {
    Schedule(busy + latencyMs, std::move(reply));
    return busy;
  }
  size_t from = 0;
  uint32_t delay = busy + latencyMs;
  std::vector<size_t> cuts = step.splitAt;
  cuts.push_back(reply.size());
  // Cuts must ascend; one at or before the last cut is skipped, and one past the end is clamped. A
  // 20-byte reply with cuts 8, 8 and 30 goes out as bytes 0 to 7, then 8 to 19 one millisecond
  // later.
  for (size_t cut : cuts) {
    cut = std::min(cut, reply.size());
    if (cut <= from) continue;
    Schedule(delay, std::vector<uint8_t>(reply.begin() + static_cast<long>(from), reply.begin() + static_cast<long>(cut)));
    delay += kPieceGapMs;
    from = cut;
  }
  return busy;
}

std::vector<uint8_t> ScriptedLoader::Answer(const LoaderRequest& request, const LoaderStep& step) {
  // Setting bit 0x20 turns an ASCII capital into its lower-case letter, for example 0x41 into
  // 0x61.
  const uint8_t cmd = step.cmd.value_or(static_cast<uint8_t>(request.header.cmd | 0x20));
  const uint16_t seg = step.seg.value_or(request.header.seg);
  std::vector<uint8_t> body;
  if (step.body) {
    body = *step.body;
  } else if (request.header.cmd == frame::CMD_SETUP) {
    body = SetupResponseBody();
  } else if (request.header.cmd == frame::CMD_FINISH) {
    body.assign(finishBody.begin(), finishBody.end());
  }
  // Commands other than setup and finish get an empty body unless the step gives one. The damage
  // below is done after framing, so the rest of the frame stays valid.
  std::vector<uint8_t> reply = Frame(cmd, step.code, seg, body);
  if (step.badHeaderCrc) reply[15] ^= 0x5A;
  if (step.badEtx) reply.back() = 0;
  return reply;
}

void ScriptedLoader::Check(const LoaderRequest& r) {
  const char letter = static_cast<char>(r.header.cmd);
  auto problem = [&](const std::string& what) { problems.push_back(std::string(1, letter) + ": " + what); };
  if (r.header.code != frame::PACKET_CMD_REQ) problem("code is not PACKET_CMD_REQ");
  if (!r.headerCrcOk) problem("header crc");
  if (!r.etxOk) problem("no ETX");
  switch (r.header.cmd) {
    case frame::CMD_SETUP:
      // The size is tested first, so the checksum is not read from a body of the wrong length.
      if (r.body.size() != frame::kSetupRequestBodySize || frame::Crc32(r.body.data(), 13) != frame::GetLE32(&r.body[13])) {
        problem("setup body");
      }
      break;
    case frame::CMD_FINISH:
      if (r.body.size() != frame::kFinishRequestBodySize ||
          frame::Crc32(r.body.data(), frame::finish_request::kCrc) !=
              frame::GetLE32(&r.body[frame::finish_request::kCrc])) {
        problem("finish body");
      }
      break;
    case frame::CMD_WRITE: {
      std::vector<uint8_t> raw(r.header.rawBody);
      uLongf size = raw.size();
      // A segment that inflates to more than rawBody bytes makes uncompress fail; one that
      // inflates to fewer is caught by the size comparison.
      if (uncompress(raw.data(), &size, r.body.data(), r.body.size()) != Z_OK || size != raw.size()) {
        problem("segment does not inflate to R_Body bytes");
        break;
      }
      // A segment sent again replaces the earlier copy, while one that fails to inflate leaves it
      // in place.
      segments[r.header.seg] = std::move(raw);
      break;
    }
    default:
      problem("unknown command");
  }
}

void ScriptedLoader::Schedule(uint32_t delayMs, std::vector<uint8_t> bytes) {
  // Each delivery has its own timer id, so the pieces of a split reply can wait side by side.
  const uint32_t id = nextTimer_++;
  pending_[id] = std::move(bytes);
  loop_.SetTimer(this, id, delayMs);
}

intptr_t ScriptedLoader::HandleMessage(const platform::Message& message) {
  if (message.id != platform::WM_TIMER) return 0;
  const auto id = static_cast<uint32_t>(message.wParam);
  loop_.KillTimer(this, id);
  auto it = pending_.find(id);
  if (it == pending_.end()) return 0;
  std::vector<uint8_t> bytes = std::move(it->second);
  // The bytes leave pending_ before delivery, so a host that closes the port in response cannot
  // free them while they are in use.
  pending_.erase(it);
  if (link_) link_->DeliverToHost(bytes.data(), bytes.size());
  return 0;
}

}  // namespace corva::test
