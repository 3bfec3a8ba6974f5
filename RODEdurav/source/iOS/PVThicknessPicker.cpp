/*
 * Builds the table of line widths and reports the width of a tapped row to a weakly held handler.
 * initWithHandler registers the cell layout, makes the picker and lets build style the table, load
 * labels and widths as parallel arrays indexed by row, and fix the popover size. viewDidLoad binds
 * that layout to the reuse identifier, so the registration has to come before the view loads.
 * Cells then arrive with provisional frames and get their text, line and colour as each row is
 * asked for.
 */
#include "RODEdurav/source/iOS/PVThicknessPicker.h"

#include "platform/foundation/ConsistencyFailure.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/uikit/Nib.h"
#include "platform/uikit/Screen.h"

namespace talvoreader {

using mira::platform::Color;
using mira::platform::make;
using mira::platform::Rect;
using mira::platform::Ref;

namespace {

// Where the layout puts the label of a row.
constexpr double kThicknessLabelX = 10;

}  // namespace

// The bounds are filled whole, so the line's thickness is simply the height of the view's frame.
void PVThicknessPreview::drawRect(const Rect&) {
  mira::platform::GraphicsContext* ctx = mira::platform::GraphicsContext::current();
  if (!ctx) return;
  ctx->setFillColor(color);
  ctx->fillRect(Rect::make(0, 0, bounds().size.width, bounds().size.height));
}

// The frames given here are provisional: the label's width of 40 and the preview's height of 1 are
// replaced when cellForRowAtIndexPath fills the row.
PVThicknessPickerCellEntry::PVThicknessPickerCellEntry()
    : TableViewCell(mira::ui::TableViewCellStyle::Default, PVThicknessPicker::kCellIdentifier) {
  const double height = PVCommentsPickerProperties::cellHeight();
  setFrame(Rect::make(0, 0, PVThicknessPickerConstants::pickerFrame().size.width, height));
  setBackgroundColor(Color::clearColor());
  contentView()->setBackgroundColor(Color::clearColor());
  auto label = make<mira::ui::Label>(Rect::make(kThicknessLabelX, 0, 40, height));
  label->setTextColor(Color::whiteColor());
  label->setFont(mira::platform::Font::systemFontOfSize(14));
  auto preview = make<PVThicknessPreview>(Rect::make(PVThicknessPickerConstants::imgXOffset(), height / 2,
                                                     PVThicknessPickerConstants::imgWidth(), 1));
  preview->opaque = false;
  contentView()->addSubview(label.get());
  contentView()->addSubview(preview.get());
  // These members are weak. The content view owns both subviews, which is why they are added to it
  // before the local references end.
  label_ = label.get();
  preview_ = preview.get();
}

void PVConfigurePickerTable(mira::ui::TableView& table, const Rect& frame) {
  table.separatorStyle = mira::ui::TableViewCellSeparatorStyle::SingleLine;
  table.setBackgroundColor(PVCommentsPickerProperties::backgroundColor());
  table.setContentOffset(PVCommentsPickerProperties::cellContentOffset());
  table.setFrame(frame);
  table.autoresizesSubviews = false;
  table.setScrollEnabled(false);
  table.separatorColor = Color::blackColor();
}

void PVShowPickerRowsFromTop(mira::ui::TableView& table) {
  // The rows' top lies at minus the inset: with a top inset of 20 the offset becomes -20, and row
  // 0 starts just below the inset.
  table.setContentOffset({-table.contentInset().left, -table.contentInset().top});
}

void PVThicknessPicker::registerLayouts() {
  // Later calls do nothing. The builder makes a new cell each time it runs, since a view can stand
  // in only one row.
  if (mira::ui::Nib::hasNibNamed(kLayoutName)) return;
  mira::ui::Nib::registerBuilder(kLayoutName, [](mira::platform::Object*, mira::platform::UserInterfaceIdiom) {
    return std::vector<Ref<mira::platform::Object>>{make<PVThicknessPickerCellEntry>()};
  });
}

Ref<PVThicknessPicker> PVThicknessPicker::initWithHandler(PVCommentsPropertiesProtocol* handler,
                                                          const Color& currentColor) {
  registerLayouts();
  auto picker = make<PVThicknessPicker>();
  picker->build(handler, currentColor);
  return picker;
}

void PVThicknessPicker::build(PVCommentsPropertiesProtocol* handler, const Color& currentColor) {
  mira::ui::TableView& table = *tableView();
  PVConfigurePickerTable(table, PVThicknessPickerConstants::pickerFrame());
  handler_ = PVWeakPropertiesHandler(handler);
  labels_ = PVThicknessLabels();
  thicknessValues_ = PVThicknessValues();
  color_ = currentColor;
  Rect frame = table.frame();
  // One point less than the rows together: seven rows of 44 would give 7 * 44 - 1 = 307. The width
  // stays that of pickerFrame.
  frame.size.height = PVCommentsPickerProperties::cellHeight() * PVThicknessPickerConstants::numThicknessRows() - 1;
  table.setFrame(frame);
  // Read after the last setFrame, so that the popover gets the final height.
  popoverContentSize_ = view()->frame().size;
}

void PVThicknessPicker::viewDidLoad() {
  MiraBaseUITableViewController::viewDidLoad();
  tableView()->registerNib(kLayoutName, kCellIdentifier);
}

void PVThicknessPicker::viewWillAppear(bool animated) {
  MiraBaseUITableViewController::viewWillAppear(animated);
  PVShowPickerRowsFromTop(*tableView());
}

std::string PVThicknessPicker::labelForRow(int row) const {
  // The row must fit both the fixed row count and the loaded array. A mismatch is a consistency
  // failure here, whereas didSelectRowAtIndexPath ignores a row outside its array.
  if (row < 0 || row >= PVThicknessPickerConstants::numThicknessRows() || size_t(row) >= labels_.size())
    MIRA_CONSISTENCY_FAILURE();
  return labels_[size_t(row)];
}

Rect PVThicknessPicker::thicknessPreviewRectForRow(int row) const {
  if (row < 0 || row >= PVThicknessPickerConstants::numThicknessRows() || size_t(row) >= thicknessValues_.size())
    MIRA_CONSISTENCY_FAILURE();
  const double t = thicknessValues_[size_t(row)];
  const double minHeight = PVThicknessPickerConstants::imgHeight();
  // A hairline would vanish on a screen of scale 1: it is drawn at least imgHeight high there.
  const double height = mira::ui::Screen::mainScreen().scale() == 1.0 && t < minHeight ? minHeight : t;
  // The line is centred on the cell by its nominal thickness: in a cell 44 high a width of 4
  // starts at 22 - 2 = 20.
  return Rect::make(PVThicknessPickerConstants::imgXOffset(), PVCommentsPickerProperties::cellHeight() * 0.5 - t * 0.5,
                    PVThicknessPickerConstants::imgWidth(), height);
}

int PVThicknessPicker::numberOfRowsInSection(mira::ui::TableView&, int) {
  return PVThicknessPickerConstants::numThicknessRows();
}

double PVThicknessPicker::heightForRowAtIndexPath(mira::ui::TableView&, mira::ui::IndexPath) {
  return PVCommentsPickerProperties::cellHeight();
}

Ref<mira::ui::TableViewCell> PVThicknessPicker::cellForRowAtIndexPath(mira::ui::TableView& table,
                                                                     mira::ui::IndexPath indexPath) {
  // The cell may have served another row before, so everything that depends on the row is set
  // again below.
  Ref<mira::ui::TableViewCell> cell = table.dequeueReusableCellWithIdentifier(kCellIdentifier, indexPath);
  auto* entry = dynamic_cast<PVThicknessPickerCellEntry*>(cell.get());
  if (!entry) MIRA_CONSISTENCY_FAILURE();
  entry->selectionStyle = mira::ui::TableViewCellSelectionStyle::Blue;
  if (mira::ui::Label* label = entry->label()) {
    label->setText(labelForRow(indexPath.row));
    // Fitting changes the label's size, so the centring has to follow it. The x passed on is read
    // after the fit, which leaves the label's horizontal place alone and moves it only vertically.
    label->sizeToFit();
    label->setCenter({label->center().x, PVCommentsPickerProperties::cellHeight() / 2});
  }
  if (PVThicknessPreview* preview = entry->preview()) {
    preview->setFrame(thicknessPreviewRectForRow(indexPath.row));
    preview->color = color_;
    // `color` is a plain field, so changing it does not by itself cause a redraw.
    preview->setNeedsDisplay();
  }
  return cell;
}

void PVThicknessPicker::didSelectRowAtIndexPath(mira::ui::TableView&, mira::ui::IndexPath indexPath) {
  if (indexPath.row < 0 || size_t(indexPath.row) >= thicknessValues_.size()) return;
  // Holds the handler's object during the callback, in which it may well let go of the picker or
  // of itself. If the handler is already gone, the tap has no effect.
  Ref<mira::platform::Object> keep;
  if (PVCommentsPropertiesProtocol* handler = handler_.lock(keep))
    handler->thicknessChanged(thicknessValues_[size_t(indexPath.row)]);
}

}  // namespace talvoreader
