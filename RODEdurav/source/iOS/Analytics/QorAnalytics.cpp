/*
 * Takes the application's usage events and consent answers and passes them to the wrapper it owns.
 * Both ways of tracking end in handOver, which records the hit and then gives it to the wrapper.
 * Consent lives in the wrapper's state, its stored copy and the allowTracking preference;
 * enableTracking and disableTracking write all three, and checkAndUpdateOptInState repairs a
 * difference. The list of recorded hits is guarded by lock_.
 */
#include "analytics_bridge/QorAnalytics.h"

#include <cstdio>
#include <cstdlib>

#include "BuildingBlocks/iOS/MiraFileBrowserProtocol.h"
#include "BuildingBlocks/iOS/UIKit/PVModalViewController.h"
#include "BuildingBlocks/iOS/UIKit/UIApplication+QorUtils.h"
#include "analytics_bridge/MiraProductImprovementProgramViewController.h"
#include "analytics/UsageMeter.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/foundation/ConsistencyFailure.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Thread.h"
#include "talvoreader/QorApp.h"
#include "talvoreader/QorPrefs.h"

using mira::platform::Value;
using WC = PVUsageMeterWrapperConstants;

QorAnalytics& QorAnalytics::shared() {
  // Made once, even with several threads calling, and never deleted, so callbacks holding the
  // object stay valid. Creation runs inside this initialisation, so nothing it calls may call
  // shared() again.
  static QorAnalytics* const front = createAnalyticsInstance();
  return *front;
}

const QorConst_Analytics& QorAnalytics::constants() const {
  static const QorConst_Analytics* const table = createAnalyticsConstantsInstance();
  return *table;
}

std::string QorAnalytics::legalAppName() const { MIRA_CONSISTENCY_FAILURE(); }
std::string QorAnalytics::prefixLabel() const { MIRA_CONSISTENCY_FAILURE(); }

QorAnalytics::QorAnalytics() = default;

// Separate from the constructor because rsid() is virtual: called from the base constructor it
// would give the base's empty string. Until this has run tracker_ is null, and the tracking and
// consent methods use it unchecked.
void QorAnalytics::init() {
  tracker_ = std::make_unique<PVUsageMeterWrapper>(constants().get_APP_NAME(), rsid(), false, "prod");
  // Before setup, which may ask the delegate for the consent screen at once.
  tracker_->setDelegate(this);
  // A stored agreement that the preference has since withdrawn: nothing leaves, the queue kept,
  // until the reconciliation at activation settles it. The sender is never released meanwhile.
  tracker_->setup(!talvoreader::QorPrefs::shared().get_allowTracking());
}

// A plain event does not pass the list of allowed events; that list filters dictionaries only.
void QorAnalytics::track(const std::string& event) { handOver({{constants().get_EVENT_KEY_PAGENAME(), event}}); }

void QorAnalytics::trackEventDataInDict(const Hit& data) {
  const auto page = data.find(constants().get_EVENT_KEY_PAGENAME());
  // A dictionary without a page name cannot be matched with the list and is dropped. The match is
  // exact, and with the base's empty list nothing passes.
  if (page == data.end()) return;
  for (const std::string& allowed : trackEventWhitelist()) {
    if (allowed == page->second) {
      handOver(data);
      return;
    }
  }
}

// Goes through the list like any other dictionary, so a subclass that leaves this event out of its
// list silences it.
void QorAnalytics::trackDeviceInfo() {
  trackEventDataInDict({{constants().get_EVENT_KEY_PAGENAME(), constants().get_EVENT_TRACKING_DEVICE_INFO()}});
}

void QorAnalytics::enableTracking() {
  // Must precede trackDeviceInfo, whose event the wrapper would drop while the state is not 1.
  // This call also stores the state.
  tracker_->restartOptInWorkflowWithValue(WC::OPT_IN_STATE_ON());
  talvoreader::QorPrefs::shared().set_allowTracking(true);
  // A person's answer is on disk at once: a start that ends before the next write asks again.
  mira::platform::UserDefaults::Standard().synchronize();
  trackDeviceInfo();
}

void QorAnalytics::disableTracking() {
  // Uses setOptIn, which makes no hit, instead of restarting the workflow, which would make one
  // for the refusal. As setOptIn stores nothing, the next line does.
  tracker_->setOptIn(WC::OPT_IN_STATE_OFF());
  writeOptInPref(tracker_->optIn());
  talvoreader::QorPrefs::shared().set_allowTracking(false);
  mira::platform::UserDefaults::Standard().synchronize();
}

