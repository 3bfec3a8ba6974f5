/*
 * Builds one lifecycle hit from the user defaults, the bundle's info and the clock, and edits the
 * screen-view event when the tracker calls its plug-in hook. start() compares the stored dates,
 * build and counters with the present, collects the results through setVariable() and setEvent(),
 * sends them with trackLink(), then stores new figures for the next comparison. Most variable keys
 * and all event names come from names_, so an unset name leaves its entry out. lock_ guards names_
 * and subDelegate_ but not variables_ and events_, which belong to one start() at a time.
 */
#include "analytics/ChurnMeasurement.h"

#include <cmath>
#include <cstdio>

#include "platform/defaults/UserDefaults.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/DeviceProfile.h"
#include "platform/foundation/Locale.h"

using mira::platform::Date;
using mira::platform::Value;

namespace {

// Each left-hand string has to equal a getter's name in the header, because CHURN_NAME looks
// values up by the getter's own spelling. A key that matches no getter leaves that getter
// answering an empty string, and the entry then drops out of the hit without a message.
const std::pair<const char*, const char*> kDefaultNames[] = {
    {"appInstallEvent", "event1"},
    {"appUpgradeEvent", "event2"},
    {"dailyEngagedUserEvent", "event3"},
    {"monthlyEngagedUserEvent", "event4"},
    {"appLaunchEvent", "event5"},
    {"appScreenViewEvent", "event6"},
    {"appCrashEvent", "event7"},
    {"appInstallDateEvar", "cVar1"},
    {"appIdEvar", "cVar2"},
    {"engagedDaysLifetimeEvar", "cVar3"},
    {"daysSinceFirstUseEvar", "cVar4"},
    {"daysSinceLastUseEvar", "cVar5"},
    {"appLaunchNumberEvar", "cVar6"},
    {"hourOfDayEvar", "cVar7"},
    {"dayOfWeekEvar", "cVar8"},
    {"appEnvironmentEvar", "cVar9"},
    {"daysSinceLastUpgradeEvar", "cVar10"},
    {"appLaunchNumberSinceLastUpgradeEvar", "cVar11"},
    {"engagedDaysMonthEvar", "cVar12"},
    {"engagedDaysLastUpgradeEvar", "cVar13"},
    {"appIdProp", "prop1"},
    {"appLaunchNumberProp", "prop2"},
    {"appLaunchNumberSinceLastUpgradeProp", "prop3"},
};

// A missing key and a value that is not a string both come back as an empty string.
std::string InfoString(const char* key) {
  const Value v = mira::platform::Bundle::main().objectForInfoDictionaryKey(key);
  const std::string* s = v.asString();
  return s ? *s : std::string();
}

// A stored date, or nothing when the key holds no date or one in the future (a clock that was set
// back, or defaults written by something else): no negative day counts are sent.
std::optional<Date> StoredDate(const char* key, const Date& now) {
  auto date = mira::platform::UserDefaults::Standard().dateForKey(key);
  // A date equal to now passes. start() relies on this: on an upgrade it stores now and reads it
  // back within the same call.
  if (!date || *date > now) return std::nullopt;
  return date;
}

}  // namespace

// The lock makes the check and the creation one step, so two threads that arrive first together
// get the same object. The instance keeps a reference to the first meter, which has to outlive it.
ChurnMeasurement& ChurnMeasurement::getInstanceWithUsageMeter(UsageMeter& meter, bool populateDefaults) {
  static std::mutex classLock;
  static ChurnMeasurement* instance = nullptr;
  std::lock_guard<std::mutex> g(classLock);
  if (!instance) instance = new ChurnMeasurement(meter, populateDefaults);  // lives until the process ends
  return *instance;
}

ChurnMeasurement::ChurnMeasurement(UsageMeter& meter, bool populateDefaults) : meter_(meter) {
  if (populateDefaults) {
    for (const auto& [property, value] : kDefaultNames) names_[property] = value;
  }
}

std::string ChurnMeasurement::name(const std::string& property) const {
  std::lock_guard<std::mutex> g(lock_);
  auto it = names_.find(property);
  return it == names_.end() ? std::string() : it->second;
}

void ChurnMeasurement::setName(const std::string& property, const std::string& value) {
  std::lock_guard<std::mutex> g(lock_);
  names_[property] = value;
}

UsageMeterDelegate* ChurnMeasurement::subDelegate() const {
  std::lock_guard<std::mutex> g(lock_);
  return subDelegate_;
}

void ChurnMeasurement::setSubDelegate(UsageMeterDelegate* delegate) {
  std::lock_guard<std::mutex> g(lock_);
  subDelegate_ = delegate;
}

// Counts full periods of 86400 seconds, not calendar dates: 36 hours is 129600 / 86400 = 1.5 and
// gives "1". The floor comes first because "%1.0f" alone rounds to the nearest whole number and
// would turn 1.75 days into "2".
std::string ChurnMeasurement::daysSince(const Date& from, const Date& to) {
  char text[64];
  std::snprintf(text, sizeof text, "%1.0f", std::floor(to.timeIntervalSinceDate(from) / 86400));
  return text;
}

