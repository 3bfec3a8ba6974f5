// The analytics front end: the one object through which the application records usage events and
// keeps the user's consent. Events are named by the key tables (QorConst_Analytics.h); dictionary
// events pass only when their page name is on the application's list; every event goes to the
// wrapper, which sends it only once the user has opted in. The front end keeps the wrapper's state
// in line with the preference allowTracking and schedules the consent screen while the user has
// not decided.
//
// The generic part never names the application's classes: it makes the one front end and the one
// key table through the two hooks below, which the application defines (QorAnalyticsReader.cpp).
//
// What leaves the front end (each event handed to the wrapper, before its consent check) is kept in
// order for tests (tracked(), hits()) and, when MIRA_ANALYTICS_LOG names a file, appended to it as
// one line: "key=value" pairs joined by tabs, the page name first.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "analytics_bridge/PVUsageMeterWrapper.h"
#include "analytics_bridge/QorConst_Analytics.h"
#include "platform/foundation/Value.h"

namespace mira::ui {
class ViewController;
}

class QorAnalytics;

// The application's hooks: a new, initialised front end of its subclass, and a new key table of its
// subclass.
QorAnalytics* createAnalyticsInstance();
QorConst_Analytics* createAnalyticsConstantsInstance();

class QorAnalytics : public PVUsageMeterWrapperDelegate {
 public:
  using Hit = std::map<std::string, std::string>;

  // The one front end, made on first use through createAnalyticsInstance.
  static QorAnalytics& shared();
  // The one key table, made on first use through createAnalyticsConstantsInstance.
  const QorConst_Analytics& constants() const;

  // Answered by the application's subclass; the base stops with the consistency check.
  virtual std::string legalAppName() const;
  virtual std::string prefixLabel() const;
  virtual std::string rsid() const { return {}; }
  virtual mira::ui::ViewController* viewControllerForOptInDialog() const { return nullptr; }
  virtual std::vector<std::string> trackEventWhitelist() const { return {}; }

  bool isShowingOptinDialog() const { return isShowingOptinDialog_; }
  void setIsShowingOptinDialog(bool on) { isShowingOptinDialog_ = on; }
  PVUsageMeterWrapper& tracker() const { return *tracker_; }

  // A plain event named `event`.
  void track(const std::string& event);
  // The dictionary when its page name is on the list; otherwise dropped.
  void trackEventDataInDict(const Hit& data);
  void trackDeviceInfo();
  // The user's consent: state 1 (with the opt-in hit), allowTracking YES, then device information.
  void enableTracking();
  // The user's refusal: state 0 stored, allowTracking NO; nothing is sent.
  void disableTracking();
  // Brings the wrapper's state in line with allowTracking (nothing while undecided).
  void checkAndUpdateOptInState();

  // The wrapper's request: showOptInDialog after optInDialogDelay on the main run loop.
  void usageMeterWrapperPresentOptInDialog() override;
  void showOptInDialogCallback() { usageMeterWrapperPresentOptInDialog(); }
  // The consent screen: a modal child of the host on a tablet, presented on a phone. Nothing without
  // a host, nor in a process whose application has no delegate of the file browser (a viewer that is
  // not the application, a screen under test).
  virtual void showOptInDialog();

  mira::platform::Value readOptInPref() const;
  void writeOptInPref(int64_t state);

  // What has left the front end, oldest first; emptied by clearTracked.
  std::vector<std::string> tracked() const;
  std::vector<Hit> hits() const;
  void clearTracked();

 protected:
  QorAnalytics();
  // Creation and set-up: the wrapper with the table's application name and the subclass's report
  // suite, the front end as its delegate, then its set-up. The hook calls it once the subclass is
  // made.
  void init();

 private:
  void handOver(const Hit& data);
  void record(const Hit& hit);

  bool isShowingOptinDialog_ = false;
  std::unique_ptr<PVUsageMeterWrapper> tracker_;
  mutable std::mutex lock_;
  std::vector<Hit> hits_;
};
