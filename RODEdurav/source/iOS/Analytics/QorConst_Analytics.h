// The analytics key tables: every report-variable name, page name and fixed value the application
// hands to the collection service, read by key. The texts come from AnalyticsKeys.txt (generated at
// build time); they are the service's report keys, so they travel exactly as written.
//
// QorConst_Analytics is the viewer's base table. Three of its keys (EVENT_DOCUMENT_OPENED,
// EVENT_TRACKING_DEVICE_INFO, APP_NAME) have no text of their own: the base answers nothing and the
// application's table QorConst_AnalyticsReader answers them. The one table of the process is the
// front end's `constants` (QorAnalytics.h), made through the application's hook.
#pragma once

#include <string>

#include "analytics_bridge/AnalyticsKeyTables.h"

class QorConst_Analytics {
 public:
  QorConst_Analytics() = default;
  virtual ~QorConst_Analytics() = default;
  QorConst_Analytics(const QorConst_Analytics&) = delete;
  QorConst_Analytics& operator=(const QorConst_Analytics&) = delete;

#define MIRA_ANALYTICS_GETTER(key, text) \
  std::string get_##key() const { return text; }
  MIRA_ANALYTICS_BASE_KEYS(MIRA_ANALYTICS_GETTER)
#undef MIRA_ANALYTICS_GETTER

#define MIRA_ANALYTICS_ABSENT_GETTER(key) \
  virtual std::string get_##key() const { return {}; }
  MIRA_ANALYTICS_BASE_ABSENT(MIRA_ANALYTICS_ABSENT_GETTER)
#undef MIRA_ANALYTICS_ABSENT_GETTER

  // Seconds between the wrapper's request for the consent screen and its showing: 0.1 unless the
  // user defaults hold a number under "QorConst_AnalyticsoptInDialogDelay".
  static double optInDialogDelay();
};

// The application's table: the three keys above and the keys of its screens and services.
class QorConst_AnalyticsReader : public QorConst_Analytics {
 public:
#define MIRA_ANALYTICS_GETTER(key, text) \
  std::string get_##key() const { return text; }
  MIRA_ANALYTICS_READER_KEYS(MIRA_ANALYTICS_GETTER)
#undef MIRA_ANALYTICS_GETTER

#define MIRA_ANALYTICS_ANSWER(key, text) \
  std::string get_##key() const override { return text; }
  MIRA_ANALYTICS_READER_ANSWERS(MIRA_ANALYTICS_ANSWER)
#undef MIRA_ANALYTICS_ANSWER
};

// The variable names of the common properties the wrapper adds to every hit. Each is an overridable
// constant: a string stored under the class name followed by the constant name replaces it.
class PVAnalyticsPropertyConstants {
 public:
  PVAnalyticsPropertyConstants() = delete;
#define MIRA_ANALYTICS_PROPERTY(key, text) static std::string key();
  MIRA_ANALYTICS_PROPERTY_KEYS(MIRA_ANALYTICS_PROPERTY)
#undef MIRA_ANALYTICS_PROPERTY
};
