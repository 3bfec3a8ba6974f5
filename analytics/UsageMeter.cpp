/*
 * Builds usage hits from a store of named variables and hands them to a worker as HTTP requests.
 * The tracking calls end in track(overrides), which checks account and host, lays the overrides
 * over the store, serializes the variables that pass the filters, restores the store and queues
 * the URL. storeLock_ guards variables and settings; it is recursive because the steps of a hit
 * lock it again. The date formatter, the random generator and the worker have locks of their own.
 * init() has to come first, since it creates the worker that several settings write to.
 */
#include "analytics/UsageMeter.h"

#include <chrono>
#include <cstdlib>
#include <cstdio>

#include "analytics/ChurnMeasurement.h"
#include "analytics/UsageMeterHelpers.h"
#include "analytics/UsageMeterModuleMedia.h"
#include "platform/foundation/Application.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/DeviceProfile.h"
#include "platform/foundation/Locale.h"

using mira::platform::Value;

namespace {

constexpr const char* kCompileDate = "Sep 13 2012";
constexpr const char* kCompileTime = "18:47:15";

// The report-suite id and the host go into the URL as they stand: only these characters may.
bool LegalInURL(const std::string& text) {
  // An empty id or host counts as illegal, so a URL is not built around a gap.
  if (text.empty()) return false;
  for (char c : text) {
    // The comma lets several suite ids stand in one account, and the colon lets a host carry a
    // port. Characters such as '/', '?', '&' and '%' are refused because they would alter the
    // structure of the URL.
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                    c == '-' || c == '_' || c == ',' || c == ':';
    if (!ok) return false;
  }
  return true;
}

std::string ReplaceAll(std::string text, char from, char to) {
  for (char& c : text) {
    if (c == from) c = to;
  }
  return text;
}

// Changes ASCII letters only and ignores the process locale, so comparisons with fixed texts such
// as "dc2" come out the same everywhere.
std::string Lower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

// Gives "a,b" with no comma at the ends. The filters in getQueryString() add the outer commas,
// because they look for ",name," to match whole names: without them "prop1" would also be found
// inside "prop12".
std::string Join(const std::vector<std::string>& names) {
  std::string out;
  for (size_t i = 0; i < names.size(); ++i) out += (i ? "," : "") + names[i];
  return out;
}

std::string RandomUUIDText() {
  std::random_device device;
  uint8_t bytes[16];
  for (auto& b : bytes) b = static_cast<uint8_t>(device());
  // These two bytes carry the UUID version and variant: the high half of byte 6 becomes 4 (0xAB
  // turns into 0x4B) and the top two bits of byte 8 become 10 (0xFF turns into 0xBF). The other
  // bits stay random.
  bytes[6] = static_cast<uint8_t>((bytes[6] & 0x0F) | 0x40);
  bytes[8] = static_cast<uint8_t>((bytes[8] & 0x3F) | 0x80);
  // 32 hex digits, 4 hyphens and the terminating zero make 37.
  char text[37];
  std::snprintf(text, sizeof text, "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X", bytes[0],
                bytes[1], bytes[2], bytes[3], bytes[4], bytes[5], bytes[6], bytes[7], bytes[8], bytes[9], bytes[10],
                bytes[11], bytes[12], bytes[13], bytes[14], bytes[15]);
  return text;
}

// The per-hit variables removed after every hit.
const char* const kRemovedAfterHit[] = {"referrer", "pe",          "pev1",           "pev2",
                                        "pev3",     "linkURL",     "linkName",       "linkType",
                                        "lightProfileID", "retrieveLightProfiles", "deleteLightProfiles"};

}  // namespace

UsageMeter::UsageMeter() = default;
UsageMeter::~UsageMeter() = default;

UsageMeter& UsageMeter::getInstance() {
  static std::mutex classLock;
  static UsageMeter* instance = nullptr;
  // A plain mutex, held while init() runs. Nothing that init() calls may come back to
  // getInstance() on the same thread, which is why collaborators such as the media module are
  // given *this.
  std::lock_guard<std::mutex> g(classLock);
  if (!instance) {
    instance = new UsageMeter();  // lives until the process ends
    instance->init();
    std::atexit([] { instance->sender().joinEndedThreads(); });
  }
  return *instance;
}

// The delegate is set after init(), because a first init() clears delegate_. On a meter already
// set up, init() returns early and setDelegate() links the new delegate with the current one.
void UsageMeter::initWithDelegate(UsageMeterDelegate* delegate) {
  init();
  setDelegate(delegate);
}

