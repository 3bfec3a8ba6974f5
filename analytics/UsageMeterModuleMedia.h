// The media module of the analytics library: follows the playback of named media items (open, play,
// stop, complete, close, and a monitor that looks at each playing item every second), works out
// offsets, percentages, time played, milestones and segments, and turns the moments worth reporting
// into hits on the tracker, built by one of two builders (a packed page-event text, or context data
// with an optional mapping to the report's variables and events).
//
// Player events from the callers and from the monitors are serialised by one lock over the items;
// hits and the delegate's calls are made after it is released. At most kMaxMonitors monitors run at
// once; an item played beyond that is followed by its player events alone.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Object.h"
#include "platform/foundation/Thread.h"
#include "platform/foundation/Timer.h"
#include "platform/foundation/Value.h"

class UsageMeter;
class UsageMeterModuleMedia;

// A snapshot handed to the delegate after each player event.
struct UsageMeterModuleMediaState {
  std::string name;
  double length = 0;
  std::string playerName;
  std::string mediaEvent;
  bool eventFirstTime = false;
  mira::platform::Date openTime;
  double offset = 0;
  std::string offsetName;
  double percent = 0;
  double timePlayed = 0;
  double milestone = 0;
  double offsetMilestone = 0;
  int32_t segmentNum = 0;
  std::string segment;
  double segmentLength = 0;
  bool complete = false;
};

class UsageMeterModuleMediaDelegate {
 public:
  virtual ~UsageMeterModuleMediaDelegate() = default;
  virtual bool respondsToMonitor() const { return false; }
  virtual void usageMeterModuleMediaMonitor(UsageMeter&, const UsageMeterModuleMediaState&) {}
};

// One open media item.
struct UsageMeterModuleMediaItem {
  std::string name;
  double length = -1;
  std::string playerName, playerID;
  double timePlayed = 0, timePlayedSinceTrack = 0;
  double timestamp = 0;
  uint32_t lastEventType = 0;
  double lastEventTimestamp = 0, lastEventOffset = 0;
  std::string session;
  double lastTrackOffset = -1;
  int32_t trackCount = 0;
  std::map<std::string, std::string> firstEventList;
  double offset = 0, percent = 0;
  bool viewTracked = false;
  int32_t segmentNum = 0;
  std::string segment;
  double segmentLength = 0;
  bool segmentGenerated = false, segmentChanged = false, updateSegment = false;
  bool complete = false, completeTracked = false;
  int32_t lastMilestone = 0, lastOffsetMilestone = 0;
  // The item's monitor, while one runs.
  mira::platform::Ref<mira::platform::Thread> monitor;
};

class UsageMeterModuleMedia {
 public:
  using Overrides = mira::platform::Value::Dictionary;
  static constexpr size_t kMaxMonitors = 16;
  static constexpr double kMonitorInterval = 1.0;

  // init: the module of `s` with the default settings.
  explicit UsageMeterModuleMedia(UsageMeter& s);
  // Stops every monitor and waits for it.
  ~UsageMeterModuleMedia();
  UsageMeterModuleMedia(const UsageMeterModuleMedia&) = delete;
  UsageMeterModuleMedia& operator=(const UsageMeterModuleMedia&) = delete;

