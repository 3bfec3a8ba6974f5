// The bitmap generator `mira` hands free-text comments: text drawn by the system's text stack.
#pragma once

#include "platform/text/TextBitmap.h"
#include "vellodoc/BitmapAppearanceGenerator.h"
#include "zq/Handles.h"

#include <string>

namespace mira {

// Collects the text's settings in one request and draws only when `generateBitmap` is called; the
// getters then read the stored result. Settings stay in the request between calls, so a second
// bitmap reuses whatever was not set again.
class TextBitmapGenerator final : public zqdoc::BitmapAppearanceGenerator {
 public:
  void setText(const zq::String& text) override { request_.text = std::string(text.view()); }
  void setFont(const zq::String& name, float size) override {
    request_.font = std::string(name.view());
    request_.size = size;
  }
  void setAlignment(int alignment) override { request_.alignment = alignment; }
  void setColor(float r, float g, float b) override {
    request_.r = r;
    request_.g = g;
    request_.b = b;
  }
  void setInsets(float left, float top, float right, float bottom) override {
    request_.insets[0] = left;
    request_.insets[1] = top;
    request_.insets[2] = right;
    request_.insets[3] = bottom;
  }
  // The comb count is dropped, so it has no effect on the request.
  void setCombCount(int) override {}
  void generateBitmap(int32_t width, int32_t height, int32_t dpi, bool, bool) override {
    request_.width = width;
    request_.height = height;
    request_.dpi = static_cast<float>(dpi);
    // A failed drawing clears the bitmap, so the getters answer null and 0 rather than an earlier
    // result.
    if (!platform::text::renderTextBitmap(request_, bitmap_)) bitmap_ = {};
  }
  // The pointer leads into `bitmap_`, so it holds only until the next `generateBitmap` or the
  // generator's end.
  const uint8_t* getBitmapData() override { return bitmap_.rgb.empty() ? nullptr : bitmap_.rgb.data(); }
  size_t getBitmapDataLength() override { return bitmap_.rgb.size(); }
  const uint8_t* getAlphaData() override { return bitmap_.alpha.empty() ? nullptr : bitmap_.alpha.data(); }
  size_t getAlphaDataLength() override { return bitmap_.alpha.size(); }

 private:
  platform::text::TextBitmapRequest request_;
  platform::text::TextBitmap bitmap_;
};

}  // namespace mira