void UsageMeter::init() {
  UsageMeterLog(std::string("UsageMeter Library ") + kVersionNumber + " (" + kCompileDate + " " + kCompileTime + ")");
  std::lock_guard<std::recursive_mutex> g(storeLock_);
  // A second call leaves the variables, the worker and the settings as they are; only the log line
  // above is repeated.
  if (setUpDone_) return;
  // Created before anything else because setOfflineLimit(), setTrackOffline() and
  // setDebugTracking() below go straight through worker_.
  worker_ = std::make_unique<OVLSWorker>(OVLSWorker::getCacheDir() + "/" + OVLSWorker::kCacheFileName, 1000);

  // These names also close the filter of a link hit, so they pass whatever linkTrackVars says. The
  // order of the lists is the order of the parameters in the query string.
  requiredVarList_ = {"dynamicVariablePrefix", "visitorID", "charSet", "visitorNamespace", "pageName",
                      "pageURL", "referrer", "currencyCode", "pe", "pev1", "pev2", "pev3", "timestamp"};
  accountVarList_ = requiredVarList_;
  for (const char* n : {"timestamp", "purchaseID", "channel", "server", "pageType", "transactionID", "campaign", "state",
                        "zip", "events", "products", "retrieveLightProfiles"}) {
    accountVarList_.push_back(n);
  }
  // The numbered families run from 1. getQueryString() later takes such names apart into a
  // four-letter head and a number, so a new family needs a head of the same length.
  for (int i = 1; i <= 75; ++i) accountVarList_.push_back("prop" + std::to_string(i));
  for (int i = 1; i <= 75; ++i) accountVarList_.push_back("cVar" + std::to_string(i));
  for (int i = 1; i <= 5; ++i) accountVarList_.push_back("hier" + std::to_string(i));
  for (int i = 1; i <= 3; ++i) accountVarList_.push_back("list" + std::to_string(i));
  for (const char* n : {"resolution", "colorDepth", "contextData", "lightIncrementBy", "lightStoreForSeconds",
                        "retrieveLightData", "lightProfileID", "deleteLightProfiles"}) {
    accountVarList_.push_back(n);
  }
  accountConfigList_ = {"linkURL", "linkName", "linkType", "linkTrackVars", "linkTrackEvents",
                        "dc", "trackingServer", "trackingServerSecure", "userAgent"};
  // Joined into the filter when lightTrackVars is set, so these pass in addition to the names the
  // caller chose. lightVarList_ below is what a light hit walks through.
  lightRequiredVarList_ = {"charSet", "visitorNamespace", "cookieDomainPeriods", "cookieLifetime", "lightProfileID",
                           "lightStoreForSeconds", "lightIncrementBy", "deleteLightProfiles", "timestamp"};
  lightVarList_ = {"charSet", "visitorNamespace", "cookieDomainPeriods", "cookieLifetime", "contextData",
                   "lightProfileID", "lightStoreForSeconds", "lightIncrementBy", "timestamp"};
  for (int i = 1; i <= 75; ++i) lightVarList_.push_back("prop" + std::to_string(i));
  for (int i = 1; i <= 75; ++i) lightVarList_.push_back("cVar" + std::to_string(i));

  // Cleared before the default visitor id, user agent and character set are stored; clearing later
  // would lose them.
  accountVars_.clear();
  timestamp_ = 0;
  setOfflineLimit(1000);
  setTrackOffline(false);
  ssl_ = linkLeaveQueryString_ = usePlugins_ = false;
  setDebugTracking(false);

  setVisitorID(getDefaultVisitorID());
  setUserAgent(getDefaultUserAgent());
  setCharSet(getDefaultCharSet());
  delegate_ = nullptr;
  version_ = std::string("QZV-") + kVersionNumber;
  media_ = std::make_unique<UsageMeterModuleMedia>(*this);

  const auto& screen = mira::platform::DeviceProfile::current().screenPoints;
  char resolution[48];
  std::snprintf(resolution, sizeof resolution, "%dx%d", static_cast<int>(screen.width), static_cast<int>(screen.height));
  setResolution(resolution);
  setColorDepth("24");

  setTimeZoneAndLocale({}, {});
  // Seeds the generator for the number in each request URL. Whole seconds are enough here, as the
  // number only has to vary between requests.
  random_.seed(static_cast<uint32_t>(
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count()));
  // Set last, while storeLock_ is still held, so another thread calling init() waits and then
  // finds the setup complete.
  setUpDone_ = true;
}

// --- variables --------------------------------------------------------------------------------

std::optional<std::string> UsageMeter::textLocked(const std::string& key) const {
  // The caller must hold storeLock_. A missing key and a value that is not text both give nullopt,
  // so dictionaries such as contextData look absent here and are handled separately in
  // getQueryString().
  auto it = accountVars_.find(key);
  if (it == accountVars_.end()) return std::nullopt;
  if (const std::string* s = it->second.asString()) return *s;
  return std::nullopt;
}

std::optional<std::string> UsageMeter::accountVar(const std::string& key) const {
  std::lock_guard<std::recursive_mutex> g(storeLock_);
  return textLocked(key);
}

void UsageMeter::setAccountVarForKey(const Value& value, const std::string& key) {
  std::lock_guard<std::recursive_mutex> g(storeLock_);
  // Null removes the variable and text replaces it. A value of another type is ignored and the old
  // one stays.
  if (value.isNull()) {
    accountVars_.erase(key);
  } else if (value.asString()) {
    accountVars_[key] = value;
  }
}

