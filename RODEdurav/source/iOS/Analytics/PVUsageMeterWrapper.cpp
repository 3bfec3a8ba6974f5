/*
 * Turns one consent state, optIn_, into two gates on the shared tracker: trackApp drops events
 * unless the state is 1, and applyStateToSender makes the library's sender follow it. Construction
 * finds the tracker and derives the visitor id, and setup then configures the tracker and loads
 * the stored choice. An event runs from trackApp through trackData, where setCommonProps fills in
 * the common properties, to the tracker. Until setup has run, setUp_ keeps state changes away from
 * the sender.
 */
#include "analytics_bridge/PVUsageMeterWrapper.h"

#include <cstdio>

#include "BuildingBlocks/iOS/Categories/Tracer.h"
#include "BuildingBlocks/iOS/Categories/UIDevice+BuildingBlocks.h"
#include "BuildingBlocks/iOS/Categories/UIDeviceReplacement.h"
#include "analytics/UsageMeter.h"
#include "analytics_bridge/QorConst_Analytics.h"
#include "platform/crypto/CommonCrypto.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/foundation/Application.h"
#include "platform/foundation/Bundle.h"
#include "platform/uikit/Screen.h"

using mira::platform::Value;
using WC = PVUsageMeterWrapperConstants;

BB_DEFINE_CONSTANTS_CLASS(PVUsageMeterWrapperConstants)
#define BB_CONSTANTS_CLASS PVUsageMeterWrapperConstants
PVUSAGEMETERWRAPPER_CONSTANTS(BB_CONSTANT_DEFINITION)
#undef BB_CONSTANTS_CLASS

namespace {

// Empty when the bundle has no such entry or the entry is not a string, so a hit then carries an
// empty version rather than none.
std::string ShortVersion() {
  const Value v = mira::platform::Bundle::main().objectForInfoDictionaryKey("CFBundleShortVersionString");
  const std::string* text = v.asString();
  return text ? *text : std::string();
}

}  // namespace

PVUsageMeterWrapper::PVUsageMeterWrapper(std::string appName, std::string rsid, bool debug, std::string mode)
    : appName_(std::move(appName)), appSpecificRsid_(std::move(rsid)) {
  // The library's lines are diagnostics like the wrapper's: they stay off the program's own output.
  UsageMeterSetLogHandler([](const std::string& line) { Tracer::log(line); });
  std::string udid;
  {
    // The meter's own visitor id and the device's vendor id, both made and kept at a first start, go
    // to the preferences file in one write (neither is anything a person made: lost to a crash before
    // it, both are made anew at the next start, as before the first of two writes).
    mira::platform::UserDefaults::Batch oneWrite(mira::platform::UserDefaults::Standard());
    tracker_ = &UsageMeter::getInstance();
    udid = getUDID();
  }
  // hash returns 40 hexadecimal digits. The first 32 are used, as 16, a hyphen and 16, which makes
  // 33 characters; the last 8 digits are dropped.
  const std::string d = hash(udid);
  visitorId_ = d.substr(0, 16) + "-" + d.substr(16, 16);
  tracker_->setVisitorID(Value(visitorId_));
  // Undecided until optInWorkflowStart reads the stored choice, so trackApp drops whatever arrives
  // before setup.
  optIn_ = WC::OPT_IN_STATE_UNDEFINED();
  debugTracking_ = debug;
  mode_ = std::move(mode);
  Tracer::log("Working in " + mode_ + " mode");
}

// Changes the state in memory and the sender only. Nothing is stored and no hit is made, so a
// caller that wants the choice to survive a restart must write the preference itself.
void PVUsageMeterWrapper::setOptIn(int64_t state) {
  optIn_ = state;
  if (setUp_) applyStateToSender();
}

void PVUsageMeterWrapper::setup(bool withheld) {
  setupTracker();
  // May call the delegate before it returns, so the delegate has to be set before setup. It also
  // loads optIn_, which the lines below depend on.
  optInWorkflowStart();
  // Set before the early return too: after a withheld start, a later change of state must still
  // reach the sender. With a stored 1 and withheld true the sender stays as it is; with a stored 0
  // it is held and emptied either way.
  setUp_ = true;
  // Released and held again, the sender's thread could send a queued hit in between.
  if (withheld && optIn_ == WC::OPT_IN_STATE_ON()) return;
  applyStateToSender();
}

