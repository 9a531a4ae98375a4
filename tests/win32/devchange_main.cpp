// corva-devchange: broadcasts a device-change message to the top-level windows, as Windows does
// when a USB serial port comes or goes. Wine broadcasts none, so the end-to-end test stands in
// for the system with this when the simulator's port reappears.
//   corva-devchange arrival COM7 | removal COM7 | nodes
#include <windows.h>

#include <dbt.h>

#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: corva-devchange arrival PORT | removal PORT | nodes\n");
    return 2;
  }
  const std::wstring what = argv[1];
  DWORD_PTR unused = 0;
  if (what == L"nodes") {
    SendMessageTimeoutW(HWND_BROADCAST, WM_DEVICECHANGE, DBT_DEVNODES_CHANGED, 0, SMTO_ABORTIFHUNG, 5000, &unused);
    return 0;
  }
  if (argc < 3 || (what != L"arrival" && what != L"removal")) return 2;
  const size_t length = std::wcslen(argv[2]);
  std::vector<unsigned char> buffer(sizeof(DEV_BROADCAST_PORT_W) + length * sizeof(wchar_t));
  auto* port = reinterpret_cast<DEV_BROADCAST_PORT_W*>(buffer.data());
  port->dbcp_size = static_cast<DWORD>(buffer.size());
  port->dbcp_devicetype = DBT_DEVTYP_PORT;
  std::wmemcpy(port->dbcp_name, argv[2], length + 1);
  const WPARAM event = what == L"arrival" ? DBT_DEVICEARRIVAL : DBT_DEVICEREMOVECOMPLETE;
  SendMessageTimeoutW(HWND_BROADCAST, WM_DEVICECHANGE, event, reinterpret_cast<LPARAM>(port), SMTO_ABORTIFHUNG, 5000,
                      &unused);
  return 0;
}