void UsageMeter::clearVars() {
  std::lock_guard<std::recursive_mutex> g(storeLock_);
  static const std::vector<std::string> kPerPage = {"channel", "events", "purchaseID", "transactionID",
                                                    "products", "state",  "zip",        "campaign"};
  // Walks the known names only, so variables outside accountVarList_ survive, as do page name,
  // visitor id and the other names that match neither test.
  for (const std::string& name : accountVarList_) {
    bool remove = std::find(kPerPage.begin(), kPerPage.end(), name) != kPerPage.end();
    // At least five characters means a head plus one digit or more: "prop7" has the head "prop"
    // and goes, while "products" has the head "prod" and goes only because kPerPage lists it.
    if (name.size() >= 5) {
      const std::string head = name.substr(0, 4);
      remove = remove || head == "prop" || head == "cVar" || head == "hier" || head == "list";
    }
    if (remove) accountVars_.erase(name);
  }
}

// --- settings ---------------------------------------------------------------------------------

#define USAGEMETER_FLAG(getter, Setter, field)                  \
  bool UsageMeter::getter() const {                             \
    std::lock_guard<std::recursive_mutex> g(storeLock_);        \
    return field;                                               \
  }                                                             \
  void UsageMeter::set##Setter(bool on) {                       \
    std::lock_guard<std::recursive_mutex> g(storeLock_);        \
    field = on;                                                 \
  }
USAGEMETER_FLAG(ssl, Ssl, ssl_)
USAGEMETER_FLAG(linkLeaveQueryString, LinkLeaveQueryString, linkLeaveQueryString_)
USAGEMETER_FLAG(usePlugins, UsePlugins, usePlugins_)
#undef USAGEMETER_FLAG

bool UsageMeter::useBestPractices() const {
  std::lock_guard<std::recursive_mutex> g(storeLock_);
  return useBestPractices_;
}

// The lock is let go around start(), so the measurement is not started while this thread holds the
// store from here. Switching off leaves the observers in place; applicationDidBecomeActive() then
// returns at its own check.
void UsageMeter::setUseBestPractices(bool on) {
  {
    std::lock_guard<std::recursive_mutex> g(storeLock_);
    useBestPractices_ = on;
  }
  if (on) {
    getChurnInstance().start();
    std::lock_guard<std::recursive_mutex> g(storeLock_);
    // Start has just been called, so the next activation must not start it a second time. That
    // activation sets the flag, and later ones do start.
    resumed_ = false;
  }
  std::lock_guard<std::recursive_mutex> g(storeLock_);
  if (!lifecycleObservers_.empty()) return;  // observed once, however often the switch is set
  using mira::platform::Application;
  auto& center = mira::platform::NotificationCenter::defaultCenter();
  lifecycleObservers_.push_back(center.addObserverForName(Application::kDidBecomeActiveNotification, nullptr,
                                                          [this](const auto&) { applicationDidBecomeActive(); }));
  lifecycleObservers_.push_back(center.addObserverForName(Application::kDidEnterBackgroundNotification, nullptr,
                                                          [this](const auto&) { applicationDidEnterBackground(); }));
  lifecycleObservers_.push_back(center.addObserverForName(Application::kWillTerminateNotification, nullptr,
                                                          [this](const auto&) { applicationWillTerminate(); }));
}

void UsageMeter::applicationDidBecomeActive() {
  bool startAgain;
  {
    std::lock_guard<std::recursive_mutex> g(storeLock_);
    if (!useBestPractices_) return;
    // Takes the old value and sets the flag in one locked step. After the switch is turned on, the
    // first activation finds false and only arms the flag; the second finds true and starts. A
    // trip to the background in between arms it too.
    startAgain = resumed_;
    resumed_ = true;
  }
  if (startAgain) getChurnInstance().start();
}

void UsageMeter::applicationDidEnterBackground() {
  // Quits whether or not best practices are on, then arms resumed_ so that the next activation
  // starts the measurement again.
  quit();
  std::lock_guard<std::recursive_mutex> g(storeLock_);
  resumed_ = true;
}

void UsageMeter::applicationWillTerminate() { applicationDidEnterBackground(); }

ChurnMeasurement& UsageMeter::getChurnInstance() { return ChurnMeasurement::getInstanceWithUsageMeter(*this); }

ChurnMeasurement& UsageMeter::getChurnInstancePopulateDefaults(bool populateDefaults) {
  return ChurnMeasurement::getInstanceWithUsageMeter(*this, populateDefaults);
}

void UsageMeter::quit() { ChurnMeasurement::quit(); }

bool UsageMeter::trackOffline() const {
  std::lock_guard<std::recursive_mutex> g(storeLock_);
  return trackOffline_;
}

