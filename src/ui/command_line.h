// The window's command line: `corvadock-upgrader [FILE]`, as the desktop entry runs it with the
// file the user opened (%f).
#pragma once

#include <optional>

#include <QString>
#include <QStringList>

namespace corva::ui {

// The firmware file given, made absolute; nullopt when none. --help and --version print and end
// the process, as does an unknown option.
std::optional<QString> ParseCommandLine(const QStringList& arguments);

}  // namespace corva::ui