// The account is not set here; trackOptInInformation and trackApp set it before each hit they
// send.
void PVUsageMeterWrapper::setupTracker() {
  UsageMeter& t = *tracker_;
  t.setVisitorNamespace(Value(WC::VISITOR_NAMESPACE()));
  t.setTrackingServer(Value(WC::XQZL_TRACKING_SERVER()));
  t.setTrackingServerSecure(Value(WC::XQZL_TRACKING_SERVER()));
  t.setDebugTracking(debugTracking_);
  t.setCurrencyCode(Value(WC::CURRENCY_CODE()));
  t.setSsl(true);
  t.setUsePlugins(true);
  t.setTrackOffline(true);
  t.setOfflineLimit(100);
  t.setOfflineThrottleDelay(1000);
  t.setChannel(Value(appName_));
}

void PVUsageMeterWrapper::optInWorkflowStart() {
  Tracer::log("Opt-In workflow: start");
  const Value stored = readProp(WC::OPT_IN_PREFS_KEY());
  const std::optional<double> number = stored.numberValue();
  if (stored.isNull() || !number) Tracer::log("Tracker error: cannot read user defaults");
  // A missing value, one that is no number, and a stored -1 all lead to the question, and optIn_
  // keeps the value it had. Any other number is taken over as it stands: 1 opens both gates, while
  // 0, or a stray 2, keeps them closed because the checks compare with 1.
  if (!number || static_cast<int64_t>(*number) == WC::OPT_IN_STATE_UNDEFINED()) {
    showOptInDialog();
    return;
  }
  optIn_ = static_cast<int64_t>(*number);
}

void PVUsageMeterWrapper::showOptInDialog() {
  // The delegate is a plain pointer that is not owned, so it must outlive the wrapper or be reset.
  // Without one nobody is asked and the state stays undecided.
  if (delegate_) delegate_->usageMeterWrapperPresentOptInDialog();
}

void PVUsageMeterWrapper::restartOptInWorkflowWithValue(int64_t state, bool fromSettings) {
  // Must come first: trackOptInInformation reads the choice from this member, and so does
  // applyStateToSender.
  optIn_ = state;
  // An agreement releases the sender before its own hit is made.
  if (setUp_ && state == WC::OPT_IN_STATE_ON()) applyStateToSender();
  trackOptInInformation(optIn_, fromSettings);
  writeProp(WC::OPT_IN_PREFS_KEY(), Value(optIn_));
  // Any state but 1 empties and holds the sender after the choice is recorded.
  if (setUp_ && state != WC::OPT_IN_STATE_ON()) applyStateToSender();
}

void PVUsageMeterWrapper::trackOptInInformation(int64_t /*state*/, bool fromSettings) {
  tracker_->clearVars();
  tracker_->setAccount(Value(appSpecificRsid_));
  const bool on = optIn_ == WC::OPT_IN_STATE_ON();
  Tracer::log(std::string("User choice to ") + (on ? "opt in" : "opt out"));
  // An agreement given from the settings makes no hit; one given on the consent screen does.
  if (fromSettings && on) return;
  const std::string page = fromSettings ? WC::OPT_IN_CHANGE() : on ? WC::OPT_IN_PAGE() : WC::OPT_OUT_PAGE();
  if (on) {
    // The dictionary leaves the visitor id out here; the constructor has already given it to the
    // tracker itself.
    trackData({{"pageName", Value(page)}}, true, false);
    return;
  }
  // A refusal describes nothing of the device: its page name and the application name only.
  trackData({{"pageName", Value(page)}, {PVAnalyticsPropertyConstants::PROP_APPNAME_KEY(), Value(appName_)}}, false,
            false);
}

void PVUsageMeterWrapper::trackApp(const std::optional<Dictionary>& data) {
  // Undecided and refused are treated alike: the event is dropped, not kept for a later agreement.
  if (optIn_ != WC::OPT_IN_STATE_ON()) {
    Tracer::log("trackApp :: optIn is unknown for the moment, this event will be ignored");
    return;
  }
  tracker_->clearVars();
  tracker_->setAccount(Value(appSpecificRsid_));
  // Without data the hit still goes out, with the common properties alone.
  trackData(data.value_or(Dictionary{}), true, true);
}

// Consent is not checked here, since the refusal's own hit also takes this path. A new caller has
// to check optIn_ first.
void PVUsageMeterWrapper::trackData(Dictionary data, bool withCommonProperties, bool includeVisitorId) {
  if (withCommonProperties) data = setCommonProps(data, includeVisitorId);
  tracker_->track(data);
}