// The setting is kept twice: trackOffline_ decides about timestamps and filters while a hit is
// built, and the worker has its own copy. The two locks are taken one after the other, not nested.
void UsageMeter::setTrackOffline(bool on) {
  {
    std::lock_guard<std::recursive_mutex> g(storeLock_);
    trackOffline_ = on;
  }
  std::lock_guard<std::recursive_mutex> g(worker_->lock());
  worker_->setTrackOffline(on);
}

std::string UsageMeter::version() const {
  std::lock_guard<std::recursive_mutex> g(storeLock_);
  return version_;
}

void UsageMeter::setVersion(const std::string& version) {
  std::lock_guard<std::recursive_mutex> g(storeLock_);
  version_ = version;
}

uint64_t UsageMeter::timestamp() const {
  std::lock_guard<std::recursive_mutex> g(storeLock_);
  return timestamp_;
}

void UsageMeter::setTimestamp(uint64_t epochSeconds) {
  std::lock_guard<std::recursive_mutex> g(storeLock_);
  timestamp_ = epochSeconds;
}

std::optional<Value::Dictionary> UsageMeter::contextData() const {
  std::lock_guard<std::recursive_mutex> g(storeLock_);
  return contextData_;
}

void UsageMeter::setContextData(std::optional<Value::Dictionary> data) {
  std::lock_guard<std::recursive_mutex> g(storeLock_);
  contextData_ = std::move(data);
}

std::optional<Value::Dictionary> UsageMeter::retrieveLightData() const {
  std::lock_guard<std::recursive_mutex> g(storeLock_);
  return retrieveLightData_;
}

void UsageMeter::setRetrieveLightData(std::optional<Value::Dictionary> data) {
  std::lock_guard<std::recursive_mutex> g(storeLock_);
  retrieveLightData_ = std::move(data);
}

UsageMeterDelegate* UsageMeter::delegate() const {
  std::lock_guard<std::recursive_mutex> g(storeLock_);
  return delegate_;
}

void UsageMeter::setDelegate(UsageMeterDelegate* delegate) {
  std::lock_guard<std::recursive_mutex> g(storeLock_);
  UsageMeterDelegate* current = delegate_;
  // Delegates form a chain. A new one that accepts a sub-delegate goes in front and receives the
  // current one; otherwise the current one, if it can, takes the new one as its sub-delegate. Only
  // when neither can is the current one replaced.
  if (delegate && delegate->respondsToSetSubDelegate()) {
    delegate_ = delegate;
    delegate->setSubDelegate(current);
  } else if (current && current->respondsToSetSubDelegate()) {
    current->setSubDelegate(delegate);
  } else {
    delegate_ = delegate;
  }
}

uint32_t UsageMeter::offlineLimit() const { return worker_->offlineLimit(); }

void UsageMeter::setOfflineLimit(uint32_t limit) {
  std::lock_guard<std::recursive_mutex> g(worker_->lock());
  worker_->setOfflineLimit(limit);
}

bool UsageMeter::debugTracking() const { return worker_->debuggingEnabled(); }

void UsageMeter::setDebugTracking(bool on) {
  std::lock_guard<std::recursive_mutex> g(worker_->lock());
  worker_->setDebuggingEnabled(on);
}

void UsageMeter::setOfflineThrottleDelay(double milliseconds) {
  // Written as a negated test so that NaN is refused along with zero and negative delays.
  if (!(milliseconds > 0)) return;
  std::lock_guard<std::recursive_mutex> g(worker_->lock());
  // Callers use milliseconds and the worker seconds: 250 is stored as 0.25, and the getter
  // multiplies it back.
  worker_->setThrottleDelay(milliseconds / 1000);
}

double UsageMeter::OfflineThrottleDelay() const { return worker_->throttleDelay() * 1000; }

void UsageMeter::forceOffline() {
  std::lock_guard<std::recursive_mutex> g(worker_->lock());
  worker_->takeOffline();
}

void UsageMeter::forceOnline() {
  std::lock_guard<std::recursive_mutex> g(worker_->lock());
  worker_->bringOnline();
}

void UsageMeter::setTimeZoneAndLocale(const std::string& timeZone, const std::string& locale) {
  // Has a lock of its own because formattedTimeParameter() uses the formatter without needing the
  // variables. Dropping the formatter makes the next hit build one with the new zone and locale.
  std::lock_guard<std::mutex> g(formatterLock_);
  // Made for the first hit's time: the calendar and the zone's data are not read before a hit is.
  dateFormatter_.reset();
  timeZone_ = timeZone;
  locale_ = locale;
}

std::string UsageMeter::timeZone() const {
  std::lock_guard<std::mutex> g(formatterLock_);
  return timeZone_;
}

std::string UsageMeter::locale() const {
  std::lock_guard<std::mutex> g(formatterLock_);
  return locale_;
}

// --- defaults ---------------------------------------------------------------------------------

