/*
 * Turns a code into its message key, then looks that key up in the viewer table.
 */
#include "strings/ErrorStrings.h"

#include "strings/LocalizedString.h"
#include "talvoreader/QorErrorMapping.h"

namespace talvoreader::utils {

zq::String getErrorStringID(int32_t code) {
  const char* key = getErrorStringKey(code);
  if (!key) return zq::String();
  return zq::String(PVGetLocalizedString(key));
}

}  // namespace talvoreader::utils
