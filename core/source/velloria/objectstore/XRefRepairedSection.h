// The cross-reference data rebuilt by scanning the whole file for object headers and trailers.
#pragma once

#include "velloria/objectstore/XRefSection.h"

#include <utility>
#include <vector>

namespace velloria::pdf::store {

class XRefRepairedSection : public XRefSection {
 public:
  // Object numbers from this value on are read over but not recorded (the largest object number
  // PDF allows is 8,388,607).
  static constexpr int32_t kMaxObjectNumber = 8388608;
  // Numbers below this are always kept in a table indexed by number; above it the table is used
  // only while it stays within a few entries per object found, else the entries are kept sorted.
  static constexpr int32_t kDenseNumbers = 80000;
  static constexpr int kMaxErrors = 1000;

  // Scans the file; error 2 when no usable trailer is found or the scan gives up.
  explicit XRefRepairedSection(Store* store);

  XRefEntry Lookup(int32_t number) override;
  std::shared_ptr<IndirectObject> GetTrailerObject() const override { return trailer_; }
  int64_t GetPrevOffset() const override { return 0; }
  bool IsStreamSection() const override { return false; }
  size_t GetMemorySize() const override {
    return sizeof(*this) + dense_.capacity() * sizeof(XRefEntry) + sparse_.capacity() * sizeof(Found);
  }

  // The highest recorded object number + 1.
  int32_t entry_count() const { return highest_ + 1; }

 private:
  using Found = std::pair<int32_t, XRefEntry>;

  void ScanFile();
  // Builds the lookup table from definitions in file order; a later one of a number wins.
  void BuildTable(std::vector<Found>& found);
  void IndexObjectStreams(const std::vector<int32_t>& streams, std::vector<Found>& found);

  std::shared_ptr<IndirectObject> trailer_;
  std::vector<XRefEntry> dense_;  // indexed by number, or empty
  std::vector<Found> sparse_;     // sorted by number, one per number, when `dense_` is not used
  int32_t highest_ = 0;
};

}  // namespace velloria::pdf::store
