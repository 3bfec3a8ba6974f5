// The store's side of authentication: choosing and installing the security handler.
#include "velloria/objectstore/Dictionary.h"
#include "velloria/objectstore/Store.h"
#include "velloria/security/SecurityHandler.h"

namespace velloria::pdf::store {

bool Store::Authenticate(const char* password) {
  if (security_handler_ && security_handler_->IsAccessGranted()) return true;
  object_security_ = nullptr;  // /Encrypt is read as stored
  security::SecurityHandlerResult made = security::CreateSecurityHandler(GetTrailer(), password);
  if (!made.filter.empty() || made.created_known) encrypt_filter_ = made.filter;
  const bool granted = made.handler->IsAccessGranted();
  SetSecurityHandler(std::shared_ptr<security::SecurityHandler>(std::move(made.handler)));
  return granted;
}

void Store::SetSecurityHandler(std::shared_ptr<security::SecurityHandler> handler) {
  security_handler_ = std::move(handler);
  object_security_ = security_handler_.get();
  // Objects read before were read without decryption.
  if (security_handler_ && security_handler_->IsAccessGranted()) ClearObjectCaches();
}

}  // namespace velloria::pdf::store
