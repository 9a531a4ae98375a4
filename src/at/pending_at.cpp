// Placeholder definitions until this subsystem lands; each one is replaced by its real file.
#include "engine/upgrade_worker.h"

namespace corva {

void CUpgradeWorker::OnAtResponse(const char*, int) {}

}  // namespace corva
