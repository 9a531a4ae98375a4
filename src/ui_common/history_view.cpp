#include "ui_common/history_view.h"

#include <cctype>

#include "strings/string_table.h"

namespace corva::ui {

namespace {

std::string OrEmpty(const std::optional<std::string>& text) { return text ? *text : std::string(); }

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

bool AllDigits(const std::string& text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

// Windows port names are read without regard to case: "com5" is the port the history calls "COM5".
std::string PortName(const std::string& text) {
  if (text.size() > 3 && Lower(text.substr(0, 3)) == "com" && AllDigits(text.substr(3))) {
    return "COM" + text.substr(3);
  }
  return text;
}

// What a row kept without a message or a text says by its exit class alone (0 written or
// identified, 1 refused, 3 no dock, 4 failed while writing, 5 up to date).
std::string TextOfExitClass(std::optional<int> exitClass, bool identifyOnly) {
  switch (exitClass.value_or(-1)) {
    case 0: return identifyOnly ? OutcomeTextWithoutMessage(OutcomeClass::Success, "") : "ended without a message";
    case 3: return OutcomeTextWithoutMessage(OutcomeClass::NoDevice, "");
    case 4: return OutcomeTextWithoutMessage(OutcomeClass::WriteFailed, "");
    case 5: return OutcomeTextWithoutMessage(OutcomeClass::UpToDate, "");
    default: return "nothing written";  // refused, or no class kept: nothing is known to be written
  }
}

}  // namespace

std::string StoredTimeShown(const std::string& stored) {
  if (stored.size() < 19 || stored[10] != 'T') return stored;
  return stored.substr(0, 10) + " " + stored.substr(11, 8) + " UTC";
}

std::vector<std::string> HistoryViewColumns() {
  return {"Started", "Port", "IMEI", "Model", "Before \u2192 After", "Outcome", "Station"};
}

std::vector<std::string> HistoryViewCells(const history::RunRecord& record) {
  std::string versions;
  if (record.stackAfter) {
    versions = OrEmpty(record.stackBefore) + " \u2192 " + *record.stackAfter;
  } else {
    versions = OrEmpty(record.stackBefore);
  }
  if (record.identifyOnly) versions += versions.empty() ? "identify only" : " (identify only)";

  std::string outcome;
  if (!record.ended) {
    outcome = "unfinished";
  } else if (record.outcome) {
    outcome = std::to_string(*record.outcome) + " " +
              (record.outcomeText && !record.outcomeText->empty() ? *record.outcomeText : OneLine(MessageText(*record.outcome)));
  } else if (record.outcomeText && !record.outcomeText->empty()) {
    outcome = *record.outcomeText;
  } else {
    outcome = TextOfExitClass(record.exitClass, record.identifyOnly);
  }

  return {StoredTimeShown(record.started), OrEmpty(record.port),  OrEmpty(record.imei), OrEmpty(record.model),
          versions,                  outcome,               record.station};
}

history::RunFilter ParseHistoryFilter(const std::string& text, std::string* why) {
  history::RunFilter filter;
  auto fail = [&](const std::string& reason) {
    if (why) *why = reason;
    return history::RunFilter{};
  };
  auto set = [](std::optional<std::string>& field, const std::string& value) {
    if (field) return false;
    field = value;
    return true;
  };

  size_t at = 0;
  while (at < text.size()) {
    if (std::isspace(static_cast<unsigned char>(text[at]))) {
      ++at;
      continue;
    }
    size_t end = at;
    while (end < text.size() && !std::isspace(static_cast<unsigned char>(text[end]))) ++end;
    const std::string word = text.substr(at, end - at);
    at = end;

    const size_t colon = word.find(':');
    if (colon == std::string::npos) {
      const bool imei = AllDigits(word);
      if (!(imei ? set(filter.imei, word) : set(filter.port, PortName(word)))) {
        return fail(std::string(imei ? "IMEI" : "port") + " given twice: " + word);
      }
      continue;
    }
    const std::string key = Lower(word.substr(0, colon));
    const std::string value = word.substr(colon + 1);
    if (value.empty()) return fail("no value after " + word);
    if (key == "imei") {
      if (!set(filter.imei, value)) return fail("IMEI given twice: " + word);
    } else if (key == "port") {
      if (!set(filter.port, PortName(value))) return fail("port given twice: " + word);
    } else if (key == "outcome") {
      if (!AllDigits(value) || value.size() > 9) return fail("not a message number: " + word);
      if (filter.outcome) return fail("outcome given twice: " + word);
      filter.outcome = std::stoi(value);
    } else {
      return fail("unknown filter word: " + word + " (use imei:, port: or outcome:)");
    }
  }
  if (why) why->clear();
  return filter;
}

HistoryEnd HistoryEndOfRun(const RunEndFacts& facts, const std::string& lastNotice, const DockReport* report) {
  const OutcomeClass outcome = OutcomeClassOfRun(facts);
  HistoryEnd end;
  end.messageId = facts.state == RunEndState::Stopped ? 0 : facts.messageId;
  end.outcomeText = OutcomeTextOfRun(facts, lastNotice, report);
  switch (outcome) {
    case OutcomeClass::Success: end.exitClass = 0; break;
    case OutcomeClass::UpToDate: end.exitClass = 5; break;
    case OutcomeClass::Refused: end.exitClass = 1; break;
    case OutcomeClass::NoDevice: end.exitClass = 3; break;
    case OutcomeClass::WriteFailed: end.exitClass = 4; break;
  }
  return end;
}

}  // namespace corva::ui
