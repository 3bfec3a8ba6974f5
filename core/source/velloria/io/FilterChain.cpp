/*
 * Maps filter names to factories and stacks the resulting streams into a chain. A name is looked
 * up in the decoding or encoding table, and its factory replaces the caller's stream with a new
 * one that reads the old. Image codecs go through slots filled at run time, so their names are
 * known here while their decoders are installed from elsewhere. Nothing is decoded by the lookup
 * itself; data moves when the last stream is read.
 */
#include "velloria/io/FilterChain.h"

#include "velloria/io/AS85DataBlockStream.h"
#include "velloria/io/AsciiHexDataBlockStream.h"
#include "velloria/io/CCITTDataBlockStream.h"
#include "velloria/io/LzwDataBlockStream.h"
#include "velloria/io/PredictorDataBlockStream.h"
#include "velloria/io/RunLengthDataBlockStream.h"
#include "velloria/io/ZlibDataBlockStream.h"
#include "velloria/runtime/Error.h"

#include <atomic>
#include <cstring>

namespace velloria::data_io {

int32_t DecodeParms::GetInteger(std::string_view key, int32_t default_value) const {
  auto it = values_.find(key);
  if (it == values_.end()) return default_value;
  // The stored type must match exactly: a double 1.0 under an integer key raises instead of being
  // converted.
  if (auto* v = std::get_if<int32_t>(&it->second)) return *v;
  ThrowRuntimeError(kVellorRuntimeCorruptDataErr);
}

bool DecodeParms::GetBoolean(std::string_view key, bool default_value) const {
  auto it = values_.find(key);
  if (it == values_.end()) return default_value;
  if (auto* v = std::get_if<bool>(&it->second)) return *v;
  ThrowRuntimeError(kVellorRuntimeCorruptDataErr);
}

namespace {

template <class T>
std::shared_ptr<T> Make(DataBlockStreamRef source) {
  try {
    return std::make_shared<T>(std::move(source));
  } catch (const std::bad_alloc&) {
    ThrowRuntimeError(kVellorRuntimeOutOfMemoryErr);
  }
}

// Predictor step behind Flate: none without parameters or with Predictor 1.
void ApplyPredictor(DataBlockStreamRef& stream, const FilterParams* params) {
  if (!params) return;
  // All four values are read before the early return, so a Columns of the wrong type raises even
  // when Predictor is 1.
  int32_t predictor = params->GetInteger("Predictor", 1);
  int32_t columns = params->GetInteger("Columns", 1);
  int32_t bpc = params->GetInteger("BitsPerComponent", 8);
  int32_t colors = params->GetInteger("Colors", 1);
  if (predictor == 1) return;
  stream = std::make_shared<PredictorDataBlockStream>(std::move(stream), predictor, columns, bpc, colors);
}

void FlateDecodeFactory(DataBlockStreamRef& stream, const FilterParams* params, const FilterContext&) {
  stream = std::make_shared<ZlibDataBlockStream>(std::move(stream), ZlibDataBlockStream::kDecode);
  // The predictor must wrap the inflating stream, because it works on the decompressed bytes.
  ApplyPredictor(stream, params);
}

void FlateEncodeFactory(DataBlockStreamRef& stream, const FilterParams* params, const FilterContext&) {
  // The writer compresses without a predictor; one asked for here is refused.
  if (params && params->GetInteger("Predictor", 1) != 1) ThrowRuntimeError(kVellorRuntimeUnsupportedErr);
  stream = std::make_shared<ZlibDataBlockStream>(std::move(stream), ZlibDataBlockStream::kEncode);
}

void LzwFactory(DataBlockStreamRef& stream, const FilterParams* params, const FilterContext&) {
  int32_t early = params ? params->GetInteger("EarlyChange", 1) : 1;
  // Only 1 selects early change; 0 and any other integer, such as 5, become 0.
  stream = std::make_shared<LzwDataBlockStream>(std::move(stream), early == 1 ? 1 : 0);
}

void RunLengthFactory(DataBlockStreamRef& stream, const FilterParams*, const FilterContext&) {
  stream = Make<RunLengthDataBlockStream>(std::move(stream));
}

void AsciiHexFactory(DataBlockStreamRef& stream, const FilterParams*, const FilterContext&) {
  stream = Make<AsciiHexDataBlockStream>(std::move(stream));
}

void AS85Factory(DataBlockStreamRef& stream, const FilterParams*, const FilterContext&) {
  stream = Make<AS85DataBlockStream>(std::move(stream));
}

void CCITTFactory(DataBlockStreamRef& stream, const FilterParams* params, const FilterContext&) {
  stream = std::make_shared<CCITTDataBlockStream>(std::move(stream), CCITTParams::Read(params));
}

// Indexed by ImageFilter's numeric values, so a new enumerator needs another slot here.
std::atomic<FilterFactory> g_image_factories[3] = {nullptr, nullptr, nullptr};

// The codec is a template argument so that each instance is a plain function with the
// FilterFactory signature and can sit in the table. The slot is loaded when the filter is applied,
// so a factory installed later still takes effect for chains built afterwards.
template <ImageFilter kWhich>
void ImageFactory(DataBlockStreamRef& stream, const FilterParams* params, const FilterContext& ctx) {
  // Tested before the slot, so an inline image gets the corrupt-data error whether or not a
  // factory is installed.
  if (kWhich == ImageFilter::kJBIG2 && ctx.inline_image) ThrowRuntimeError(kVellorRuntimeCorruptDataErr);
  FilterFactory f = g_image_factories[static_cast<int>(kWhich)].load();
  if (!f) ThrowRuntimeError(kVellorRuntimeUnsupportedErr);
  f(stream, params, ctx);
}

// The lookup stops at the null name, so that entry must stay last.
const FilterEntry kDecodingTable[] = {
    {"ASCIIHexDecode", AsciiHexFactory, false},
    {"AHx", AsciiHexFactory, true},
    {"ASCII85Decode", AS85Factory, false},
    {"A85", AS85Factory, true},
    {"DCTDecode", ImageFactory<ImageFilter::kDCT>, false},
    {"DCT", ImageFactory<ImageFilter::kDCT>, true},
    {"JPXDecode", ImageFactory<ImageFilter::kJPX>, false},
    {"CCITTFaxDecode", CCITTFactory, false},
    {"CCF", CCITTFactory, true},
    {"LZWDecode", LzwFactory, false},
    {"LZW", LzwFactory, true},
    {"FlateDecode", FlateDecodeFactory, false},
    {"Fl", FlateDecodeFactory, true},
    {"RunLengthDecode", RunLengthFactory, false},
    {"RL", RunLengthFactory, true},
    {"JBIG2Decode", ImageFactory<ImageFilter::kJBIG2>, false},
    {nullptr, nullptr, false},
};

const FilterEntry kEncodingTable[] = {
    {"FlateDecode", FlateEncodeFactory, false},
    {"Fl", FlateEncodeFactory, true},
    {nullptr, nullptr, false},
};

}  // namespace

const FilterEntry* FindFilterByName(std::string_view name, bool abbreviations_allowed, FilterTable table) {
  for (const FilterEntry* e = table == FilterTable::kDecoding ? kDecodingTable : kEncodingTable; e->name; ++e) {
    // A name match ends the search even when it is refused: "Fl" with abbreviations disallowed
    // gives null, while "FlateDecode" is still found.
    if (name == e->name) return e->abbreviation && !abbreviations_allowed ? nullptr : e;
  }
  return nullptr;
}

// Factories move the old stream into the new filter, so a caller should not count on `stream`
// being unchanged after an exception.
void ApplyFilter(DataBlockStreamRef& stream, std::string_view name, const FilterParams* params,
                 const FilterContext& ctx, FilterTable table) {
  const FilterEntry* entry = FindFilterByName(name, ctx.abbreviations_allowed, table);
  if (!entry) ThrowRuntimeError(kVellorRuntimeUnsupportedErr);
  try {
    entry->factory(stream, params, ctx);
  } catch (const std::bad_alloc&) {
    ThrowRuntimeError(kVellorRuntimeOutOfMemoryErr);
  }
}

DataBlockStreamRef BuildFilterChain(DataBlockStreamRef source, std::span<const FilterSpec> filters,
                                    const FilterContext& ctx) {
  // With ASCII85Decode then FlateDecode, the result is the inflating stream reading the ASCII85
  // one, which reads the source. The table argument is left at its default, so these chains only
  // decode.
  for (const FilterSpec& f : filters) ApplyFilter(source, f.name, f.params, ctx);
  return source;
}

void SetImageFilterFactory(ImageFilter which, FilterFactory factory) {
  // Replaces whatever was installed before; storing null makes the name unsupported again.
  g_image_factories[static_cast<int>(which)].store(factory);
}

}  // namespace velloria::data_io
