#include "RODEdurav/source/iOS/PVPopupNoteCustomCell.h"

#include <algorithm>
#include <cstdio>

#include "BuildingBlocks/iOS/Categories/UIImage+BuildingBlocks.h"
#include "RODEdurav/source/iOS/PVCommentUIServices.h"
#include "RODEdurav/source/iOS/PVPopupNoteListViewController.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/graphics/Text.h"
#include "platform/uikit/Screen.h"
#include "strings/LocalizedString.h"
#include "talvoreader/QorApp.h"
#include "platform/foundation/ConsistencyFailure.h"

BB_DEFINE_CONSTANTS_CLASS(PVPopupNoteCustomCellConstants)
#define BB_CONSTANTS_CLASS PVPopupNoteCustomCellConstants
PV_POPUP_NOTE_CUSTOM_CELL_CONSTANTS(BB_CONSTANT_DEFINITION)
#undef BB_CONSTANTS_CLASS

using mira::platform::Color;
using mira::platform::make;
using mira::platform::Rect;
using mira::platform::Ref;
using mira::platform::Size;
using Cell = PVPopupNoteCustomCellConstants;
using List = PVPopupNoteListViewControllerConstants;

namespace {

// The text on one line in the font, each side raised to a whole point.
Size lineSize(const std::string& text, double boldSize) {
  mira::platform::TextStyle style;
  style.font = mira::platform::Font::boldSystemFontOfSize(boldSize);
  style.numberOfLines = 1;
  return mira::platform::measureText(text, style);
}

Ref<mira::ui::Label> makeLabel(double boldSize) {
  auto label = make<mira::ui::Label>(Rect{});
  label->setBackgroundColor(Color::clearColor());
  label->setFont(mira::platform::Font::boldSystemFontOfSize(boldSize));
  return label;
}

}  // namespace

bool MiraTextViewWithSelectionControl::canPerformAction(const std::string& action,
                                                        mira::platform::Object* sender) const {
  if (action == "select:" || action == "selectAll:" || action == "copy:") return selectable;
  return TextView::canPerformAction(action, sender);
}

PVPopupNoteCustomCell::PVPopupNoteCustomCell(const std::string& identifier, bool selectable, bool editable,
                                             Ref<PVPopupNoteContentObject> contentObject)
    : TableViewCell(mira::ui::TableViewCellStyle::Default, identifier) {
  dateLabel_ = makeLabel(Cell::dateFontSize());
  contentView()->addSubview(dateLabel_.get());
  authorLabel_ = makeLabel(Cell::authorFontSize());
  contentView()->addSubview(authorLabel_.get());
  textView_ = make<MiraTextViewWithSelectionControl>(Rect{});
  contentView()->addSubview(textView_.get());
  textView_->setBackgroundColor(Color::clearColor());
  textView_->setFont(mira::platform::Font::systemFontOfSize(List::contentFontSize()));
  textView_->editable = editable;
  textView_->selectable = selectable;
  textView_->setScrollEnabled(false);
  textView_->setDelegate(this);
  const double inset = Cell::insetCompensation();
  textView_->setContentInset({inset, inset, 0, 0});
  setContentObject(std::move(contentObject));
  edited_ = false;
}

PVPopupNoteCustomCell::~PVPopupNoteCustomCell() {
  if (textView_->isFirstResponder()) textView_->resignFirstResponder();
  textView_->setDelegate(nullptr);
}

void PVPopupNoteCustomCell::setContentObject(Ref<PVPopupNoteContentObject> object) {
  contentObject_ = std::move(object);
  observeValueForKeyPath("contentObject");
}

void PVPopupNoteCustomCell::observeValueForKeyPath(const std::string& keyPath) {
  if (keyPath != "contentObject") MIRA_CONSISTENCY_FAILURE();
  PVPopupNoteContentObject* object = contentObject_.get();
  authorLabel_->setText(object ? object->author() : std::string());
  dateLabel_->setText(object ? object->date() : std::string());
  textView_->setText(object ? object->content() : std::string());
}

void PVPopupNoteCustomCell::startEditing() { textView_->becomeFirstResponder(); }

void PVPopupNoteCustomCell::cancelEditing() {
  textView_->setText(contentObject_ ? contentObject_->content() : std::string());
  textView_->setScrollEnabled(false);
  edited_ = false;
  textView_->resignFirstResponder();
  // Resigning wrote the view's text back; it is the stored text again already.
}

PVPopupNoteParentCell::PVPopupNoteParentCell(uint32_t replyCount, const std::string& identifier, bool selectable,
                                             bool editable, Ref<PVPopupNoteContentObject> contentObject,
                                             bool startInEditMode)
    : PVPopupNoteCustomCell(identifier, selectable, editable, std::move(contentObject)), replyCount_(replyCount) {
  if (replyCount_ != 0) {
    replyCountLabel_ = makeLabel(Cell::dateFontSize());
    contentView()->addSubview(replyCountLabel_.get());
    replyCountLabel_->setTextAlignment(mira::platform::TextAlignment::Right);
    if (replyCount_ == 1) {
      replyCountLabel_->setText(talvoreader::PVGetLocalizedString("IDS_POPUP_NOTE_ONEREPLY_LABEL"));
    } else {
      // The format holds one integer placeholder; the count is ours, never text from the file.
      const std::string format = talvoreader::PVGetLocalizedString("IDS_POPUP_NOTE_NUMREPLIES_LABEL");
      std::string text = format;
      if (const size_t at = format.find("%d"); at != std::string::npos)
        text = format.substr(0, at) + std::to_string(replyCount_) + format.substr(at + 2);
      replyCountLabel_->setText(text);
    }
  }
  startInEditMode_ = startInEditMode;
}

