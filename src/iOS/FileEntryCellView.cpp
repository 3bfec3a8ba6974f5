/*
 * Draws a file row from a MiraFileInfo and redraws it through key-value observation. setFileInfo
 * announces a change of the cell's own key, whose observer runs update; a second observer, on the
 * info itself, runs update when its icon changes. update fills the views and asks for a layout,
 * and layoutSubviews places them. While the base class slides the action row, the two edit hooks
 * narrow the content container and widen it again.
 */
#include "reader_ios_src/FileEntryCellView.h"

#include "BuildingBlocks/iOS/Categories/UIImage+BuildingBlocks.h"
#include "Services/SVServices.h"
#include "platform/foundation/Locale.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/Screen.h"
#include "reader_ios_src/FileOpenUtils.h"
#include "strings/LocalizedString.h"

BB_DEFINE_CONSTANTS_CLASS(FileEntryCellViewConstants)
#define BB_CONSTANTS_CLASS FileEntryCellViewConstants
FILEENTRYCELLVIEWCONSTANTS_CONSTANTS(BB_CONSTANT_DEFINITION)
#undef BB_CONSTANTS_CLASS

namespace {

using mira::platform::Rect;
using mira::platform::Ref;
using mira::platform::Weak;

// The icon ends at 12 + 48 = 60, which leaves 12 points before the text at 72.
constexpr double kIconX = 12, kIconSide = 48, kTextX = 72, kIndicatorSide = 20;

// The search goes on behind the inserted text, so a replacement that contains `what` is not
// replaced again. `what` must not be empty, since find would then match at every position.
std::string ReplaceAll(std::string text, const std::string& what, const std::string& with) {
  for (size_t at = 0; (at = text.find(what, at)) != std::string::npos; at += with.size()) text.replace(at, what.size(), with);
  return text;
}

// The key of the file info that the icon key path names ("icon" in "fileInfo.icon").
std::string IconKey() {
  // A path that does not begin with the file info's key and a dot falls back to "icon".
  const std::string owner = FileEntryCellViewConstants::fileInfoKeyPath() + ".";
  const std::string path = FileEntryCellViewConstants::iconKeyPath();
  return path.rfind(owner, 0) == 0 ? path.substr(owner.size()) : std::string("icon");
}

}  // namespace

FileEntryCellView::FileEntryCellView() : EditEntryCellView(kReuseIdentifier) {
  setFrame(Rect::make(0, 0, 320, kRowHeight));
  fileContainerView_ = mira::platform::make<mira::ui::View>(bounds());
  pdfIcon_ = mira::platform::make<mira::ui::ImageView>(Rect::make(kIconX, (kRowHeight - kIconSide) / 2, kIconSide, kIconSide));
  fileName_ = mira::platform::make<mira::ui::Label>();
  fileName_->setFont(mira::platform::Font::systemFontOfSize(17));
  fileDisplayDate_ = mira::platform::make<mira::ui::Label>();
  fileDisplayDate_->setFont(mira::platform::Font::systemFontOfSize(13));
  fileDisplayDate_->setTextColor(mira::platform::Color::white(0.45));
  cloudIndicator_ = mira::platform::make<mira::ui::ImageView>();
  cloudIndicator_->setHidden(true);
  fileContainerView_->setClipsToBounds(true);
  contentView()->addSubview(fileContainerView_.get());
  fileContainerView_->addSubview(pdfIcon_.get());
  fileContainerView_->addSubview(fileName_.get());
  fileContainerView_->addSubview(fileDisplayDate_.get());
  fileContainerView_->addSubview(cloudIndicator_.get());
  Weak<FileEntryCellView> weak(this);
  selfObservation_ = observe(FileEntryCellViewConstants::fileInfoKeyPath(), [weak](const auto&, const auto&) {
    if (auto cell = weak.lock()) cell->update();
  });
}

FileEntryCellView::~FileEntryCellView() {
  // The file info is reference-counted and may outlive the cell, so its icon observer has to be
  // taken off here. An id of 0 means that none was registered.
  removeObservation(selfObservation_);
  if (fileInfo_ && iconObservation_) fileInfo_->removeObservation(iconObservation_);
}

void FileEntryCellView::setFileInfo(Ref<MiraFileInfo> info) {
  const std::string key = FileEntryCellViewConstants::fileInfoKeyPath();
  // The order matters: the observer id belongs to the old info, so it is removed before fileInfo_
  // changes, and the new icon observer is in place before didChangeValueForKey reports the change.
  willChangeValueForKey(key);
  if (fileInfo_ && iconObservation_) fileInfo_->removeObservation(iconObservation_);
  iconObservation_ = 0;
  fileInfo_ = std::move(info);
  observeFileInfoIcon();
  didChangeValueForKey(key);
}

