#include "velloria/security/CryptFilter.h"

#include "velloria/security/Decrypter.h"
#include "velloria/runtime/Error.h"

namespace velloria::pdf::security {

namespace {

store::Dictionary RequiredFilterEntry(const store::Dictionary& encrypt, std::string_view name) {
  const store::Optional<store::Dictionary> cf = encrypt.GetOptionalDictionary("CF");
  if (!cf) ThrowRuntimeError(kVellorRuntimeCorruptDataErr);
  return cf->GetRequiredDictionary(name);
}

}  // namespace

CryptFilterMethod MethodFromCFM(std::string_view cfm) {
  if (cfm == "V2") return kCryptMethodV2;
  if (cfm == "AESV2") return kCryptMethodAESV2;
  if (cfm == "AESV3") return kCryptMethodAESV3;
  return kCryptMethodNone;
}

CryptFilterMethod GetCryptFilterMethod(const store::Dictionary& encrypt, std::string_view name) {
  if (name == "Identity") return kCryptMethodIdentity;
  const store::Dictionary entry = RequiredFilterEntry(encrypt, name);
  const store::Optional<store::Name> cfm = entry.GetOptionalName("CFM");
  return cfm ? MethodFromCFM(cfm->bytes()) : kCryptMethodNone;
}

const SecureBytes* GetCryptFilterKey(const Decrypter& decrypter, std::string_view name, CryptKeyChoice choice) {
  if (name == "Identity") return nullptr;
  const store::Dictionary* encrypt = decrypter.encrypt_dictionary();
  if (!encrypt) ThrowRuntimeError(kVellorRuntimeOperationErr);
  const store::Dictionary entry = RequiredFilterEntry(*encrypt, name);
  const store::Optional<store::Name> cfm = entry.GetOptionalName("CFM");
  if (!cfm || MethodFromCFM(cfm->bytes()) == kCryptMethodNone) ThrowRuntimeError(kVellorRuntimeUnsupportedErr);
  switch (choice) {
    case CryptKeyChoice::kStreamObjectKey: return &decrypter.object_key();
    case CryptKeyChoice::kStringObjectKey: return &decrypter.string_object_key();
    case CryptKeyChoice::kFileKey: return &decrypter.file_key();
  }
  return nullptr;
}

}  // namespace velloria::pdf::security
