/*
 * Opens encrypted documents with a password and reports how they are protected. UnlockDocument
 * asks IsEncrypted first, then authenticates, and turns each kind of failure into one message and
 * exit code. PrintSecurityLines reads the handler held by the store, so it belongs after a
 * successful unlock.
 */
#include "DocumentSecurity.h"

#include "Command.h"
#include "OpenDocument.h"
#include "velloria/objectstore/Dictionary.h"
#include "velloria/objectstore/Store.h"
#include "velloria/runtime/Error.h"
#include "velloria/security/SecurityHandler.h"
#include "velloria/security/StandardSecurityHandler.h"

#include <cstdio>
#include <string>

namespace mira {

bool IsEncrypted(velloria::pdf::store::Store& store) {
  try {
    auto trailer = store.GetTrailer();
    return !velloria::pdf::store::Dictionary::FindValue(*trailer.value(), "Encrypt")->IsNull();
  } catch (const velloria::error&) {
    return false;
  }
}

int UnlockDocument(velloria::pdf::store::Store& store, const std::string& command, const std::string& path,
                   const std::optional<std::string>& password) {
  if (!IsEncrypted(store)) return kExitOk;
  try {
    // A missing password is tried as the empty one, which opens documents that only restrict
    // permissions.
    if (store.Authenticate(password ? password->c_str() : "")) return kExitOk;
  } catch (const velloria::error& e) {
    if (e.code == velloria::kVellorRuntimeUnsupportedErr)
      return Fail(command, kExitFailed, path + ": the document's encryption is not supported");
    return Fail(command, kExitFailed, path + ": the encryption dictionary is damaged (" + DescribeEngineError(e) + ")");
  }
  // Authentication has answered no from here on. Handler and crypt filter are tested before the
  // password, because no password would help with an encryption that cannot be read.
  if (store.encrypt_filter() != "Standard")
    return Fail(command, kExitFailed,
                path + ": the document is encrypted with an unsupported security handler (" + store.encrypt_filter() + ")");
  if (dynamic_cast<velloria::pdf::security::UnknownSecurityHandler*>(store.security_handler()))
    return Fail(command, kExitFailed, path + ": the document's encryption (crypt filter method) is not supported");
  // An empty password counts as missing, since it is the same attempt as giving none.
  if (!password || password->empty())
    return Fail(command, kExitPassword, path + ": a password is needed to open the document (use --password)");
  return Fail(command, kExitPassword, path + ": the password is not correct for the document");
}

void PrintSecurityLines(velloria::pdf::store::Store& store) {
  auto* handler = store.security_handler();
  if (!handler) return;
  if (auto* standard = dynamic_cast<velloria::pdf::security::StandardSecurityHandler*>(handler)) {
    // A damaged crypt filter entry names no algorithm; the document was opened all the same.
    std::string algorithm;
    try {
      algorithm = standard->AlgorithmName();
    } catch (const velloria::error&) {
      algorithm = "unknown";
    }
    // key_length() counts bytes, so 16 prints as 128-bit.
    std::printf("security: Standard R%d V%d %s %d-bit%s\n", standard->revision(), standard->version(),
                algorithm.c_str(), standard->key_length() * 8, standard->owner_access() ? " owner" : "");
  }
  // Printed for handlers of other kinds too, which get no "security:" line.
  std::printf("permissions: %d\n", handler->GetPermissions());
}

}  // namespace mira
