/*
 * Turns an inline image in a content stream into a display-list entry with decoded samples, and
 * later plays that entry to a consumer. BuildInlineImageEntry describes the image from its
 * dictionary, clears a sample buffer and fills it straight from the reader or through a filter
 * chain fed by InlineImageStream. Every path that returns leaves the reader just past an EI, so
 * parsing can go on with the next operator. Sample bytes may spell EI too, so PlausibleEI judges
 * each candidate. Playback makes the colour space again and hands out rows through
 * InlineImagePipe.
 */
#include "velloria/content/InlineImage.h"

#include <cstring>
#include <memory>
#include <span>
#include <vector>

#include "velloria/color/UnmanagedColorSpace.h"
#include "velloria/content/PageDisplayList.h"
#include "velloria/io/FilterChain.h"
#include "velloria/objectstore/CharClass.h"
#include "velloria/objectstore/Container.h"
#include "velloria/objectstore/Dictionary.h"
#include "velloria/objectstore/RecursionGuard.h"
#include "velloria/runtime/CheckedArithmetic.h"
#include "velloria/runtime/Error.h"

namespace velloria::pdf::content {

namespace {

// Being noreturn, this may end a function that has a return value, as in ImageColorSpace.
[[noreturn]] void Corrupt() { ThrowRuntimeError(kVellorRuntimeCorruptDataErr); }

// One cache per thread, so it is used without a lock, by building and playback alike.
color::DeviceColorSpaceCache& DeviceCache() {
  thread_local color::DeviceColorSpaceCache cache;
  return cache;
}

// Lets a filter read its parameters from a dictionary. The Dictionary handle is held by value, so
// it does not depend on the Object it came from.
class ImageFilterParams final : public data_io::FilterParams {
 public:
  explicit ImageFilterParams(store::Dictionary d) : dict_(std::move(d)) {}
  int32_t GetInteger(std::string_view key, int32_t default_value) const override {
    return dict_.GetInteger(key, default_value);
  }
  bool GetBoolean(std::string_view key, bool default_value) const override {
    return dict_.GetBoolean(key, default_value);
  }

