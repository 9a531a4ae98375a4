// The firmware file at Start: taken in once (the front end's record, or read now on the engine
// thread), told to the front end, and its signature held against the policy before the package
// is unpacked. Everything the run loads afterwards comes from these bytes.
#include <utility>

#include "engine/upgrade_worker.h"
#include "signature/policy.h"
#include "signature/trusted_keys.h"

namespace corva {

const FirmwareFile& CUpgradeWorker::FirmwareOfPath() {
  if (!m_firmware || m_firmware->facts.path != m_strFilePath) {
    std::shared_ptr<const FirmwareFile> given = std::exchange(m_firmwareGiven, nullptr);
    if (given && given->facts.path == m_strFilePath) {
      m_firmware = std::move(given);
    } else {
      const signature::TrustedKeys keys =
          signature::LoadTrustedKeys(m_signaturePolicy.keyFolders, m_signaturePolicy.keyFiles);
      for (const std::string& problem : keys.problems) LogInfo(kRed, "Trusted key left out: %s\n", problem.c_str());
      m_firmware = TakeFirmwareFile(m_strFilePath, keys);
    }
  }
  return *m_firmware;
}

bool CUpgradeWorker::TakeInFirmware() {
  m_firmware.reset();  // never an earlier Start's bytes: the file may have been replaced since
  FirmwareFacts facts = FirmwareOfPath().facts;
  if (facts.note.empty()) facts.note = IntakeNote(facts);
  signature::SignatureRefusal refusal;
  if (facts.taken()) {
    LogInfo(kBlack, "Firmware signature: %s\n", signature::SignatureSummary(facts.signature).c_str());
    refusal = signature::RefuseSignature(facts.signature, facts.trustedKeys, m_signaturePolicy.require, facts.name);
    if (refusal.messageId != 0) facts.note = refusal.line;
  }
  services_.frontEnd.FirmwareTaken(facts);
  if (refusal.messageId == 0) return true;
  LogInfo(kRed, "Firmware refused: %s\n", refusal.line.c_str());
  m_firmware.reset();
  PostToMain(WM_USER_BTN_CTRL, BTN_ENABLE, refusal.messageId);
  return false;
}

}  // namespace corva
