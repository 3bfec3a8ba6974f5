// The lifecycle module of the analytics library. Once started it sends one lifecycle hit at every
// start of the application (install, first start of a new build, or launch) with launch counts, days
// since first use, last use and last upgrade, engaged-day markers, hour, weekday, system version and
// a crash marker when the previous run did not end cleanly; the figures it needs between runs are
// kept in the user defaults under "VNLQ1" to "VNLQ7". After its first start it is the tracker's
// plug-in delegate: it adds the screen-view event to page-view hits, removes it from link hits and
// passes the hook on to the delegate it replaced.
//
// The tracker starts it when `useBestPractices` is turned on and at each later return to the
// foreground, and calls quit() when the application goes to the background or terminates.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "analytics/UsageMeter.h"
#include "platform/foundation/Value.h"

class ChurnMeasurement : public UsageMeterDelegate {
 public:
  // The persisted keys.
  static constexpr const char* kInstallDateKey = "VNLQ1";
  static constexpr const char* kBuildKey = "VNLQ2";
  static constexpr const char* kUpgradeDateKey = "VNLQ3";
  static constexpr const char* kLaunchesSinceUpgradeKey = "VNLQ4";
  static constexpr const char* kLastUseKey = "VNLQ5";
  static constexpr const char* kLaunchesKey = "VNLQ6";
  static constexpr const char* kCleanExitKey = "VNLQ7";
  static constexpr const char* kLinkName = "QKPL BP Event";

  // The one instance, made on the first call (later calls answer it whatever their arguments).
  static ChurnMeasurement& getInstanceWithUsageMeter(UsageMeter& meter, bool populateDefaults = true);

  // Sends the lifecycle hit, updates the persisted keys and installs the plug-in delegate.
  void start();
  // Stores the clean-exit flag.
  static void quit();

  // Whole days from `from` to `to`, rounded down ("%1.0f").
  static std::string daysSince(const mira::platform::Date& from, const mira::platform::Date& to);
  // "D=v" and the name from its fifth character on; nothing for a name shorter than 5.
  static std::optional<std::string> getDynamicEVar(const std::string& name);
  // Whether the tracker's current events hold `event`.
  static bool usageMeterHasEvent(UsageMeter& meter, const std::string& event);
  // The bundle's name, short version and build: "Name 1.2 (345)".
  static std::string applicationID();

  // For the lifecycle hit being built (ignored when either is empty).
  void setVariable(const std::optional<std::string>& value, const std::optional<std::string>& key);
  void setEvent(const std::optional<std::string>& name);

  // UsageMeterDelegate.
  bool respondsToDoPlugins() const override { return true; }
  void usageMeterDoPlugins(UsageMeter& meter) override;
  bool respondsToSetSubDelegate() const override { return true; }
  void setSubDelegate(UsageMeterDelegate* delegate) override;
  UsageMeterDelegate* subDelegate() const;

  // The names of the variables and events the module fills.
#define CHURN_NAME(getter, Setter)                   \
  std::string getter() const { return name(#getter); } \
  void set##Setter(const std::string& v) { setName(#getter, v); }
  CHURN_NAME(appInstallEvent, AppInstallEvent)
  CHURN_NAME(appUpgradeEvent, AppUpgradeEvent)
  CHURN_NAME(dailyEngagedUserEvent, DailyEngagedUserEvent)
  CHURN_NAME(monthlyEngagedUserEvent, MonthlyEngagedUserEvent)
  CHURN_NAME(appLaunchEvent, AppLaunchEvent)
  CHURN_NAME(appScreenViewEvent, AppScreenViewEvent)
  CHURN_NAME(appCrashEvent, AppCrashEvent)
  CHURN_NAME(appInstallDateEvar, AppInstallDateEvar)
  CHURN_NAME(appIdEvar, AppIdEvar)
  CHURN_NAME(engagedDaysLifetimeEvar, EngagedDaysLifetimeEvar)
  CHURN_NAME(daysSinceFirstUseEvar, DaysSinceFirstUseEvar)
  CHURN_NAME(daysSinceLastUseEvar, DaysSinceLastUseEvar)
  CHURN_NAME(appLaunchNumberEvar, AppLaunchNumberEvar)
  CHURN_NAME(hourOfDayEvar, HourOfDayEvar)
  CHURN_NAME(dayOfWeekEvar, DayOfWeekEvar)
  CHURN_NAME(appEnvironmentEvar, AppEnvironmentEvar)
  CHURN_NAME(daysSinceLastUpgradeEvar, DaysSinceLastUpgradeEvar)
  CHURN_NAME(appLaunchNumberSinceLastUpgradeEvar, AppLaunchNumberSinceLastUpgradeEvar)
  CHURN_NAME(engagedDaysMonthEvar, EngagedDaysMonthEvar)
  CHURN_NAME(engagedDaysLastUpgradeEvar, EngagedDaysLastUpgradeEvar)
  CHURN_NAME(appIdProp, AppIdProp)
  CHURN_NAME(appLaunchNumberProp, AppLaunchNumberProp)
  CHURN_NAME(appLaunchNumberSinceLastUpgradeProp, AppLaunchNumberSinceLastUpgradeProp)
#undef CHURN_NAME

 private:
  ChurnMeasurement(UsageMeter& meter, bool populateDefaults);
  std::string name(const std::string& property) const;
  void setName(const std::string& property, const std::string& value);

  UsageMeter& meter_;
  mutable std::mutex lock_;
  std::map<std::string, std::string> names_;
  UsageMeterDelegate* subDelegate_ = nullptr;
  // Only during start().
  mira::platform::Value::Dictionary variables_;
  std::vector<std::string> events_;
};
