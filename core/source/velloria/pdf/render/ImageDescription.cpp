/*
 * Turns an image dictionary into a checked ImageDescription and builds the key under which it can
 * be cached. Size and mask flag are read first, then depth and colour space, because the Decode
 * array at the end is interpreted by the component count, depth and index flag found before it. A
 * decoder, when there is one, can answer for depth, alpha and colour space in place of the
 * dictionary. Malformed input leaves through Corrupt, so a description is complete only when the
 * call returns normally.
 */
#include "velloria/pdf/render/ImageDescription.h"

#include <cstring>

#include "velloria/color/CSArray.h"
#include "velloria/content/InlineImage.h"
#include "velloria/dct/ImageStream.h"
#include "velloria/objectstore/Array.h"
#include "velloria/objectstore/Container.h"
#include "velloria/runtime/Error.h"

namespace velloria::pdf::render {

namespace {

[[noreturn]] void Corrupt() { ThrowRuntimeError(kVellorRuntimeCorruptDataErr); }

// One cache per thread, so it needs no lock; it serves callers that pass no cache of their own.
color::DeviceColorSpaceCache& ThreadDeviceSpaces() {
  thread_local color::DeviceColorSpaceCache cache;
  return cache;
}

store::Object Entry(const store::Dictionary& dict, store::ImageKey key, bool inline_image) {
  return dict.GetByImageKey(key, inline_image);
}

pdfcolor::ColorSpaceInfo ResolveColorSpace(const store::Object& cs, const std::optional<store::Dictionary>& resources,
                                           bool inline_image, bool sixteen_bit, color::DeviceColorSpaceCache& cache) {
  return content::ImageColorSpace(cs, resources, inline_image, sixteen_bit, cache);
}

}  // namespace

// Bytes not written stay zero, so two keys are equal exactly when both identity parts are. The
// numbers are copied in host byte order, which suits a key held in memory but not one that is
// stored.
std::array<uint8_t, 24> MakeImageKey(const store::Dictionary& stream) {
  std::array<uint8_t, 24> key{};
  const store::Container& c = stream.container();
  const int64_t identity = c.identity;
  const int32_t source = c.sourceObjectStream;
  std::memcpy(key.data() + 4, &identity, 8);
  std::memcpy(key.data() + 12, &source, 4);
  return key;
}

void ReadImageDictionary(ImageDescription& d, const store::Dictionary& dict,
                         const std::optional<store::Dictionary>& resources, bool inline_image, ImageStream* decoder,
                         const std::array<uint8_t, 24>& image_key, int32_t color_key_count,
                         color::DeviceColorSpaceCache* device_spaces) {
  // The reset drops whatever `d` held, so `image_key` must not refer to d.image_key: it would be
  // zeroed before it is copied back.
  d = ImageDescription{};
  d.color_space.kind = 16;
  d.image_key = image_key;
  d.width = dict.GetRequiredIntegerByImageKey(store::kImageKeyWidth, inline_image);
  d.height = dict.GetRequiredIntegerByImageKey(store::kImageKeyHeight, inline_image);
  if (d.width <= 0 || d.height <= 0) Corrupt();
  store::Object mask = Entry(dict, store::kImageKeyImageMask, inline_image);
  d.image_mask = mask.IsBoolean() && mask.BooleanValue();
  if (decoder) d.decoder_attributes = decoder->HasOwnImageAttributes();
  store::Object interpolate = Entry(dict, store::kImageKeyInterpolate, inline_image);
  d.interpolate = interpolate.IsBoolean() && interpolate.BooleanValue();

  // A stencil is one bit and one component by definition, whatever depth the dictionary gives. Its
  // colour space stays without a `space`, so users must test that pointer.
  if (d.image_mask) {
    d.bits_per_component = 1;
    d.components = 1;
  } else {
    // The order sets precedence: alpha inside the image data, if SMaskInData asks for it, then
    // SMask, then Mask. An image with both SMask and Mask is thus soft-masked. A Mask array means
    // colour-key ranges; other non-null values count as a stencil.
    if (decoder && decoder->HasAlphaChannel() && dict.GetInteger("SMaskInData", 0) != 0) {
      d.mask_kind = kImageMaskSoft;
    } else if (!dict.Get("SMask").IsNull()) {
      d.mask_kind = kImageMaskSoft;
    } else if (store::Object m = dict.Get("Mask"); !m.IsNull()) {
      d.mask_kind = m.IsArray() ? kImageMaskColorKey : kImageMaskStencil;
    }
    // A depth known to the decoder wins, and BitsPerComponent may then be absent; otherwise it is
    // required.
    if (decoder && decoder->HasOwnBitsPerComponent())
      d.bits_per_component = static_cast<int32_t>(decoder->BitsPerComponent());
    else
      d.bits_per_component = dict.GetRequiredIntegerByImageKey(store::kImageKeyBitsPerComponent, inline_image);
    const int32_t bpc = d.bits_per_component;
    if (bpc != 1 && bpc != 2 && bpc != 4 && bpc != 8 && bpc != 16) Corrupt();
    color::DeviceColorSpaceCache& cache = device_spaces ? *device_spaces : ThreadDeviceSpaces();
    store::Object cs = Entry(dict, store::kImageKeyColorSpace, inline_image);
    // A decoder delivering the image's own alpha channel answers for its (gray) colour space.
    const bool own_alpha = decoder && decoder->GetChannelSelection() == 0;
    if (!cs.IsNull() && !own_alpha) {
      d.color_space = ResolveColorSpace(cs, resources, inline_image, bpc == 16, cache);
    } else {
      // Without a usable ColorSpace entry only the decoder can name the space, so plain sample
      // data is rejected here.
      if (!decoder) Corrupt();
      color::ColorSpaceRef space;
      decoder->GetColorSpace(space);
      if (!space) Corrupt();
      d.color_space.space = space;
      d.color_space.kind = space->IsIndexed() ? pdfcolor::kKindIndexed : pdfcolor::kKindColorSpace;
      d.color_space.components = space->components();
    }
    // Later stages use the space and its component count unchecked, so other kinds, a missing
    // space and a count below one stop here.
    if (d.color_space.kind != pdfcolor::kKindColorSpace && d.color_space.kind != pdfcolor::kKindIndexed) Corrupt();
    if (!d.color_space.space || d.color_space.components <= 0) Corrupt();
    d.indexed = d.color_space.kind == pdfcolor::kKindIndexed;
    d.components = d.color_space.components;
  }

  if (color_key_count != 0) {
    store::Object m = dict.Get("Mask");
    if (!m.IsArray()) Corrupt();
    store::Array a = m.AsArray();
    // One low and high pair per component: three components need exactly six integers.
    if (a.Count() != size_t(color_key_count) * 2) Corrupt();
    for (size_t i = 0; i < a.Count(); ++i) {
      store::Object v = a.Get(i);
      if (!v.IsInteger()) Corrupt();
      d.color_key.push_back(v.IntegerValue());
    }
    return;
  }

  if (decoder && decoder->GetChannelSelection() == 0) return;  // the alpha channel has no Decode
  store::Object decode = Entry(dict, store::kImageKeyDecode, inline_image);
  content::ReadImageDecode(decode, d.components, d.bits_per_component, d.indexed, d.image_mask, d.decode,
                           d.decode_inverts);
}

}  // namespace velloria::pdf::render
