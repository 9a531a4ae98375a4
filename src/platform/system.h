// The services of the system the program runs on, for the front ends to hand to the engine:
// the serial ports, the user's settings store, the debugger channel and the command line.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/serial_link.h"
#include "platform/settings.h"

namespace corva::platform {

class PortDirectory;

// The system's serial ports (termios on Linux, the Win32 communications API on Windows). With a
// directory, a port name opens the device the directory gives for it.
std::unique_ptr<SerialBackend> CreateSerialBackend(const PortDirectory* directory = nullptr);

// The per-user settings store under the company key "ULVO": an INI file on Linux
// (UserSettingsLocation()), the registry on Windows (HKEY_CURRENT_USER\Software\ULVO\CorvaDockUpgrader).
std::unique_ptr<Settings> CreateUserSettings();
std::string UserSettingsLocation();

// Where the user's run logs go: $XDG_STATE_HOME/corvadock-upgrader (~/.local/state/...) on Linux,
// %LOCALAPPDATA%\corvadock-upgrader on Windows; the temporary folder when neither is known.
std::string UserLogFolder();

// The folders whose minisign public keys (*.pub) this PC trusts for firmware, the machine's
// first: /etc/corvadock-upgrader/trusted-keys and $XDG_CONFIG_HOME/corvadock-upgrader/trusted-keys
// (default ~/.config/...) on Linux; %PROGRAMDATA%\ULVO\CorvaDock Upgrader\trusted-keys and the
// same under %APPDATA% on Windows.
std::vector<std::string> TrustedKeyFolders();

// This process's id (in the names of the per-run log files).
int ProcessId();

// This PC's name and the user the program runs as, for the run history; empty when the system
// gives none.
std::string HostName();
std::string UserName();

// Hands a line to the debugger's output channel (OutputDebugStringW on Windows; standard error
// on Linux, where a debugger has no such channel).
void WriteDebugChannel(const std::string& text);

// The command line as UTF-8 (Windows hands programs their arguments in the ANSI code page) and
// a console that shows UTF-8 text. On Linux the arguments are returned as they are.
std::vector<std::string> Utf8Arguments(int argc, char** argv);
void PrepareConsole();

// Calls `handler` on every Ctrl+C until it is taken back with nullptr, which restores the default
// (the process ends). The handler may run on any thread: it should only count. On Linux SIGINT;
// on Windows the console's Ctrl+C and Ctrl+Break events (the C runtime's signal() puts the
// default back before it calls a handler, so a second Ctrl+C would end the process at once).
void OnInterrupt(void (*handler)());

}  // namespace corva::platform
