/*
 * Offers two forms of a document in a modal table and hands the number of the chosen row to a
 * completion block. The kOptions table supplies the string keys and image names, and its index
 * serves as table row, option number and completion argument alike. The cell places icon, title
 * and detail text by the screen's constants, and rowHeight adds up those same constants, so a
 * change to one layout has to be made in the other. Choosing a row dismisses the sheet before the
 * completion runs, while cancelling dismisses it without a completion.
 */
#include "reader_ios_src/MiraShareDocumentViewController.h"

#include <algorithm>
#include <cmath>

#include "BuildingBlocks/iOS/Categories/UIImage+BuildingBlocks.h"
#include "BuildingBlocks/iOS/UIKit/MiraBaseNavigationItem.h"
#include "analytics_bridge/QorAnalyticsReader.h"
#include "platform/graphics/Font.h"
#include "platform/graphics/Text.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/NavigationController.h"
#include "platform/uikit/TextView.h"
#include "strings/LocalizedString.h"

using mira::platform::make;
using mira::platform::Ref;
using C = MiraShareDocumentViewControllerConstants;

BB_DEFINE_CONSTANTS_CLASS(MiraShareDocOptionCellViewConstants)
#define BB_CONSTANTS_CLASS MiraShareDocOptionCellViewConstants
MIRA_SHARE_DOC_OPTION_CELL_VIEW_CONSTANTS(BB_CONSTANT_DEFINITION)
#undef BB_CONSTANTS_CLASS

BB_DEFINE_CONSTANTS_CLASS(MiraShareDocumentViewControllerConstants)
#define BB_CONSTANTS_CLASS MiraShareDocumentViewControllerConstants
MIRA_SHARE_DOCUMENT_VIEW_CONTROLLER_CONSTANTS(BB_CONSTANT_DEFINITION)
#undef BB_CONSTANTS_CLASS

namespace {

constexpr const char* kCellIdentifier = "myShareDocCellView";

struct OptionRow {
  const char* title;
  const char* detail;
  const char* image;
};
// The order is a contract: 0 is the original and 1 the flattened copy, and both the completion's
// receiver and the analytics choice in didSelectRowAtIndexPath rely on it. A further entry also
// needs changes in RowOf and numberOfRowsInSection, which have the count of two written in.
constexpr OptionRow kOptions[] = {
    {"IDS_SHARE_ORIGINAL_DOC", "IDS_SHARE_ORIGINAL_DOC_DESC", "d_shareoriginal"},
    {"IDS_SHARE_FLATTENED_COPY", "IDS_SHARE_FLATTENED_COPY_DESC", "d_shareflat"},
};

// Any number but 0 and 1 gives null, so the lookups built on it return no value instead of reading
// outside the array.
const OptionRow* RowOf(int option) { return option == 0 || option == 1 ? &kOptions[option] : nullptr; }

// Shared by the cell and by rowHeight, so that the text is measured in the font it is drawn with.
Ref<mira::platform::Font> DetailFont() { return mira::platform::Font::systemFontOfSize(C::detailTextViewFontSize()); }

}  // namespace

// ---- MiraShareDocOptionCellView ----

MiraShareDocOptionCellView::MiraShareDocOptionCellView(std::string reuseIdentifier)
    : mira::ui::TableViewCell(mira::ui::TableViewCellStyle::Default, std::move(reuseIdentifier)) {
  iconView_ = make<mira::ui::ImageView>();
  docOptionLabel_ = make<mira::ui::Label>();
  // The starting frame is provisional; layoutSubviews replaces it.
  docOptionDetailTextView_ = make<mira::ui::TextView>(mira::platform::Rect::make(0, 0, 100, 40));
  docOptionDetailTextView_->editable = false;
  docOptionDetailTextView_->setFont(DetailFont());
  docOptionDetailTextView_->setTextColor(MiraShareDocOptionCellViewConstants::docOptionDetailTextColor());
  docOptionDetailTextView_->setBackgroundColor(mira::platform::Color::clearColor());
  // The casts give the braced list a single element type, which the compiler could not deduce from
  // three different pointer types.
  for (mira::ui::View* v : {static_cast<mira::ui::View*>(iconView_.get()), static_cast<mira::ui::View*>(docOptionLabel_.get()),
                            static_cast<mira::ui::View*>(docOptionDetailTextView_.get())})
    contentView()->addSubview(v);
}

