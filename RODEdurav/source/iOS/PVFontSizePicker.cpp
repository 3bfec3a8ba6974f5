/*
 * Builds the table controller in which a user picks a comment's font size, and the cell it shows
 * for a row. initWithHandler registers the cell layout, then build fills the lists and fits the
 * table's height to them; viewDidLoad ties the layout to the identifier that cellForRowAtIndexPath
 * later dequeues by. Labels and sizes are two parallel lists indexed by row, so their order must
 * agree. A tap reads the size at its row and passes it to the weakly held handler.
 */
#include "RODEdurav/source/iOS/PVFontSizePicker.h"

#include "RODEdurav/source/iOS/PVThicknessPicker.h"
#include "platform/foundation/ConsistencyFailure.h"
#include "platform/uikit/Nib.h"

namespace talvoreader {

using mira::platform::Color;
using mira::platform::make;
using mira::platform::Rect;
using mira::platform::Ref;

namespace {

// Where the layout puts the label and the sample of a row.
constexpr double kFontSizeLabelX = 8;
constexpr double kFontSizePreviewX = 52;

}  // namespace

// The label members are weak, so the content view's subviews are what keeps both labels alive once
// the local references end. Adding them there has to stay inside this constructor.
PVFontSizeCellEntry::PVFontSizeCellEntry()
    : TableViewCell(mira::ui::TableViewCellStyle::Default, PVFontSizePicker::kCellIdentifier) {
  const double height = PVCommentsPickerProperties::cellHeight();
  setFrame(Rect::make(0, 0, PVFontSizePickerConstants::pickerFrame().size.width, height));
  setBackgroundColor(Color::clearColor());
  contentView()->setBackgroundColor(Color::clearColor());
  auto label = make<mira::ui::Label>(Rect::make(kFontSizeLabelX, 0, 40, height));
  label->setTextColor(Color::whiteColor());
  label->setFont(mira::platform::Font::systemFontOfSize(14));
  auto preview = make<mira::ui::Label>(Rect::make(kFontSizePreviewX, 0, 40, height));
  preview->setText(PVFontSizePicker::kPreviewText);
  preview->setFont(mira::platform::Font::systemFontOfSize(12));
  contentView()->addSubview(label.get());
  contentView()->addSubview(preview.get());
  fontSizeLabel_ = label.get();
  previewLabel_ = preview.get();
}

void PVFontSizePicker::registerLayouts() {
  if (mira::ui::Nib::hasNibNamed(kLayoutName)) return;
  mira::ui::Nib::registerBuilder(kLayoutName, [](mira::platform::Object*, mira::platform::UserInterfaceIdiom) {
    return std::vector<Ref<mira::platform::Object>>{make<PVFontSizeCellEntry>()};
  });
}

Ref<PVFontSizePicker> PVFontSizePicker::initWithHandler(PVCommentsPropertiesProtocol* handler,
                                                        const Color& currentColor, float currentFontSize) {
  // Comes before the picker touches its table, because viewDidLoad refers to the layout by name.
  registerLayouts();
  auto picker = make<PVFontSizePicker>();
  picker->build(handler, currentColor, currentFontSize);
  return picker;
}

void PVFontSizePicker::build(PVCommentsPropertiesProtocol* handler, const Color& currentColor, float currentFontSize) {
  mira::ui::TableView& table = *tableView();
  PVConfigurePickerTable(table, PVFontSizePickerConstants::pickerFrame());
  handler_ = PVWeakPropertiesHandler(handler);
  labels_ = PVFontSizeLabels();
  fontSizeValues_ = PVFontSizeValues();
  color_ = currentColor;
  fontSize_ = currentFontSize;
  // The outline of a first or last row reaches the table's edge: those get the full height.
  const bool first = currentFontSize == fontSizeValues_.front();
  const bool last = currentFontSize == fontSizeValues_.back();
  Rect frame = table.frame();
  // A size in the middle of the list, or one not in it such as -1, takes one point off: nine rows
  // of 40 points give 359, while the first or last size gives 360.
  frame.size.height = PVCommentsPickerProperties::cellHeight() * double(labels_.size()) + (first || last ? 0 : -1);
  table.setFrame(frame);
  if (first) table.setContentInset({1, 0, 0, 0});
  // Read after setFrame, so that the popover gets the fitted height.
  popoverContentSize_ = view()->frame().size;
}

void PVFontSizePicker::viewDidLoad() {
  MiraBaseUITableViewController::viewDidLoad();
  tableView()->registerNib(kLayoutName, kCellIdentifier);
}

void PVFontSizePicker::viewWillAppear(bool animated) {
  MiraBaseUITableViewController::viewWillAppear(animated);
  PVShowPickerRowsFromTop(*tableView());
}

std::string PVFontSizePicker::labelForRow(int row) const {
  if (row < 0 || size_t(row) >= labels_.size()) MIRA_CONSISTENCY_FAILURE();
  return labels_[size_t(row)];
}

float PVFontSizePicker::fontSizeForRow(int row) const {
  // The row count comes from labels_ alone, so the size list is checked as well before it is
  // indexed.
  if (row < 0 || size_t(row) >= labels_.size() || size_t(row) >= fontSizeValues_.size()) MIRA_CONSISTENCY_FAILURE();
  return fontSizeValues_[size_t(row)];
}

double PVFontSizePicker::heightForRowAtIndexPath(mira::ui::TableView&, mira::ui::IndexPath) {
  return PVCommentsPickerProperties::cellHeight();
}

Ref<mira::ui::TableViewCell> PVFontSizePicker::cellForRowAtIndexPath(mira::ui::TableView& table,
                                                                    mira::ui::IndexPath indexPath) {
  // A dequeued cell may have shown another row, so text, font, colour and outline are all set
  // again below, including a border width of 0 for a row that is not current.
  Ref<mira::ui::TableViewCell> cell = table.dequeueReusableCellWithIdentifier(kCellIdentifier, indexPath);
  auto* entry = dynamic_cast<PVFontSizeCellEntry*>(cell.get());
  if (!entry) MIRA_CONSISTENCY_FAILURE();
  entry->selectionStyle = mira::ui::TableViewCellSelectionStyle::Blue;
  const double middle = PVCommentsPickerProperties::cellHeight() / 2;
  if (mira::ui::Label* label = entry->fontSizeLabel()) {
    label->setText(labelForRow(indexPath.row));
    // Fitting changes the label's size, so the centre is read afterwards: x stays where the fit
    // left it and y moves to the middle of the row.
    label->sizeToFit();
    label->setCenter({label->center().x, middle});
  }
  const float size = fontSizeForRow(indexPath.row);
  mira::ui::Label* preview = entry->previewLabel();
  if (preview) {
    preview->setFont(preview->font()->fontWithSize(size));
    preview->setTextColor(color_);
  }
  entry->layer()->borderColor = Color::whiteColor();
  entry->layer()->borderWidth = size == fontSize_ ? PVCommentsPickerProperties::widgetItemSelectionWidth() : 0;
  if (preview) {
    // Has to follow setFont, since the fitted size depends on the row's font.
    preview->sizeToFit();
    preview->setCenter({preview->center().x, middle});
  }
  return cell;
}

void PVFontSizePicker::didSelectRowAtIndexPath(mira::ui::TableView&, mira::ui::IndexPath indexPath) {
  if (indexPath.row < 0 || size_t(indexPath.row) >= fontSizeValues_.size()) return;
  // Passed to lock and declared outside the if, so that it lasts through the handler's callback.
  Ref<mira::platform::Object> keep;
  if (PVCommentsPropertiesProtocol* handler = handler_.lock(keep))
    handler->fontSizeChanged(fontSizeValues_[size_t(indexPath.row)]);
}

}  // namespace talvoreader
