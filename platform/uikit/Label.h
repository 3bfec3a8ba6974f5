// A view drawing one string with a font, colour, alignment, line-break mode and line limit. A secure
// label shows bullets (password fields) and never gives its text to a description.
#pragma once

#include <optional>
#include <string>

#include "platform/graphics/Text.h"
#include "platform/uikit/View.h"

namespace mira::ui {

class Label : public View {
 public:
  // Labels draw their text again when resized rather than stretching what they drew.
  Label() { contentMode = ContentMode::Redraw; }
  explicit Label(const Rect& frame) : View(frame) { contentMode = ContentMode::Redraw; }

  const std::string& text() const { return text_; }
  void setText(std::string text);
  Ref<platform::Font> font() const { return style_.font ? style_.font : platform::Font::systemFontOfSize(17); }
  void setFont(Ref<platform::Font> f);
  Color textColor() const { return style_.color; }
  void setTextColor(const Color& c);
  platform::TextAlignment textAlignment() const { return style_.alignment; }
  void setTextAlignment(platform::TextAlignment a);
  platform::LineBreakMode lineBreakMode() const { return style_.lineBreakMode; }
  void setLineBreakMode(platform::LineBreakMode m);
  int numberOfLines() const { return style_.numberOfLines; }
  void setNumberOfLines(int n);
  bool isSecure() const { return style_.secure; }
  void setSecure(bool s);

  // A copy of the text drawn first, moved by the offset, in this colour; none by default.
  std::optional<Color> shadowColor;
  Size shadowOffset{0, -1};

  Size sizeThatFits(Size size) const override;
  void drawRect(const Rect& rect) override;
  // Draws the text (and its shadow) vertically centred in the rectangle; drawRect passes the bounds.
  virtual void drawTextInRect(const Rect& rect);

 private:
  std::string text_;
  platform::TextStyle style_{nullptr, Color::blackColor(), platform::TextAlignment::Natural,
                             platform::LineBreakMode::ByTruncatingTail, 1, false};
};

// A view showing an image by its content mode; template images take the tint colour.
class ImageView : public View {
 public:
  ImageView() = default;
  explicit ImageView(const Rect& frame) : View(frame) {}
  explicit ImageView(Ref<Image> image);

  Ref<Image> image() const { return image_; }
  void setImage(Ref<Image> image);
  // Shown in place of the image while the view is highlighted (a table row under the finger).
  Ref<Image> highlightedImage() const { return highlightedImage_; }
  void setHighlightedImage(Ref<Image> image);
  bool isHighlighted() const { return highlighted_; }
  void setHighlighted(bool highlighted);
  Size sizeThatFits(Size) const override { return image_ ? image_->size() : Size{}; }
  // Applies the content mode and tint to the layer.
  void didMoveToWindow() override { update(); }
  void update();

 private:
  Ref<Image> image_, highlightedImage_;
  bool highlighted_ = false;
};

}  // namespace mira::ui
