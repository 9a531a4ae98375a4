// The two small dialogs of the main window: Port Setup (CAdmComSetup) and the About box.
#pragma once

#include "ui_win32/win32_api.h"

#include <optional>
#include <string>
#include <vector>

namespace corva::win {

// Runs the port setup dialog modally over `ports`. It opens on the port of `current` when the
// list holds it (a device path such as \\.\COM7 stands for COM7), else on the first, and on
// "115200"; the baud list is hidden and disabled. nullopt on Cancel.
std::optional<PortChoice> RunPortSetup(HWND owner, const std::vector<std::string>& ports, const PortChoice& current);

// The About box: "About <title> " as caption, the heading with the version and the owner line.
// Each line is as wide as its text, and the box as wide as the lines need.
void RunAbout(HWND owner);
// The width in pixels a control's text takes on one line in its own font.
int TextWidth(HWND control);

// The same box, not modal (a check that needs no hands reads it); the caller destroys it.
HWND CreateAboutModeless(HWND owner);

}  // namespace corva::win
