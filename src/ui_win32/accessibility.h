// What screen readers are told about the Windows window (ui_common/accessible_names.h gives the
// names): a button's name is its window text, so the skinned buttons get plain texts; the file
// box and the bar, which have no label of their own (the artwork draws theirs), get their names
// through the system's annotation service, as do the descriptions; the status line is a live
// region, announced at each change; the empty footer is marked as not there. Hidden controls are
// hidden windows, which Windows reports as invisible.
#pragma once

#include "ui_win32/win32_api.h"

#include <string>
#include <vector>

struct IAccPropServices;

namespace corva::win {

// How each control's name reaches a screen reader.
enum class NameBy {
  WindowText,  // its own text, set from the name table
  Annotation,  // the annotation service's name
  OwnText,     // what it shows is its name (the status line)
};

struct AccessiblePlan {
  int id;
  NameBy nameBy;
  bool live = false;        // announced when its text changes
  bool decorative = false;  // carries nothing: marked invisible to screen readers
};

// Every control of the window a screen reader can meet, and how it is named.
std::vector<AccessiblePlan> AccessiblePlans();
// The window text a control named by its text gets: the name with its Alt key.
std::wstring NamedText(const char* name);

class Accessibility {
 public:
  // Names the controls of `window` (WM_INITDIALOG).
  explicit Accessibility(HWND window);
  // Takes the annotations off again (before the controls go).
  ~Accessibility();
  Accessibility(const Accessibility&) = delete;
  Accessibility& operator=(const Accessibility&) = delete;

  // A live control's text has changed: screen readers are told.
  void TextChanged(HWND control);
  // The annotation service was there (not under every system: wine has none).
  bool annotated() const { return services_ != nullptr; }

 private:
  HWND window_;
  IAccPropServices* services_ = nullptr;
};

// "accessible ID: ROLE 'NAME' [value VALUE] [STATE]" for each control of the plan, as the
// system's accessibility layer reports it (the probe's report).
std::string DescribeAccessible(HWND window);

}  // namespace corva::win