// The first four characters are cut whatever they are: "cVar3" gives "D=v3" and "cVar12" gives
// "D=v12". An unset name is too short and gives nothing, which setVariable() ignores.
std::optional<std::string> ChurnMeasurement::getDynamicEVar(const std::string& name) {
  if (name.size() < 5) return std::nullopt;
  return "D=v" + name.substr(4);
}

std::string ChurnMeasurement::applicationID() {
  const std::string name = InfoString("CFBundleName");
  const std::string shortVersion = InfoString("CFBundleShortVersionString");
  const std::string base = shortVersion.empty() ? name : name + " " + shortVersion;
  return base + " (" + InfoString("CFBundleVersion") + ")";
}

bool ChurnMeasurement::usageMeterHasEvent(UsageMeter& meter, const std::string& event) {
  const std::string events = meter.events().value_or("");
  if (events.empty()) return false;
  // The event counts when it ends the list or is followed by a comma, so "event1" is not found in
  // "event10,event5". An empty event would match any non-empty list; usageMeterDoPlugins() returns
  // before asking in that case.
  if (events.size() >= event.size() && events.compare(events.size() - event.size(), event.size(), event) == 0) {
    return true;
  }
  return events.find(event + ",") != std::string::npos;
}

void ChurnMeasurement::setVariable(const std::optional<std::string>& value, const std::optional<std::string>& key) {
  if (!value || value->empty() || !key || key->empty()) return;
  variables_[*key] = Value(*value);
}

void ChurnMeasurement::setEvent(const std::optional<std::string>& name) {
  if (!name || name->empty()) return;
  events_.push_back(*name);
}

// start() stores false and this stores true, so the next start() can tell whether quit() ran in
// between.
void ChurnMeasurement::quit() {
  auto& defaults = mira::platform::UserDefaults::Standard();
  defaults.setBool(kCleanExitKey, true);
  defaults.synchronize();
}

