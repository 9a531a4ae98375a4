#include "cli/inspect.h"

#include <cstdio>

#include "cli/firmware_check.h"
#include "cli/json_line.h"
#include "cli/outcome.h"
#include "cli/progress_display.h"
#include "cli/run_output.h"
#include "cli/upgrade_session.h"
#include "firmware/firmware_inspect.h"
#include "firmware/rom_types.h"
#include "signature/policy.h"
#include "platform/files.h"
#include "strings/string_table.h"
#include "strings/terminal_text.h"

namespace corva::cli {

namespace {

std::string Dotted(int32_t a, int32_t b, int32_t c) {
  return std::to_string(a) + "." + std::to_string(b) + "." + std::to_string(c);
}

std::string Char(int32_t c) { return c > ' ' && c < 0x7f ? std::string(1, static_cast<char>(c)) : std::string(); }

std::string Model(const bsp_info_s& b) {
  std::string model;
  for (int32_t c : b.model) model += Char(c);
  return model;
}

std::string KindOf(const InspectedEntry& e) { return e.romType == 0 ? "not an image" : ImageKindName(e.romType); }

std::string StackVersion(const InspectedEntry& e) {
  return e.stack.valid ? Dotted(e.stack.major, e.stack.minor, e.stack.third) : std::string();
}

std::string ModuleVersion(const InspectedEntry& e) {
  return e.module.valid ? Dotted(e.module.major, e.module.minor, e.module.third) : std::string();
}

// A text found in a file (an entry's name, an image's texts), shown safely on the terminal.
std::string Printable(const std::string& text) { return EscapeControls(text); }

std::string MessageOf(int id) { return id == 0 ? std::string() : OneLine(MessageText(id)); }

// The images in the order a run writes them: "stack (stack.bin), ..."; empty when none.
std::string WriteOrder(const FirmwareInspection& r) {
  std::string order;
  for (int n = 1; n <= 3; ++n) {
    for (const InspectedEntry& e : r.entries) {
      if (e.order == n) order += (order.empty() ? "" : ", ") + KindOf(e) + " (" + Printable(e.name) + ")";
    }
  }
  return order;
}

// The last line: the file's refusal, or what a run would do with it.
std::string InspectOutcome(const FirmwareInspection& r) {
  if (r.messageId != 0) return MessageOf(r.messageId);
  if (r.nothingToWrite) return "nothing to write: a run needs a stack or a bootloader image";
  const std::string order = WriteOrder(r);
  return order.empty() ? "nothing to write" : "a run writes " + order;
}

void PrintText(const std::string& path, const FirmwareFacts& facts, const FirmwareInspection& r) {
  if (facts.damage != FirmwareDamage::None) {
    // What it is not said as what it is: no "plain image, 1 entry" for a broken download.
    std::printf("file: %s (%s)\n", Printable(path).c_str(), DamageText(facts.damage));
  } else {
    std::printf("file: %s (%s, %zu entr%s)\n", Printable(path).c_str(), r.package ? "package" : "plain image",
                r.entries.size(), r.entries.size() == 1 ? "y" : "ies");
  }
  if (facts.sha256) std::printf("sha256: %s\n", facts.sha256->c_str());
  std::printf("signature: %s\n", Printable(signature::SignatureSummary(facts.signature)).c_str());
  if (facts.damage != FirmwareDamage::None) return;
  for (const InspectedEntry& e : r.entries) {
    std::printf("%s: %s, %llu bytes (%s)\n", Printable(e.name).c_str(), KindOf(e).c_str(), static_cast<unsigned long long>(e.size),
                ProgressDisplay::FormatBytes(e.size).c_str());
    if (e.bsp.text[0] != '\0') {
      std::printf("  BSP text: %s\n", Printable(e.bsp.text).c_str());
      if (e.bsp.valid) {
        std::printf("  BSP fields: platform %s, hardware %s, boot kind %s, model %s, boot version %s\n",
                    Char(e.bsp.platform).c_str(), Char(e.bsp.hardware).c_str(), Char(e.bsp.boot_kind).c_str(),
                    Model(e.bsp).c_str(), Dotted(e.bsp.boot_version, e.bsp.minor, e.bsp.patch).c_str());
      }
    }
    if (!e.versionText.empty()) std::printf("  stack version text: %s\n", Printable(e.versionText).c_str());
    if (e.stack.valid) std::printf("  stack version: %s\n", StackVersion(e).c_str());
    if (!e.moduleText.empty()) {
      std::printf("  module version: %s (%s)\n", ModuleVersion(e).c_str(), Printable(e.moduleText).c_str());
    }
    if (e.messageId != 0) std::printf("  message %d: %s\n", e.messageId, MessageOf(e.messageId).c_str());
  }
  const std::string order = WriteOrder(r);
  if (r.nothingToWrite) {
    std::printf("order: nothing; a run needs a stack or a bootloader image\n");
  } else if (!order.empty()) {
    std::printf("order: %s\n", order.c_str());
  }
}

void PrintJson(const std::string& path, const FirmwareFacts& facts, const FirmwareInspection& r) {
  Json entries = Json::array();
  for (const InspectedEntry& e : r.entries) {
    Json fields;  // null unless the BSP text is valid
    if (e.bsp.valid) {
      fields = {{"platform", Char(e.bsp.platform)}, {"hardware", Char(e.bsp.hardware)},
                {"boot_kind", Char(e.bsp.boot_kind)}, {"rom_type", Char(e.bsp.rom_type)}, {"model", Model(e.bsp)},
                {"boot_version", Dotted(e.bsp.boot_version, e.bsp.minor, e.bsp.patch)}};
    }
    entries.push_back({{"name", e.name},
                       {"size", e.size},
                       {"kind", KindOf(e)},
                       {"bsp", std::string(e.bsp.text)},
                       {"bsp_valid", e.bsp.valid},
                       {"bsp_fields", fields},
                       {"version_text", e.versionText},
                       {"stack_version", StackVersion(e)},
                       {"module_text", e.moduleText},
                       {"module_version", ModuleVersion(e)},
                       {"id", e.messageId != 0 ? Json(e.messageId) : Json()},
                       {"text", e.messageId != 0 ? Json(MessageOf(e.messageId)) : Json()},
                       {"order", e.order != 0 ? Json(e.order) : Json()}});
  }
  const Json line = {{"type", "inspect"},
                     {"file", path},
                     {"package", r.package},
                     {"damage", facts.damage == FirmwareDamage::None ? Json() : Json(DamageText(facts.damage))},
                     {"sha256", facts.sha256 ? Json(*facts.sha256) : Json()},
                     {"signature", signature::SignatureStateName(facts.signature.state)},
                     {"signature_key", facts.signature.keyId.empty() ? Json() : Json(facts.signature.keyId)},
                     {"signature_text", signature::SignatureSummary(facts.signature)},
                     {"entries", entries}};
  std::printf("%s\n", JsonLine(line).c_str());
}

}  // namespace

int RunInspect(const std::string& path, const Options& options) {
  const signature::SignaturePolicy policy = PolicyOf(options);
  signature::TrustedKeys keys;
  if (!LoadKeys(policy, &keys, options.json)) return kExitUsage;
  const auto file = TakeFirmwareOrSay(path, keys, options.json);
  if (!file) return kExitUsage;
  const FirmwareFacts& facts = file->facts;
  FirmwareInspection r = InspectFirmware(*file);
  // The run's own order: a signature refused stops it before the package is looked at.
  std::string detail = IntakeNote(facts);
  const auto refusal = facts.taken() ? signature::RefuseSignature(facts.signature, facts.trustedKeys, policy.require, facts.name)
                                     : signature::SignatureRefusal{};
  if (refusal.messageId != 0) {
    r.messageId = refusal.messageId;
    detail = refusal.line;
  }
  const int status = r.messageId != 0 || r.nothingToWrite ? kExitRefused : kExitSuccess;
  if (options.json) {
    PrintJson(path, facts, r);
  } else {
    PrintText(path, facts, r);
  }
  const auto output = options.json ? MakeJsonOutput(stdout) : MakeTextOutput(stdout, false);
  if (r.messageId != 0 && !detail.empty()) output->Detail(detail);
  if (r.messageId != 0) output->Message(r.messageId, MessageOf(r.messageId));
  output->Result(r.messageId, InspectOutcome(r), status);
  std::fflush(stdout);
  return status;
}

}  // namespace corva::cli
