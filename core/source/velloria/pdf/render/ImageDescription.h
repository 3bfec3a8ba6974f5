// What image drawing knows about one image or mask image: size, depth, colour space, masks and
// Decode, read from an image XObject or inline-image dictionary.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "velloria/color/CreateColorSpace.h"
#include "velloria/objectstore/Dictionary.h"

namespace velloria::pdf::render {

class ImageStream;

// Mask kinds.
enum : int32_t { kImageMaskNone = 0, kImageMaskStencil = 1, kImageMaskColorKey = 2, kImageMaskSoft = 3 };

struct ImageDescription {
  int32_t width = 0;
  int32_t height = 0;
  int32_t bits_per_component = 0;
  int32_t components = 0;
  int32_t mask_kind = kImageMaskNone;
  bool image_mask = false;
  bool indexed = false;
  bool decode_inverts = false;  // every Decode pair is [1 0] (never set for indexed images)
  // Decode pairs after normalisation (indexed: in units of 2^bpc - 1); empty means identity.
  std::vector<float> decode;
  pdfcolor::ColorSpaceInfo color_space;  // kind 16 while unset
  std::vector<int32_t> color_key;        // Mask ranges of the colour-key mask's description
  bool decoder_attributes = false;
  bool interpolate = false;  // /Interpolate: smooth the samples also when magnifying
  std::array<uint8_t, 24> image_key{};

  uint64_t BitsPerPixel() const { return uint64_t(bits_per_component) * uint64_t(components); }
};

// The key of an image stream: a zero word, its twelve identity bytes, two zero words.
std::array<uint8_t, 24> MakeImageKey(const store::Dictionary& stream);

// Fills `d` from an image dictionary. `inline_image` admits the abbreviated names; with a
// `color_key_count` only the colour-key ranges of /Mask are read (2 x count integers) and
// /Decode is not. Engine error 2 for a malformed dictionary.
void ReadImageDictionary(ImageDescription& d, const store::Dictionary& dict,
                         const std::optional<store::Dictionary>& resources, bool inline_image, ImageStream* decoder,
                         const std::array<uint8_t, 24>& image_key, int32_t color_key_count,
                         color::DeviceColorSpaceCache* device_spaces = nullptr);

}  // namespace velloria::pdf::render
