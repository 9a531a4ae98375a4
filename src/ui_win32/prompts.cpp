#include "ui_win32/prompts.h"

namespace corva::win {

namespace {

class SystemPromptsImpl final : public Prompts {
 public:
  int Box(HWND owner, const std::wstring& text, const std::wstring& title, UINT flags) override {
    return MessageBoxW(owner, text.c_str(), title.c_str(), flags);
  }

  std::optional<std::wstring> ChooseFile(HWND owner, const std::wstring& folder) override {
    wchar_t file[32768] = {};
    static const wchar_t kFilter[] =
        L"CorvaDockBinaryZip file(*.cbz)\0*.cbz\0bin file(*.bin)\0*.bin\0All files(*.*)\0*.*\0";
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
};

}  // namespace

Prompts& SystemPrompts() {
  static SystemPromptsImpl prompts;
  return prompts;
}

}  // namespace corva::win