PVUsageMeterWrapper::Dictionary PVUsageMeterWrapper::setCommonProps(const Dictionary& data, bool includeVisitorId) const {
  using P = PVAnalyticsPropertyConstants;
  // Works on a copy, and the common values are written over it: a caller's entry under one of
  // these keys is replaced. Application name, platform and both versions go in twice, under a PROP
  // and an EVAR key, so a change to one belongs in its twin too.
  Dictionary out = data;
  const std::string version = ShortVersion();
  out[WC::CHANNEL_KEY()] = Value(appName_);
  out[P::PROP_APPNAME_KEY()] = Value(appName_);
  out[P::PROP_PLATFORM_KEY()] = Value(WC::PLATFORM());
  out[P::PROP_APP_VERSION_KEY()] = Value(version);
  out[P::PROP_LIBRARY_VERSION_KEY()] = Value(WC::LIB_VERSION());
  out[P::EVAR_APPNAME_KEY()] = Value(appName_);
  out[P::EVAR_PLATFORM_KEY()] = Value(WC::PLATFORM());
  out[P::EVAR_APP_VERSION_KEY()] = Value(version);
  out[P::EVAR_LIBRARY_VERSION_KEY()] = Value(WC::LIB_VERSION());
  out[P::PROP_DEVICE_TYPE_KEY()] = Value(UIDevice_BuildingBlocks::hardwareModel());
  out[P::PROP_OS_VERSION_KEY()] = Value(WC::PLATFORM() + " " + UIDevice_BuildingBlocks::systemVersion());
  out[P::PROP_SCREEN_SIZE_KEY()] = Value(screenSizeInPixels());
  if (includeVisitorId) out[WC::VISITOR_ID_KEY()] = Value(visitorId_);
  return out;
}

mira::platform::Size PVUsageMeterWrapper::getScreenSize() const {
  mira::platform::Size size = mira::ui::Screen::mainScreen().bounds().size;
  using O = mira::platform::InterfaceOrientation;
  const O o = mira::platform::Application::shared().statusBarOrientation();
  // Bounds of 320 by 480 become 480 by 320 in either landscape orientation; in the others they are
  // returned unchanged.
  if (o == O::LandscapeLeft || o == O::LandscapeRight) std::swap(size.width, size.height);
  return size;
}

std::string PVUsageMeterWrapper::screenSizeInPixels() const {
  const mira::platform::Size size = getScreenSize();
  const double scale = mira::ui::Screen::mainScreen().scale();
  // The casts cut fractions off instead of rounding: 320 by 480 points at scale 2 give "640x960",
  // and a product of 1079.7 gives 1079.
  return std::to_string(static_cast<long long>(scale * size.width)) + "x" +
         std::to_string(static_cast<long long>(scale * size.height));
}

Value PVUsageMeterWrapper::readProp(const std::string& key) const {
  return mira::platform::UserDefaults::Standard().objectForKey(key);
}

void PVUsageMeterWrapper::writeProp(const std::string& key, const Value& value) {
  auto& defaults = mira::platform::UserDefaults::Standard();
  defaults.setObject(key, value);
  defaults.synchronize();
}

std::string PVUsageMeterWrapper::hash(const std::string& text) {
  // The prefix is hashed as text, hyphens included, with no separator before the argument. Any
  // change to it or to its form gives every device a new visitor id.
  const std::string input = WC::NAMESPACE_OID() + text;
  ::platform::crypto::DigestContext sha1(::platform::crypto::DigestAlgorithm::kSHA1);
  uint8_t digest[20] = {};
  sha1.Update(input.data(), input.size());
  sha1.Final(digest);
  std::string hex;
  for (uint8_t b : digest) {
    // Two digits and the terminating zero. The padding in the format keeps a leading zero (10
    // becomes "0a"), so the result is 40 characters long for any input, as the constructor's cuts
    // require.
    char two[3];
    std::snprintf(two, sizeof two, "%02x", b);
    hex += two;
  }
  return hex;
}

std::string PVUsageMeterWrapper::getUDID() {
  // The platform's text for a missing object stands in when the device gives no identifier.
  return UIDeviceReplacement::uniqueGlobalDeviceIdentifier().value_or("(null)");
}

void PVUsageMeterWrapper::applyStateToSender() {
  OVLSWorker& sender = tracker_->sender();
  if (optIn_ == WC::OPT_IN_STATE_ON()) {
    sender.releaseHold();
    return;
  }
  // Hold first, then empty: a sender still running could send a queued hit while the queue is
  // being discarded. The undecided state comes this way as well as a refusal.
  sender.hold();
  sender.discardQueue();
}
