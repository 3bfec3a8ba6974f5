// Character-code maps read from CMap programs (embedded encodings, ToUnicode streams): codespace
// ranges decide how many bytes a code takes; single mappings and range mappings give each code a
// CID or a Unicode value (a list of units for multi-unit destinations). Ranges are stored as
// ranges, so a map's memory grows with the number of entries in the program, never with the
// number of codes they span.
#pragma once

#include <array>
#include <bitset>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "velloria/io/DataBlockStream.h"
#include "velloria/pdf/cmap/CharCodeMap.h"

namespace velloria::pdf::cmap {

using text::CodeResult;

// Returns the program text of a CMap named by `usecmap`, or false when no such CMap is known.
using CMapLoader = std::function<bool(std::string_view name, std::string& program)>;

class CMapCharCodeMap;
struct PackedCMapBlock;

// One mapping of a CMap as defined: its code span and the value of its first code (a list's first
// unit for list values); `increments` when later codes of the span count up from it.
struct CodeSpanMapping {
  text::CharCode low, high;
  uint32_t value = 0;
  bool isList = false;
  bool increments = false;
};
// Inserts the mappings of `map` into `out`, keyed by code length and first code (big-endian),
// later definitions replacing earlier ones with the same key. A range stays one entry, so `out`
// grows with the CMap's entries, never with the codes they span. The caller owns `out`.
void FillCodeMap(const CMapCharCodeMap& map, std::map<uint64_t, CodeSpanMapping>& out);

class CMapCharCodeMap final : public text::CharCodeMap {
 public:
  static constexpr int kMaxUseCMapDepth = 8;
  // Longest unit list a range with a string destination may produce per code.
  static constexpr size_t kMaxRangeUnits = 32;

  // Parses `program` into the map. `unitWidth` is the width of destination units: 0 for encoding
  // CMaps, 2 for Unicode maps (0 to 4). Engine error 2 on malformed programs, 4 when `usecmap`
  // chains nest deeper than kMaxUseCMapDepth. `usecmap` names are resolved through `loader`,
  // or through the built-in CMaps when there is none.
  CMapCharCodeMap(std::span<const uint8_t> program, int32_t unitWidth, CMapLoader loader = nullptr);
  // The same over a stream of program text (a decoded PDF stream, an expanded built-in CMap).
  CMapCharCodeMap(data_io::DataBlockStreamRef program, int32_t unitWidth, CMapLoader loader = nullptr);
  // The map of a packed built-in CMap (PackedCMapLoader), the same as parsing its expanded text.
  // With the CMap's block index `blocks`, the indexed blocks are loaded one at a time, each when a
  // lookup first reaches a code of its span (so a page showing a few characters unpacks a few
  // blocks of a map of thousands of entries); the walks over the whole map load all of it once.
  static std::unique_ptr<CMapCharCodeMap> FromPacked(const uint8_t* data, size_t length, int32_t unitWidth,
                                                     std::span<const PackedCMapBlock> blocks = {});
  ~CMapCharCodeMap() override;

  // Decodes the code at `cursor`, advances past it and fills `result`. `singleByteSpace`, when
  // given, is set when the code is the one-byte code 0x20. An unmapped code yields 0; bytes outside
  // every codespace range are consumed one at a time.
  void NextCode(CodeResult& result, const uint8_t*& cursor, const uint8_t* end,
                bool* singleByteSpace = nullptr) const override;
  using Code = text::CharCode;
  // The greatest code (in byte order) mapped to the single value `value`; false when none is.
  // The index of single mappings is built once, safely for concurrent first callers.
  bool FindCode(uint32_t value, Code& code) const override;
  size_t MemorySize() const override;
  int GetWritingMode() const override { return writingMode_; }
  bool HasMappedValues() const override { return true; }
  // Calls `f(low, high)` for the code span of every mapping, in no particular order (single
  // codes have low == high); used to walk the map without visiting every code of a range.
  void ForEachMappingSpan(const std::function<void(const Code&, const Code&)>& f) const;
  // The codespace ranges in the order they were defined.
  const std::vector<std::pair<Code, Code>>& codespaceRanges() const { return codespace_; }
  int32_t unitWidth() const { return unitWidth_; }

