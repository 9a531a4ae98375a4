// The services of the system the program runs on, for the front ends to hand to the engine:
// the serial ports, the user's settings store, the debugger channel and the command line.
#pragma once

#include <cstddef>
#include <cstdio>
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

// The other programs that have the device `devicePath` open, each as "name (pid N)", as far as
// the system tells: on Linux from /proc/*/fd, which shows only this user's own processes unless
// run as root; on Windows the system does not tell, and the list is empty.
std::vector<std::string> ProgramsUsing(const std::string& devicePath);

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

// The columns of the terminal `out` writes to; 0 when it is not a terminal or cannot tell.
size_t TerminalColumns(std::FILE* out);

// Waits up to `timeoutMs` for standard input to have something to read (or to end); false when
// the time passed first or a signal came. On Windows it returns true at once: a read of the console is ended by
// Ctrl+C itself.
bool WaitForStandardInput(int timeoutMs);

}  // namespace corva::platform