std::string UsageMeter::getDefaultVisitorID() {
  auto& defaults = mira::platform::UserDefaults::Standard();
  // An id stored earlier wins, so the visitor stays the same across launches. A stored empty text
  // counts as none and is replaced.
  if (auto stored = defaults.stringForKey(kVisitorIDKey); stored && !stored->empty()) return *stored;
  // Swapping the hyphens for zeros keeps all 36 characters and leaves only hex digits.
  const std::string id = ReplaceAll(RandomUUIDText(), '-', '0');
  defaults.setObject(kVisitorIDKey, Value(id));
  // Written out at once, so an early end of the process does not lead to a different id at the
  // next launch.
  defaults.synchronize();
  return id;
}

std::string UsageMeter::getApplicationID() const {
  const auto& bundle = mira::platform::Bundle::main();
  const Value nameValue = bundle.objectForInfoDictionaryKey("CFBundleName");
  const Value versionValue = bundle.objectForInfoDictionaryKey("CFBundleVersion");
  const std::string* name = nameValue.asString();
  const std::string* version = versionValue.asString();
  // Without a text name or version in the bundle the parts fall back to "Mira" and "0". The result
  // ends the user agent and also serves as page name when a hit has neither page name nor URL.
  return (name ? *name : std::string("Mira")) + "/" + (version ? *version : std::string("0"));
}

std::string UsageMeter::getDefaultUserAgent() const {
  const auto& device = mira::platform::DeviceProfile::current();
  // Dots in the system version become underscores and underscores in the locale become hyphens:
  // "6.1" gives "6_1" and "en_US" gives "en-US".
  return "Mozilla/5.0 (" + device.model + "; U; CPU iPhone OS " + ReplaceAll(device.systemVersion, '.', '_') +
         " like Mac OS X; " + ReplaceAll(mira::platform::Locale::currentLocaleIdentifier(), '_', '-') + ") " +
         getApplicationID();
}

// --- hits -------------------------------------------------------------------------------------

void UsageMeter::track() { track(std::nullopt); }

void UsageMeter::trackLink(const Value& url, const Value& type, const Value& name) {
  trackLink(url, type, name, std::nullopt);
}

void UsageMeter::trackLink(const Value& url, const Value& type, const Value& name,
                           const std::optional<Overrides>& overrides) {
  // The three values are ordinary store variables that handleLinkTracking() reads during the hit.
  // track() removes them after queueing, so a following page hit is not taken for a link.
  setLinkURL(url);
  setLinkType(type);
  setLinkName(name);
  track(overrides);
}

void UsageMeter::trackLight(const Value& profileID) {
  {
    std::lock_guard<std::recursive_mutex> g(storeLock_);
    setLightProfileID(profileID);
    // These two are not among the names removed after a hit, so they are reset here; otherwise
    // numbers from an earlier trackLight() would go along with this profile. The lock around the
    // three setters keeps other threads from seeing a mixed set.
    setLightStoreForSeconds(nullptr);
    setLightIncrementBy(nullptr);
  }
  track();
}

void UsageMeter::trackLight(const Value& profileID, int64_t storeForSeconds) {
  {
    std::lock_guard<std::recursive_mutex> g(storeLock_);
    setLightProfileID(profileID);
    // Stored as text because the store yields only text values to the query string. A "0" is
    // accepted here but left out of the query later.
    setLightStoreForSeconds(std::to_string(storeForSeconds));
    setLightIncrementBy(nullptr);
  }
  track();
}

void UsageMeter::trackLight(const Value& profileID, int64_t storeForSeconds, int64_t incrementBy) {
  trackLight(profileID, storeForSeconds, incrementBy, std::nullopt);
}

void UsageMeter::trackLight(const Value& profileID, int64_t storeForSeconds, int64_t incrementBy,
                            const std::optional<Overrides>& overrides) {
  {
    std::lock_guard<std::recursive_mutex> g(storeLock_);
    setLightProfileID(profileID);
    setLightStoreForSeconds(std::to_string(storeForSeconds));
    setLightIncrementBy(std::to_string(incrementBy));
  }
  track(overrides);
}

