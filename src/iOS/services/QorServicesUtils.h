// The application's services utilities: locale names and service titles of the services screens,
// and the rounded view behind their account buttons. Its one instance is also the services'
// utilities (SVServicesUtils::shared()).
#pragma once

#include <string>

#include "Services/SVServicesUtils.h"
#include "platform/foundation/Object.h"
#include "platform/graphics/Color.h"

namespace mira::ui {
class View;
}

class QorServicesUtils : public SVServicesUtils {
 public:
  static QorServicesUtils& shared();

  // A locale code such as "en-gb" as its display name in its own language ("English (United
  // Kingdom)"): hyphens become underscores and the region is upper-cased first.
  std::string displayNameForLocale(const std::string& localeCode) const;
  // 0 the cloud store, 1 the export service, 2 the create service; another number is a fault of
  // the caller.
  std::string titleForService(int service) const;
  // A plain view of the colour with the account button's corner radius.
  static mira::platform::Ref<mira::ui::View> roundedButtonViewWithBackgroundColor(const mira::platform::Color& color);

  // The identifier the display name is looked up under ("en-gb" gives "en_GB").
  static std::string localeIdentifierForCode(const std::string& localeCode);

 private:
  QorServicesUtils() = default;
};
