#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <utility>

namespace vellodoc {

// What a test of many rectangles reads of a page (its annotations, its widgets), kept for a few
// pages: every tile asks about its own rectangle of the same page, and a page of many thousand
// annotations costs a parse of each. A reading holds while the store counts no change and under the
// same `stamp` (what else the reading depends on, such as the comment being edited). Safe to use
// from the tile threads at once.
template <class Reading>
class PageReadings {
 public:
  // The page's reading made at `changes` under `stamp`, or `read()` made now and kept. `changes` is
  // the store's count taken before reading: a change made while the page is read leaves the reading
  // as of the older count, so that the next question reads again.
  template <class Read>
  std::shared_ptr<const Reading> get(int32_t page, uint64_t changes, const void* stamp, Read&& read) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      auto it = readings_.find(page);
      if (it != readings_.end() && it->second.changes == changes && it->second.stamp == stamp)
        return it->second.reading;
    }
    auto reading = std::make_shared<const Reading>(std::forward<Read>(read)());
    std::lock_guard<std::mutex> lock(mutex_);
    if (readings_.size() >= kPages) readings_.clear();
    readings_[page] = Entry{changes, stamp, reading};
    return reading;
  }

 private:
  static constexpr size_t kPages = 16;
  struct Entry {
    uint64_t changes = 0;
    const void* stamp = nullptr;
    std::shared_ptr<const Reading> reading;
  };
  std::mutex mutex_;
  std::map<int32_t, Entry> readings_;
};

}  // namespace vellodoc
