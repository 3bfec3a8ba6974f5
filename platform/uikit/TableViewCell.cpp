/*
 * Builds a table row out of subviews and direct painting: the labels, image, detail button and
 * delete button are views, while the selection fill, separator, edit circle, chevron and checkmark
 * are painted by the cell itself. The setters store state and ask for layout, drawing or both.
 * layoutSubviews then turns that state into frames, and drawRect turns the same state into marks.
 * The two share their distances from the edges, so a change to one of those numbers or conditions
 * usually needs its counterpart changed too.
 */
#include "platform/uikit/TableViewCell.h"

#include <algorithm>

#include "platform/graphics/BezierPath.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/uikit/Layer.h"

namespace mira::ui {

namespace {

const Color kSelectedGray = Color::rgba(0.85, 0.85, 0.85, 1);
// Also fills the checked circle of multiple selection, so a change here shows in both places.
const Color kSelectedBlue = Color::rgba(0.0, 0.48, 1.0, 1);
const Color kDetailGray = Color::rgba(0.56, 0.56, 0.58, 1);
const Color kDeleteRed = Color::rgba(1.0, 0.23, 0.19, 1);
const Color kInsertGreen = Color::rgba(0.3, 0.85, 0.39, 1);

// The detail button of the accessory: an "i" in a tinted ring.
class DetailButton : public Button {
 public:
  DetailButton() : Button(Rect::make(0, 0, 22, 22)) {}
  void drawRect(const Rect&) override {
    platform::GraphicsContext* ctx = platform::GraphicsContext::current();
    if (!ctx) return;
    ctx->setStrokeColor(tintColor());
    ctx->setLineWidth(1);
    // The 1-point stroke is centred on the oval's edge: with the edge at 1.5 and 20.5 it covers 1
    // to 21, so it stays inside the 22-point button.
    platform::BezierPath ring = platform::BezierPath::bezierPathWithOvalInRect(Rect::make(1.5, 1.5, 19, 19));
    ring.lineWidth = 1;
    {
      platform::GraphicsContextScope scope(*ctx);
      ctx->setStrokeColor(tintColor());
      ring.stroke();
    }
    platform::TextStyle st;
    st.font = platform::Font::boldSystemFontOfSize(13);
    st.color = tintColor();
    st.alignment = platform::TextAlignment::Center;
    platform::drawText(*ctx, "i", Rect::make(0, 3, 22, 17), st);
  }
};

}  // namespace

TableViewCell::TableViewCell(TableViewCellStyle style, std::string reuseIdentifier)
    : style_(style), reuseIdentifier_(std::move(reuseIdentifier)) {
  // A provisional size that has to be set before the content view is made, since that one starts
  // from bounds().
  setFrame(Rect::make(0, 0, 320, 44));
  setBackgroundColor(Color::whiteColor());
  // The separator and the accessory marks are drawn by the cell: drawn again when it is resized.
  contentMode = ContentMode::Redraw;
  contentView_ = platform::make<View>(bounds());
  // Clear like the labels below, because the selection fill is painted by the cell underneath its
  // subviews and an opaque background would hide it.
  contentView_->setBackgroundColor(Color::clearColor());
  contentView_->opaque = false;
  addSubview(contentView_.get());
  imageView_ = platform::make<ImageView>();
  imageView_->userInteractionEnabled = false;
  contentView_->addSubview(imageView_.get());
  textLabel_ = platform::make<Label>();
  textLabel_->userInteractionEnabled = false;
  textLabel_->setBackgroundColor(Color::clearColor());
  textLabel_->opaque = false;
  contentView_->addSubview(textLabel_.get());
  // The default style leaves detailTextLabel_ null. layoutSubviews relies on this pairing: its
  // other three cases use the label without a check, which holds because style_ has no setter.
  if (style != TableViewCellStyle::Default) {
    detailTextLabel_ = platform::make<Label>();
    detailTextLabel_->userInteractionEnabled = false;
    detailTextLabel_->setBackgroundColor(Color::clearColor());
    detailTextLabel_->opaque = false;
    if (style == TableViewCellStyle::Subtitle) {
      detailTextLabel_->setFont(platform::Font::systemFontOfSize(12));
    } else {
      detailTextLabel_->setFont(platform::Font::systemFontOfSize(17));
      detailTextLabel_->setTextColor(kDetailGray);
      if (style == TableViewCellStyle::Value1) detailTextLabel_->setTextAlignment(platform::TextAlignment::Right);
    }
    contentView_->addSubview(detailTextLabel_.get());
  }
}

TableViewCell::~TableViewCell() = default;

void TableViewCell::setAccessoryType(TableViewCellAccessoryType type) {
  if (type == accessoryType_) return;
  accessoryType_ = type;
  const bool button = type == TableViewCellAccessoryType::DetailDisclosureButton ||
                      type == TableViewCellAccessoryType::DetailButton;
  // Going from one button type to the other keeps the existing button; the layout requested below
  // moves it to its new place.
  if (button && !detailButton_) {
    detailButton_ = platform::make<DetailButton>();
    detailButton_->accessibilityLabel = "More Info";
    // The cell owns the button and the button owns this handler, so a strong reference here would
    // be a cycle that keeps the cell alive. The lock inside the handler holds the cell until the
    // callback returns.
    Weak<TableViewCell> self(this);
    detailButton_->addTarget(ControlEventTouchUpInside, [self](Control&) {
      if (Ref<TableViewCell> cell = self.lock(); cell && cell->onAccessoryButtonTapped) cell->onAccessoryButtonTapped(*cell);
    });
    addSubview(detailButton_.get());
  } else if (!button && detailButton_) {
    detailButton_->removeFromSuperview();
    detailButton_ = nullptr;
  }
  setNeedsLayout();
  setNeedsDisplay();
}

void TableViewCell::setAccessoryView(Ref<View> view) {
  // The old view leaves the hierarchy before its reference is replaced. Passing null ends there,
  // and the accessory type takes over again in layout and drawing.
  if (accessoryView_) accessoryView_->removeFromSuperview();
  accessoryView_ = std::move(view);
  if (accessoryView_) addSubview(accessoryView_.get());
  setNeedsLayout();
  setNeedsDisplay();
}

void TableViewCell::setSelected(bool selected, bool animated) {
  if (selected == selected_) return;
  selected_ = selected;
  // Deselection fades the selected look out. A cell still to be drawn since it was selected (selected
  // and deselected in one turn, as a first start does) has no selected look to fade from: its old
  // look, drawn now, would already be the new one. The blue style is the exception, its text having
  // turned white, and so is a fade still running, which the new one would take over.
  const bool nothingToFade = needsDisplay() && selectionStyle != TableViewCellSelectionStyle::Blue && !layer()->transition;
  if (animated && !selected && !nothingToFade) {
    View::transitionWithView(this, 0.25, AnimationOptionTransitionCrossDissolve, [this] { updateBackground(); }, nullptr);
  } else {
    updateBackground();
  }
}

// The animated argument is ignored: the highlight changes at once in both directions.
void TableViewCell::setHighlighted(bool highlighted, bool) {
  if (highlighted == highlighted_) return;
  highlighted_ = highlighted;
  updateBackground();
}

void TableViewCell::updateBackground() {
  const bool on = (selected_ || highlighted_) && selectionStyle != TableViewCellSelectionStyle::None;
  const bool blue = selectionStyle == TableViewCellSelectionStyle::Blue;
  // Only the blue style turns the text white; other styles keep the colour the caller gave it.
  if (blue) textLabel_->setTextColor(on ? Color::whiteColor() : Color::blackColor());
  // The image follows the highlight alone, so a row that is selected but no longer pressed shows
  // its normal image.
  imageView_->setHighlighted(highlighted_);
  setNeedsDisplay();
}

void TableViewCell::setEditing(bool editing, bool animated) {
  if (editing == editing_) return;
  editing_ = editing;
  // Done before the layout below, so that the content's new width is worked out without the delete
  // button.
  if (!editing) hideDeleteConfirmation();
  if (animated) {
    View::animateWithDuration(0.3, [this] {
      setNeedsLayout();
      // Forces the layout inside the animation block so that the frame changes are animated; left
      // to the next regular pass, they would happen outside it.
      layoutIfNeeded();
    });
  } else {
    setNeedsLayout();
  }
  setNeedsDisplay();
}

// Just stores the look. It shows once editing_ is on, and it affects both the indent from
// layoutSubviews and the circle from drawRect, hence the two requests.
void TableViewCell::setEditingControl(TableViewCellEditingStyle style, bool multipleSelection, bool indent) {
  editingStyle_ = style;
  multipleSelectionControl_ = multipleSelection;
  indentWhileEditing_ = indent;
  setNeedsLayout();
  setNeedsDisplay();
}

void TableViewCell::showDeleteConfirmation(const std::string& title, std::function<void()> onDelete) {
  // Removes a button still showing, so the cell has at most one and the new title and action
  // replace the old ones.
  hideDeleteConfirmation();
  deleteButton_ = platform::make<Button>();
  deleteButton_->setTitle(title, ControlStateNormal);
  deleteButton_->setTitleColor(Color::whiteColor(), ControlStateNormal);
  deleteButton_->setBackgroundColor(kDeleteRed);
  deleteButton_->font = platform::Font::systemFontOfSize(17);
  deleteButton_->addTarget(ControlEventTouchUpInside, [onDelete = std::move(onDelete)](Control&) {
    if (onDelete) onDelete();
  });
  addSubview(deleteButton_.get());
  setNeedsLayout();
  // Gives the button its frame before returning instead of leaving it for a later pass.
  layoutIfNeeded();
}

void TableViewCell::hideDeleteConfirmation() {
  if (!deleteButton_) return;
  deleteButton_->removeFromSuperview();
  deleteButton_ = nullptr;
  setNeedsLayout();
}

void TableViewCell::prepareForReuse() {
  // Written directly instead of through the setters, so a recycled cell starts plain without a
  // fade or an editing animation.
  selected_ = highlighted_ = false;
  editing_ = false;
  hideDeleteConfirmation();
  // A text colour set for the previous row is lost here and has to be set again after reuse. The
  // accessory, the images and the texts are left alone, so whoever fills the cell must set those
  // for the new row.
  textLabel_->setTextColor(Color::blackColor());
  setAlpha(1);
  setHidden(false);
  setNeedsLayout();
  setNeedsDisplay();
}

void TableViewCell::layoutSubviews() {
  View::layoutSubviews();
  const Rect b = bounds();
  const double w = b.size.width, h = b.size.height;
  // The content moves aside only if there is a control to make room for. Multiple selection counts
  // even when the editing style is None.
  double lead = editing_ && indentWhileEditing_ && (editingStyle_ != TableViewCellEditingStyle::None || multipleSelectionControl_)
                    ? kEditingControlWidth
                    : 0;
  // A section index covers the cells' right edge: the accessories and content keep
  // clear of it (the delete button still reaches the edge, above the index).
  double trail = indexInset_;
  if (deleteButton_) {
    const Size s = deleteButton_->sizeThatFits({});
    // The title gets 15 points on either side, with a floor of 82: a title 40 wide gives 70 and so
    // 82, one 80 wide gives 110.
    const double bw = std::max(82.0, s.width + 30);
    deleteButton_->setFrame(Rect::make(w - bw, 0, bw, h));
    // Replaces the index inset instead of adding to it, because the button is flush with the
    // cell's real edge.
    trail = bw;
  } else if (accessoryView_ && !editing_) {
    const Rect f = accessoryView_->frame();
    accessoryView_->setFrame(Rect::make(w - indexInset_ - 15 - f.size.width, (h - f.size.height) / 2, f.size.width, f.size.height));
    trail += f.size.width + 15;
  } else if (accessoryType_ != TableViewCellAccessoryType::None && !editing_) {
    trail += kAccessoryWidth;
  }
  if (detailButton_) {
    detailButton_->setHidden(editing_ || deleteButton_);
    // With a chevron the button spans w - 52 to w - 30, clear of the mark that starts at w - 22.
    // Alone it spans w - 37 to w - 15. Both shift left by the index inset.
    const double x = w - indexInset_ - (accessoryType_ == TableViewCellAccessoryType::DetailDisclosureButton ? 52 : 37);
    detailButton_->setFrame(Rect::make(x, (h - 22) / 2, 22, 22));
    if (accessoryType_ == TableViewCellAccessoryType::DetailDisclosureButton && !editing_) trail = indexInset_ + 60;
  }
  contentView_->setFrame(Rect::make(lead, 0, std::max(0.0, w - lead - trail), h));

  const double cw = contentView_->bounds().size.width;
  double x = 15;
  if (Ref<Image> img = imageView_->image()) {
    const Size s = img->size();
    // Tall images shrink to the row height and small ones keep their size. In a 44-point row a 60
    // by 60 image becomes 44 by 44, and the text starts at 15 + 44 + 15 = 74. The zero-height test
    // below avoids a division by zero.
    const double ih = std::min(s.height, h);
    imageView_->setFrame(Rect::make(15, (h - ih) / 2, s.width * (s.height > 0 ? ih / s.height : 1), ih));
    x = imageView_->frame().maxX() + 15;
  } else {
    imageView_->setFrame(Rect{});
  }
  // What remains for text after a 15-point right margin, held at zero when the content is too
  // narrow. The widths below derive from it, so they stay non-negative.
  const double avail = std::max(0.0, cw - x - 15);
  switch (style_) {
    case TableViewCellStyle::Default:
      textLabel_->setFrame(Rect::make(x, 0, avail, h));
      break;
    case TableViewCellStyle::Subtitle: {
      const bool hasDetail = !detailTextLabel_->text().empty();
      if (hasDetail) {
        // In a 44-point row the title takes 2 to 24 and the detail 24 to 40. Without detail text
        // the title is given the full height instead.
        textLabel_->setFrame(Rect::make(x, h / 2 - 20, avail, 22));
        detailTextLabel_->setFrame(Rect::make(x, h / 2 + 2, avail, 16));
      } else {
        textLabel_->setFrame(Rect::make(x, 0, avail, h));
        detailTextLabel_->setFrame(Rect{});
      }
      break;
    }
    case TableViewCellStyle::Value1: {
      // The detail is served first and the title gets the rest, less a gap of 8. With cw 282, x 15
      // and a detail 70 wide, the detail starts at 197 and the title ends at 189.
      const double dw = std::min(avail, detailTextLabel_->sizeThatFits({}).width);
      detailTextLabel_->setFrame(Rect::make(cw - 15 - dw, 0, dw, h));
      textLabel_->setFrame(Rect::make(x, 0, std::max(0.0, avail - dw - 8), h));
      break;
    }
    case TableViewCellStyle::Value2: {
      // The title column is capped at 91 so that details line up between rows. With x 15 and avail
      // 252 the detail starts at 112 and is 155 wide, ending at the right margin.
      const double lw = std::min(avail, 91.0);
      textLabel_->setFrame(Rect::make(x, 0, lw, h));
      detailTextLabel_->setFrame(Rect::make(x + lw + 6, 0, std::max(0.0, avail - lw - 6), h));
      break;
    }
  }
}

void TableViewCell::drawRect(const Rect&) {
  platform::GraphicsContext* ctx = platform::GraphicsContext::current();
  if (!ctx) return;
  const Rect b = bounds();
  const double w = b.size.width, h = b.size.height;
  // Painted first so that the separator and marks lie on top. While editing with multiple
  // selection the fill is left out, as the ticked circle shows the selection.
  if ((selected_ || highlighted_) && selectionStyle != TableViewCellSelectionStyle::None && !(editing_ && multipleSelectionControl_)) {
    if (selectedBackgroundView_) {
      ctx->setFillColor(selectedBackgroundView_->backgroundColor());
    } else {
      ctx->setFillColor(selectionStyle == TableViewCellSelectionStyle::Blue ? kSelectedBlue : kSelectedGray);
    }
    ctx->fillRect(b);
  }
  if (separatorColor_) {
    ctx->setFillColor(*separatorColor_);
    // One device pixel: at scale 2 the line is 0.5 high and sits on the bottom edge. The lower
    // bound of 1 keeps a scale below that from thickening it or dividing by zero.
    const double hair = 1 / std::max(1.0, ctx->scale());
    ctx->fillRect(Rect::make(separatorLeft_, h - hair, std::max(0.0, w - separatorLeft_), hair));
  }
  if (editing_ && indentWhileEditing_) {
    // Covers 10 to 32 across, inside the 38 points that layoutSubviews frees at the leading edge.
    // The tick and bars below are centred on its middle, x = 21.
    const Rect circle = Rect::make(10, (h - 22) / 2, 22, 22);
    // Multiple selection takes precedence over the delete or insert style.
    if (multipleSelectionControl_) {
      if (selected_) {
        ctx->setFillColor(kSelectedBlue);
        ctx->fillEllipseInRect(circle);
        platform::GraphicsContextScope scope(*ctx);
        platform::BezierPath tick;
        tick.moveToPoint({15.5, h / 2});
        tick.addLineToPoint({19.5, h / 2 + 4});
        tick.addLineToPoint({26.5, h / 2 - 4});
        tick.lineWidth = 2;
        ctx->setStrokeColor(Color::whiteColor());
        tick.stroke();
      } else {
        platform::GraphicsContextScope scope(*ctx);
        platform::BezierPath ring = platform::BezierPath::bezierPathWithOvalInRect(circle);
        ctx->setStrokeColor(Color::rgba(0.78, 0.78, 0.8, 1));
        ring.stroke();
      }
    } else if (editingStyle_ != TableViewCellEditingStyle::None) {
      const bool del = editingStyle_ == TableViewCellEditingStyle::Delete;
      ctx->setFillColor(del ? kDeleteRed : kInsertGreen);
      ctx->fillEllipseInRect(circle);
      ctx->setFillColor(Color::whiteColor());
      ctx->fillRect(Rect::make(15, h / 2 - 1, 12, 2));
      // The bar above alone reads as a minus; this upright one crosses it at the centre to make
      // the plus for insert.
      if (!del) ctx->fillRect(Rect::make(20, h / 2 - 6, 2, 12));
    }
  }
  // The marks give way to edit mode, a caller's view or the delete button, which take over the
  // trailing edge.
  if (editing_ || accessoryView_ || deleteButton_) return;
  platform::GraphicsContextScope scope(*ctx);
  const double aw = w - indexInset_;
  platform::BezierPath mark;
  mark.lineWidth = 2;
  switch (accessoryType_) {
    case TableViewCellAccessoryType::DisclosureIndicator:
    case TableViewCellAccessoryType::DetailDisclosureButton:
      // In a cell 320 by 44 without an index the chevron runs from (298, 16) through (304, 22) to
      // (298, 28), within the width kept free by the layout.
      mark.moveToPoint({aw - 22, h / 2 - 6});
      mark.addLineToPoint({aw - 16, h / 2});
      mark.addLineToPoint({aw - 22, h / 2 + 6});
      ctx->setStrokeColor(Color::rgba(0.78, 0.78, 0.8, 1));
      mark.stroke();
      break;
    case TableViewCellAccessoryType::Checkmark:
      mark.moveToPoint({aw - 30, h / 2});
      mark.addLineToPoint({aw - 25, h / 2 + 5});
      mark.addLineToPoint({aw - 16, h / 2 - 6});
      ctx->setStrokeColor(tintColor());
      mark.stroke();
      break;
    default:
      break;
  }
}

}  // namespace mira::ui
