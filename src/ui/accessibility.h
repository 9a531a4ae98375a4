// What screen readers are told about the main window beyond the names its controls carry: the
// tree holds only what is shown (no hidden template controls, no decoration), the progress bar's
// value is the percent it shows, and the status and details lines are text whose changes are
// announced. Installed once, before the first window is made.
#pragma once

class QWidget;

namespace corva::ui {

void InstallAccessibility();
// A shown widget that carries nothing for the user (the empty rich edit below the artwork).
void MarkDecorative(QWidget* widget);

}  // namespace corva::ui
