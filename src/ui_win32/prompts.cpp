#include "ui_win32/prompts.h"

#include <utility>
#include <vector>

namespace corva::win {

namespace {

// The boxes open on the GUI thread, innermost last, as a hook sees each box's window made.
std::vector<HWND> openBoxes;
HHOOK boxHook = nullptr;
bool awaitingBox = false;

LRESULT CALLBACK BoxHook(int code, WPARAM wParam, LPARAM lParam) {
  if (code == HCBT_CREATEWND && awaitingBox) {
    wchar_t name[16] = {};
    GetClassNameW(reinterpret_cast<HWND>(wParam), name, 16);
    // The box's own dialog window, not its buttons and texts.
    if (std::wstring(name) == L"#32770") {
      openBoxes.back() = reinterpret_cast<HWND>(wParam);
      awaitingBox = false;
    }
  }
  return CallNextHookEx(boxHook, code, wParam, lParam);
}

class SystemPromptsImpl final : public Prompts {
 public:
  int Box(HWND owner, const std::wstring& text, const std::wstring& title, UINT flags) override {
    const bool outermost = openBoxes.empty();
    if (outermost) boxHook = SetWindowsHookExW(WH_CBT, BoxHook, nullptr, GetCurrentThreadId());
    openBoxes.push_back(nullptr);
    awaitingBox = true;
    const int answer = MessageBoxW(owner, text.c_str(), title.c_str(), flags);
    awaitingBox = false;
    openBoxes.pop_back();
    if (outermost && boxHook) UnhookWindowsHookEx(std::exchange(boxHook, nullptr));
    return answer;
  }

  void CloseBox() override {
    if (!openBoxes.empty() && openBoxes.back()) EndDialog(openBoxes.back(), IDCANCEL);
  }

  std::optional<std::wstring> ChooseFile(HWND owner, const std::wstring& folder) override {
    wchar_t file[32768] = {};
    // Both kinds of firmware at once first, then each kind alone.
    static const wchar_t kFilter[] =
        L"Firmware (*.cbz *.bin)\0*.cbz;*.bin\0CorvaDockBinaryZip file(*.cbz)\0*.cbz\0bin file(*.bin)\0*.bin\0"
        L"All files(*.*)\0*.*\0";
    OPENFILENAMEW dialog{};
    dialog.lStructSize = sizeof(dialog);
    dialog.hwndOwner = owner;
    dialog.lpstrFilter = kFilter;
    dialog.lpstrFile = file;
    dialog.nMaxFile = static_cast<DWORD>(std::size(file));
    dialog.lpstrInitialDir = folder.empty() ? nullptr : folder.c_str();
    dialog.lpstrDefExt = L"bin";
    dialog.Flags = OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY | OFN_EXPLORER;
    if (!GetOpenFileNameW(&dialog)) return std::nullopt;
    return std::wstring(file);
  }

  int Menu(HWND owner, HMENU menu, POINT at) override {
    // The owner in front first, or the menu would not close when the user clicks elsewhere.
    SetForegroundWindow(owner);
    const int command = static_cast<int>(
        TrackPopupMenuEx(menu, TPM_RETURNCMD | TPM_RIGHTBUTTON | TPM_LEFTALIGN | TPM_TOPALIGN, at.x, at.y, owner, nullptr));
    PostMessageW(owner, WM_NULL, 0, 0);
    return command;
  }
};

}  // namespace

Prompts& SystemPrompts() {
  static SystemPromptsImpl prompts;
  return prompts;
}

}  // namespace corva::win