  // Filled by the parser and the packed-CMap loader while the map is built, never afterwards.
  void AddCodespaceRange(const Code& low, const Code& high);
  void AddCid(const Code& low, const Code& high, uint32_t cid, bool increment);
  // `dest` is a destination string; the k-th code of the range gets it with its last unit plus k.
  void AddBfRange(const Code& low, const Code& high, std::string_view dest);
  // Codes of a run of last bytes take the strings of `dests` in turn.
  void AddBfArray(const Code& low, const Code& high, const std::vector<std::string_view>& dests);
  void SetWritingMode(int mode) { writingMode_ = mode; }
  const CMapLoader& loader() const { return loader_; }
  int& useDepth() { return useDepth_; }

 private:
  // Ends building: drops single mappings a later one replaced and indexes the rest for lookup.
  void Finish();
  // Builds the hash index; with `replaced`, lists the mappings a later one of the same code hides.
  void BuildIndex(std::vector<uint32_t>* replaced);

  struct Value {
    uint32_t single = 0;
    uint32_t listStart = 0;  // into lists_
    uint32_t listCount = 0;  // 0 with isList: empty list
    bool isList = false;
  };
  enum class RangeKind : uint8_t { kFixed, kIncrement, kArray };
  struct Range {
    Code low, high;
    uint64_t seq;
    RangeKind kind;
    Value base;                // kFixed, kIncrement
    uint32_t arrayStart = 0;   // kArray: into arrays_
    uint32_t arrayCount = 0;
  };
  struct Single {
    uint64_t seq;
    Value value;
  };

  explicit CMapCharCodeMap(int32_t unitWidth);
  // The indexed blocks of a map loaded block by block, and the whole map once a walk needs it.
  struct Blocks;
  // This map, or for a map loaded block by block the whole map, loaded on first use.
  const CMapCharCodeMap& Whole() const;
  Value MakeBfValue(std::string_view dest);
  bool Lookup(const Code& code, CodeResult& result) const;
  void Fill(CodeResult& result, const Value& v, uint64_t counter) const;
  static uint64_t Key(const Code& c);
  void AddSingle(const Code& code, const Value& v);
  const Single* FindSingle(uint64_t key) const;
  static Code CodeOfKey(uint64_t key);
  void AddRange(const Range& r);
  void BuildReverse() const;

  friend class CMapParser;
  friend void FillCodeMap(const CMapCharCodeMap& map, std::map<uint64_t, CodeSpanMapping>& out);
  int32_t unitWidth_;
  int writingMode_ = 0;
  int useDepth_ = 0;
  uint64_t seq_ = 0;
  CMapLoader loader_;
  std::vector<std::pair<Code, Code>> codespace_;
  // Single mappings: their keys in definition order, and the mapping of each key at the same index.
  std::vector<uint64_t> singleKeys_;
  std::vector<Single> singles_;
  // Hash index of singleKeys_ (2^hashBits_ slots, kNoSingle where empty), built by Finish.
  static constexpr uint32_t kNoSingle = UINT32_MAX;
  std::vector<uint32_t> hashIndex_;
  int hashBits_ = 0;
  std::vector<Range> ranges_;
  // Per code length and first byte, the indexes of the ranges that cover it, oldest first.
  std::unordered_map<uint32_t, std::vector<uint32_t>> byFirstByte_;  // key (n - 1) * 256 + byte
  // Per code length, the first bytes that begin any mapping: other codes need no lookup.
  std::array<std::bitset<256>, 4> mapped_;
  std::vector<uint32_t> lists_;
  std::vector<Value> arrays_;
  mutable std::once_flag reverseOnce_;
  mutable std::unordered_map<uint32_t, Code> reverse_;
  std::unique_ptr<Blocks> blocks_;
};

}  // namespace velloria::pdf::cmap
