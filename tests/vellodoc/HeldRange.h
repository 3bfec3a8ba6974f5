// A range of a document's text held for the length of a scope: released at the end, not copied.
#pragma once

#include "vellodoc/RangeInfoInterface.h"

namespace vellodoc::testing {

struct RangeHolder {
  explicit RangeHolder(zqdoc::RangeInfo* r) : range(r) {}
  ~RangeHolder() {
    if (range) range->release();
  }
  RangeHolder(const RangeHolder&) = delete;
  RangeHolder& operator=(const RangeHolder&) = delete;
  zqdoc::RangeInfo* operator->() const { return range; }
  zqdoc::RangeInfo* range;
};

}  // namespace vellodoc::testing
