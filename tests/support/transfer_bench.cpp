/*
 * Puts a worker straight into the state where a transfer can start, without playing the dialogue.
 * Ready comes first: it builds the image, opens the port and forces the state. RunTransfer then
 * sends the setup request and runs the loop, while Dispatch hands the worker a unit without using
 * the port.
 */
#include "support/transfer_bench.h"

#include <cstring>

namespace corva::test {

std::vector<uint8_t> MakeImage(size_t size, uint32_t seed) {
  // Alternating 4 KiB stretches of text and of noise, so segments compress by different amounts.
  std::vector<uint8_t> bytes(size);
  uint32_t x = seed * 2654435761u + 1;
  for (size_t i = 0; i < size; ++i) {
    x = x * 1664525u + 1013904223u;
    // Bytes 0 to 4095 are text, 4096 to 8191 noise from the top byte of x. The text has 19
    // characters, so its terminator is never copied.
    bytes[i] = (i / 4096) % 2 == 0 ? static_cast<uint8_t>("CorvaDock firmware "[i % 19]) : static_cast<uint8_t>(x >> 24);
  }
  return bytes;
}

TransferBench::TransferBench() : worker(*h.worker) { h.serial.Attach(kPort, &loader); }

// Members die in reverse order, so without this reset the loader would go before the harness that
// owns the worker.
TransferBench::~TransferBench() { h.worker.reset(); }

void TransferBench::Ready(size_t size, int32_t romType, int baud) {
  image = MakeImage(size);
  worker.m_pcBinaryFile = image.data();
  worker.m_nImageSize = size;
  worker.m_nTotalDataCount = worker.SegmentCount(size);
  worker.m_current_rom_type = romType;
  std::strncpy(worker.m_szVersionText, kImageVersion, sizeof worker.m_szVersionText - 1);
  worker.m_strPortName = kPort;
  worker.m_nBaudRate = baud;
  worker.m_bPortKnown = 1;
  worker.com().PortOpen(kPort, baud, 8, "NONE", 1);
  h.loop.RunUntilIdle();  // the open result, and the dialogue's first probe
  // The open has settled by now; a probe timer left running could still fire during the transfer.
  worker.KillEngineTimer(IDT_CONNECT_RESPONSE);
  worker.m_nAtState = 13;
  worker.m_bBinaryMode = 1;
  worker.com().m_nRxMode = RX_MODE_FRAME;
  h.ClearLog();
  h.frontEnd.Clear();
}

bool TransferBench::RunTransfer(platform::Millis limit) {
  worker.TxSetupRequest();
  return h.loop.RunUntil([this] { return worker.IsIdle(); }, limit);
}

void TransferBench::Dispatch(const std::vector<uint8_t>& unit) {
  worker.RxDispatch(unit.data(), static_cast<int>(unit.size()));
}

std::vector<uint8_t> TransferBench::Unit(uint8_t cmd, uint8_t code, uint16_t seg, const std::vector<uint8_t>& body) {
  std::vector<uint8_t> frameBytes = ScriptedLoader::Frame(cmd, code, seg, body);
  return std::vector<uint8_t>(frameBytes.begin() + 1, frameBytes.end());
}

std::vector<std::string> TransferBench::Sent() const {
  std::vector<std::string> out;
  for (const auto& r : loader.requests) out.push_back(static_cast<char>(r.header.cmd) + std::to_string(r.header.seg));
  return out;
}

}  // namespace corva::test