void UsageMeter::track(const std::optional<Overrides>& overrides) {
  // 1. No report suite, or settings that cannot stand in a URL: no hit.
  {
    std::lock_guard<std::recursive_mutex> g(storeLock_);
    const std::string account = textLocked("account").value_or("");
    if (account.empty()) return;
    if (!LegalInURL(account)) {
      UsageMeterLog("UsageMeter: the report-suite id holds characters a URL cannot carry; no hit is sent");
      return;
    }
    if (!LegalInURL(collectionHost())) {
      UsageMeterLog("UsageMeter: the tracking server holds characters a URL cannot carry; no hit is sent");
      return;
    }
  }
  // 2, 3.
  uint32_t cacheBuster;
  {
    std::lock_guard<std::mutex> g(randomLock_);
    // Gives 1 to 100000000, so the number in the URL is never 0.
    cacheBuster = random_() % 100000000u + 1;
  }
  std::string query = "t=" + UsageMeterHelpers::urlEncodeString(getFormattedTimestamp());
  {
    // 4-11.
    std::lock_guard<std::recursive_mutex> g(storeLock_);
    // The copy is taken before overrides, plug-ins, defaults and link handling touch the store,
    // and is put back once the query is built. Their changes to variables therefore last for this
    // one query.
    const Value::Dictionary kept = accountVars_;
    if (overrides) {
      // Stored without the type check of setAccountVarForKey(), so an override may bring a
      // dictionary, as contextData and retrieveLightData need.
      for (const auto& [name, value] : *overrides) accountVars_[name] = value;
    }
    // The delegate runs with storeLock_ held and before the defaults and link handling, so
    // variables it sets or clears are still completed and serialized. The lock is recursive, so it
    // may call back into the meter on this thread.
    if (usePlugins_ && delegate_ && delegate_->respondsToDoPlugins()) delegate_->usageMeterDoPlugins(*this);
    validateRequiredRequestVariables();
    handleLinkTracking();
    query += getQueryString();
    accountVars_ = kept;
  }
  // 12.
  makeRequest(cacheBuster, query);
  // 13.
  std::lock_guard<std::recursive_mutex> g(storeLock_);
  // Runs after the store has been restored; removing the names earlier would be undone by the
  // copy.
  for (const char* name : kRemovedAfterHit) accountVars_.erase(name);
}

void UsageMeter::validateRequiredRequestVariables() {
  std::lock_guard<std::recursive_mutex> g(storeLock_);
  // An empty text counts as missing, the same as an absent key.
  if (textLocked("userAgent").value_or("").empty()) setUserAgent(getDefaultUserAgent());
  if (textLocked("visitorID").value_or("").empty()) setVisitorID(getDefaultVisitorID());
  if (textLocked("charSet").value_or("").empty()) setCharSet(getDefaultCharSet());
  if (textLocked("pageName").value_or("").empty() && textLocked("pageURL").value_or("").empty()) {
    setPageName(getApplicationID());
  }
}

void UsageMeter::handleLinkTracking() {
  std::lock_guard<std::recursive_mutex> g(storeLock_);
  std::string type = textLocked("linkType").value_or("");
  std::string url = textLocked("linkURL").value_or("");
  const std::string name = textLocked("linkName").value_or("");
  // A link needs a type and at least a URL or a name; without them the hit stays a page hit and pe
  // is left alone.
  if (type.empty() || (url.empty() && name.empty())) return;
  type = Lower(type);
  // Types other than "d" and "e" become "o", so "Download" also gives "lnk_o" while "D" gives
  // "lnk_d".
  if (type != "d" && type != "e") type = "o";
  // Cuts at the first '?'. Without one, find() returns npos and substr() keeps the whole URL.
  if (!url.empty() && !linkLeaveQueryString_) url = url.substr(0, url.find('?'));
  setPe("lnk_" + type);
  setPev1(url);
  setPev2(name);
}

std::string UsageMeter::formattedTimeParameter(double epochSeconds) const {
  std::string text;
  {
    // Covers both the making and the use of the formatter, so setTimeZoneAndLocale() cannot drop
    // it in between.
    std::lock_guard<std::mutex> g(formatterLock_);
    // The zone's offset from GMT is read with the fields ("Z": "+0100").
    if (!dateFormatter_)
      dateFormatter_ = std::make_unique<mira::platform::DateFormatter>("yyyyMMddHHmmsseZ", timeZone_, locale_);
    text = dateFormatter_->stringFromDate(mira::platform::Date(epochSeconds));
  }
  // "yyyyMMddHHmmsse" then the zone "+hhmm".
  if (text.size() < 20) return {};
  // The fields are cut at fixed positions: 14 digits of date and time, the weekday digit at 14,
  // the sign at 15, zone hours at 16 and zone minutes at 18. That is why shorter text was turned
  // away above.
  auto field = [&](size_t at, size_t n) { return std::atoi(text.substr(at, n).c_str()); };
  const int year = field(0, 4), month = field(4, 2), day = field(6, 2), hour = field(8, 2), minute = field(10, 2),
            second = field(12, 2), e = field(14, 1);
  const int zoneMinutes = field(16, 2) * 60 + field(18, 2);
  // The sign is turned round, so zones ahead of GMT come out negative: "+0100" gives -60 and
  // "-0530" gives 330.
  const int offset = text[15] == '-' ? zoneMinutes : -zoneMinutes;
  // The formatter's digit 1 becomes 7 and the others move down by one, so 2 gives 1 and 7 gives 6.
  const int weekday = e == 1 ? 7 : e - 1;
  char out[96];
  // Months are counted from 0 in the result, so "09" is written as 8, and numbers carry no leading
  // zeros.
  std::snprintf(out, sizeof out, "%d/%d/%d %d:%d:%d %d %d", day, month - 1, year, hour, minute, second, weekday, offset);
  return out;
}