void QorAnalytics::checkAndUpdateOptInState() {
  const int64_t v = tracker_->optIn();
  if (v == WC::OPT_IN_STATE_UNDEFINED()) return;
  const bool allow = talvoreader::QorPrefs::shared().get_allowTracking();
  // Already in agreement, so no second opt-in hit and no needless write. State 1 with
  // allowTracking off leads to disableTracking, and state 0 with it on to enableTracking.
  if (v == (allow ? 1 : 0)) return;
  if (allow) {
    enableTracking();
  } else {
    disableTracking();
  }
}

void QorAnalytics::usageMeterWrapperPresentOptInDialog() {
  auto schedule = [this] {
    mira::platform::performAfterDelay(nullptr, [this] { showOptInDialog(); }, QorConst_Analytics::optInDialogDelay());
  };
  // The screen is the main thread's: a request from another thread is scheduled from the main loop.
  if (mira::platform::RunLoop::isMainThread()) {
    schedule();
  } else {
    mira::platform::RunLoop::main().perform(schedule);
  }
}

void QorAnalytics::showOptInDialog() {
  // The screen is the application's: its delegate's file browser hosts it and its viewer bundle
  // holds the texts.
  if (!MiraFileBrowserProtocol::applicationFileBrowser() || !talvoreader::QorApp::GetIfRegistered()) return;
  mira::ui::ViewController* host = viewControllerForOptInDialog();
  // Nothing is shown and nothing stored: the state stays undecided, and the next setup asks again.
  if (!host) return;
  auto screen = MiraProductImprovementProgramViewController::initWithNibName("", nullptr);
  if (UIApplication_QorUtils::isTablet()) {
    UIViewController_Parenting::addModalChildViewController(*host, screen.get(), 1, nullptr);
  } else {
    host->presentViewController(screen.get(), true, nullptr);
  }
}

Value QorAnalytics::readOptInPref() const {
  return mira::platform::UserDefaults::Standard().objectForKey(WC::OPT_IN_PREFS_KEY());
}

void QorAnalytics::writeOptInPref(int64_t state) {
  // Does not force the write to disk; disableTracking synchronises after it.
  mira::platform::UserDefaults::Standard().setObject(WC::OPT_IN_PREFS_KEY(), Value(state));
}

void QorAnalytics::handOver(const Hit& data) {
  record(data);
  PVUsageMeterWrapper::Dictionary dict;
  for (const auto& [key, value] : data) dict[key] = Value(value);
  tracker_->trackApp(dict);
}

void QorAnalytics::record(const Hit& hit) {
  // Held until the line is in the file, so lines from several threads do not mix and the file
  // keeps the order of hits_.
  std::lock_guard<std::mutex> g(lock_);
  hits_.push_back(hit);
  const char* log = std::getenv("MIRA_ANALYTICS_LOG");
  // An empty variable counts as unset. It is read again for each hit.
  if (!log || !*log) return;
  const std::string pageKey = constants().get_EVENT_KEY_PAGENAME();
  // One line per hit: tabs and line breaks inside values would split it, so they become spaces.
  auto clean = [](std::string s) {
    for (char& c : s)
      if (c == '\t' || c == '\n' || c == '\r') c = ' ';
    return s;
  };
  std::string line;
  // With page key p, the hit a = "x, tab, y" and p = "open" becomes "p=open", a tab, "a=x y". The
  // remaining pairs follow in key order, as the map keeps them.
  if (const auto page = hit.find(pageKey); page != hit.end()) line = pageKey + "=" + clean(page->second);
  for (const auto& [key, value] : hit) {
    if (key == pageKey) continue;
    if (!line.empty()) line += '\t';
    line += clean(key) + "=" + clean(value);
  }
  line += '\n';
  // If the file cannot be opened the line is skipped; the hit is already in hits_.
  if (FILE* f = std::fopen(log, "a")) {
    std::fwrite(line.data(), 1, line.size(), f);
    std::fclose(f);
  }
}

std::vector<std::string> QorAnalytics::tracked() const {
  std::lock_guard<std::mutex> g(lock_);
  std::vector<std::string> events;
  const std::string pageKey = constants().get_EVENT_KEY_PAGENAME();
  for (const Hit& hit : hits_) {
    const auto page = hit.find(pageKey);
    // An empty name stands for a hit without a page, so positions match those in hits().
    events.push_back(page == hit.end() ? std::string() : page->second);
  }
  return events;
}

std::vector<QorAnalytics::Hit> QorAnalytics::hits() const {
  std::lock_guard<std::mutex> g(lock_);
  return hits_;
}

void QorAnalytics::clearTracked() {
  std::lock_guard<std::mutex> g(lock_);
  hits_.clear();
}
