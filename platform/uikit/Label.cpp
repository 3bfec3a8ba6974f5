/*
 * Holds two views that show content in different ways: one draws a string itself, the other hands
 * an image to its layer. The text setters store into one style and ask for a redraw, while
 * measuring and drawing work on a copy of that style with the font filled in. The image setters
 * end in update, which carries the chosen image, its scale, the content mode and the tint to the
 * layer.
 */
#include "platform/uikit/Label.h"

#include <cmath>

#include "platform/graphics/GraphicsContext.h"

namespace mira::ui {

void Label::setText(std::string text) {
  text_ = std::move(text);
  setNeedsDisplay();
}
void Label::setFont(Ref<platform::Font> f) {
  style_.font = std::move(f);
  setNeedsDisplay();
}
void Label::setTextColor(const Color& c) {
  style_.color = c;
  setNeedsDisplay();
}
void Label::setTextAlignment(platform::TextAlignment a) {
  style_.alignment = a;
  setNeedsDisplay();
}
void Label::setLineBreakMode(platform::LineBreakMode m) {
  style_.lineBreakMode = m;
  setNeedsDisplay();
}
void Label::setNumberOfLines(int n) {
  // A negative limit is stored as 0.
  style_.numberOfLines = std::max(0, n);
  setNeedsDisplay();
}
void Label::setSecure(bool s) {
  style_.secure = s;
  setNeedsDisplay();
}

Size Label::sizeThatFits(Size size) const {
  platform::TextStyle st = style_;
  // The stored font may be null; font() then supplies the 17-point system font, and style_ itself
  // stays without one.
  st.font = font();
  // The offered width counts only when it is positive and the limit isn't one line. For a width of
  // 200, a limit of 2 passes {200, 0} and a limit of 1 passes {0, 0}.
  return platform::measureText(text_, st, {size.width > 0 && style_.numberOfLines != 1 ? size.width : 0, 0});
}

void Label::drawRect(const Rect&) { drawTextInRect(bounds()); }

void Label::drawTextInRect(const Rect& b) {
  platform::GraphicsContext* ctx = platform::GraphicsContext::current();
  if (!ctx || text_.empty()) return;
  platform::TextStyle st = style_;
  st.font = font();
  // Vertically centred, as labels draw.
  const Size s = platform::measureText(text_, st, {b.size.width, b.size.height});
  // Text 20 high in bounds 50 high starts 15 down. Text taller than the bounds starts at the top
  // edge instead of above it, so its beginning stays in view.
  const double y = b.minY() + std::max(0.0, (b.size.height - s.height) / 2);
  const Rect area = Rect::make(b.minX(), y, b.size.width, b.maxY() - y);
  if (shadowColor) {
    platform::TextStyle shadow = st;
    shadow.color = *shadowColor;
    // The shadow keeps the size of the text's area and only its origin moves, so both are laid out
    // in equal space.
    platform::drawText(*ctx, text_, Rect::make(area.minX() + shadowOffset.width, area.minY() + shadowOffset.height,
                                               area.size.width, area.size.height),
                       shadow);
  }
  platform::drawText(*ctx, text_, area, st);
}

ImageView::ImageView(Ref<Image> image) {
  // The size must be read before the move below empties `image`. Without an image the frame is
  // left alone.
  if (image) setFrame(Rect{{0, 0}, image->size()});
  setImage(std::move(image));
}

void ImageView::setImage(Ref<Image> image) {
  image_ = std::move(image);
  update();
}

void ImageView::setHighlightedImage(Ref<Image> image) {
  highlightedImage_ = std::move(image);
  update();
}

void ImageView::setHighlighted(bool highlighted) {
  if (highlighted == highlighted_) return;
  highlighted_ = highlighted;
  update();
}

void ImageView::update() {
  Layer* l = layer();
  // A highlighted view without a highlighted image keeps showing the normal one. Both may be null,
  // which clears the contents and puts the scale back to 1.
  const Ref<Image>& shown = highlighted_ && highlightedImage_ ? highlightedImage_ : image_;
  l->contents = shown;
  l->contentsScale = shown ? shown->scale() : 1;
  switch (contentMode) {
    case ContentMode::ScaleAspectFit: l->contentsGravity = ContentsGravity::ResizeAspect; break;
    case ContentMode::ScaleAspectFill: l->contentsGravity = ContentsGravity::ResizeAspectFill; break;
    case ContentMode::Center: l->contentsGravity = ContentsGravity::Center; break;
    case ContentMode::Top: l->contentsGravity = ContentsGravity::Top; break;
    case ContentMode::Bottom: l->contentsGravity = ContentsGravity::Bottom; break;
    case ContentMode::Left: l->contentsGravity = ContentsGravity::Left; break;
    case ContentMode::Right: l->contentsGravity = ContentsGravity::Right; break;
    case ContentMode::TopLeft: l->contentsGravity = ContentsGravity::TopLeft; break;
    case ContentMode::TopRight: l->contentsGravity = ContentsGravity::TopRight; break;
    case ContentMode::BottomLeft: l->contentsGravity = ContentsGravity::BottomLeft; break;
    case ContentMode::BottomRight: l->contentsGravity = ContentsGravity::BottomRight; break;
    // Modes without a case of their own, such as Redraw, stretch the image to the layer.
    default: l->contentsGravity = ContentsGravity::Resize; break;
  }
  l->contentsTint = tintColor();
}

}  // namespace mira::ui
