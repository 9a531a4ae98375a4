#include "support/engine_harness.h"

namespace corva::test {

namespace {
platform::LocalTime FixedStart() {
  platform::LocalTime t;
  t.year = 2026;
  t.month = 12;
  t.day = 15;
  t.hour = 9;
  t.minute = 30;
  return t;
}
}  // namespace

EngineHarness::EngineHarness() : clock(FixedStart(), [this] { return loop.Elapsed(); }) {
  EngineServices services{loop, serial, ports, settings, clock, frontEnd};
  worker = std::make_unique<CUpgradeWorker>(services);
  // These lines are copied before the listener is added, so the capture starts with them and stays
  // in logging order.
  for (const auto& line : worker->log().Lines()) {  // what the worker logged while it was built
    logLines.push_back(line);
    logTexts.push_back(line.text);
  }
  worker->log().AddListener([this](const LogLine& line) {
    logLines.push_back(line);
    logTexts.push_back(line.text);
  });
}

// logLines and logTexts are declared after worker and so would be destroyed before it. Resetting
// it here keeps its listener from appending to dead vectors.
EngineHarness::~EngineHarness() { worker.reset(); }

bool EngineHarness::Logged(const std::string& text) const { return FindLog(text) >= 0; }

bool EngineHarness::LoggedContaining(const std::string& part) const {
  for (const auto& line : logLines) {
    if (line.text.find(part) != std::string::npos) return true;
  }
  return false;
}

size_t EngineHarness::LogCount(const std::string& text) const {
  size_t n = 0;
  for (const auto& line : logLines) {
    // The log window adds a line feed to a text without a line end; compare what was logged.
    n += line.text == text || line.text == text + "\n";
  }
  return n;
}

long EngineHarness::FindLog(const std::string& text, size_t from) const {
  for (size_t i = from; i < logLines.size(); ++i) {
    if (logLines[i].text == text || logLines[i].text == text + "\n") return static_cast<long>(i);
  }
  return -1;
}

void EngineHarness::ClearLog() {
  logLines.clear();
  logTexts.clear();
}

void EngineHarness::PostToWorker(uint32_t message, uintptr_t wParam, intptr_t lParam) {
  loop.Post(worker.get(), platform::Message{message, wParam, lParam, nullptr});
  loop.RunUntilIdle();
}

}  // namespace corva::test
