#include "velloria/security/StandardSecurityHandler.h"

#include "velloria/runtime/Error.h"

#include <cstring>

namespace velloria::pdf::security {

namespace {

[[noreturn]] void Unsupported() { ThrowRuntimeError(kVellorRuntimeUnsupportedErr); }

std::vector<uint8_t> StringBytes(const store::Optional<store::String>& s) {
  if (!s) return {};
  const auto b = (*s).bytes();
  return {b.begin(), b.end()};
}

// The integer under `key` as 64 bits; kVellorRuntimeCorruptDataErr when absent or not an integer.
int64_t GetInt64Required(const store::Dictionary& dict, std::string_view key) {
  const store::Object v = dict.Get(key);
  if (!v.IsInteger() && !v.IsInt64()) ThrowRuntimeError(kVellorRuntimeCorruptDataErr);
  return v.Int64Value();
}

}  // namespace

StandardSecurityHandler::StandardSecurityHandler(const store::Dictionary& encrypt, const store::Dictionary& trailer,
                                                 const char* password)
    : encrypt_(encrypt) {
  revision_ = encrypt.GetInteger("R", 0);
  if (revision_ < 2 || revision_ > 6) Unsupported();
  if (revision_ == 2) {
    key_length_ = 5;
  } else {
    version_ = encrypt.GetInteger("V", 2);
    // /Length is defined for versions 2 and 3 only; version 4 keys (AES-128 or RC4 crypt filters)
    // are 128 bits when it is left out.
    const int32_t length = encrypt.GetInteger("Length", version_ == 4 ? 128 : 40);
    if (length < 40 || length > 256 || length % 8 != 0) Unsupported();
    key_length_ = length / 8;
  }
  // Revisions 5 and 6 always have a 32-byte key, whatever /Length says.
  if (revision_ >= 5) key_length_ = 32;
  // Version 3 rests on an algorithm that was never published.
  if (version_ == 3) Unsupported();

  if (version_ >= 4) filters_ = std::make_shared<CryptFilterTable>(CryptFilterTable::Read(encrypt));

  StandardEncryptionParams& p = params_;
  p.R = revision_;
  p.V = version_;
  p.n = key_length_;
  p.P = static_cast<int32_t>(static_cast<uint32_t>(GetInt64Required(encrypt, "P")));
  p.encrypt_metadata = encrypt.GetBoolean("EncryptMetadata", true);
  p.O = StringBytes(encrypt.GetRequiredString("O"));
  p.U = StringBytes(encrypt.GetRequiredString("U"));
  if (revision_ >= 5) {
    p.OE = StringBytes(encrypt.GetOptionalString("OE"));
    p.UE = StringBytes(encrypt.GetOptionalString("UE"));
    const store::Optional<store::String> perms = encrypt.GetOptionalString("Perms");
    p.has_perms = perms.has_value();
    p.Perms = StringBytes(perms);
  }
  // The first /ID element counts when /ID is a non-empty array (it must then be a string).
  if (const store::Object id = trailer.Get("ID"); id.IsArray() && id.AsArray().Count() > 0)
    p.id0 = StringBytes(id.AsArray().GetRequiredString(0));

  const size_t length = password ? std::strlen(password) : 0;
  const std::span<const uint8_t> pw(reinterpret_cast<const uint8_t*>(password ? password : ""), length);
  if (length == 0) {
    granted_ = UserCheck(pw);
    // No password given: an empty owner password opens the document too, and a document that
    // encrypts only its attachments opens without a key (its strings and streams need none; the
    // attachments stay unreadable), as other readers open both.
    if (!granted_) {
      try {
        granted_ = OwnerCheck(pw);
      } catch (const velloria::error& e) {
        // An /O that cannot be checked only means the empty password is not the owner's.
        if (e.code != kVellorRuntimeCorruptDataErr) throw;
      }
    }
    if (!granted_ && OnlyAttachmentsEncrypted()) {
      permissions_ = UserPermissionWord(revision_, params_.P);
      granted_ = true;
      attachments_locked_ = true;
    }
  } else {
    granted_ = OwnerCheck(pw);
    if (!granted_) granted_ = UserCheck(pw);
  }
}

StandardSecurityHandler::~StandardSecurityHandler() = default;

bool StandardSecurityHandler::NothingEncrypted() const {
  if (revision_ < 4) return false;
  if (const store::Optional<store::Dictionary> cf = encrypt_.GetOptionalDictionary("CF")) {
    for (store::DictionaryIterator it(*cf); !it.AtEnd(); it.Next()) {
      const store::Object entry = it.CurrentValue();
      if (!entry.IsDictionary()) ThrowRuntimeError(kVellorRuntimeCorruptDataErr);
      const store::Optional<store::Name> ev = entry.AsDictionary().GetOptionalName("AuthEvent");
      if (!ev || ev->bytes() == "DocOpen" || ev->bytes() == "EFOpen") return false;
    }
  }
  for (const char* key : {"StmF", "StrF"}) {
    const store::Optional<store::Name> f = encrypt_.GetOptionalName(key);
    if (f && f->bytes() != "Identity") return false;
  }
  return true;
}

bool StandardSecurityHandler::OnlyAttachmentsEncrypted() const {
  if (version_ < 4) return false;
  for (const char* key : {"StmF", "StrF"}) {
    const store::Object f = encrypt_.Get(key);
    if (!f.IsNull() && !(f.IsName() && f.NameValue() == "Identity")) return false;
  }
  return true;
}

bool StandardSecurityHandler::UserCheck(std::span<const uint8_t> password) {
  permissions_ = UserPermissionWord(revision_, params_.P);
  if (NothingEncrypted()) return true;
  SecureBytes key;
  const bool ok = revision_ >= 5 ? CheckUserPasswordR5R6(params_, password, &key)
                                 : CheckUserPasswordR2to4(params_, password, &key);
  if (ok) file_key_ = std::move(key);
  return ok;
}

bool StandardSecurityHandler::OwnerCheck(std::span<const uint8_t> password) {
  SecureBytes key;
  bool ok;
  if (revision_ >= 5) {
    ok = CheckOwnerPasswordR5R6(params_, password, &key);
  } else {
    // A document that encrypts nothing opens through the user check with any password; no
    // password raises its permissions to the owner's.
    if (NothingEncrypted()) return false;
    // The recovered user password goes through the user check, which sets the permission word.
    permissions_ = UserPermissionWord(revision_, params_.P);
    ok = CheckOwnerPasswordR2to4(params_, password, &key);
  }
  if (!ok) return false;
  file_key_ = std::move(key);
  owner_ = true;
  permissions_ = -4;
  return true;
}

std::string StandardSecurityHandler::AlgorithmName() const {
  if (version_ < 4) return "RC4";
  for (const char* key : {"StmF", "StrF", "EFF"}) {
    const store::Optional<store::Name> f = encrypt_.GetOptionalName(key);
    if (!f || f->bytes() == "Identity") continue;
    switch (filters_ ? filters_->Method(f->bytes()) : kCryptMethodNone) {
      case kCryptMethodV2: return "RC4";
      case kCryptMethodAESV2: return "AESV2";
      case kCryptMethodAESV3: return "AESV3";
      default: return "unknown";
    }
  }
  return "Identity";
}

std::shared_ptr<Decrypter> StandardSecurityHandler::CreateDecrypter(store::Reference ref) {
  if (!granted_) ThrowRuntimeError(kVellorRuntimeOperationErr);
  if (revision_ <= 3) return std::make_shared<StandardDecrypter>(filters_, ref, file_key_, version_);
  return std::make_shared<StandardV4AndV5Decrypter>(filters_, ref, file_key_, version_);
}

}  // namespace velloria::pdf::security
