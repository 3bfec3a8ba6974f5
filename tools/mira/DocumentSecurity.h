// Encrypted documents in the driver: authentication with the given password and the security lines.
#pragma once

#include "Command.h"

#include <optional>
#include <string>

namespace velloria::pdf::store {
class Store;
}

namespace mira {

// True when the newest trailer has /Encrypt.
bool IsEncrypted(velloria::pdf::store::Store& store);

// Authenticates an encrypted document: with `password` when given (user or owner password), else
// with the empty password. Returns 0 when the document can be read; otherwise prints why (naming
// the file, never the password) and returns kExitPassword for a missing or wrong password or
// kExitFailed for encryption that cannot be read.
int UnlockDocument(velloria::pdf::store::Store& store, const std::string& command, const std::string& path,
                   const std::optional<std::string>& password);

// "security: ..." (handler, revision, version, algorithm, key length) and "permissions: N" for an
// authenticated encrypted document.
void PrintSecurityLines(velloria::pdf::store::Store& store);

}  // namespace mira