std::string UsageMeter::getFormattedTimestamp() {
  double when;
  {
    std::lock_guard<std::recursive_mutex> g(storeLock_);
    // Zero means that no time was set and the clock is used. A set time is always stored as the
    // "timestamp" variable; the current time is stored only when offline tracking is on.
    if (timestamp_ != 0) {
      when = static_cast<double>(timestamp_);
      accountVars_["timestamp"] = Value(std::to_string(timestamp_));
    } else {
      when = mira::platform::Date::now().timeIntervalSince1970();
      if (trackOffline_) accountVars_["timestamp"] = Value(std::to_string(static_cast<uint64_t>(when)));
    }
  }
  return formattedTimeParameter(when);
}

std::string UsageMeter::getQueryString() {
  std::lock_guard<std::recursive_mutex> g(storeLock_);
  const bool light = !textLocked("lightProfileID").value_or("").empty();
  const std::vector<std::string>* names = &accountVarList_;
  // An unset or empty varFilter lets every name through. Otherwise it is a list with commas at
  // both ends, in which whole names are looked up.
  std::optional<std::string> varFilter, eventFilter;
  if (light) {
    names = &lightVarList_;
    const std::string lightTrackVars = textLocked("lightTrackVars").value_or("");
    varFilter = lightTrackVars.empty() ? std::string() : "," + lightTrackVars + "," + Join(lightRequiredVarList_) + ",";
    if (trackOffline_) *varFilter += ",timestamp,lightProfileID,";
  } else if (!textLocked("pe").value_or("").empty() || !textLocked("linkType").value_or("").empty()) {
    const std::string linkTrackVars = textLocked("linkTrackVars").value_or("");
    std::string vars = linkTrackVars.empty() ? Join(accountVarList_) : linkTrackVars;
    if (trackOffline_) vars += ",timestamp,";
    // The required names and the screen values are added to the caller's choice, so a narrow
    // linkTrackVars cannot drop the page or visitor from a link hit.
    varFilter = "," + vars + "," + Join(requiredVarList_) + "," + Join({"resolution", "colorDepth"}) + ",";
    const std::string linkTrackEvents = textLocked("linkTrackEvents").value_or("");
    if (!linkTrackEvents.empty()) eventFilter = "," + linkTrackEvents + ",";
  }

  std::string out;
  for (const std::string& name : *names) {
    // Dictionary values yield no text and are passed over here; they get blocks of their own after
    // the loop.
    std::string value = textLocked(name).value_or("");
    if (value.empty()) continue;
    if (varFilter && !varFilter->empty() && varFilter->find("," + name + ",") == std::string::npos) continue;
    static const std::map<std::string, std::string> kKeys = {
        {"dynamicVariablePrefix", "D"}, {"timestamp", "ts"},       {"visitorID", "vid"},
        {"pageURL", "g"},               {"referrer", "r"},         {"charSet", "ce"},
        {"visitorNamespace", "ns"},     {"currencyCode", "cc"},    {"channel", "ch"},
        {"transactionID", "xact"},      {"campaign", "v0"},        {"resolution", "s"},
        {"colorDepth", "c"},            {"lightProfileID", "mtp"}, {"lightStoreForSeconds", "mtss"},
        {"lightIncrementBy", "mti"},    {"retrieveLightProfiles", "mtsr"}, {"deleteLightProfiles", "mtsd"},
        {"events", "events"}};
    std::string key;
    if (auto it = kKeys.find(name); it != kKeys.end()) {
      key = it->second;
      // These two go out only with a light profile, and "0" counts as not set.
      if ((name == "lightStoreForSeconds" || name == "lightIncrementBy") && (!light || value == "0")) continue;
    } else if (name.size() >= 5 && UsageMeterHelpers::isNumber(name.substr(4))) {
      // The head selects a short letter and the number is kept: "prop12" gives "c12", "cVar3"
      // gives "v3". "pev1" is too short for this branch and keeps its name.
      const std::string head = name.substr(0, 4), number = name.substr(4);
      if (head == "prop") {
        key = "c" + number;
      } else if (head == "cVar") {
        key = "v" + number;
      } else if (head == "list") {
        key = "l" + number;
      } else if (head == "hier") {
        key = "h" + number;
        // Values of 256 bytes or more are cut to 255; one of exactly 255 stays whole.
        if (value.size() >= 256) value.resize(255);
      } else {
        key = name;
      }
    } else {
      key = name;
    }
    if (name == "events" && eventFilter) {
      std::string kept;
      size_t start = 0;
      for (;;) {
        const size_t comma = value.find(',', start);
        const std::string piece = value.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        // Keeps whole event names in their original order: "event1,event2,event3" with
        // linkTrackEvents "event3,event1" leaves "event1,event3". If none is left, the parameter
        // is omitted.
        if (eventFilter->find("," + piece + ",") != std::string::npos) kept += (kept.empty() ? "" : ",") + piece;
        if (comma == std::string::npos) break;
        start = comma + 1;
      }
      if (kept.empty()) continue;
      value = kept;
    }
    out += "&" + UsageMeterHelpers::urlEncodeString(key) + "=" + UsageMeterHelpers::urlEncodeString(value);
  }

  // The light-data block, for hits without a light profile.
  if (accountVars_.find("lightProfileID") == accountVars_.end()) {
    if (auto it = accountVars_.find("retrieveLightData"); it != accountVars_.end() && it->second.asDictionary()) {
      // The new entries are merged into retrieveLightData_, which track() does not restore, so
      // they are sent with later hits too. An entry with the same key is overwritten.
      if (!retrieveLightData_) retrieveLightData_.emplace();
      for (const auto& [k, v] : *it->second.asDictionary()) (*retrieveLightData_)[k] = v;
    }
    if (retrieveLightData_) {
      accountVars_.erase("retrieveLightData");
      const std::string block = UsageMeterHelpers::urlEncodeString(
          UsageMeterHelpers::serializeToQueryString(*retrieveLightData_, varFilter),
          UsageMeterHelpers::kLightDataEscapedCharacters);
      if (!block.empty()) out += "&mts." + block + "&.mts";
    }
  }

  // The context-data block: the tracker's map, grown by every hit that brings context data.
  if (auto it = accountVars_.find("contextData"); it != accountVars_.end() && it->second.asDictionary()) {
    if (!contextData_) contextData_.emplace();
    for (const auto& [k, v] : *it->second.asDictionary()) (*contextData_)[k] = v;
  }
  if (contextData_) {
    std::optional<std::string> contextFilter;
    if (varFilter && varFilter->find("contextData.") != std::string::npos) {
      std::string f = *varFilter;
      // The filter names context entries with a 12-character prefix while the map holds bare keys,
      // so the prefix is cut out: ",contextData.level,prop1," becomes ",level,prop1,". Without
      // such a name contextFilter stays unset.
      for (size_t at; (at = f.find("contextData.")) != std::string::npos;) f.erase(at, 12);
      contextFilter = f;
    }
    const std::string block = UsageMeterHelpers::serializeToQueryString(*contextData_, contextFilter);
    if (!block.empty()) out += "&c." + block + "&.c";
  }
  return out;
}

