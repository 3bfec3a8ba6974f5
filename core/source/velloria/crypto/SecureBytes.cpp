/*
 * Wipes memory through explicit_bzero; a null pointer or zero length does nothing.
 */
#include "velloria/crypto/SecureBytes.h"

#include <string.h>

namespace velloria {

void SecureWipe(void* data, size_t length) noexcept {
  if (data && length) explicit_bzero(data, length);
}

}  // namespace velloria
