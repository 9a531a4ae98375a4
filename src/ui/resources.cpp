#include "ui/resources.h"

#include <QtGlobal>

// Q_INIT_RESOURCE must be used outside any namespace.
static void RegisterCorvaDockResources() { Q_INIT_RESOURCE(corvadock); }

namespace corva::ui {

void LoadResources() {
  static const bool loaded = (RegisterCorvaDockResources(), true);
  (void)loaded;
}

}  // namespace corva::ui
