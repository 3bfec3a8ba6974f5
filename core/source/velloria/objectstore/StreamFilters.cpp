// The decoded stream: decryption and the /Filter chain over a stream's file data.
#include "velloria/io/FilterChain.h"
#include "velloria/objectstore/IndirectObject.h"
#include "velloria/objectstore/StreamData.h"
#include "velloria/runtime/Error.h"

#include <vector>

namespace velloria::pdf::store {

namespace {

[[noreturn]] void Corrupt() { ThrowRuntimeError(kVellorRuntimeCorruptDataErr); }

// A filter's /DecodeParms dictionary as the filters read it.
class DictionaryFilterParams final : public data_io::FilterParams {
 public:
  explicit DictionaryFilterParams(Dictionary d) : dict_(std::move(d)) {}
  int32_t GetInteger(std::string_view key, int32_t default_value) const override {
    return dict_.GetInteger(key, default_value);
  }
  bool GetBoolean(std::string_view key, bool default_value) const override {
    return dict_.GetBoolean(key, default_value);
  }
  // Raw bytes when the stream holds them in memory, else its decoded data. A globals stream whose
  // own filters ask for globals again nests; the depth bound stops a stream that names itself.
  data_io::DataBlockStreamRef GetStream(std::string_view key) const override {
    Object v = dict_.Get(key);
    if (v.IsNull()) return nullptr;
    if (!v.IsDictionary() || !v.IsStream()) Corrupt();
    static thread_local int depth = 0;
    if (depth >= kMaxStreamParamDepth) Corrupt();
    ++depth;
    struct Leave {
      ~Leave() { --depth; }
    } leave;
    return OpenStream(v.AsDictionary());
  }

 private:
  static constexpr int kMaxStreamParamDepth = 4;
  Dictionary dict_;
};

// Parameters of one filter: a dictionary, or none for null (anything else is corrupt data).
std::unique_ptr<DictionaryFilterParams> ParamsOf(const Object& p) {
  if (p.IsNull()) return nullptr;
  if (!p.IsDictionary()) Corrupt();
  return std::make_unique<DictionaryFilterParams>(p.AsDictionary());
}

}  // namespace

data_io::DataBlockStreamRef GetDecodedStream(const Dictionary& stream, int abbreviation_mode, const void* filter_arg) {
  (void)filter_arg;
  const bool abbreviations = abbreviation_mode == 1;
  data_io::DataBlockStreamRef data = GetEncodedFileStream(stream);
  IndirectObject* object = stream.indirectObject();
  ObjectDecrypter* decrypter = object ? object->decrypter().get() : nullptr;
  if (decrypter && !decrypter->DecryptsStream(stream)) decrypter = nullptr;
  data_io::FilterContext ctx;
  ctx.abbreviations_allowed = abbreviations;

  Object filter = stream.GetByImageKey(kImageKeyFilter, abbreviations);
  Object parms = stream.GetByImageKey(kImageKeyDecodeParms, abbreviations);
  // An empty parameter array gives no filter any parameters.
  if (parms.IsArray() && parms.AsArray().Count() == 0) parms = Object();
  if (filter.IsNull()) return decrypter ? decrypter->DecryptStreamOf(stream, std::move(data)) : data;

  if (filter.IsName()) {
    const std::string_view name = filter.NameValue();
    if (decrypter && name != "Crypt") data = decrypter->DecryptStreamOf(stream, std::move(data));
    // A single filter takes the first element when /DecodeParms is an array.
    Object p = parms;
    if (p.IsArray()) p = p.AsArray().Get(0);
    if (name == "Crypt" && !data_io::FindFilterByName(name, abbreviations)) {
      if (!decrypter) ThrowRuntimeError(kVellorRuntimeUnsupportedErr);
      return decrypter->DecryptStreamWithParams(std::move(data), p);
    }
    auto params = ParamsOf(p);
    data_io::ApplyFilter(data, name, params.get(), ctx);
    return data;
  }

  if (!filter.IsArray()) Corrupt();
  store::Array names = filter.AsArray();
  const size_t n = names.Count();
  if (!parms.IsNull() && (!parms.IsArray() || parms.AsArray().Count() != n)) Corrupt();
  bool has_crypt = false;
  for (size_t i = 0; i < n; ++i) {
    Object e = names.Get(i);
    if (!e.IsName()) Corrupt();
    if (e.NameValue() == "Crypt") has_crypt = true;
  }
  if (decrypter && !has_crypt) data = decrypter->DecryptStreamOf(stream, std::move(data));
  for (size_t i = 0; i < n; ++i) {
    const std::string_view name = names.Get(i).NameValue();
    Object p = parms.IsNull() ? Object() : parms.AsArray().Get(i);
    if (name == "Crypt" && decrypter) {
      data = decrypter->DecryptStreamWithParams(std::move(data), p);
      continue;
    }
    auto params = ParamsOf(p);
    data_io::ApplyFilter(data, name, params.get(), ctx);
  }
  return data;
}

}  // namespace velloria::pdf::store
