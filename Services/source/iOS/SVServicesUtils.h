// What the services' web pages may follow: the schemes they may load and the kinds of navigation
// they may start. The one instance is the application's (its hook, sharedServicesUtilsInstance);
// used on the main thread.
#pragma once

#include <cstdint>
#include <string>

#include "platform/foundation/Object.h"

class SVServicesUtils : public mira::platform::Object {
 public:
  // The application's instance, made once by its hook; nullptr when the application supplies none.
  // An object of another class is a consistency stop.
  static SVServicesUtils* shared();
  // The object a hook answered as the utilities: the object itself, nullptr for none, and a
  // consistency stop for an object of another class.
  static SVServicesUtils* checkedInstance(mira::platform::Object* instance);

  // YES for exactly (case-sensitively) the about, file, product and https schemes; NO for every
  // other, "http" among them.
  bool validURLScheme(const std::string& scheme) const;
  // YES for the web view's navigation types 0 (link clicked), 1 (form submitted) and 5 (other);
  // NO for back or forward (2), reload (3), resubmission (4) and every value above 5.
  bool validNavigationType(int64_t navigationType) const;
};

// The application's hook behind SVServicesUtils::shared(): its utilities object (made once), or
// nullptr. The services answer nullptr for a program that defines none.
mira::platform::Object* sharedServicesUtilsInstance();
