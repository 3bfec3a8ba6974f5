// Images from a given bundle without the named-image cache, stretchable bar images, images on a
// canvas of another aspect ratio, colour replacement, and packed RGB byte buffers.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Geometry.h"
#include "platform/foundation/Object.h"
#include "platform/graphics/Color.h"
#include "platform/graphics/Image.h"

namespace mira::platform {
class Bundle;
}

// UIImage(BuildingBlocks)
struct UIImage_BuildingBlocks {
  using Image = mira::platform::Image;
  template <class T>
  using Ref = mira::platform::Ref<T>;

  // The bundle's resource file of that name ("png" when the name has no extension), read anew on
  // every call (the "@2x" file first on a screen of scale 2 or more); nullptr when there is none.
  static Ref<Image> imageNamedBundle(const std::string& name, const mira::platform::Bundle& bundle);
  // The main bundle's image of that name through the cached named-image lookup.
  static Ref<Image> imageNamed(const std::string& name);
  // The named image resizable around its middle point: cap insets (height − 1) / 2 at top and
  // bottom, (width − 1) / 2 at left and right, in points.
  static Ref<Image> stretchableImageNamed(const std::string& name);
  static Ref<Image> stretchableImage(const Image& image);
  // The image on a canvas of aspect ratio `aspect` (width / height) filled with `fill`: a wider
  // canvas keeps the image at the left, a taller one centres it vertically. Canvas at the screen's
  // scale; nullptr for an aspect that is not a positive finite number.
  static Ref<Image> imageByResizingWithAspect(const Image& image, float aspect, const mira::platform::Color& fill);
  // A copy in which every pixel of exactly `from` (red, green and blue in 8 bits) shows `to`.
  static Ref<Image> imageByReplacingColor(const Image& image, const mira::platform::Color& from,
                                          const mira::platform::Color& to);
  // Fills `buffer` with the image drawn into width × height pixels as R, G, B bytes, top row first;
  // a zero size leaves the buffer unchanged.
  static void extractAsRGB(const Image& image, std::vector<uint8_t>& buffer, mira::platform::Size size);
  // An image from R, G, B bytes; nullptr when the width or height is 0, or when the buffer holds
  // fewer than width × height × 3 bytes.
  static Ref<Image> imageFromRGB(const std::vector<uint8_t>& buffer, mira::platform::Size size);
  // The image turned by its orientation tag so that it stands upright (orientation Up), at its
  // scale: the image itself when it already is upright; nullptr for none.
  static Ref<Image> orientationUpImage(const Ref<Image>& image);
  // Saves the image as taken (its pixels and orientation tag) as a new JPEG in the Pictures folder
  // the photo picker lists, under a free name; the path written, or nullopt when it could not be.
  static std::optional<std::string> addToPhotoAlbum(const Image& image);
};
