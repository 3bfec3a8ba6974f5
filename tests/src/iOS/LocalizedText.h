// The application table's text of a key, as the screens show it: what the screen tests compare a
// title, a label, a toast or an alert's message with.
#pragma once

#include <string>

#include "strings/LocalizedString.h"

inline std::string Text(const char* key) { return talvoreader::QorGetLocalizedString(key); }
