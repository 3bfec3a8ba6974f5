#include "reader_ios_src/DirectoryEntryCellView.h"

#include <algorithm>

#include "platform/uikit/Label.h"
#include "platform/uikit/Screen.h"
#include "strings/LocalizedString.h"

BB_DEFINE_CONSTANTS_CLASS(DirectoryEntryCellViewConstants)
#define BB_CONSTANTS_CLASS DirectoryEntryCellViewConstants
DIRECTORYENTRYCELLVIEWCONSTANTS_CONSTANTS(BB_CONSTANT_DEFINITION)
#undef BB_CONSTANTS_CLASS

namespace {

using mira::platform::Rect;
using mira::platform::Ref;
using mira::platform::Weak;
using C = DirectoryEntryCellViewConstants;

constexpr const char* kFileInfoKey = "fileInfo";
constexpr double kIconX = 12, kIconSide = 48, kTextX = 72;

std::string ReplaceAll(std::string text, const std::string& what, const std::string& with) {
  for (size_t at = 0; (at = text.find(what, at)) != std::string::npos; at += with.size()) text.replace(at, what.size(), with);
  return text;
}

}  // namespace

DirectoryEntryCellView::DirectoryEntryCellView() : EditEntryCellView(kReuseIdentifier) {
  setFrame(Rect::make(0, 0, 320, kRowHeight));
  dirContainerView_ = mira::platform::make<mira::ui::View>(bounds());
  dirContainerView_->setClipsToBounds(true);
  dirIcon_ = mira::platform::make<mira::ui::ImageView>(Rect::make(kIconX, (kRowHeight - kIconSide) / 2, kIconSide, kIconSide));
  dirName_ = mira::platform::make<mira::ui::Label>();
  dirName_->setFont(mira::platform::Font::systemFontOfSize(17));
  contentView()->addSubview(dirContainerView_.get());
  dirContainerView_->addSubview(dirIcon_.get());
  dirContainerView_->addSubview(dirName_.get());
  Weak<DirectoryEntryCellView> weak(this);
  selfObservation_ = observe(kFileInfoKey, [weak](const auto&, const auto&) {
    if (auto cell = weak.lock()) cell->update();
  });
}

DirectoryEntryCellView::~DirectoryEntryCellView() { removeObservation(selfObservation_); }

void DirectoryEntryCellView::setFileInfo(Ref<MiraFileInfo> info) {
  willChangeValueForKey(kFileInfoKey);
  fileInfo_ = std::move(info);
  didChangeValueForKey(kFileInfoKey);
}

void DirectoryEntryCellView::update() {
  if (!fileInfo_) return;
  selectionStyle = mira::ui::TableViewCellSelectionStyle::Blue;
  dirIcon_->setHidden(false);
  dirName_->setHidden(false);
  dirIcon_->setImage(fileInfo_->icon());
  dirName_->setText(fileInfo_->name());
  dirName_->accessibilityLabel =
      ReplaceAll(talvoreader::QorGetLocalizedString("IDS_FOLDER_ACCESSIBILITY_LABEL"), "$FOLDERNAME$", fileInfo_->name());
  dirIcon_->contentMode = mira::ui::ContentMode::ScaleAspectFit;
  dirIcon_->setContentScaleFactor(mira::ui::Screen::mainScreen().scale());
  setNeedsLayout();
}

void DirectoryEntryCellView::prepareForReuse() {
  setFileInfo(nullptr);
  dirIcon_->setImage(nullptr);
  dirName_->setText("");
  EditEntryCellView::prepareForReuse();
}

void DirectoryEntryCellView::layoutSubviews() {
  EditEntryCellView::layoutSubviews();
  const Rect b = bounds();
  if (!editViewShown() && (!editingView() || editingView()->isHidden())) dirContainerView_->setFrame(b);
  if (layoutMode == 1) {
    const double width = contentView()->bounds().size.width;
    const double iconX = C::folderBrowserCellIconOffsetX() + (C::folderBrowserCellIconWidth() + C::folderBrowserCellLabelIconGap()) * level;
    dirIcon_->setFrame(
        Rect::make(iconX, C::folderBrowserCellIconOffsetY(), C::folderBrowserCellIconWidth(), C::folderBrowserCellIconHeight()));
    const double labelX = iconX + C::folderBrowserCellIconWidth() + C::folderBrowserCellLabelIconGap();
    dirName_->setFrame(Rect::make(labelX, C::folderBrowserCellLabelOffsetY(), width - labelX, C::folderBrowserCellLabelHeight()));
  } else {
    dirIcon_->setFrame(Rect::make(kIconX, (b.size.height - kIconSide) / 2, kIconSide, kIconSide));
    dirName_->setFrame(Rect::make(kTextX, (b.size.height - 22) / 2, std::max(0.0, b.size.width - kTextX - 16), 22));
  }
  separatorLeft_ = contentView()->frame().origin.x + dirName_->frame().origin.x;
}

void DirectoryEntryCellView::editViewWillShowAt(double x) {
  const Rect f = dirContainerView_->frame();
  dirContainerView_->setFrame(Rect::make(f.origin.x, f.origin.y, x, f.size.height));
}

void DirectoryEntryCellView::editViewWillHide() { dirContainerView_->setFrame(bounds()); }
