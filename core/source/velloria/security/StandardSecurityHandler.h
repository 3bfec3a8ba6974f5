// The PDF standard security handler, revisions 2 to 6, for reading: checks a password against
// /Encrypt, derives the file key, computes the permission word and makes per-object decrypters.
// Construction performs the whole authentication; the handler is immutable afterwards.
#pragma once

#include "velloria/crypto/SecureBytes.h"
#include "velloria/security/SecurityHandler.h"
#include "velloria/security/StandardSecurityAlgorithms.h"

namespace velloria::pdf::security {

class StandardSecurityHandler final : public SecurityHandler {
 public:
  // `encrypt` is the /Encrypt dictionary, `trailer` the newest trailer (for /ID). The password is
  // used byte for byte, cut to the revision's limit. kVellorRuntimeUnsupportedErr: /R outside
  // 2..6, a bad /Length, or /V 3 (undisclosed algorithm). kVellorRuntimeCorruptDataErr: /P absent
  // or not an integer, malformed /O, /U, /OE, /UE or /Perms, a non-string first /ID element.
  StandardSecurityHandler(const store::Dictionary& encrypt, const store::Dictionary& trailer,
                          const char* password);
  ~StandardSecurityHandler() override;

  bool IsAccessGranted() const override { return granted_; }
  bool AttachmentsLocked() const override { return attachments_locked_; }
  int32_t GetPermissions() const override { return permissions_; }
  std::shared_ptr<Decrypter> CreateDecrypter(store::Reference ref) override;

  int32_t revision() const { return revision_; }
  int32_t version() const { return version_; }
  // File key length in bytes.
  int32_t key_length() const { return key_length_; }
  // True when the owner password opened the document.
  bool owner_access() const { return owner_; }
  // "RC4" below version 4; otherwise the method of the default stream filter (else of the string,
  // then the embedded-file filter): "RC4", "AESV2", "AESV3", "Identity" or "unknown".
  std::string AlgorithmName() const;

 private:
  bool UserCheck(std::span<const uint8_t> password);
  bool OwnerCheck(std::span<const uint8_t> password);
  bool NothingEncrypted() const;
  // Version 4 and later with Identity (or no) default filters for streams and strings: only
  // embedded files, through /EFF, are encrypted.
  bool OnlyAttachmentsEncrypted() const;

  int32_t revision_ = 0;
  int32_t version_ = 2;
  int32_t key_length_ = 0;
  bool granted_ = false;
  bool attachments_locked_ = false;
  bool owner_ = false;
  int32_t permissions_ = 0;
  store::Dictionary encrypt_;
  std::shared_ptr<const CryptFilterTable> filters_;  // versions 4 and 5
  StandardEncryptionParams params_;
  SecureBytes file_key_;
};

}  // namespace velloria::pdf::security
