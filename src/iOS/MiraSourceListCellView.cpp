/*
 * Builds one row of the sources pane and redraws it as its state changes. The constructor creates
 * the icon, chevron and label under the content view, and the layout pass then sets their final
 * frames. Selection moves the chevron in or out at the left edge, while highlighting swaps the
 * background colour. Both setters do their own drawing first and then hand over to the platform's
 * cell, and reuse empties the row and puts the chevron back outside.
 */
#include "reader_ios_src/MiraSourceListCellView.h"

#include "BuildingBlocks/iOS/UIKit/MiraBaseUITableViewController.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/Nib.h"

BB_DEFINE_CONSTANTS_CLASS(MiraSourceListCellViewConstants)
#define BB_CONSTANTS_CLASS MiraSourceListCellViewConstants
MIRASOURCELISTCELLVIEW_CONSTANTS(BB_CONSTANT_DEFINITION)
#undef BB_CONSTANTS_CLASS

using mira::platform::Rect;
using mira::platform::Ref;

namespace {
// Where the interface places its pieces; the layout pass fixes the icon and the vertical centres.
constexpr double kLabelX = 52;
constexpr double kChevronSize = 12;
}  // namespace

void MiraSourceListCellView::registerNib() {
  // Registering again is harmless: a name that already has a builder keeps it.
  if (mira::ui::Nib::hasNibNamed(kNibName)) return;
  mira::ui::Nib::registerBuilder(kNibName, [](mira::platform::Object*, mira::platform::UserInterfaceIdiom) {
    return std::vector<Ref<mira::platform::Object>>{mira::platform::make<MiraSourceListCellView>()};
  });
}

MiraSourceListCellView::MiraSourceListCellView()
    : TableViewCell(mira::ui::TableViewCellStyle::Default, "sourceListCell") {
  setFrame(Rect::make(0, 0, 300, 44));
  setClipsToBounds(true);
  mira::ui::View* content = contentView();
  auto image = mira::platform::make<mira::ui::ImageView>(Rect::make(11, 8, 28, 28));
  image->contentMode = mira::ui::ContentMode::ScaleAspectFit;
  // The chevron starts outside the row, where a row that is not selected keeps it.
  auto chevron = mira::platform::make<mira::ui::ImageView>(Rect::make(-kChevronSize, 16, kChevronSize, kChevronSize));
  chevron->contentMode = mira::ui::ContentMode::ScaleAspectFit;
  auto label = mira::platform::make<mira::ui::Label>(Rect::make(kLabelX, 4, 300 - kLabelX - 8, 21));
  label->setFont(mira::platform::Font::systemFontOfSize(16));
  label->setAutoresizingMask(mira::ui::FlexibleWidth);
  for (mira::ui::View* v : {static_cast<mira::ui::View*>(image.get()), static_cast<mira::ui::View*>(chevron.get()),
                            static_cast<mira::ui::View*>(label.get())}) {
    content->addSubview(v);
  }
  // The members are weak, so the content view's hold on its subviews keeps the three pieces alive
  // once the local references end. That is why the accessors can return null and their users in
  // this class check first.
  sourceImageView_ = image.get();
  sourceChevronView_ = chevron.get();
  sourceTextLabel_ = label.get();
}

void MiraSourceListCellView::adjustLayoutForiOS7() {
  mira::ui::ImageView* image = sourceImageView();
  mira::ui::ImageView* chevron = sourceChevronView();
  mira::ui::Label* label = sourceTextLabel();
  if (!image || !chevron || !label) return;
  image->setFrame(MiraSourceListCellViewConstants::imageViewFrame());
  const Rect icon = image->frame();
  Rect c = chevron->frame();
  // With the icon at y 8 and 28 high the centre is 22, so the 12 point chevron gets y 16. Its x is
  // left alone, because x records whether the row is selected.
  c.origin.y = icon.origin.y + icon.size.height / 2 - c.size.height / 2;
  chevron->setFrame(c);
  Rect l = label->frame();
  // For a 44 point row and a 21 point label this gives 22 - 10.5 = 11.5, in place of the 4 set at
  // construction.
  l.origin.y = MiraSourceListCellViewConstants::cellHeight() * 0.5 - l.size.height / 2;
  label->setFrame(l);
  separatorInset = mira::platform::EdgeInsets{0, label->frame().origin.x, 0, 0};
  selectionStyle = mira::ui::TableViewCellSelectionStyle::None;
  label->setTextColor(MiraSourceListCellViewConstants::cellLabelFontColor());
}

// The chevron's x is the state: -12 is out and 0 is in when the bounds start at 0. Each move needs
// the opposite position first, so a repeated call changes nothing and the chevron cannot drift
// further left.
void MiraSourceListCellView::updateSelectedState(bool selected) {
  mira::ui::ImageView* chevron = sourceChevronView();
  if (!chevron) return;
  Rect c = chevron->frame();
  const double left = bounds().origin.x;
  if (selected && c.origin.x < left) {
    c.origin.x = left;
  } else if (!selected && c.origin.x == left) {
    c.origin.x -= c.size.width;
  } else {
    return;
  }
  chevron->setFrame(c);
}

void MiraSourceListCellView::updateHighlightState(bool highlighted) {
  setBackgroundColor(highlighted ? MiraBaseUITableViewControllerConstants::cellSelectedColor()
                                 : MiraSourceListCellViewConstants::cellBackgroundColor());
}

void MiraSourceListCellView::setSelected(bool selected, bool animated) {
  if (selected == isSelected()) return;
  updateSelectedState(selected);
  TableViewCell::setSelected(selected, animated);
}

void MiraSourceListCellView::setHighlighted(bool highlighted, bool animated) {
  if (highlighted == isHighlighted()) return;
  updateHighlightState(highlighted);
  TableViewCell::setHighlighted(highlighted, animated);
}

void MiraSourceListCellView::prepareForReuse() {
  if (mira::ui::ImageView* image = sourceImageView()) image->setImage(nullptr);
  if (mira::ui::ImageView* chevron = sourceChevronView()) chevron->setImage(nullptr);
  if (mira::ui::Label* label = sourceTextLabel()) label->setText("");
  fileInfo_ = nullptr;
  // Read before the base call clears it; afterwards the answer would be no, and a reused row would
  // still show its chevron.
  const bool wasSelected = isSelected();
  TableViewCell::prepareForReuse();
  // The platform clears the selection without a call: the chevron follows it out.
  if (wasSelected) updateSelectedState(false);
}