  // --- settings -----------------------------------------------------------------------------
#define MEDIA_SETTING(Type, getter, Setter)               \
  Type getter() const {                                   \
    std::lock_guard<std::recursive_mutex> g(lock_);       \
    return getter##_;                                     \
  }                                                       \
  void set##Setter(Type v) {                              \
    std::lock_guard<std::recursive_mutex> g(lock_);       \
    getter##_ = std::move(v);                             \
  }
  MEDIA_SETTING(std::string, playerName, PlayerName)
  MEDIA_SETTING(bool, trackWhilePlaying, TrackWhilePlaying)
  MEDIA_SETTING(bool, trackUsingContextData, TrackUsingContextData)
  MEDIA_SETTING(std::string, trackVars, TrackVars)
  MEDIA_SETTING(std::string, trackEvents, TrackEvents)
  MEDIA_SETTING(std::string, channel, Channel)
  MEDIA_SETTING(int32_t, trackSeconds, TrackSeconds)
  MEDIA_SETTING(std::string, trackMilestones, TrackMilestones)
  MEDIA_SETTING(std::string, trackOffsetMilestones, TrackOffsetMilestones)
  MEDIA_SETTING(bool, completeByCloseOffset, CompleteByCloseOffset)
  MEDIA_SETTING(double, completeCloseOffsetThreshold, CompleteCloseOffsetThreshold)
  MEDIA_SETTING(bool, segmentByMilestones, SegmentByMilestones)
  MEDIA_SETTING(bool, segmentByOffsetMilestones, SegmentByOffsetMilestones)
  MEDIA_SETTING(std::optional<mira::platform::Value::Dictionary>, contextDataMapping, ContextDataMapping)
  MEDIA_SETTING(UsageMeterModuleMediaDelegate*, delegate, Delegate)
  MEDIA_SETTING(std::string, nameEvar, NameEvar)
  MEDIA_SETTING(std::string, segmentEvar, SegmentEvar)
  MEDIA_SETTING(std::string, contentTypeEvar, ContentTypeEvar)
  MEDIA_SETTING(std::string, timePlayedEvent, TimePlayedEvent)
  MEDIA_SETTING(std::string, viewEvent, ViewEvent)
  MEDIA_SETTING(std::string, segmentViewEvent, SegmentViewEvent)
  MEDIA_SETTING(std::string, completeEvent, CompleteEvent)
#undef MEDIA_SETTING
  UsageMeter& s() const { return s_; }

  // --- player events ------------------------------------------------------------------------
  void open(const std::string& name, double length, const std::string& playerName,
            const std::string& playerID = {});
  void play(const std::string& name, double offset);
  void stop(const std::string& name, double offset);
  void complete(const std::string& name, double offset);
  void track(const std::string& name);
  void close(const std::string& name);
  void playerEvent(const std::string& name, uint32_t eventType, double offset, int32_t segmentNum = 0,
                   const std::string& segment = {}, double segmentLength = 0);

  static std::string cleanName(std::string text);
  // Now (the shared clock), whole seconds since 1970.
  static double getTimestamp();

  // The two hit builders (they update the item's view and completion flags).
  Overrides buildContextData(UsageMeterModuleMediaItem& item, uint32_t eventType, double offset,
                             const std::string& trackVars, const std::string& trackEvents);
  Overrides buildPageEvent(UsageMeterModuleMediaItem& item, uint32_t eventType, double offset,
                           const std::string& trackVars, const std::string& trackEvents);

  // A copy of the open item of that (cleaned) name.
  std::optional<UsageMeterModuleMediaItem> item(const std::string& name) const;
  std::vector<std::string> openItems() const;
  // Monitors running now.
  size_t monitorCount() const;

 private:
  // What a player event hands out once the lock is released, in order.
  using Actions = std::vector<std::function<void()>>;
  void playerEventLocked(const std::string& name, uint32_t eventType, double offset, int32_t segmentNum,
                         const std::string& segment, Actions& actions);
  void closeLocked(const std::string& name, Actions& actions);
  void startMonitorLocked(UsageMeterModuleMediaItem& item, Actions& actions);
  void stopMonitorLocked(UsageMeterModuleMediaItem& item, Actions& actions);
  static void run(Actions& actions);

  UsageMeter& s_;
  mutable std::recursive_mutex lock_;
  // Shared, so that a player event keeps its item while a nested close takes it off the list.
  std::optional<std::map<std::string, std::shared_ptr<UsageMeterModuleMediaItem>>> list_;
  std::string playerName_;
  bool trackWhilePlaying_ = true;
  bool trackUsingContextData_ = false;
  std::string trackVars_ = "None", trackEvents_ = "None";
  std::string channel_;
  int32_t trackSeconds_ = 0;
  std::string trackMilestones_, trackOffsetMilestones_;
  bool completeByCloseOffset_ = true;
  double completeCloseOffsetThreshold_ = 1.0;
  bool segmentByMilestones_ = false, segmentByOffsetMilestones_ = false;
  std::optional<mira::platform::Value::Dictionary> contextDataMapping_;
  UsageMeterModuleMediaDelegate* delegate_ = nullptr;
  std::string nameEvar_, segmentEvar_, contentTypeEvar_, timePlayedEvent_, viewEvent_, segmentViewEvent_,
      completeEvent_;
  // Every monitor thread started and not yet joined.
  std::vector<mira::platform::Ref<mira::platform::Thread>> monitors_;
};
