/*
 * Turns locale codes into display names through ICU, service numbers into titles, and a colour
 * into the rounded view behind a button.
 */
#include "services_app/QorServicesUtils.h"

#include <algorithm>
#include <cctype>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "Services/SVServicesConstants.h"
#include "platform/foundation/ConsistencyFailure.h"
#include "platform/uikit/Layer.h"
#include "platform/uikit/View.h"
#include "strings/QorString.h"

QorServicesUtils& QorServicesUtils::shared() {
  // Created at the first call and never deleted, so references to it stay valid until the process
  // ends.
  static QorServicesUtils* utils = new QorServicesUtils();
  return *utils;
}

mira::platform::Object* sharedServicesUtilsInstance() { return &QorServicesUtils::shared(); }

std::string QorServicesUtils::localeIdentifierForCode(const std::string& localeCode) {
  std::string id = localeCode;
  std::replace(id.begin(), id.end(), '-', '_');
  // Three characters or fewer leave nothing after a two-letter language and its separator, so
  // there is no region to change.
  if (id.size() <= 3) return id;
  std::string region = id.substr(3);
  std::string upper = region;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // "en-gb" is "en_gb" here; the region "gb" becomes "GB". Each search resumes after the replaced
  // text: for "en-GB" the replacement equals the region, and searching again from the same place
  // would never end.
  for (size_t at = id.find(region); !region.empty() && at != std::string::npos; at = id.find(region, at + upper.size()))
    id.replace(at, region.size(), upper);
  return id;
}

std::string QorServicesUtils::displayNameForLocale(const std::string& localeCode) const {
  const icu::Locale locale(localeIdentifierForCode(localeCode).c_str());
  icu::UnicodeString name;
  // The locale is passed twice: as the one to name and as the language to name it in.
  locale.getDisplayName(locale, name);
  std::string out;
  name.toUTF8String(out);
  return out;
}

std::string QorServicesUtils::titleForService(int service) const {
  switch (service) {
    case 0:
      return QorString::IDS_COBALT_FEN_LABEL();
    case 1:
      return QorString::IDS_SEND_FOLIO_SERVICE();
    case 2:
      return QorString::IDS_MAKE_FOLIO_SERVICE();
    default:
      MIRA_CONSISTENCY_FAILURE();
  }
}

mira::platform::Ref<mira::ui::View> QorServicesUtils::roundedButtonViewWithBackgroundColor(
    const mira::platform::Color& color) {
  auto view = mira::platform::make<mira::ui::View>();
  view->setBackgroundColor(color);
  view->layer()->setCornerRadius(SVServicesUtilsConstants::serviceAccountSignInOutButtonCornerRadius());
  return view;
}