void PVPopupNoteParentCell::layoutSubviews() {
  PVPopupNoteCustomCell::layoutSubviews();
  const Rect bounds = contentView()->bounds();
  const double wc = bounds.size.width, hc = bounds.size.height;
  const double left = List::paddingleftMargin(), pad = List::paddingDimension();
  const std::string& author = authorLabel_->text();
  const double aH = author.empty() ? 0 : lineSize(author, Cell::authorFontSize()).height;
  const double w1 = wc - pad - left;
  authorLabel_->setFrame(Rect::make(left, Cell::authorYInset(), w1, aH));
  const double dY = Cell::authorYInset() + aH + List::paddingBetweenDateAndAuthor();
  const double dH = lineSize(dateLabel_->text(), Cell::dateFontSize()).height;
  double cH = 0, dateWidth = w1;
  if (replyCount_ != 0 && replyCountLabel_) {
    const double cw = Cell::replyCountLabelWidth();
    cH = lineSize(replyCountLabel_->text(), Cell::dateFontSize()).height;
    replyCountLabel_->setFrame(Rect::make(wc - pad - cw, dY, cw, cH));
    dateWidth -= cw;
  }
  dateLabel_->setFrame(Rect::make(left, dY, dateWidth, dH));
  const double textY = dY + std::max(dH, cH) + pad;
  textView_->setFrame(Rect::make(left, textY, w1, std::max(0.0, hc - textY - List::paddingBetweenCells())));
}

void PVPopupNoteParentCell::didMoveToWindow() {
  if (!window() || !startInEditMode_) return;
  textView_->setScrollEnabled(true);
  textView_->becomeFirstResponder();
}

void PVPopupNoteParentCell::didBeginEditing(mira::ui::TextView& view) {
  view.setSelectedRange({view.text().size(), 0});
  view.setScrollEnabled(true);
  mira::platform::NotificationCenter::defaultCenter().postNotificationName(
      talvoreader::PVPopupNoteBaseViewControllerConstants::notificationPopUpEnteredEditMode());
}

void PVPopupNoteParentCell::didChange(mira::ui::TextView& view) {
  const std::string& text = view.text();
  const bool unchanged = text.empty() || (contentObject() && text == contentObject()->content());
  if (unchanged == !edited_) return;
  edited_ = !unchanged;
  mira::platform::Value::Dictionary info;
  info[talvoreader::PVPopupNoteBaseViewControllerConstants::popUpContentChangedKey()] = edited_ ? 1 : 0;
  mira::platform::NotificationCenter::defaultCenter().postNotificationName(
      talvoreader::PVPopupNoteBaseViewControllerConstants::notificationPopUpContentChanged(), nullptr,
      mira::platform::Value(std::move(info)));
}

void PVPopupNoteParentCell::didEndEditing(mira::ui::TextView& view) {
  if (contentObject()) contentObject()->setContent(view.text());
  view.setScrollEnabled(false);
}

void PVPopupNoteParentCell::didChangeSelection(mira::ui::TextView& view) { view.scrollRangeToVisible(view.selectedRange()); }

PVPopupNoteReplyCell::PVPopupNoteReplyCell(const std::string& identifier, bool selectable, bool editable,
                                           Ref<PVPopupNoteContentObject> contentObject)
    : PVPopupNoteCustomCell(identifier, selectable, editable, std::move(contentObject)) {
  Ref<mira::platform::Image> icon;
  if (const mira::platform::Bundle* bundle = talvoreader::QorApp::Get().getResourceBundle())
    icon = UIImage_BuildingBlocks::imageNamedBundle("mp_reply_sm_n_lt", *bundle);
  replyIconView_ = make<mira::ui::ImageView>(icon);
  replyIconView_->setContentScaleFactor(mira::ui::Screen::mainScreen().scale());
  contentView()->addSubview(replyIconView_.get());
}

void PVPopupNoteReplyCell::layoutSubviews() {
  PVPopupNoteCustomCell::layoutSubviews();
  const Rect bounds = contentView()->bounds();
  const double wc = bounds.size.width, hc = bounds.size.height;
  const double left = List::paddingleftMargin(), pad = List::paddingDimension();
  const Size icon = replyIconView_->frame().size;
  replyIconView_->setFrame(Rect::make(left, 0, icon.width, icon.height));
  const double x = left + icon.width + List::paddingAfterIcon();
  const double k = wc - x - pad;
  const std::string& author = authorLabel_->text();
  const Size authorSize = author.empty() ? Size{} : lineSize(author, Cell::authorFontSize());
  const double authorWidth = std::min(authorSize.width, k / 2);
  authorLabel_->setFrame(Rect::make(x, 0, authorWidth, authorSize.height));
  const double dateX = authorWidth != 0 ? x + authorWidth + Cell::paddingBetweenAuthorAndDate() : x;
  const double dH = lineSize(dateLabel_->text(), Cell::dateFontSize()).height;
  dateLabel_->setFrame(Rect::make(dateX, 0, std::max(0.0, wc - dateX - pad), dH));
  const double top = std::max(authorSize.height, dH);
  textView_->setFrame(Rect::make(x, top, k, std::max(0.0, hc - pad - top)));
}
