// The application's analytics front end: its report suite, legal name, event prefix, list of
// allowed dictionary events and the host of the consent screen, and the document-open value the
// document screens attach to the document-opened event.
#pragma once

#include <string>
#include <vector>

#include "analytics_bridge/QorAnalytics.h"

class QorAnalyticsReader : public QorAnalytics {
 public:
  static QorAnalyticsReader& shared();
  const QorConst_AnalyticsReader& constants() const;

  std::string legalAppName() const override { return "Mira"; }
  std::string prefixLabel() const override { return "Pagewisp : iOS "; }
  std::string rsid() const override { return "ampagewisp"; }
  mira::ui::ViewController* viewControllerForOptInDialog() const override;
  std::vector<std::string> trackEventWhitelist() const override;

  // "CLASS SOURCE SIGNIN STREAMING": the file's class, the selected source of the file browser (one
  // blank for none), signed in or out, and documents streaming on or off.
  std::string docOpenQSFAnalyticsValueForFilePath(const std::string& filePath, const std::string& assetID) const;

 private:
  friend QorAnalytics* createAnalyticsInstance();
  QorAnalyticsReader() = default;
};
