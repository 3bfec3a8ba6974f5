// The store's side of authentication: choosing and installing the security handler.
#include "velloria/objectstore/Dictionary.h"
#include "velloria/io/DataStore.h"
#include "velloria/objectstore/LinearizationRanges.h"
#include "velloria/objectstore/Store.h"
#include "velloria/security/SecurityHandler.h"

namespace velloria::pdf::store {

bool Store::Authenticate(const char* password) {
  // Once access is granted a password changes nothing, except for a document whose attachments
  // alone are encrypted and that was opened without a password: a password given later may unlock
  // them, and one that does not leaves the document as it was opened.
  std::shared_ptr<security::SecurityHandler> before;
  if (security_handler_ && security_handler_->IsAccessGranted()) {
    if (!password || !*password || !security_handler_->AttachmentsLocked()) return true;
    before = security_handler_;
  }
  // A progressive store is told first which bytes the handler is about to read (the whole file,
  // or the first-page part of a linearized one). The hint is skipped when the linearization data
  // cannot say.
  if (data_->progressive()) {
    try {
      data_->RequestRanges(GetAuthenticationRanges(*this));
    } catch (const velloria::error& e) {
      if (e.code != kVellorRuntimeCorruptDataErr) throw;
    }
  }
  // Objects read from now on get the handler's decrypters; a handler that refuses access makes
  // reading them fail rather than hand out encrypted bytes.
  // A document without /Encrypt has nothing to decrypt: its objects (and the object streams
  // already decoded) are kept.
  auto install = [this](const std::shared_ptr<security::SecurityHandler>& handler, bool decrypts) {
    SetSecurityHandler(handler);
    security::SecurityHandler* h = handler.get();
    if (decrypts) {
      SetDecrypterFactory([h](Reference ref) { return h->MakeObjectDecrypter(ref); });
    } else {
      SetDecrypterFactory(nullptr);
    }
  };
  const bool decryptedBefore = static_cast<bool>(decrypter_factory_);
  SetDecrypterFactory(nullptr);  // /Encrypt is read as stored
  security::SecurityHandlerResult made;
  try {
    try {
      made = security::CreateSecurityHandler(GetTrailer(), password);
    } catch (const velloria::error& e) {
      // An encryption dictionary that is not where the cross-reference table says (an entry off
      // by a few bytes, an object moved) is looked for as any other object is: the table is
      // rebuilt from the file's objects. Nothing has been decrypted yet, so nothing read is lost.
      if (before || repair_ || e.code != kVellorRuntimeCorruptDataErr) throw;
      RebuildByScanning();
      made = security::CreateSecurityHandler(GetTrailer(), password);
    }
  } catch (...) {
    if (before) install(before, decryptedBefore);
    throw;
  }
  std::shared_ptr<security::SecurityHandler> handler(std::move(made.handler));
  const bool granted = handler->IsAccessGranted();
  if (before && !granted) {
    install(before, decryptedBefore);
    return false;
  }
  encrypt_filter_ = made.filter;
  install(handler, !made.filter.empty());
  return granted;
}

}  // namespace velloria::pdf::store
