// The decode-filter table and the chain built from a stream's /Filter and /DecodeParms.
//
// The PDF object layer resolves /Filter and /DecodeParms into a list of FilterSpec (name plus the
// matching parameters dictionary, seen through FilterParams) and calls BuildFilterChain; the rules
// about the objects' types (a name or an array, arrays of the same length) stay with that layer.
#pragma once

#include "velloria/io/DataBlockStream.h"

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <variant>

namespace velloria::data_io {

// One filter's decode parameters, read with defaults: absent or null keys give the default, a
// value of another type raises kVellorRuntimeCorruptDataErr. An inline image's adapter also knows
// the abbreviated keys (BPC for BitsPerComponent, ...).
class FilterParams {
 public:
  virtual ~FilterParams() = default;
  virtual int32_t GetInteger(std::string_view key, int32_t default_value) const = 0;
  virtual bool GetBoolean(std::string_view key, bool default_value) const = 0;
  // The data of a stream-valued key (JBIG2Globals): null when the key is absent or these
  // parameters cannot hold streams; a value that is not a stream raises kVellorRuntimeCorruptDataErr.
  virtual DataBlockStreamRef GetStream(std::string_view key) const {
    (void)key;
    return nullptr;
  }
};

// Parameters held in memory: for tests, tools and callers that build chains themselves. A key set
// with a value of a type other than the one asked for raises kVellorRuntimeCorruptDataErr.
class DecodeParms final : public FilterParams {
 public:
  using Value = std::variant<int32_t, bool, double>;
  DecodeParms() = default;
  DecodeParms(std::initializer_list<std::pair<const std::string, Value>> values) : values_(values) {}
  DecodeParms& Set(std::string key, Value v) {
    values_[std::move(key)] = v;
    return *this;
  }
  int32_t GetInteger(std::string_view key, int32_t default_value) const override;
  bool GetBoolean(std::string_view key, bool default_value) const override;

 private:
  std::map<std::string, Value, std::less<>> values_;
};

struct FilterContext {
  bool abbreviations_allowed = true;  // "AHx", "Fl", ... are accepted
  bool inline_image = false;          // JBIG2Decode is refused in inline images
};

// Replaces `stream` by a filter that reads it. `params` is null when there are none.
using FilterFactory = void (*)(DataBlockStreamRef& stream, const FilterParams* params, const FilterContext& ctx);

struct FilterEntry {
  const char* name;
  FilterFactory factory;
  bool abbreviation;
};

enum class FilterTable { kDecoding, kEncoding };

// The first entry named `name` (case-sensitive); abbreviations only when allowed. Null when none.
const FilterEntry* FindFilterByName(std::string_view name, bool abbreviations_allowed,
                                    FilterTable table = FilterTable::kDecoding);

// Applies one named filter; kVellorRuntimeUnsupportedErr for a name not in the table.
void ApplyFilter(DataBlockStreamRef& stream, std::string_view name, const FilterParams* params,
                 const FilterContext& ctx = {}, FilterTable table = FilterTable::kDecoding);

struct FilterSpec {
  std::string_view name;
  const FilterParams* params = nullptr;
};

// The chain over `source`: the first filter reads the source, each later one the output of the one
// before. No filters: the source itself.
DataBlockStreamRef BuildFilterChain(DataBlockStreamRef source, std::span<const FilterSpec> filters,
                                    const FilterContext& ctx = {});

// The image codec filters (DCTDecode, JPXDecode, JBIG2Decode) live in higher layers, which install
// their factories here at start-up. Until then those names raise kVellorRuntimeUnsupportedErr.
enum class ImageFilter { kDCT, kJPX, kJBIG2 };
void SetImageFilterFactory(ImageFilter which, FilterFactory factory);

}  // namespace velloria::data_io
