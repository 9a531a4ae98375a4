#include "ui_win32/accessibility.h"

#include <initguid.h>
#include <oleacc.h>

#include <cstdio>

#include "platform/win32/wide.h"
#include "ui_common/accessible_names.h"

namespace corva::win {

namespace {

using platform::win32::Narrow;
using platform::win32::Widen;

// UI Automation's LiveSetting property, which the annotation service takes like its own; 1 is
// "polite": said when the reader is done with what it is saying.
constexpr GUID kLiveSettingProperty = {0xc12bcd8e, 0x2a8e, 0x4950, {0x8a, 0xe7, 0x36, 0x25, 0x11, 0x1d, 0x58, 0xeb}};
constexpr long kLivePolite = 1;
// EVENT_OBJECT_LIVEREGIONCHANGED (Windows 8), which the headers give only to programs built for it;
// older systems ignore it.
constexpr DWORD kLiveRegionChanged = 0x8019;

constexpr DWORD kClient = static_cast<DWORD>(OBJID_CLIENT);

}  // namespace

std::vector<AccessiblePlan> AccessiblePlans() {
  return {
      {IDC_FILE_PATH, NameBy::Annotation},
      {IDC_OPEN, NameBy::WindowText},
      {IDC_STATUS, NameBy::OwnText, true},
      {IDC_PROGRESS, NameBy::Annotation},
      {IDC_START, NameBy::WindowText},
      {IDC_PORT_SETUP, NameBy::WindowText},
      {IDC_MENU, NameBy::WindowText},
      {IDC_EXIT, NameBy::WindowText},
      {IDC_FOOTER, NameBy::Annotation, false, true},
  };
}

std::wstring NamedText(const char* name) { return L"&" + Widen(name); }

Accessibility::Accessibility(HWND window) : window_(window) {
  IAccPropServices* services = nullptr;
  if (SUCCEEDED(CoCreateInstance(CLSID_AccPropServices, nullptr, CLSCTX_INPROC_SERVER, IID_IAccPropServices,
                                 reinterpret_cast<void**>(&services))))
    services_ = services;
  for (const AccessiblePlan& plan : AccessiblePlans()) {
    HWND control = GetDlgItem(window, plan.id);
    if (!control) continue;
    const ui::AccessibleName* entry = ui::AccessibleNameOf(plan.id);
    if (plan.nameBy == NameBy::WindowText && entry) SetWindowTextW(control, NamedText(entry->name).c_str());
    if (!services_) continue;
    if (plan.nameBy == NameBy::Annotation && entry)
      services_->SetHwndPropStr(control, kClient, CHILDID_SELF, PROPID_ACC_NAME, Widen(entry->name).c_str());
    if (entry && *entry->description)
      services_->SetHwndPropStr(control, kClient, CHILDID_SELF, PROPID_ACC_DESCRIPTION,
                                Widen(entry->description).c_str());
    if (plan.live) {
      VARIANT polite{};
      polite.vt = VT_I4;
      polite.lVal = kLivePolite;
      services_->SetHwndProp(control, kClient, CHILDID_SELF, kLiveSettingProperty, polite);
    }
    if (plan.decorative) {
      VARIANT state{};
      state.vt = VT_I4;
      state.lVal = STATE_SYSTEM_INVISIBLE | STATE_SYSTEM_READONLY;
      services_->SetHwndProp(control, kClient, CHILDID_SELF, PROPID_ACC_STATE, state);
    }
  }
}

Accessibility::~Accessibility() {
  if (!services_) return;
  static const MSAAPROPID kProps[] = {PROPID_ACC_NAME, PROPID_ACC_DESCRIPTION, PROPID_ACC_STATE, kLiveSettingProperty};
  for (const AccessiblePlan& plan : AccessiblePlans())
    if (HWND control = GetDlgItem(window_, plan.id))
      services_->ClearHwndProps(control, kClient, CHILDID_SELF, kProps, static_cast<int>(std::size(kProps)));
  services_->Release();
}

void Accessibility::TextChanged(HWND control) {
  NotifyWinEvent(kLiveRegionChanged, control, OBJID_CLIENT, CHILDID_SELF);
}

std::string DescribeAccessible(HWND window) {
  std::string out;
  for (const AccessiblePlan& plan : AccessiblePlans()) {
    HWND control = GetDlgItem(window, plan.id);
    if (!control) continue;
    IAccessible* accessible = nullptr;
    if (FAILED(AccessibleObjectFromWindow(control, OBJID_CLIENT, IID_IAccessible, reinterpret_cast<void**>(&accessible))) ||
        !accessible) {
      out += "accessible " + std::to_string(plan.id) + ": none\n";
      continue;
    }
    VARIANT self{};
    self.vt = VT_I4;
    self.lVal = CHILDID_SELF;
    std::string line = "accessible " + std::to_string(plan.id) + ":";
    VARIANT role{};
    if (SUCCEEDED(accessible->get_accRole(self, &role)) && role.vt == VT_I4) {
      wchar_t text[64] = {};
      GetRoleTextW(static_cast<DWORD>(role.lVal), text, 64);
      line += " " + Narrow(text);
    }
    BSTR name = nullptr;
    if (SUCCEEDED(accessible->get_accName(self, &name))) line += " '" + Narrow(name ? name : L"") + "'";
    SysFreeString(name);
    BSTR value = nullptr;
    if (accessible->get_accValue(self, &value) == S_OK && value) line += " value " + Narrow(value);
    SysFreeString(value);
    VARIANT state{};
    if (SUCCEEDED(accessible->get_accState(self, &state)) && state.vt == VT_I4 && (state.lVal & STATE_SYSTEM_INVISIBLE))
      line += " invisible";
    accessible->Release();
    out += line + "\n";
  }
  return out;
}

}  // namespace corva::win
