// The viewer's one entry into the analytics library. It configures the shared tracker once, derives
// the device's anonymous visitor id, keeps the user's consent (asking its delegate for the consent
// screen while nothing is stored), sends events only while the user has opted in, and adds the
// common properties (application name, platform, versions, device model, system version, screen
// size, visitor id) to the hits it sends.
//
// The library's sender delivers nothing while the user has not opted in: the wrapper releases it
// once the state is 1 and holds it again, its queue and archive emptied, whenever the state is
// anything else, so hits queued while the user agreed never leave after a refusal, and an earlier
// run's archived hits go out only for a user who agreed.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "BuildingBlocks/iOS/OverridableConstants.h"
#include "platform/foundation/Geometry.h"
#include "platform/foundation/Value.h"

class UsageMeter;

#define PVUSAGEMETERWRAPPER_CONSTANTS(X)                               \
  X(string, NAMESPACE_OID, "6ba7b812-9dad-11d1-80b4-00c04fd430c8")     \
  X(string, VISITOR_NAMESPACE, "mira")                                 \
  X(string, XQZL_TRACKING_SERVER, "localhost:8445")                    \
  X(string, CURRENCY_CODE, "USD")                                      \
  X(string, OPT_IN_PREFS_KEY, "org.mira.reader.analytics.optin")       \
  X(string, OPT_IN_PAGE, "opt-in")                                     \
  X(string, OPT_OUT_PAGE, "opt-out")                                   \
  X(string, OPT_IN_CHANGE, "opt-in-change")                            \
  X(string, OPT_OUT_CHANGE, "opt-out-change")                          \
  X(string, CHANNEL_KEY, "channel")                                    \
  X(string, PLATFORM, "iOS")                                           \
  X(string, LIB_VERSION, "ios-special-lib-1.1.3")                      \
  X(string, VISITOR_ID_KEY, "visitorID")                               \
  X(integer, OPT_IN_STATE_UNDEFINED, -1)                               \
  X(integer, OPT_IN_STATE_ON, 1)                                       \
  X(integer, OPT_IN_STATE_OFF, 0)
BB_DECLARE_CONSTANTS(PVUsageMeterWrapperConstants, PVUSAGEMETERWRAPPER_CONSTANTS);

class PVUsageMeterWrapperDelegate {
 public:
  virtual ~PVUsageMeterWrapperDelegate() = default;
  virtual void usageMeterWrapperPresentOptInDialog() = 0;
};

class PVUsageMeterWrapper {
 public:
  using Dictionary = mira::platform::Value::Dictionary;

  // initWithApplication:andRSID:andDebug:andMode: (the tracker is neither configured nor asked).
  PVUsageMeterWrapper(std::string appName, std::string rsid, bool debug, std::string mode);
  PVUsageMeterWrapper(const PVUsageMeterWrapper&) = delete;
  PVUsageMeterWrapper& operator=(const PVUsageMeterWrapper&) = delete;

  // The opt-in state: -1 undecided, 1 on, 0 off. Setting it directly (the front end's refusal)
  // also holds the sender and empties its queue and archive unless the new state is 1.
  int64_t optIn() const { return optIn_; }
  void setOptIn(int64_t state);

  PVUsageMeterWrapperDelegate* delegate() const { return delegate_; }
  void setDelegate(PVUsageMeterWrapperDelegate* delegate) { delegate_ = delegate; }
  UsageMeter& tracker() const { return *tracker_; }
  const std::string& appName() const { return appName_; }
  const std::string& appSpecificRsid() const { return appSpecificRsid_; }
  const std::string& visitorId() const { return visitorId_; }
  bool debugTracking() const { return debugTracking_; }
  const std::string& mode() const { return mode_; }

  // setupTracker, then optInWorkflowStart; then the sender follows the state, except that with
  // `withheld` a stored agreement leaves it held, as it starts (its queue kept, nothing sent).
  void setup(bool withheld = false);
  void setupTracker();
  void optInWorkflowStart();
  void showOptInDialog();
  void restartOptInWorkflowWithValue(int64_t state, bool fromSettings = false);
  void trackOptInInformation(int64_t state, bool fromSettings);
  // One hit when the user has opted in; otherwise the event is dropped.
  void trackApp(const std::optional<Dictionary>& data);
  void trackData(Dictionary data, bool withCommonProperties, bool includeVisitorId);
  Dictionary setCommonProps(const Dictionary& data, bool includeVisitorId) const;
  // The main screen's size in points as seen in the current orientation.
  mira::platform::Size getScreenSize() const;
  // "WxH" of the screen size in pixels.
  std::string screenSizeInPixels() const;

  mira::platform::Value readProp(const std::string& key) const;
  void writeProp(const std::string& key, const mira::platform::Value& value);
  // Lower-case hexadecimal SHA-1 of NAMESPACE_OID followed by the text.
  static std::string hash(const std::string& text);
  // The vendor identifier's digest (32 lower-case hexadecimal digits).
  static std::string getUDID();

 private:
  // Releases the sender for state 1; otherwise holds it and empties its queue and archive.
  void applyStateToSender();

  int64_t optIn_;
  PVUsageMeterWrapperDelegate* delegate_ = nullptr;
  UsageMeter* tracker_;
  std::string appName_, appSpecificRsid_, visitorId_;
  bool debugTracking_ = false;
  std::string mode_;
  bool setUp_ = false;
};
