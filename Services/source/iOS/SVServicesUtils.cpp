/*
 * Answers two yes-or-no questions about web pages, by URL scheme and by navigation type, through
 * one object fetched from a weak hook that a strong definition elsewhere replaces at link time.
 */
#include "Services/SVServicesUtils.h"

#include "Services/SVServicesConstants.h"
#include "platform/foundation/ConsistencyFailure.h"

// The application defines its own hook; a program without one has no utilities.
__attribute__((weak)) mira::platform::Object* sharedServicesUtilsInstance() { return nullptr; }

SVServicesUtils* SVServicesUtils::checkedInstance(mira::platform::Object* instance) {
  if (!instance) return nullptr;
  auto* utils = dynamic_cast<SVServicesUtils*>(instance);
  if (!utils) MIRA_CONSISTENCY_FAILURE();
  return utils;
}

SVServicesUtils* SVServicesUtils::shared() {
  // The static is initialised on the first call only, so a nullptr from the hook is kept too and
  // the hook is not asked again.
  static SVServicesUtils* instance = checkedInstance(sharedServicesUtilsInstance());
  return instance;
}

bool SVServicesUtils::validURLScheme(const std::string& scheme) const {
  using C = SVServicesUtilsConstants;
  return scheme == C::servicesAboutScheme() || scheme == C::servicesFileScheme() ||
         scheme == C::servicesProductScheme() || scheme == C::servicesHttpsScheme();
}

bool SVServicesUtils::validNavigationType(int64_t navigationType) const {
  if (navigationType > 5) return false;
  // The type is signed: a negative value such as -1 passes the bound above and is refused here, as
  // it equals none of the three.
  return navigationType == 0 || navigationType == 1 || navigationType == 5;
}
