// The analytics tracker: the one object that holds the variables of the next hit and the library's
// settings. A caller sets variables (page name, channel, the numbered prop, cVar, hier and list
// variables, events, ...) and asks for a hit; the hit is assembled under the variable store's lock
// on the caller's thread and handed to the sender (OVLSWorker), whose own thread delivers it.
//
// Variables are texts in the store under their own names. A setter given text stores it, given null
// removes the variable, and given any other kind of value keeps the old one; every setter takes the
// store's lock. The report-suite id (`account`) and the host settings go into the hit's URL as they
// stand, so a value holding anything but letters, digits, ".", "-", "_", "," and ":" is refused at
// the hit (one log line, no hit).
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "analytics/OVLSWorker.h"
#include "platform/foundation/Object.h"
#include "platform/foundation/Value.h"

namespace mira::platform {
class DateFormatter;
}

class UsageMeter;
class ChurnMeasurement;
class UsageMeterModuleMedia;

// The plug-in hook: called before each hit when `usePlugins` is on.
class UsageMeterDelegate {
 public:
  virtual ~UsageMeterDelegate() = default;
  // Whether the delegate answers usageMeterDoPlugins.
  virtual bool respondsToDoPlugins() const { return false; }
  virtual void usageMeterDoPlugins(UsageMeter&) {}
  // Whether the delegate chains a sub-delegate (setSubDelegate).
  virtual bool respondsToSetSubDelegate() const { return false; }
  virtual void setSubDelegate(UsageMeterDelegate*) {}
};

class UsageMeter {
 public:
  using Value = mira::platform::Value;
  using Overrides = Value::Dictionary;

  static constexpr const char* kVersionNumber = "2.2.0";
  static constexpr const char* kVisitorIDKey = "QKPL_UsageMeter_StoredDefaults_VisitorID";
  // The collection service's domain of the default host (namespace.label.domain): a reserved name, so
  // a tracker left without a tracking server sends nowhere.
  static constexpr const char* kCollectionDomain = "collect.usagemeter.example";

  // The one tracker, set up on first use.
  static UsageMeter& getInstance();
  // The one-time set-up (a later call writes the start-up line and nothing else).
  void init();
  void initWithDelegate(UsageMeterDelegate* delegate);