void MiraShareDocOptionCellView::setHighlighted(bool highlighted, bool animated) {
  mira::ui::TableViewCell::setHighlighted(highlighted, animated);
  // The detail is a text view with a colour of its own, so it is switched by hand: white on the
  // highlighted row, the constant again afterwards.
  docOptionDetailTextView_->setTextColor(highlighted ? mira::platform::Color::whiteColor()
                                                     : MiraShareDocOptionCellViewConstants::docOptionDetailTextColor());
}

void MiraShareDocOptionCellView::layoutSubviews() {
  mira::ui::TableViewCell::layoutSubviews();
  const auto b = contentView()->bounds();
  const double left = C::detailTextViewLeftPadding(), right = C::detailTextViewRightPadding();
  const double top = C::labelVerticalPadding();
  // A cell narrower than both paddings gets a width of zero, not a negative one.
  const double width = std::max(0.0, b.size.width - left - right);
  // Centres the 48-point icon in the left padding. A padding of 80, for example, gives x = (80 -
  // 48) / 2 = 16 and leaves 16 on the right as well; a padding below 48 would push the icon past
  // the cell's edge.
  iconView_->setFrame(mira::platform::Rect::make((left - 48) / 2, top, 48, 48));
  docOptionLabel_->setFrame(mira::platform::Rect::make(left, top, width, C::titleLabelHeight()));
  const double detailTop = top + C::titleLabelHeight() + C::paddingBetweenViews();
  // The detail text takes what is left below the title, less the top padding once more as bottom
  // margin, and never less than zero.
  docOptionDetailTextView_->setFrame(
      mira::platform::Rect::make(left, detailTop, width, std::max(0.0, b.size.height - detailTop - top)));
}

// ---- MiraShareDocumentViewController ----

Ref<MiraShareDocumentViewController> MiraShareDocumentViewController::presentViewControllerWithFilePath(
    const std::string& path, Completion completion) {
  auto sheet = make<MiraShareDocumentViewController>(path, std::move(completion));
  sheet->presentInNavigationControllerWithSize({C::controllerWidth(), C::controllerHeight()}, nullptr);
  return sheet;
}

MiraShareDocumentViewController::MiraShareDocumentViewController(const std::string& /*path*/, Completion completion)
    : MiraBaseModalViewController("MiraShareDocumentViewController"), completionBlock(std::move(completion)) {}

MiraShareDocumentViewController::~MiraShareDocumentViewController() {
  // There is no table if the view was never loaded. If there is one, the view hierarchy may hold
  // it longer than this controller lives, so its pointers back are cleared.
  if (tableView_) {
    tableView_->setDelegate(nullptr);
    tableView_->setDataSource(nullptr);
  }
}

std::optional<std::string> MiraShareDocumentViewController::titleForDocOption(int option) {
  const OptionRow* row = RowOf(option);
  return row ? std::optional(talvoreader::QorGetLocalizedString(row->title)) : std::nullopt;
}

std::optional<std::string> MiraShareDocumentViewController::detailTextForDocOption(int option) {
  const OptionRow* row = RowOf(option);
  return row ? std::optional(talvoreader::QorGetLocalizedString(row->detail)) : std::nullopt;
}

std::optional<std::string> MiraShareDocumentViewController::imageIconNameForDocOption(int option) {
  const OptionRow* row = RowOf(option);
  return row ? std::optional<std::string>(row->image) : std::nullopt;
}

// Measures both detail texts at the width left between the paddings and gives both rows the height
// of the taller one. Texts of 33.2 and 50.1 points, for example, give 50.1, rounded up to 51
// before the constants are added. The width is at least 1, so a view that is still without a size
// doesn't lead to a negative measuring width.
double MiraShareDocumentViewController::rowHeight() {
  const double width =
      std::max(1.0, view()->bounds().size.width - C::detailTextViewLeftPadding() - C::detailTextViewRightPadding());
  mira::platform::TextStyle style;
  style.font = DetailFont();
  double tallest = 0;
  for (const OptionRow& row : kOptions)
    tallest = std::max(tallest,
                       mira::platform::measureText(talvoreader::QorGetLocalizedString(row.detail), style, {width, 0}).height);
  // The sum follows the cell's layout: padding above and below, title, gap and text. Rounding up
  // keeps a fraction of a point from cutting off the last line.
  return 2 * C::labelVerticalPadding() + C::titleLabelHeight() + C::paddingBetweenViews() + std::ceil(tallest) +
         C::cellContentDelta();
}