void ChurnMeasurement::start() {
  auto& defaults = mira::platform::UserDefaults::Standard();
  // One reading of the clock serves the whole hit, so the hour, weekday and day counts cannot
  // disagree when a start falls on midnight.
  const Date now = Date::now();
  const std::string zone = meter_.timeZone(), locale = meter_.locale();
  auto format = [&](const char* pattern, const Date& date) {
    return mira::platform::DateFormatter(pattern, zone, locale).stringFromDate(date);
  };
  // 1.
  variables_.clear();
  events_.clear();
  const std::string appID = applicationID();
  const std::string build = InfoString("CFBundleVersion");
  // 2.
  const std::optional<Date> installDate = StoredDate(kInstallDateKey, now);
  // Decided before the date is stored below and kept in a local, so that step 4 still sees a first
  // run as an install. An install date in the future counts as none and is replaced.
  const bool install = !installDate;
  bool upgrade = false;
  if (install) {
    setVariable(format("M/d/yyyy", now), appInstallDateEvar());
    // Step 4 is skipped on an install, so the engaged-day markers are set here, with no last use
    // to compare.
    setVariable("+1", engagedDaysLifetimeEvar());
    setVariable(appID + " Install", "pageName");
    setEvent(appInstallEvent());
    setEvent(dailyEngagedUserEvent());
    setEvent(monthlyEngagedUserEvent());
    defaults.setObject(kInstallDateKey, Value(now));
  } else if (defaults.stringForKey(kBuildKey) == build) {
    setVariable(appID + " Launch", "pageName");
  } else {
    // Also reached when an install date exists but no build is stored. The counter goes back to 0
    // here and step 3 adds 1, so the first launch of a new build is sent as "1".
    upgrade = true;
    setVariable(appID + " Upgrade", "pageName");
    setEvent(appUpgradeEvent());
    defaults.setObject(kUpgradeDateKey, Value(now));
    defaults.setInteger(kLaunchesSinceUpgradeKey, 0);
  }
  // 3.
  if (const auto upgradeDate = StoredDate(kUpgradeDateKey, now)) {
    const int64_t n = defaults.integerForKey(kLaunchesSinceUpgradeKey).value_or(0) + 1;
    setVariable(std::to_string(n), appLaunchNumberSinceLastUpgradeEvar());
    if (!upgrade) setVariable(daysSince(*upgradeDate, now), daysSinceLastUpgradeEvar());
    defaults.setInteger(kLaunchesSinceUpgradeKey, n);
  }
  // 4. A missing last use (partly cleared defaults) sends neither its day count nor engaged markers.
  if (!install) {
    if (const auto lastUse = StoredDate(kLastUseKey, now)) {
      // Calendar days are compared as text in the tracker's time zone. With a last use at 23:50 on
      // 31 March and a start at 00:10 on 1 April, both the day and the month differ and both
      // events are set, while daysSince() gives "0" for the 20 minutes.
      if (format("yyyy/M/d", now) != format("yyyy/M/d", *lastUse)) {
        setVariable("+1", engagedDaysLifetimeEvar());
        setEvent(dailyEngagedUserEvent());
      }
      if (format("yyyy/M", now) != format("yyyy/M", *lastUse)) setEvent(monthlyEngagedUserEvent());
      setVariable(daysSince(*lastUse, now), daysSinceLastUseEvar());
    }
    setVariable(daysSince(*installDate, now), daysSinceFirstUseEvar());
    if (!defaults.boolForKey(kCleanExitKey)) setEvent(appCrashEvent());
  }
  // 5, 6.
  setEvent(appLaunchEvent());
  setVariable(appID, appIdEvar());
  const int64_t k = defaults.integerForKey(kLaunchesKey).value_or(0) + 1;
  setVariable(std::to_string(k), appLaunchNumberEvar());
  setVariable(format("H", now), hourOfDayEvar());
  setVariable(format("EEEE", now), dayOfWeekEvar());
  setVariable(mira::platform::DeviceProfile::current().systemVersion, appEnvironmentEvar());
  // 7.
  setVariable(getDynamicEVar(engagedDaysLifetimeEvar()), engagedDaysMonthEvar());
  setVariable(getDynamicEVar(engagedDaysLifetimeEvar()), engagedDaysLastUpgradeEvar());
  // With the default names prop1 gets "D=v2", prop2 "D=v6" and prop3 "D=v11".
  setVariable(getDynamicEVar(appIdEvar()), appIdProp());
  setVariable(getDynamicEVar(appLaunchNumberEvar()), appLaunchNumberProp());
  setVariable(getDynamicEVar(appLaunchNumberSinceLastUpgradeEvar()), appLaunchNumberSinceLastUpgradeProp());
  // 8.
  std::string events;
  // Events keep the order in which they were set: an install with the default names gives
  // "event1,event3,event4,event5".
  for (const auto& e : events_) events += (events.empty() ? "" : ",") + e;
  setVariable(events, "events");
  // 9.
  meter_.trackLink(Value(), "o", kLinkName, variables_);
  // 10.
  defaults.setObject(kBuildKey, Value(build));
  // Written after the hit is built; stored any earlier, the last use would be compared with itself
  // in step 4 and no new day would be found.
  defaults.setObject(kLastUseKey, Value(now));
  defaults.setInteger(kLaunchesKey, k);
  defaults.setBool(kCleanExitKey, false);
  defaults.synchronize();
  // 11.
  if (UsageMeterDelegate* current = meter_.delegate(); current && meter_.usePlugins()) setSubDelegate(current);
  // Taking over comes after trackLink(), so on the first start the lifecycle hit does not pass
  // through usageMeterDoPlugins(). The former delegate is kept for forwarding only if plug-ins
  // were already on, so switching them on below does not wake one that was not being called.
  meter_.setDelegate(this);
  meter_.setUsePlugins(true);
  // 12.
  variables_.clear();
  events_.clear();
}

void ChurnMeasurement::usageMeterDoPlugins(UsageMeter& meter) {
  if (UsageMeterDelegate* sub = subDelegate(); sub && sub->respondsToDoPlugins()) {
    if (sub == this) {
      // When start() runs again it finds this object as the tracker's delegate and records it as
      // its own sub-delegate. Calling it would recurse without end, so the link is cleared
      // instead.
      setSubDelegate(nullptr);
    } else {
      sub->usageMeterDoPlugins(meter);
    }
  }
  const std::string screenView = appScreenViewEvent();
  if (screenView.empty()) return;
  const std::string events = meter.events().value_or("");
  if (meter.linkType().value_or("").empty()) {
    // A hit without a link type is a page view: "event5" becomes "event5,event6", and a list that
    // already holds the event stays as it is.
    if (!usageMeterHasEvent(meter, screenView)) meter.setEvents(events.empty() ? screenView : events + "," + screenView);
    return;
  }
  if (!usageMeterHasEvent(meter, screenView)) return;
  // Remove the event with one separating comma, keeping the other entries.
  std::vector<std::string> kept;
  bool removed = false;
  size_t start = 0;
  for (;;) {
    const size_t comma = events.find(',', start);
    const std::string piece = events.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    // Whole pieces are compared and the first match is dropped: "event5,event6,event7" becomes
    // "event5,event7".
    if (!removed && piece == screenView) {
      removed = true;
    } else {
      kept.push_back(piece);
    }
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  std::string joined;
  for (size_t i = 0; i < kept.size(); ++i) joined += (i ? "," : "") + kept[i];
  // When the screen view was the sole entry, a null value is set and not an empty string.
  meter.setEvents(joined.empty() ? Value() : Value(joined));
}
