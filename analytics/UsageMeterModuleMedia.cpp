#include "analytics/UsageMeterModuleMedia.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "analytics/OVLSWorker.h"
#include "analytics/UsageMeter.h"
#include "platform/foundation/RunLoop.h"

using mira::platform::Value;

namespace {

std::string Format(const char* format, double value) {
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

std::vector<std::string> SplitCommas(const std::string& text) {
  std::vector<std::string> out;
  if (text.empty()) return out;
  size_t start = 0;
  for (;;) {
    const size_t comma = text.find(',', start);
    out.push_back(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return out;
}

std::string JoinCommas(const std::vector<std::string>& items) {
  std::string out;
  for (size_t i = 0; i < items.size(); ++i) out += (i ? "," : "") + items[i];
  return out;
}

// "a,b" + "c" -> "a,b,c"; either side may be empty.
std::string Append(const std::string& base, const std::vector<std::string>& more) {
  if (more.empty()) return base;
  return base.empty() ? JoinCommas(more) : base + "," + JoinCommas(more);
}

int IntValue(const std::string& text) { return std::atoi(text.c_str()); }

}  // namespace

UsageMeterModuleMedia::UsageMeterModuleMedia(UsageMeter& s) : s_(s) {}

UsageMeterModuleMedia::~UsageMeterModuleMedia() {
  std::vector<mira::platform::Ref<mira::platform::Thread>> monitors;
  {
    std::lock_guard<std::recursive_mutex> g(lock_);
    if (list_) {
      for (auto& [name, item] : *list_) item->monitor = nullptr;
    }
    monitors.swap(monitors_);
  }
  for (auto& t : monitors) {
    mira::platform::performOnThread(*t, nullptr, [] { mira::platform::RunLoop::current().stop(); }, false);
    t->join();
  }
}

std::string UsageMeterModuleMedia::cleanName(std::string text) {
  std::erase(text, '\n');
  std::erase(text, '\r');
  for (size_t at; (at = text.find("--**--")) != std::string::npos;) text.erase(at, 6);
  return text;
}

double UsageMeterModuleMedia::getTimestamp() { return std::floor(mira::platform::Date::now().timeIntervalSince1970()); }

void UsageMeterModuleMedia::run(Actions& actions) {
  for (auto& a : actions) a();
  actions.clear();
}

std::optional<UsageMeterModuleMediaItem> UsageMeterModuleMedia::item(const std::string& name) const {
  std::lock_guard<std::recursive_mutex> g(lock_);
  if (!list_) return std::nullopt;
  auto it = list_->find(cleanName(name));
  if (it == list_->end()) return std::nullopt;
  return *it->second;
}

std::vector<std::string> UsageMeterModuleMedia::openItems() const {
  std::lock_guard<std::recursive_mutex> g(lock_);
  std::vector<std::string> out;
  if (list_) {
    for (const auto& [name, item] : *list_) out.push_back(name);
  }
  return out;
}

size_t UsageMeterModuleMedia::monitorCount() const {
  std::lock_guard<std::recursive_mutex> g(lock_);
  size_t n = 0;
  if (list_) {
    for (const auto& [name, item] : *list_) n += item->monitor ? 1 : 0;
  }
  return n;
}

void UsageMeterModuleMedia::open(const std::string& rawName, double length, const std::string& rawPlayerName,
                                 const std::string& playerID) {
  Actions actions;
  {
    std::lock_guard<std::recursive_mutex> g(lock_);
    const std::string name = cleanName(rawName);
    double rounded = std::round(length);
    if (rounded <= 0) rounded = -1;
    const std::string givenPlayer = cleanName(rawPlayerName);
    if (name.empty() || givenPlayer.empty()) return;
    if (!list_) list_.emplace();
    if (list_->count(name)) closeLocked(name, actions);
    if (!playerID.empty()) {
      std::vector<std::string> same;
      for (const auto& [n, item] : *list_) {
        if (item->playerID == playerID) same.push_back(n);
      }
      for (const auto& n : same) closeLocked(n, actions);
    }
    auto item = std::make_shared<UsageMeterModuleMediaItem>();
    item->name = name;
    item->length = rounded;
    const std::string modulePlayer = cleanName(playerName_);
    item->playerName = modulePlayer.empty() ? givenPlayer : modulePlayer;
    item->playerID = playerID;
    item->timestamp = getTimestamp();
    item->lastEventTimestamp = item->timestamp;
    (*list_)[name] = std::move(item);
  }
  run(actions);
}

void UsageMeterModuleMedia::play(const std::string& name, double offset) {
  Actions actions;
  {
    std::lock_guard<std::recursive_mutex> g(lock_);
    playerEventLocked(name, 1, offset, 0, {}, actions);
    if (list_) {
      auto it = list_->find(cleanName(name));
      if (it != list_->end()) startMonitorLocked(*it->second, actions);
    }
  }
  run(actions);
}

void UsageMeterModuleMedia::stop(const std::string& name, double offset) { playerEvent(name, 2, offset); }
void UsageMeterModuleMedia::complete(const std::string& name, double offset) { playerEvent(name, 5, offset); }
void UsageMeterModuleMedia::track(const std::string& name) { playerEvent(name, 4, -1); }
void UsageMeterModuleMedia::close(const std::string& name) { playerEvent(name, 0, -1); }

void UsageMeterModuleMedia::closeLocked(const std::string& name, Actions& actions) {
  playerEventLocked(name, 0, -1, 0, {}, actions);
}

void UsageMeterModuleMedia::playerEvent(const std::string& name, uint32_t eventType, double offset, int32_t segmentNum,
                                        const std::string& segment, double /*segmentLength*/) {
  Actions actions;
  {
    std::lock_guard<std::recursive_mutex> g(lock_);
    playerEventLocked(name, eventType, offset, segmentNum, segment, actions);
  }
  run(actions);
}

void UsageMeterModuleMedia::startMonitorLocked(UsageMeterModuleMediaItem& item, Actions& actions) {
  stopMonitorLocked(item, actions);
  // Monitors whose loop has ended are let go.
  std::erase_if(monitors_, [](const auto& t) {
    if (!t->isFinished()) return false;
    t->join();
    return true;
  });
  if (monitorCount() >= kMaxMonitors) return;
  auto thread = mira::platform::make<mira::platform::Thread>("UsageMeter media monitor");
  mira::platform::Thread* self = thread.get();
  const std::string name = item.name;
  auto check = [this, name, self] {
    bool playing = false;
    {
      std::lock_guard<std::recursive_mutex> g(lock_);
      if (!list_) return;
      auto it = list_->find(name);
      playing = it != list_->end() && it->second->monitor.get() == self && it->second->lastEventType == 1;
    }
    if (playing) playerEvent(name, 3, -1);
  };
  mira::platform::performOnThread(*thread, nullptr, [check] {
    check();
    mira::platform::Timer::scheduledTimerWithTimeInterval(kMonitorInterval, true, [check](mira::platform::Timer&) { check(); });
  }, false);
  item.monitor = thread;
  monitors_.push_back(thread);
  thread->start();
}

void UsageMeterModuleMedia::stopMonitorLocked(UsageMeterModuleMediaItem& item, Actions& actions) {
  if (!item.monitor) return;
  mira::platform::Ref<mira::platform::Thread> thread = item.monitor;
  item.monitor = nullptr;
  // Stopped after the lock is released: the monitor may be waiting for it.
  actions.push_back([thread] {
    mira::platform::performOnThread(*thread, nullptr, [] { mira::platform::RunLoop::current().stop(); }, false);
  });
}

void UsageMeterModuleMedia::playerEventLocked(const std::string& rawName, uint32_t eventType, double givenOffset,
                                              int32_t segmentNum, const std::string& givenSegment, Actions& actions) {
  const double now = getTimestamp();
  std::string v = trackVars_, e = trackEvents_;
  // 1.
  if (!list_) return;
  auto found = list_->find(cleanName(rawName));
  if (found == list_->end()) return;
  const std::shared_ptr<UsageMeterModuleMediaItem> kept = found->second;
  UsageMeterModuleMediaItem& item = *kept;
  const std::string name = item.name;
  // 2, 3.
  double offset = givenOffset;
  if (offset < 0) {
    offset = (item.lastEventType == 1 && item.lastEventTimestamp > 0)
                 ? item.lastEventOffset + (now - item.lastEventTimestamp)
                 : item.lastEventOffset;
  }
  if (item.length > 0 && offset >= item.length) offset = item.length;
  if (offset < 0) offset = 0;
  item.offset = offset;
  if (item.length > 0) item.percent = std::min(offset / item.length * 100, 100.0);
  // 4.
  if (item.lastEventOffset < 0) item.lastEventOffset = offset;
  const int32_t trackCount = item.trackCount;
  // 5.
  UsageMeterModuleMediaState state;
  state.name = name;
  state.length = item.length;
  state.openTime = mira::platform::Date(item.timestamp);
  state.offset = offset;
  state.percent = item.percent;
  state.playerName = item.playerName;
  static const char* const kEvents[] = {"CLOSE", "PLAY", "STOP", "MONITOR", "TRACK", "COMPLETE"};
  state.mediaEvent = item.lastTrackOffset < 0 ? "OPEN" : (eventType <= 5 ? kEvents[eventType] : "CLOSE");
  // 6.
  if (eventType <= 2 && item.lastEventType == eventType) return;
  if (eventType == 2 && item.lastEventType != 1) return;
  // 7.
  int32_t useSegmentNum = segmentNum;
  std::string useSegment = givenSegment;
  if (useSegment.empty()) {
    useSegmentNum = item.segmentNum;
    useSegment = item.segment;
  }
  // 8.
  bool send = false;
  uint32_t type = eventType;
  if (type != 0) {
    if (type == 1) item.lastEventOffset = offset;
    const bool checks = (type == 1 || type == 2 || type == 3 || type == 5) && item.lastTrackOffset >= 0;
    if (!checks) {
      send = true;
    } else if (offset == item.lastTrackOffset) {
      send = false;
      v = e = "None";
    } else {
      double b = std::trunc(item.lastTrackOffset);
      if (b > offset) b = std::trunc(item.lastEventOffset);
      if (b > offset) b = std::trunc(offset);
      send = false;
      if (item.length > 0 && !trackMilestones_.empty() && offset >= b) {
        for (const auto& entry : SplitCommas(trackMilestones_)) {
          const int m = IntValue(entry);
          if (m >= 1 && b / item.length * 100 < m && m <= item.percent) {
            state.mediaEvent = "MILESTONE";
            state.milestone = m;
            item.lastMilestone = m;
            send = true;
            break;
          }
        }
      }
      if (!trackOffsetMilestones_.empty() && offset >= b) {
        for (const auto& entry : SplitCommas(trackOffsetMilestones_)) {
          const int m = IntValue(entry);
          if (m >= 1 && b < m && m <= offset) {
            state.mediaEvent = "OFFSET_MILESTONE";
            state.offsetMilestone = m;
            item.lastOffsetMilestone = m;
            send = true;
            break;
          }
        }
      }
      v = e = "None";
    }
    // 9.
    if (item.segmentGenerated || useSegment.empty()) {
      int32_t newNum = useSegmentNum;
      std::string newSegment = useSegment;
      if (segmentByMilestones_ && !trackMilestones_.empty() && item.length > 0) {
        auto entries = SplitCommas(trackMilestones_);
        entries.push_back("100");
        int p = 0;
        for (size_t i = 0; i < entries.size(); ++i) {
          const int m = IntValue(entries[i]);
          if (m < 1) continue;
          if (item.percent < m) {
            newNum = static_cast<int32_t>(i + 1);
            newSegment = "M:" + std::to_string(p) + "-" + std::to_string(m);
            break;
          }
          p = m;
        }
      } else if (segmentByOffsetMilestones_ && !trackOffsetMilestones_.empty()) {
        auto entries = SplitCommas(trackOffsetMilestones_);
        const bool marker = !(item.length > 0);
        entries.push_back(marker ? "E" : Format("%1.0lf", item.length));
        int p = 0;
        for (size_t i = 0; i < entries.size(); ++i) {
          const bool isMarker = marker && i + 1 == entries.size();
          const int m = isMarker ? 0 : IntValue(entries[i]);
          if (!isMarker && m < 1) continue;
          if (isMarker || offset < m) {
            newNum = static_cast<int32_t>(i + 1);
            newSegment = "O:" + std::to_string(p) + "-" + std::to_string(m);
            break;
          }
          p = m;
        }
      }
      if (!newSegment.empty()) item.segmentGenerated = true;
      useSegmentNum = newNum;
      useSegment = newSegment;
    }
    if (useSegment != item.segment) {
      item.updateSegment = true;
      if (item.segment.empty()) {
        item.segmentNum = useSegmentNum;
        item.segment = useSegment;
      }
      if (item.lastTrackOffset >= 0) send = true;
    }
    // 10.
    if (type >= 2 && type <= 5 && offset > item.lastEventOffset) {
      item.timePlayed += offset - item.lastEventOffset;
      item.timePlayedSinceTrack += offset - item.lastEventOffset;
    }
    if (type == 1 || type == 2 || (type == 3 && item.lastEventType == 0)) {
      item.session += (type == 2 ? "E" : "S") + Format("%1.0lf", std::floor(offset));
      item.lastEventType = type == 3 ? 1 : type;
    }
    // 11.
    if (!send && item.lastTrackOffset >= 0 && type >= 1 && type <= 3 && trackSeconds_ >= 1 &&
        item.timePlayedSinceTrack >= trackSeconds_) {
      state.mediaEvent = "SECONDS";
      send = true;
    }
    item.lastEventTimestamp = now;
    item.lastEventOffset = offset;
  } else {
    send = true;
  }
  // 12.
  if (item.percent >= 100 || type == 0) {
    playerEventLocked(name, 2, -1, 0, {}, actions);
    type = 0;
    state.mediaEvent = "CLOSE";
    v = e = "None";
  } else if (type == 5) {
    send = true;
    state.complete = item.complete = true;
  }
  if (type == 0 && completeByCloseOffset_ && item.length > 0 &&
      item.offset >= item.length - completeCloseOffsetThreshold_) {
    send = true;
    state.complete = item.complete = true;
  }
  // 13.
  const std::string key = (state.mediaEvent == "MILESTONE")          ? state.mediaEvent + "_" + Format("%1.0lf", state.milestone)
                          : (state.mediaEvent == "OFFSET_MILESTONE") ? state.mediaEvent + "_" + Format("%1.0lf", state.offsetMilestone)
                                                                     : state.mediaEvent;
  state.eventFirstTime = !item.firstEventList.count(key);
  item.firstEventList[key] = "1";
  state.timePlayed = item.timePlayed;
  state.segmentNum = item.segmentNum;
  state.segment = item.segment;
  state.segmentLength = item.segmentLength;
  // 14.
  if (delegate_ && delegate_->respondsToMonitor() && eventType != 4) {
    UsageMeterModuleMediaDelegate* d = delegate_;
    actions.push_back([d, &s = s_, state] { d->usageMeterModuleMediaMonitor(s, state); });
  }
  // 16 (before the item may go): the hit.
  if (send && item.trackCount == trackCount) {
    Overrides overrides = trackUsingContextData_ ? buildContextData(item, type, offset, v, e)
                                                 : buildPageEvent(item, type, offset, v, e);
    actions.push_back([&s = s_, overrides] { s.track(overrides); });
    if (item.updateSegment) {
      item.segmentNum = useSegmentNum;
      item.segment = useSegment;
      item.segmentChanged = true;
      item.updateSegment = false;
    } else if (item.timePlayedSinceTrack > 0) {
      item.segmentChanged = false;
    }
    item.session.clear();
    item.lastMilestone = item.lastOffsetMilestone = 0;
    item.timePlayedSinceTrack -= std::floor(item.timePlayedSinceTrack);
    item.lastTrackOffset = offset;
    item.trackCount += 1;
  }
  // 15.
  if (type == 0) {
    stopMonitorLocked(item, actions);
    auto it = list_->find(name);
    if (it != list_->end() && it->second == kept) list_->erase(it);
  }
}

UsageMeterModuleMedia::Overrides UsageMeterModuleMedia::buildPageEvent(UsageMeterModuleMediaItem& item,
                                                                       uint32_t eventType, double offset,
                                                                       const std::string& trackVars,
                                                                       const std::string& trackEvents) {
  std::string kind;
  if (!item.viewTracked) {
    item.viewTracked = true;
    kind = "m_s";
  } else {
    kind = eventType == 4 ? "m_i" : "m_o";
  }
  const std::string sep = "--**--";
  std::string text = item.name + sep + Format("%1.0f", std::floor(item.length)) + sep + item.playerName + sep +
                     Format("%1.0f", std::floor(item.timePlayed)) + sep + Format("%1.0f", item.timestamp) + sep;
  if (item.lastTrackOffset >= 0) text += "L" + Format("%1.0lf", std::floor(item.lastTrackOffset));
  text += item.session;
  if (eventType != 0 && eventType != 2) text += "L" + Format("%1.0lf", std::floor(offset));
  return {{"pe", Value(kind)}, {"pev3", Value(text)}, {"linkTrackVars", Value(trackVars)},
          {"linkTrackEvents", Value(trackEvents)}};
}

UsageMeterModuleMedia::Overrides UsageMeterModuleMedia::buildContextData(UsageMeterModuleMediaItem& item,
                                                                         uint32_t /*eventType*/, double /*offset*/,
                                                                         const std::string& trackVars,
                                                                         const std::string& trackEvents) {
  // The collected context data, in its order.
  std::vector<std::string> keys, values;
  auto add = [&](const char* key, std::string value) {
    keys.emplace_back(key);
    values.push_back(std::move(value));
  };
  add("a.contentType", "video");
  if (!channel_.empty()) add("a.media.channel", channel_);
  add("a.media.name", item.name);
  add("a.media.playerName", item.playerName);
  if (item.length > 0) add("a.media.length", Format("%1.0lf", item.length));
  const int played = static_cast<int>(std::floor(item.timePlayedSinceTrack));
  if (played > 0) add("a.media.timePlayed", std::to_string(played));
  bool view = false;
  if (!item.viewTracked) {
    add("a.media.view", "true");
    item.viewTracked = view = true;
  }
  if (!item.segment.empty()) {
    add("a.media.segmentNum", std::to_string(item.segmentNum));
    add("a.media.segment", item.segment);
    if (item.segmentLength > 0) add("a.media.segmentLength", Format("%f", item.segmentLength));
    if (item.segmentChanged && item.timePlayedSinceTrack > 0) add("a.media.segmentView", "true");
  }
  if (item.complete && !item.completeTracked) {
    add("a.media.complete", "true");
    item.completeTracked = true;
  }
  if (item.lastMilestone > 0) add("a.media.milestone", std::to_string(item.lastMilestone));
  if (item.lastOffsetMilestone > 0) add("a.media.offsetMilestone", std::to_string(item.lastOffsetMilestone));

  Overrides result{{"pe", Value(view ? "m_s" : "m_i")}, {"pev3", Value("video")}};
  const bool mapped = contextDataMapping_ && !contextDataMapping_->empty();
  if (!mapped) {
    std::string vars = trackVars;
    if (!vars.empty()) {
      for (const auto& key : keys) vars += "," + key;
    }
    Value::Dictionary context;
    for (size_t i = 0; i < keys.size(); ++i) context[keys[i]] = Value(values[i]);
    result["contextData"] = Value(std::move(context));
    result["linkTrackVars"] = Value(vars);
    result["linkTrackEvents"] = Value(trackEvents);
    return result;
  }
  std::vector<std::string> events, linkEvents, linkVars;
  for (size_t i = 0; i < keys.size(); ++i) {
    const std::string& key = keys[i];
    const std::string& value = values[i];
    const std::string* names = (*contextDataMapping_)[key].asString();
    if (!names) continue;
    for (const auto& name : SplitCommas(*names)) {
      if (name.empty()) continue;
      if (key == "a.media.timePlayed") {
        if (IntValue(value) > 0) {
          events.push_back(name + "=" + value);
          linkEvents.push_back(name + "=" + value);
        }
      } else if (key == "a.media.view" || key == "a.media.segmentView" || key == "a.media.complete") {
        if (value == "true") {
          events.push_back(name);
          linkEvents.push_back(name);
        }
      } else {
        linkVars.push_back(name);
        result[name] = Value(key == "a.media.segment" && !item.segment.empty()
                                 ? std::to_string(item.segmentNum) + ":" + value
                                 : value);
      }
    }
  }
  auto milestoneEvent = [&](const char* mapKey, int reached) {
    if (reached <= 0) return;
    const Value::Dictionary* table = (*contextDataMapping_)[mapKey].asDictionary();
    if (!table) return;
    auto it = table->find(std::to_string(reached));
    if (it == table->end() || !it->second.asString()) return;
    events.push_back(*it->second.asString());
    linkEvents.push_back(*it->second.asString());
  };
  milestoneEvent("a.media.milestones", item.lastMilestone);
  milestoneEvent("a.media.offsetMilestones", item.lastOffsetMilestone);
  if (!events.empty()) {
    const std::string current = s_.events().value_or("");
    result["events"] = Value(current.empty() ? JoinCommas(events) : current + "," + JoinCommas(events));
    linkVars.push_back("events");
  }
  result["linkTrackVars"] = Value(Append(trackVars, linkVars));
  result["linkTrackEvents"] = Value(Append(trackEvents, linkEvents));
  return result;
}