void MiraShareDocumentViewController::viewDidLoad() {
  MiraBaseModalViewController::viewDidLoad();
  tableView_ = make<mira::ui::TableView>(view()->bounds(), mira::ui::TableViewStyle::Grouped);
  // The table starts with the view's present bounds and follows later size changes through this
  // mask.
  tableView_->setAutoresizingMask(mira::ui::FlexibleWidth | mira::ui::FlexibleHeight);
  view()->addSubview(tableView_.get());
  auto item = make<MiraSimpleNavigationItem>(this);
  navigationItemStack_ = make<MiraBaseNavigationItemStack>(this, item.get());
  tableView_->setDelegate(this);
  tableView_->setDataSource(this);
}

void MiraShareDocumentViewController::viewWillAppear(bool animated) {
  MiraBaseModalViewController::viewWillAppear(animated);
  if (navigationItemStack_) navigationItemStack_->willAppear();
}

// Has to match the number of entries in kOptions; a row beyond them would get empty texts and no
// image of its own.
int MiraShareDocumentViewController::numberOfRowsInSection(mira::ui::TableView&, int) { return 2; }

Ref<mira::ui::TableViewCell> MiraShareDocumentViewController::cellForRowAtIndexPath(mira::ui::TableView& tableView,
                                                                                  mira::ui::IndexPath indexPath) {
  // A reused cell still shows its former row, so everything that depends on the row is set again
  // below, whether the cell is new or not.
  auto cell = mira::platform::cast<MiraShareDocOptionCellView>(tableView.dequeueReusableCellWithIdentifier(kCellIdentifier));
  if (!cell) cell = make<MiraShareDocOptionCellView>(kCellIdentifier);
  const int option = indexPath.row;
  cell->docOptionLabel()->setText(titleForDocOption(option).value_or(""));
  cell->docOptionLabel()->setTextColor(mira::platform::Color::blackColor());
  cell->docOptionDetailTextView()->textContainerInset = {0, 0, 0, 0};
  cell->docOptionDetailTextView()->setText(detailTextForDocOption(option).value_or(""));
  // Both options have an image name, so a reused cell's old icon is always replaced for the two
  // rows shown.
  if (auto name = imageIconNameForDocOption(option)) cell->iconView()->setImage(UIImage_BuildingBlocks::imageNamed(*name));
  cell->iconView()->setTintColor(view()->tintColor());
  return cell;
}

std::optional<std::string> MiraShareDocumentViewController::titleForHeaderInSection(mira::ui::TableView&, int) {
  return talvoreader::QorGetLocalizedString("IDS_SHARE_CHOOSE_FORMAT");
}

double MiraShareDocumentViewController::heightForRowAtIndexPath(mira::ui::TableView&, mira::ui::IndexPath) {
  // Computed on each request instead of being stored, so a changed view width counts the next time
  // the table asks.
  return rowHeight();
}

void MiraShareDocumentViewController::didSelectRowAtIndexPath(mira::ui::TableView& tableView,
                                                               mira::ui::IndexPath indexPath) {
  tableView.deselectRowAtIndexPath(indexPath, true);
  const int option = indexPath.row;
  // The dismissal can release this controller, and the block below runs only when the animation is
  // over. It therefore captures copies of the completion and the option, not the controller, while
  // `keep` covers the rest of this method.
  Completion completion = completionBlock;
  Ref<MiraShareDocumentViewController> keep(this);
  if (auto* presenter = navigationController() ? navigationController()->presentingViewController() : nullptr) {
    // The completion waits for the end of the dismissal, so its receiver can present a screen of
    // its own without colliding with this one. Without a presenter there is no dismissal and the
    // completion isn't called.
    presenter->dismissViewControllerAnimated(true, [completion, option] {
      if (completion) completion(option);
    });
  }
  // The tracking does not wait for the animation. Past this check the option is 0 or 1, so the
  // second branch stands for the flattened copy alone.
  if (RowOf(option)) {
    const QorConst_AnalyticsReader& k = QorAnalyticsReader::shared().constants();
    QorAnalyticsReader::shared().track(option == 0 ? k.get_SHARE_ORIGINAL_PDF_OPTION_TAPPED()
                                                   : k.get_SHARE_FLATTENED_PDF_OPTION_TAPPED());
  }
}

// The completion is not called here, so whoever opened the sheet hears nothing of a cancel.
void MiraShareDocumentViewController::cancelButtonTapped() {
  if (auto* presenter = navigationController() ? navigationController()->presentingViewController() : nullptr)
    presenter->dismissViewControllerAnimated(true);
}

std::string MiraShareDocumentViewController::navigationItemTitle() {
  return talvoreader::QorGetLocalizedString("IDS_SHARE_FILE_LABEL");
}

std::string MiraShareDocumentViewController::navigationItemAccessibilityHint() {
  return talvoreader::QorGetLocalizedString("IDS_SHARE_FILE_LABEL");
}
