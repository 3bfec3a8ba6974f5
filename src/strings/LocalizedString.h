// The two string lookups: the application table (the main bundle's "Localizable" table) and the
// viewer table (the same table of the viewer's resource bundle). Both answer UTF-8, the key itself
// when the table has no entry, and keep nothing between calls.
#pragma once

#include <string>

#include "platform/foundation/Bundle.h"

namespace talvoreader {

// The key's text in the application table. Readable from the start of the process.
std::string QorGetLocalizedString(const char* key);

// The key's text in the viewer table. The viewer's bundle comes from the application object, so
// calling this before the object is registered is a consistency stop.
std::string PVGetLocalizedString(const char* key);

// A text with one "%@" placeholder filled: the first placeholder takes `argument` (taken as it
// stands, so a "%@" inside the argument stays text); a text without one is answered as it is.
std::string localizedStringWithFormat(const std::string& format, const std::string& argument);

// The lookup both use: the key's text in `bundle`'s default table, up to its first NUL byte.
std::string LocalizedStringFromBundle(const mira::platform::Bundle& bundle, const char* key);

}  // namespace talvoreader