std::string UsageMeter::collectionHost() const {
  std::lock_guard<std::recursive_mutex> g(storeLock_);
  const std::string trackingServer = textLocked("trackingServer").value_or("");
  if (trackingServer.empty()) {
    std::string ns = textLocked("visitorNamespace").value_or("");
    if (ns.empty()) {
      const std::string account = textLocked("account").value_or("");
      // Only the first suite id names the host, with '_' and '.' turned into '-' so that it forms
      // a single label: "my_app.eu,global" gives "my-app-eu".
      ns = ReplaceAll(ReplaceAll(account.substr(0, account.find(',')), '_', '-'), '.', '-');
    }
    const std::string dc = Lower(textLocked("dc").value_or(""));
    // "dc2" in either case and "122" select "122"; other values, and none, select "112".
    const std::string label = (dc == "dc2" || dc == "122") ? "122" : "112";
    return ns + "." + label + "." + kCollectionDomain;
  }
  const std::string secure = textLocked("trackingServerSecure").value_or("");
  // The secure server replaces the plain one only when SSL is on and a plain one is set too; if
  // trackingServer is empty, the host has already been derived above.
  if (ssl_ && !secure.empty()) return secure;
  return trackingServer;
}

void UsageMeter::makeRequest(uint32_t cacheBuster, const std::string& queryString) {
  UsageMeterHitRequest request;
  {
    std::lock_guard<std::recursive_mutex> g(storeLock_);
    // The query already begins with "t=" and joins its own parameters with '&', so it fits between
    // the fixed opening and closing markers.
    request.url = std::string(ssl_ ? "https" : "http") + "://" + collectionHost() + "/hit/rs/" +
                  textLocked("account").value_or("") + "/0/" + version_ + "/s" + std::to_string(cacheBuster) +
                  "?QSB=1&ndh=1&" + queryString + "&QSE=1";
    request.headers.emplace_back("User-Agent", textLocked("userAgent").value_or(""));
  }
  if (debugTracking()) UsageMeterLog(logRequest(request.url));
  // storeLock_ was released at the end of the block above, so this function does not hold the
  // variables while it waits for the worker.
  std::lock_guard<std::recursive_mutex> g(worker_->lock());
  worker_->queue(request);
}

std::string UsageMeter::logRequest(const std::string& url) {
  std::string out = "\nUsageMeter Debug: " + url;
  size_t start = 0;
  for (;;) {
    const size_t amp = url.find('&', start);
    // Splits first and unescapes afterwards, so an escaped '&' inside a value does not break its
    // line. The first piece holds the address and the first parameter together.
    out += "\n\t" + UsageMeterHelpers::unescape(url.substr(start, amp == std::string::npos ? std::string::npos : amp - start));
    if (amp == std::string::npos) break;
    start = amp + 1;
  }
  return out;
}
