// The store's side of authentication: choosing and installing the security handler.
#include "velloria/objectstore/Dictionary.h"
#include "velloria/io/DataStore.h"
#include "velloria/objectstore/LinearizationRanges.h"
#include "velloria/objectstore/Store.h"
#include "velloria/security/SecurityHandler.h"

namespace velloria::pdf::store {

bool Store::Authenticate(const char* password) {
  if (security_handler_ && security_handler_->IsAccessGranted()) return true;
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
  SetDecrypterFactory(nullptr);  // /Encrypt is read as stored
  security::SecurityHandlerResult made = security::CreateSecurityHandler(GetTrailer(), password);
  encrypt_filter_ = made.filter;
  std::shared_ptr<security::SecurityHandler> handler(std::move(made.handler));
  SetSecurityHandler(handler);
  // Objects read from now on get the handler's decrypters; a handler that refuses access makes
  // reading them fail rather than hand out encrypted bytes.
  security::SecurityHandler* h = handler.get();
  SetDecrypterFactory([h](Reference ref) { return h->MakeObjectDecrypter(ref); });
  return handler->IsAccessGranted();
}

}  // namespace velloria::pdf::store
