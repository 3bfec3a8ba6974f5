/*
 * Chooses the security handler for a document from its trailer and decides which objects bypass
 * decryption. An unsupported filter or crypt method still yields a handler, one that denies
 * access, so callers get a result to inspect instead of an error. Damaged dictionaries throw.
 */
#include "velloria/security/SecurityHandler.h"

#include "velloria/runtime/Error.h"
#include "velloria/security/StandardSecurityHandler.h"

namespace velloria::pdf::security {

std::shared_ptr<Decrypter> UnknownSecurityHandler::CreateDecrypter(store::Reference) {
  ThrowRuntimeError(kVellorRuntimeOperationErr);
}

std::shared_ptr<store::ObjectDecrypter> SecurityHandler::MakeObjectDecrypter(store::Reference ref) {
  // Zero means that no object is exempt. A null result tells the store to read the object as it
  // stands; only the object number is compared, not the generation.
  if (encrypt_object_number_ > 0 && ref.number == encrypt_object_number_) return nullptr;
  return CreateDecrypter(ref);
}

SecurityHandlerResult CreateSecurityHandler(const store::Dictionary& trailer, const char* password) {
  SecurityHandlerResult result;
  const store::Optional<store::Dictionary> encrypt = trailer.GetOptionalDictionary("Encrypt");
  if (!encrypt) {
    result.handler = std::make_unique<NoSecurityHandler>();
    return result;
  }
  const store::Name filter = encrypt->GetRequiredName("Filter");
  result.filter = std::string(filter.bytes());
  if (filter.bytes() != "Standard") {
    result.handler = std::make_unique<UnknownSecurityHandler>();
    result.created_known = false;
    return result;
  }
  const int32_t v = encrypt->GetInteger("V", 0);
  // Crypt filters are examined only for /V 4 and 5. Every entry of /CF is looked at, whether or
  // not anything refers to it, so a single unknown method makes the whole document unreadable.
  if (v == 4 || v == 5) {
    if (const store::Optional<store::Dictionary> cf = encrypt->GetOptionalDictionary("CF")) {
      for (store::DictionaryIterator it(*cf); !it.AtEnd(); it.Next()) {
        const store::Object entry = it.CurrentValue();
        if (!entry.IsDictionary()) ThrowRuntimeError(kVellorRuntimeCorruptDataErr);
        const store::Dictionary d = entry.AsDictionary();
        if (const store::Optional<store::Name> ev = d.GetOptionalName("AuthEvent")) {
          // An entry with any other event is skipped without looking at its method. An entry with
          // no /AuthEvent is still checked, and one with no /CFM passes.
          if (ev->bytes() != "DocOpen" && ev->bytes() != "EFOpen") continue;
        }
        if (const store::Optional<store::Name> cfm = d.GetOptionalName("CFM")) {
          const std::string_view m = cfm->bytes();
          if (m != "None" && m != "V2" && m != "AESV2" && m != "AESV3") {
            result.handler = std::make_unique<UnknownSecurityHandler>();
            result.created_known = false;
            return result;
          }
        }
      }
    }
  }
  result.handler = std::make_unique<StandardSecurityHandler>(*encrypt, trailer, password);
  // The lookup above followed any reference, so the raw trailer value is needed to learn the
  // object number. With /Encrypt 12 0 R the handler stores 12 and object 12 is read undecrypted; a
  // dictionary written directly in the trailer leaves the number at 0. The value cannot be null
  // here, because /Encrypt was already found.
  const store::Value* stored = store::Dictionary::FindValue(*trailer.value(), "Encrypt");
  if (stored->tag == store::kReferenceTag) result.handler->set_encrypt_object_number(stored->payload.reference->number);
  return result;
}

}  // namespace velloria::pdf::security
