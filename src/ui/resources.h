// The artwork compiled into the program (resources/corvadock.qrc).
#pragma once

namespace corva::ui {
// Registers the artwork; a static library's resources are not registered on their own.
void LoadResources();
}  // namespace corva::ui
