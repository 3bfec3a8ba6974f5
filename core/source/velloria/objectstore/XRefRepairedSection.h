// The cross-reference data rebuilt by scanning the whole file for object headers and trailers.
#pragma once

#include "velloria/objectstore/XRefSection.h"

#include <vector>

namespace velloria::pdf::store {

class XRefRepairedSection : public XRefSection {
 public:
  // Object numbers from this value on are read over but not recorded.
  static constexpr int32_t kMaxObjectNumber = 80000;
  static constexpr int kMaxErrors = 1000;

  // Scans the file; error 2 when no usable trailer is found or the scan gives up.
  explicit XRefRepairedSection(Store* store);

  XRefEntry Lookup(int32_t number) override;
  std::shared_ptr<IndirectObject> GetTrailerObject() const override { return trailer_; }
  int64_t GetPrevOffset() const override { return 0; }
  bool IsStreamSection() const override { return false; }
  size_t GetMemorySize() const override { return sizeof(*this) + entries_.capacity() * sizeof(XRefEntry); }

  int32_t entry_count() const { return static_cast<int32_t>(entries_.size()); }

 private:
  void ScanFile();
  void IndexObjectStreams(const std::vector<int32_t>& streams);

  std::shared_ptr<IndirectObject> trailer_;
  std::vector<XRefEntry> entries_;
};

}  // namespace velloria::pdf::store