 private:
  store::Dictionary dict_;
};

pdfcolor::ColorSpaceInfo MakeColorSpace(const store::Object& cs, const std::optional<store::Dictionary>& resources,
                                        bool sixteenBit) {
  return ImageColorSpace(cs, resources, true, sixteenBit, DeviceCache());
}

bool IsSpace(uint8_t c) { return store::HasClass(c, store::kClassWhiteSpace); }

// Bytes looked at past an "EI" to judge it.
constexpr size_t kLookAhead = 32;

// True when `w` holds "EI" at `p` as an operator of its own: followed by the end, or by a token
// end and then something that can begin the next content token (binary sample bytes cannot).
bool PlausibleEI(std::span<const uint8_t> w, size_t p) {
  if (p + 2 > w.size() || w[p] != 'E' || w[p + 1] != 'I') return false;
  size_t i = p + 2;
  if (i == w.size()) return true;
  // EI must be a whole token: "EIx" fails here, while "EI Q" goes on to the check of what follows.
  if (!store::HasClass(w[i], store::kClassTokenEnd)) return false;
  while (i < w.size() && IsSpace(w[i])) ++i;
  if (i == w.size() || store::HasClass(w[i], store::kClassTokenEnd)) return true;  // end or a delimiter
  // Looks at no more than eight bytes of the next token, each of which must be printable ASCII.
  // "EI Q" passes, but EI, a space and the byte 0x80 is taken for sample data.
  for (size_t n = 0; i < w.size() && n < 8 && !store::HasClass(w[i], store::kClassTokenEnd); ++i, ++n)
    if (w[i] < 0x21 || w[i] > 0x7e) return false;
  return true;
}

// After the samples: skips one stray byte and white space, then requires "EI".
bool ReadEI(data_io::BufferedStream& in) {
  if (!in.FillBuffer(false)) return false;
  // The stray byte stays consumed even when no EI follows, so after a false result the caller
  // searches on from here, not from where the samples ended.
  if (*in.cursor != 'E' && !IsSpace(*in.cursor)) in.Consume(1);
  while (in.FillBuffer(false) && IsSpace(*in.cursor)) in.Consume(1);
  if (!PlausibleEI(in.Peek(2 + kLookAhead), 0)) return false;
  in.Consume(2);
  return true;
}

// Passes over bytes up to and including the next plausible "EI" after white space. False when
// the content ends first.
bool SkipToEI(data_io::BufferedStream& in) {
  // Starts true so that an EI at the reader's very first byte counts, although the byte before it
  // is unknown.
  bool afterSpace = true;
  while (in.FillBuffer(false)) {
    const uint8_t c = *in.cursor;
    if (c == 'E' && afterSpace && PlausibleEI(in.Peek(2 + kLookAhead), 0)) {
      in.Consume(2);
      return true;
    }
    afterSpace = IsSpace(c);
    in.Consume(1);
  }
  return false;
}

// Unfiltered samples: the size the dictionary implies ends the data when a plausible EI follows
// it; otherwise (data shorter or longer than that) the first plausible EI after white space does.
// Copies the samples, consumes through EI and returns true; false leaves the reader untouched
// (no plausible EI close enough).
bool ReadUnfilteredSamples(data_io::BufferedStream& in, uint8_t* samples, size_t total) {
  // The window holds the expected samples, the two bytes of EI and the look-ahead, so 12 sample
  // bytes ask for 46. It is shorter when the content ends sooner.
  std::span<const uint8_t> w = in.Peek(total + 2 + kLookAhead);
  if (w.size() >= total) {
    size_t p = total;
    // Nothing is consumed until an EI is accepted. With total 4 and the bytes "abcd", newline, "EI
    // Q", p moves from 4 to 5, the EI is found there and 7 bytes are consumed.
    if (p < w.size() && w[p] != 'E' && !IsSpace(w[p])) ++p;
    while (p < w.size() && IsSpace(w[p])) ++p;
    if (PlausibleEI(w, p)) {
      std::memcpy(samples, w.data(), total);
      in.Consume(p + 2);
      return true;
    }
  }
  // The size did not lead to an EI, so the window is searched from its start. With total 10 and
  // "abc EI", q is 4 and 3 bytes are copied; the other 7 keep the zeros the caller put there. Data
  // longer than total is cut to total.
  for (size_t q = 0; q + 2 <= w.size(); ++q) {
    if ((q == 0 || IsSpace(w[q - 1])) && PlausibleEI(w, q)) {
      const size_t data = q == 0 ? 0 : q - 1;  // the white space before EI is not data
      std::memcpy(samples, w.data(), data < total ? data : total);
      in.Consume(q + 2);
      return true;
    }
  }
  return false;
}

// A deep copy of `v` in `heap`, which outlives the operand stack the value was parsed onto.
store::Value CopyValue(TransientHeap& heap, const store::Value& v) {
  switch (v.tag) {
    case store::kNameTag:
    case store::kStringTag: {
      const store::NameRecord* r = v.payload.name;
      const auto n = static_cast<size_t>(r->length);
      // The record and its bytes share one allocation, with one byte more for the terminating NUL,
      // which length does not count.
      auto* copy = static_cast<store::NameRecord*>(heap.Allocate(sizeof(store::NameRecord) + n + 1, alignof(store::NameRecord)));
      copy->length = r->length;
      copy->flag = r->flag;
      std::memcpy(copy->bytes(), r->bytes(), n);
      copy->bytes()[n] = '\0';
      store::Value out = v;
      out.payload.name = copy;
      return out;
    }
    case store::kArrayTag:
    case store::kDictionaryTag: {
      store::RecursionGuard guard;
      const store::Container* c = v.payload.container;
      // The copy keeps the identity and source object stream of the original, so code that
      // compares containers by these still sees the same one.
      store::Container* copy = store::Container::Create(heap, c->identity, c->sourceObjectStream, nullptr);
      const size_t n = c->elements.count();
      // The elements are copied one by one through this same function, so nested arrays, names and
      // strings also move to the new heap.
      for (size_t i = 0; i < n; ++i) copy->elements.Push(CopyValue(heap, *c->elements.At(i)));
      store::Value out = v;
      out.payload.container = copy;
      return out;
    }
    case store::kReferenceTag: {
      // The payload is a pointer, so copying the Value alone would leave it pointing into the
      // operand storage. The 64-bit integer below is copied for the same reason.
      auto* r = static_cast<store::Reference*>(heap.Allocate(sizeof(store::Reference), alignof(store::Reference)));
      *r = *v.payload.reference;
      return store::Value::Ref(r);
    }
    case store::kInt64Tag: {
      auto* r = static_cast<int64_t*>(heap.Allocate(sizeof(int64_t), alignof(int64_t)));
      *r = *v.payload.int64;
      return store::Value::Int64(r);
    }
    default:
      return v;
  }
}

}  // namespace

uint32_t InlineImageDescription::RowBytes() const {
  // Rows are padded to whole bytes: 5 pixels of one 1-bit component take 1 byte, and 10 pixels of
  // three 4-bit components are 120 bits, or 15 bytes. The product is formed in 64 bits because the
  // bit count can pass 32 bits while the byte count still fits.
  const uint64_t bits = static_cast<uint64_t>(width) * static_cast<uint64_t>(components) *
                        static_cast<uint64_t>(bitsPerComponent);
  const uint64_t bytes = (bits + 7) / 8;
  if (bytes > UINT32_MAX) ThrowRuntimeError(kVellorRuntimeLimitErr);
  return static_cast<uint32_t>(bytes);
}

// The full key wins when both forms are present; the abbreviated one is tried only when the full
// one gives null.
store::Object InlineImageEntry(const store::Dictionary& dict, store::ImageKey key) {
  store::Object full = dict.GetByImageKey(key, false);
  return full.IsNull() ? dict.GetByImageKey(key, true) : full;
}

InlineImageDescription DescribeInlineImage(const store::Dictionary& dict,
                                           const std::optional<store::Dictionary>& resources) {
  InlineImageDescription d;
  d.width = InlineImageEntry(dict, store::kImageKeyWidth).IntegerValue();
  d.height = InlineImageEntry(dict, store::kImageKeyHeight).IntegerValue();
  // RowBytes and the pipe convert these to unsigned types, so zero and negative sizes must stop
  // here.
  if (d.width <= 0 || d.height <= 0) Corrupt();
  store::Object interpolate = InlineImageEntry(dict, store::kImageKeyInterpolate);
  d.interpolate = interpolate.IsBoolean() && interpolate.BooleanValue();
  store::Object mask = InlineImageEntry(dict, store::kImageKeyImageMask);
  if (!mask.IsNull() && !mask.IsBoolean()) Corrupt();
  d.imageMask = mask.IsBoolean() && mask.BooleanValue();
  // A stencil is one 1-bit component whatever the dictionary says, so its bit depth, colour space
  // and mask entries are not read here.
  if (d.imageMask) {
    d.bitsPerComponent = 1;
    d.components = 1;
  } else {
    // SMask takes precedence over Mask. maskKind becomes 3 for an SMask dictionary, 2 for a Mask
    // array of colour-key ranges and 1 for another Mask value.
    if (!dict.Get("SMask").IsNull()) {
      if (!dict.Get("SMask").IsDictionary()) Corrupt();
      d.maskKind = 3;
    } else if (store::Object m = dict.Get("Mask"); !m.IsNull()) {
      d.maskKind = m.IsArray() ? 2 : 1;
    }
    d.bitsPerComponent = InlineImageEntry(dict, store::kImageKeyBitsPerComponent).IntegerValue();
    store::Object cs = InlineImageEntry(dict, store::kImageKeyColorSpace);
    if (cs.IsNull()) Corrupt();
    const int32_t bpc = d.bitsPerComponent;
    if (bpc != 1 && bpc != 2 && bpc != 4 && bpc != 8 && bpc != 16) Corrupt();
    d.colorSpace = MakeColorSpace(cs, resources, bpc == 16);
    if (d.colorSpace.kind != pdfcolor::kKindColorSpace && d.colorSpace.kind != pdfcolor::kKindIndexed) Corrupt();
    d.indexed = d.colorSpace.kind == pdfcolor::kKindIndexed;
    d.components = d.colorSpace.components;
    if (d.components <= 0) Corrupt();
    if (d.maskKind == 2) {
      // Colour-key ranges: a min/max integer pair per component. Malformed ranges mask nothing.
      store::Array a = dict.Get("Mask").AsArray();
      if (a.Count() == static_cast<size_t>(d.components) * 2) {
        for (size_t i = 0; i < a.Count(); ++i) {
          store::Object v = a.Get(i);
          if (!v.IsInteger()) break;
          d.colorKey.push_back(v.IntegerValue());
        }
      }
      // Catches both a wrong count and a loop that stopped at a non-integer. Three components need
      // six integers; with five, or with a real among them, the partial list is dropped and the
      // image is drawn unmasked.
      if (d.colorKey.size() != static_cast<size_t>(d.components) * 2) {
        d.colorKey.clear();
        d.maskKind = 0;
      }
    }
  }
  store::Object decode = InlineImageEntry(dict, store::kImageKeyDecode);
  ReadImageDecode(decode, d.components, d.bitsPerComponent, d.indexed, d.imageMask, d.decode, d.invertedDecode);
  return d;
}

// Takes a colour space given as a name, or as an array whose first element is a name; other values
// are corrupt data. The array view lives only for the duration of the CreateColorSpace call.
pdfcolor::ColorSpaceInfo ImageColorSpace(const store::Object& cs, const std::optional<store::Dictionary>& resources,
                                         bool abbreviations, bool sixteenBit, color::DeviceColorSpaceCache& cache) {
  pdfcolor::ColorSpaceEnvironment env;
  env.resources = resources;
  env.cache = &cache;
  if (cs.IsName()) {
    return pdfcolor::CreateColorSpace(env, cs.NameValue(), abbreviations, true, nullptr, 0, sixteenBit);
  }
  if (cs.IsArray()) {
    store::Array a = cs.AsArray();
    if (a.Count() == 0) Corrupt();
    store::Object first = a.Get(0);
    if (!first.IsName()) Corrupt();
    pdfcolor::CSArray view(a);
    return pdfcolor::CreateColorSpace(env, first.NameValue(), abbreviations, true, &view, 0, sixteenBit);
  }
  Corrupt();
}

// Values are appended to out, so it must arrive empty. An empty result means the default mapping,
// and elements past two per component are ignored.
void ReadImageDecode(const store::Object& decode, int32_t components, int32_t bitsPerComponent, bool indexed,
                     bool imageMask, std::vector<float>& out, bool& inverted) {
  if (!decode.IsNull()) {
    if (!decode.IsArray()) Corrupt();
    store::Array a = decode.AsArray();
    const size_t n = static_cast<size_t>(components) * 2;
    if (a.Count() < n) Corrupt();
    // Indexed images map indexes: their Decode is in index units.
    const float scale = indexed ? static_cast<float>((1u << bitsPerComponent) - 1) : 1.0f;
    bool allDefault = true;
    for (size_t i = 0; i < n; ++i) {
      store::Object v = a.Get(i);
      if (!v.IsNumber()) Corrupt();
      // For an indexed image of 4 bits the scale is 15, so [15 0] becomes 1, 0. The default [0 15]
      // becomes 0, 1 and is cleared below like the default of other images.
      const float f = v.NumberValue() / scale;
      out.push_back(f);
      if (f != static_cast<float>(i % 2)) allDefault = false;
    }
    if (allDefault) out.clear();
  }
  if (imageMask) {
    // The default stencil paints where the sample is 0.
    if (out.empty()) out = {0.0f, 1.0f};
    // Flips the pair for stencils: without a Decode, or with [0 1], the result is 1, 0, and with
    // [1 0] it is 0, 1. This must come before the inversion test, which looks at the flipped
    // values.
    for (float& f : out) f = 1.0f - f;
  }
  // inverted is set only when every pair is exactly 1, 0. For indexed images and for the default
  // mapping it keeps the value it came with.
  if (!indexed && !out.empty()) {
    bool inverts = true;
    for (size_t i = 0; i < out.size(); ++i)
      if (out[i] != static_cast<float>((i + 1) % 2)) inverts = false;
    inverted = inverts;
  }
}

// Gives a pointer into the sample buffer, not a copy, and null once the rectangle's end row is
// reached. With 15 bytes per row, row 2 starts at byte 30.
const uint8_t* InlineImagePipe::NextRow() {
  if (row_ >= rect_.y1) return nullptr;
  return samples_ + static_cast<size_t>(row_++) * rowBytes_;
}

// Also rewinds, so rows can be read again from the top of the new rectangle. A negative start is
// raised to row 0 to keep the pointer inside the buffer.
void InlineImagePipe::SetRect(const render::ImageRect& rect) {
  rect_ = rect;
  row_ = rect.y0 < 0 ? 0 : rect.y0;
}

// Consumes the last run handed out, which NextBlock would otherwise do on its next call. The
// reader then stands after everything the filters were given.
InlineImageStream::~InlineImageStream() { reader_.Consume(last_); }

// Each call first consumes the run of the call before, and afterSpace_ must be taken from that
// run's last byte while it is still at the cursor. At an accepted EI the stream ends without
// consuming it, so ReadEI can find it there.
data_io::DataBlockRef InlineImageStream::NextBlock() {
  if (last_ > 0) afterSpace_ = IsSpace(reader_.cursor[last_ - 1]);
  reader_.Consume(last_);
  last_ = 0;
  if (ended_) return data_io::data_io_detail::EmptyBlock::Get();
  std::span<const uint8_t> run = reader_.Peek(2);
  if (run.empty()) return data_io::data_io_detail::EmptyBlock::Get();
  if (run[0] == 'E' && afterSpace_ && PlausibleEI(reader_.Peek(2 + kLookAhead), 0)) {
    ended_ = true;
    return data_io::data_io_detail::EmptyBlock::Get();
  }
  run = reader_.Peek(2);
  size_t n = run.size();
  // Cuts the run before the next E, so a possible EI always starts a run and is judged by the next
  // call. "ab EI Q" gives "ab " and then the end. The search skips the first byte, so a run that
  // starts with a rejected E still has at least one byte and the stream moves on.
  if (const void* e = std::memchr(run.data() + 1, 'E', run.size() - 1))
    n = static_cast<size_t>(static_cast<const uint8_t*>(e) - run.data());
  last_ = n;
  return data_io::VariableMemoryBufferDataBlock::Copy(run.first(n));
}

void InlineImageDLEntry::Play(DLConsumer& consumer, DLReader& reader) {
  if (unsupported) return;
  // Works on a copy, so the stored description stays without a colour space and the entry can be
  // played again.
  InlineImageDescription d = description;
  if (!d.imageMask) {
    Optional<store::Dictionary> res = reader.list->record().Resources();
    std::optional<store::Dictionary> resources;
    if (res) resources = *res;
    d.colorSpace = MakeColorSpace(colorSpaceValue, resources, d.bitsPerComponent == 16);
  }
  InlineImagePipe pipe(samples, d.RowBytes(), d.width, d.height,
                       static_cast<uint32_t>(d.components * d.bitsPerComponent));
  consumer.DrawInlineImage(d, pipe);
}

DLEntry* BuildInlineImageEntry(document::PageDisplayList& list, const store::Object& dictionary,
                               data_io::BufferedStream& reader) {
  InlineImageDLEntry* entry = nullptr;
  try {
    store::Dictionary dict = dictionary.AsDictionary();
    Optional<store::Dictionary> res = list.record().Resources();
    std::optional<store::Dictionary> resources;
    if (res) resources = *res;
    InlineImageDescription d = DescribeInlineImage(dict, resources);
    // The offset is taken before any sample is consumed, so it marks where the image data starts.
    d.source.dictionaryIdentity = dict.container().identity;
    d.source.offset = static_cast<int64_t>(reader.position);
    const uint32_t rowBytes = d.RowBytes();
    const uint64_t total = CheckedMul<uint64_t>(rowBytes, static_cast<uint64_t>(d.height));
    // Checked before the buffer is allocated, as width and height come from the content and can
    // imply a huge size.
    if (total > list.sizeLimit() || total > SIZE_MAX) ThrowRuntimeError(kVellorRuntimeLimitErr);

    TransientHeap& heap = list.heap();
    // From here on a failure can mark the entry as unsupported; an earlier one leaves the pointer
    // null, and null is what the caller gets.
    entry = heap.New<InlineImageDLEntry>();
    entry->description = std::move(d);
    entry->description.colorSpace = {};  // made again at playback
    // The ColorSpace value, copied into the list's heap (the operands go when population stops).
    {
      const store::Object cs = InlineImageEntry(dict, store::kImageKeyColorSpace);
      auto* slot = static_cast<store::Value*>(heap.Allocate(sizeof(store::Value), alignof(store::Value)));
      *slot = CopyValue(heap, *cs.value());
      entry->colorSpaceValue = store::Object(slot, nullptr, nullptr, list.document());
    }

    // Filters and their parameters (either key form, abbreviated names accepted).
    std::vector<std::string_view> names;
    // specs holds plain pointers into this vector, so it must outlive the filter chain built from
    // them.
    std::vector<std::unique_ptr<ImageFilterParams>> params;
    store::Object filter = InlineImageEntry(dict, store::kImageKeyFilter);
    store::Object parms = InlineImageEntry(dict, store::kImageKeyDecodeParms);
    auto paramsAt = [&](size_t i) -> std::unique_ptr<ImageFilterParams> {
      store::Object p = parms;
      // An array is matched to the filters by index, and a filter past its end gets no parameters.
      // A single dictionary is given to each filter.
      if (p.IsArray()) p = i < p.AsArray().Count() ? p.AsArray().Get(i) : store::Object();
      if (p.IsDictionary()) return std::make_unique<ImageFilterParams>(p.AsDictionary());
      return nullptr;
    };
    if (filter.IsName()) {
      names.push_back(filter.NameValue());
      params.push_back(paramsAt(0));
    } else if (filter.IsArray()) {
      store::Array a = filter.AsArray();
      for (size_t i = 0; i < a.Count() && i < 16; ++i) {
        names.push_back(a.GetRequiredName(i).bytes());
        params.push_back(paramsAt(i));
      }
    } else if (!filter.IsNull()) {
      Corrupt();
    }
    std::vector<data_io::FilterSpec> specs;
    for (size_t i = 0; i < names.size(); ++i) specs.push_back({names[i], params[i].get()});

    auto* samples = static_cast<uint8_t*>(heap.Allocate(total ? static_cast<size_t>(total) : 1, 16));
    // Samples that the data does not reach stay zero, so a short image still has all its rows.
    std::memset(samples, 0, static_cast<size_t>(total));
    entry->samples = samples;
    entry->sampleBytes = static_cast<size_t>(total);
    // A false result has consumed nothing, so unfiltered data can still be read below through a
    // chain without filters.
    if (specs.empty() && ReadUnfilteredSamples(reader, samples, static_cast<size_t>(total))) return entry;
    try {
      data_io::FilterContext ctx;
      ctx.abbreviations_allowed = true;
      ctx.inline_image = true;
      // The source, chain and buffered stream are all local to this try block. They are gone
      // before ReadEI runs, so the source's destructor has already moved the reader past the last
      // run.
      auto source = std::make_shared<InlineImageStream>(reader);
      auto chain = data_io::BuildFilterChain(source, specs, ctx);
      auto in = data_io::CreateBufferedDataBlockStream(chain);
      size_t filled = 0;
      // Stops when the buffer is full, even if the filters could give more; the encoded bytes left
      // over are passed on the way to EI.
      while (filled < total && in->FillBuffer(false)) {
        const size_t n = in->Available() < total - filled ? in->Available() : static_cast<size_t>(total - filled);
        std::memcpy(samples + filled, in->cursor, n);
        in->Consume(n);
        filled += n;
      }
    } catch (const error& e) {
      // Only an unsupported filter is handled here, and its data must still be skipped to EI
      // below. Other errors go to the outer handler.
      if (!e.Is(kVellorRuntimeDomain, kVellorRuntimeUnsupportedErr)) throw;
      entry->unsupported = true;
    }
    // ReadEI expects the EI right after the data. If it is not there, the search goes on from
    // where ReadEI stopped, and fails only when the content ends first.
    if (!ReadEI(reader) && !SkipToEI(reader)) Corrupt();
    return entry;
  } catch (const error& e) {
    // Missing data is not a broken image: it must reach the populator, which resumes at its last
    // checkpoint, so the reader is not searched for EI here.
    if (e.Is(kVellorInternalDataIODomain, 0)) throw;
    // An image that cannot be read is passed over to its EI; the rest of the content goes on.
    if (!SkipToEI(reader)) throw;
    // Samples may be partly filled by now, so the entry is marked to draw nothing.
    if (entry) entry->unsupported = true;
    return entry;
  }
}

}  // namespace velloria::pdf::content