void FileEntryCellView::observeFileInfoIcon() {
  if (!fileInfo_) return;
  Weak<FileEntryCellView> weak(this);
  iconObservation_ = fileInfo_->observe(IconKey(), [weak](const auto&, const auto&) {
    if (auto cell = weak.lock()) cell->update();
  });
}

void FileEntryCellView::update() {
  if (!fileInfo_) return;
  selectionStyle = mira::ui::TableViewCellSelectionStyle::Blue;
  pdfIcon_->contentMode = mira::ui::ContentMode::ScaleAspectFit;
  pdfIcon_->setImage(fileInfo_->icon());
  pdfIcon_->setContentScaleFactor(mira::ui::Screen::mainScreen().scale());
  fileName_->setText(fileInfo_->name());
  std::string detail = talvoreader::QorGetLocalizedString("IDS_DATE_AND_SIZE_STR");
  const auto date = fileInfo_->displayDate();
  detail = ReplaceAll(detail, "$DATE$", date ? stringWithDate(*date) : std::string());
  detail = ReplaceAll(detail, "$SIZE$", FileOpenUtils::shared()->stringForFileSize(static_cast<uint64_t>(fileInfo_->size())));
  fileDisplayDate_->setText(detail);
  // Both branches set the hidden flag, because a reused cell may still show the indicator of its
  // previous file.
  if (fileInfo_->isRecentFileInfo() && SVServices::isCobaltfenFile(fileInfo_->path())) {
    cloudIndicator_->setImage(UIImage_BuildingBlocks::imageNamed("mp_clouddoc_disabled_n_lt"));
    cloudIndicator_->setHidden(false);
  } else {
    cloudIndicator_->setHidden(true);
  }
  setNeedsLayout();
}

std::string FileEntryCellView::stringWithDate(const mira::platform::Date& date) const {
  if (fileInfo_ && fileInfo_->isRecentFileInfo()) {
    const mira::platform::DateFormatter year("yyyy"), month("MM"), day("dd");
    const mira::platform::Date now = mira::platform::Date::now();
    // Day numbers are compared within one month: on the 15th, the 14th gives "Yesterday" and the
    // 13th the medium date. On the 1st, the day before fails the month test and gets the medium
    // date too, as does a later day, where today - then is negative.
    if (year.stringFromDate(now) == year.stringFromDate(date) && month.stringFromDate(now) == month.stringFromDate(date)) {
      const int today = std::stoi(day.stringFromDate(now));
      const int then = std::stoi(day.stringFromDate(date));
      if (today == then) {
        return mira::platform::localizedStringFromDate(date, mira::platform::DateStyle::None, mira::platform::DateStyle::Short);
      }
      if (today - then == 1) return talvoreader::QorGetLocalizedString("IDS_YESTERDAY_STR");
    }
  }
  return mira::platform::localizedStringFromDate(date, mira::platform::DateStyle::Medium, mira::platform::DateStyle::None);
}

void FileEntryCellView::prepareForReuse() {
  // The views are cleared by hand, since update returns at once for a null info and would leave
  // the old file's content in them.
  fileName_->setText("");
  pdfIcon_->setImage(nullptr);
  fileDisplayDate_->setText("");
  setFileInfo(nullptr);
  EditEntryCellView::prepareForReuse();
}

void FileEntryCellView::layoutSubviews() {
  EditEntryCellView::layoutSubviews();
  const Rect b = bounds();
  // While the action row is out, the container keeps the width that editViewWillShowAt gave it;
  // the full bounds would put the content under the row.
  if (!editViewShown() && (!editingView() || editingView()->isHidden())) fileContainerView_->setFrame(b);
  const double width = b.size.width;
  // In a cell 320 wide the text gets 320 - 72 - 20 - 24 = 204 and ends at 276, 10 before the
  // indicator at 286. A very narrow cell gives 0 instead of a negative width.
  const double textWidth = std::max(0.0, width - kTextX - kIndicatorSide - 24);
  fileName_->setFrame(Rect::make(kTextX, 14, textWidth, 22));
  fileDisplayDate_->setFrame(Rect::make(kTextX, 38, textWidth, 16));
  cloudIndicator_->setFrame(Rect::make(width - kIndicatorSide - 14, (b.size.height - kIndicatorSide) / 2, kIndicatorSide,
                                       kIndicatorSide));
  separatorLeft_ = contentView()->frame().origin.x + fileDisplayDate_->frame().origin.x;
}

void FileEntryCellView::editViewWillShowAt(double x) {
  const Rect f = fileContainerView_->frame();
  // x is the action row's left edge, and as the container starts at 0, it is also the width left
  // for it. The container clips, so the labels are cut off there and not laid out anew.
  fileContainerView_->setFrame(Rect::make(f.origin.x, f.origin.y, x, f.size.height));
}

void FileEntryCellView::editViewWillHide() { fileContainerView_->setFrame(bounds()); }
