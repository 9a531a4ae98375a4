#pragma once

#include <string>

#include "strings/string_ids.h"

namespace corva {

// The text of a string id, or nullptr when the table has none.
const char* LoadString(int id);
// The text a message box shows for an id: the string, or "Unknown error occurred" when it has none.
std::string MessageText(int id);
// 149, 150, 209 and 210: the outcomes shown with the information icon.
bool IsSuccessMessage(int id);
// A message's text on one line, for a terminal or a JSON field: line breaks become blanks, and
// trailing blanks go.
std::string OneLine(std::string text);

}  // namespace corva