  // --- variables ----------------------------------------------------------------------------
  // The store's text under `key` (nullopt when absent or not text).
  std::optional<std::string> accountVar(const std::string& key) const;
  // Text stores, null removes, any other kind is ignored.
  void setAccountVarForKey(const Value& value, const std::string& key);

#define USAGEMETER_VAR(getter, Setter)                                               \
  std::optional<std::string> getter() const { return accountVar(#getter); }        \
  void set##Setter(const Value& value) { setAccountVarForKey(value, #getter); }
  USAGEMETER_VAR(account, Account)
  USAGEMETER_VAR(dynamicVariablePrefix, DynamicVariablePrefix)
  USAGEMETER_VAR(visitorID, VisitorID)
  USAGEMETER_VAR(charSet, CharSet)
  USAGEMETER_VAR(visitorNamespace, VisitorNamespace)
  USAGEMETER_VAR(pageName, PageName)
  USAGEMETER_VAR(pageURL, PageURL)
  USAGEMETER_VAR(referrer, Referrer)
  USAGEMETER_VAR(currencyCode, CurrencyCode)
  USAGEMETER_VAR(pe, Pe)
  USAGEMETER_VAR(pev1, Pev1)
  USAGEMETER_VAR(pev2, Pev2)
  USAGEMETER_VAR(pev3, Pev3)
  USAGEMETER_VAR(purchaseID, PurchaseID)
  USAGEMETER_VAR(channel, Channel)
  USAGEMETER_VAR(server, Server)
  USAGEMETER_VAR(pageType, PageType)
  USAGEMETER_VAR(transactionID, TransactionID)
  USAGEMETER_VAR(campaign, Campaign)
  USAGEMETER_VAR(state, State)
  USAGEMETER_VAR(zip, Zip)
  USAGEMETER_VAR(events, Events)
  USAGEMETER_VAR(products, Products)
  USAGEMETER_VAR(resolution, Resolution)
  USAGEMETER_VAR(colorDepth, ColorDepth)
  USAGEMETER_VAR(lightProfileID, LightProfileID)
  USAGEMETER_VAR(lightStoreForSeconds, LightStoreForSeconds)
  USAGEMETER_VAR(lightIncrementBy, LightIncrementBy)
  USAGEMETER_VAR(retrieveLightProfiles, RetrieveLightProfiles)
  USAGEMETER_VAR(deleteLightProfiles, DeleteLightProfiles)
  USAGEMETER_VAR(lightTrackVars, LightTrackVars)
  USAGEMETER_VAR(linkURL, LinkURL)
  USAGEMETER_VAR(linkName, LinkName)
  USAGEMETER_VAR(linkType, LinkType)
  USAGEMETER_VAR(linkTrackVars, LinkTrackVars)
  USAGEMETER_VAR(linkTrackEvents, LinkTrackEvents)
  USAGEMETER_VAR(dc, Dc)
  USAGEMETER_VAR(trackingServer, TrackingServer)
  USAGEMETER_VAR(trackingServerSecure, TrackingServerSecure)
  USAGEMETER_VAR(userAgent, UserAgent)
#undef USAGEMETER_VAR
  // The numbered variables: prop1-75, cVar1-75 (setEVar of the conversion variables), hier1-5, list1-3.
  std::optional<std::string> prop(int n) const { return accountVar("prop" + std::to_string(n)); }
  void setProp(int n, const Value& v) { setAccountVarForKey(v, "prop" + std::to_string(n)); }
  std::optional<std::string> cVar(int n) const { return accountVar("cVar" + std::to_string(n)); }
  void setCVar(int n, const Value& v) { setAccountVarForKey(v, "cVar" + std::to_string(n)); }
  std::optional<std::string> hier(int n) const { return accountVar("hier" + std::to_string(n)); }
  void setHier(int n, const Value& v) { setAccountVarForKey(v, "hier" + std::to_string(n)); }
  std::optional<std::string> list(int n) const { return accountVar("list" + std::to_string(n)); }
  void setList(int n, const Value& v) { setAccountVarForKey(v, "list" + std::to_string(n)); }

  // Removes the per-page variables.
  void clearVars();

  // --- settings -----------------------------------------------------------------------------
  bool ssl() const;
  void setSsl(bool on);
  bool linkLeaveQueryString() const;
  void setLinkLeaveQueryString(bool on);
  bool usePlugins() const;
  void setUsePlugins(bool on);
  bool useBestPractices() const;
  void setUseBestPractices(bool on);
  bool trackOffline() const;
  void setTrackOffline(bool on);
  std::string version() const;
  void setVersion(const std::string& version);
  uint64_t timestamp() const;
  void setTimestamp(uint64_t epochSeconds);
  std::optional<Value::Dictionary> contextData() const;
  void setContextData(std::optional<Value::Dictionary> data);
  std::optional<Value::Dictionary> retrieveLightData() const;
  void setRetrieveLightData(std::optional<Value::Dictionary> data);
  UsageMeterDelegate* delegate() const;
  void setDelegate(UsageMeterDelegate* delegate);

  // Passed on to the sender, under its lock.
  uint32_t offlineLimit() const;
  void setOfflineLimit(uint32_t limit);
  bool debugTracking() const;
  void setDebugTracking(bool on);
  // Milliseconds; a value of 0 or less is ignored.
  void setOfflineThrottleDelay(double milliseconds);
  double OfflineThrottleDelay() const;
  void forceOffline();
  void forceOnline();
  OVLSWorker& sender() { return *worker_; }

  // The lists, in their fixed order.
  const std::vector<std::string>& requiredVarList() const { return requiredVarList_; }
  const std::vector<std::string>& accountVarList() const { return accountVarList_; }
  const std::vector<std::string>& accountConfigList() const { return accountConfigList_; }
  const std::vector<std::string>& lightRequiredVarList() const { return lightRequiredVarList_; }
  const std::vector<std::string>& lightVarList() const { return lightVarList_; }

  // The time zone and locale of the hit time and of the lifecycle module's dates (the system's
  // when empty).
  void setTimeZoneAndLocale(const std::string& timeZone, const std::string& locale);
  std::string timeZone() const;
  std::string locale() const;

  // --- modules ------------------------------------------------------------------------------
  // The media module, made at set-up.
  UsageMeterModuleMedia& Media() { return *media_; }
  // The lifecycle module bound to this tracker (with its default names, or as first made).
  ChurnMeasurement& getChurnInstance();
  ChurnMeasurement& getChurnInstancePopulateDefaults(bool populateDefaults);
  // The lifecycle module's quit.
  static void quit();
  // The application's life-cycle notifications, which the tracker observes once useBestPractices
  // has been set.
  void applicationDidBecomeActive();
  void applicationDidEnterBackground();
  void applicationWillTerminate();

  // --- defaults -----------------------------------------------------------------------------
  std::string getDefaultVisitorID();
  std::string getDefaultUserAgent() const;
  static std::string getDefaultCharSet() { return "UTF-8"; }
  std::string getApplicationID() const;

  // --- hits ---------------------------------------------------------------------------------
  void track();
  void track(const std::optional<Overrides>& overrides);
  void trackLink(const Value& url, const Value& type, const Value& name);
  void trackLink(const Value& url, const Value& type, const Value& name, const std::optional<Overrides>& overrides);
  void trackLight(const Value& profileID);
  void trackLight(const Value& profileID, int64_t storeForSeconds);
  void trackLight(const Value& profileID, int64_t storeForSeconds, int64_t incrementBy);
  void trackLight(const Value& profileID, int64_t storeForSeconds, int64_t incrementBy,
                  const std::optional<Overrides>& overrides);

  // The steps of a hit (each under the store's lock where the hit takes it).
  void validateRequiredRequestVariables();
  void handleLinkTracking();
  std::string getFormattedTimestamp();
  std::string getQueryString();
  void makeRequest(uint32_t cacheBuster, const std::string& queryString);
  // The time parameter of `epochSeconds` in the tracker's zone and locale.
  std::string formattedTimeParameter(double epochSeconds) const;
  // The collection host of the current settings ("" when it cannot be formed).
  std::string collectionHost() const;

  // The request log written when debugTracking is on.
  static std::string logRequest(const std::string& url);

 private:
  UsageMeter();
  ~UsageMeter();
  std::optional<std::string> textLocked(const std::string& key) const;
  bool setUpDone_ = false;

  mutable std::recursive_mutex storeLock_;  // the variable store's lock
  Value::Dictionary accountVars_;
  std::vector<std::string> requiredVarList_, accountVarList_, accountConfigList_, lightRequiredVarList_, lightVarList_;
  bool ssl_ = false, linkLeaveQueryString_ = false, usePlugins_ = false, useBestPractices_ = false, trackOffline_ = false;
  std::string version_;
  uint64_t timestamp_ = 0;
  std::optional<Value::Dictionary> contextData_, retrieveLightData_;
  UsageMeterDelegate* delegate_ = nullptr;
  std::unique_ptr<OVLSWorker> worker_;
  std::unique_ptr<UsageMeterModuleMedia> media_;

  mutable std::mutex formatterLock_;
  mutable std::unique_ptr<mira::platform::DateFormatter> dateFormatter_;  // made for the first hit
  std::string timeZone_, locale_;
  // Whether the application came back after the module was started (process-wide in effect: there
  // is one tracker), and the life-cycle observations.
  bool resumed_ = false;
  std::vector<mira::platform::Ref<mira::platform::Object>> lifecycleObservers_;

  std::mutex randomLock_;
  std::mt19937 random_;
};
