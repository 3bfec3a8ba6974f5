// Security handlers: every document store owns one, chosen from the trailer's /Encrypt dictionary
// when the document is first authenticated. A handler says whether access is granted, which
// permission bits apply and which decrypter an indirect object needs.
#pragma once

#include "velloria/objectstore/Object.h"
#include "velloria/objectstore/ObjectResolver.h"
#include "velloria/security/Decrypter.h"

#include <cstdint>
#include <memory>
#include <string>

namespace velloria::pdf::security {

class SecurityHandler {
 public:
  virtual ~SecurityHandler() = default;
  virtual bool IsAccessGranted() const = 0;
  // Permission word in the bit layout of /P (bit 1 = value 1); -4 grants everything.
  virtual int32_t GetPermissions() const = 0;
  virtual int64_t GetHandlerValue() const { return 0; }
  // The decrypter for an object read from its own place in the file, or null when objects are
  // read as stored.
  virtual std::shared_ptr<Decrypter> CreateDecrypter(store::Reference ref) = 0;
  // True when access was granted without the key the document's attachments are encrypted with
  // (a document that encrypts only its attachments, opened without a password).
  virtual bool AttachmentsLocked() const { return false; }

  // The store's way in (its decrypter factory). The /Encrypt dictionary's own object is never
  // decrypted.
  std::shared_ptr<store::ObjectDecrypter> MakeObjectDecrypter(store::Reference ref);
  void set_encrypt_object_number(int32_t number) { encrypt_object_number_ = number; }

 protected:
  SecurityHandler() = default;

 private:
  int32_t encrypt_object_number_ = 0;
};

// Documents without /Encrypt.
class NoSecurityHandler final : public SecurityHandler {
 public:
  bool IsAccessGranted() const override { return true; }
  int32_t GetPermissions() const override { return -4; }
  std::shared_ptr<Decrypter> CreateDecrypter(store::Reference) override { return nullptr; }
};

// Encryption this engine cannot read: no access, no permissions, and decrypting is an error
// (kVellorRuntimeOperationErr).
class UnknownSecurityHandler final : public SecurityHandler {
 public:
  bool IsAccessGranted() const override { return false; }
  int32_t GetPermissions() const override { return 0; }
  std::shared_ptr<Decrypter> CreateDecrypter(store::Reference) override;
};

struct SecurityHandlerResult {
  std::unique_ptr<SecurityHandler> handler;
  // The /Filter name of /Encrypt; empty for documents without /Encrypt.
  std::string filter;
  // False only when the handler is an UnknownSecurityHandler.
  bool created_known = true;
};

// The factory: a NoSecurityHandler without /Encrypt, a StandardSecurityHandler for /Filter
// /Standard whose crypt filters are all readable, an UnknownSecurityHandler otherwise. `password`
// is NUL-terminated and may be null or empty. /Encrypt present but not a dictionary, or /Filter
// absent or not a name, is kVellorRuntimeCorruptDataErr.
SecurityHandlerResult CreateSecurityHandler(const store::Dictionary& trailer, const char* password);

}  // namespace velloria::pdf::security
