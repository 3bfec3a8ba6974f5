// The toolbar's side of the page scrubber: making and sizing the slider, the drag (the bubble with
// the thumbnail of the page under the thumb, coalesced for long documents) and the jump on release.
#include <algorithm>
#include <cmath>

#include "BuildingBlocks/iOS/Categories/UIApplication+BuildingBlocks.h"
#include "BuildingBlocks/iOS/Categories/UIImage+BuildingBlocks.h"
#include "app/MiraDocumentViewControllerReader.h"
#include "app/MiraPDFDocumentNavigationItem.h"
#include "app/MiraScrubber.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Thread.h"
#include "platform/graphics/Font.h"
#include "platform/graphics/Image.h"
#include "platform/graphics/Text.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/Screen.h"
#include "reader_ios_src/MiraRenderView.h"
#include "strings/LocalizedString.h"
#include "talvoreader/QorDocViewManager.h"
#include "talvoreader/QorDocViewNavigationState.h"
#include "talvoreader/QorThumbnailManager.h"

using C = MiraPDFDocumentNavigationItemConstants;
using mira::platform::Rect;
using mira::platform::Ref;

// Pages are zero based on the slider: a document of 10 pages gives a range of 0 to 9, starting at
// the navigation state's indicator page. Without a view manager the range shrinks to 0 to 0.
void MiraPDFDocumentNavigationItem::setupScrubber() {
  Ref<mira::platform::Image> thumb = UIImage_BuildingBlocks::imageNamed("d_scrubber");
  // The slider must be at least as tall as its thumb image; if the image can't be loaded, 28
  // stands in for its height.
  const double thumbHeight = thumb ? thumb->size().height : 28;
  scrubber_ = mira::platform::make<MiraScrubber>(Rect::make(0, 0, scrubberWidth(), thumbHeight + C::scrubberHeight()),
                                                 docViewController(), this);
  scrubber_->minimumValue = 0;
  if (talvoreader::QorDocViewManager* vm = manager()) {
    // An empty document would give 0 - 1 = -1, a maximum below the minimum, so it is held at 0.
    scrubber_->maximumValue = std::max(0, vm->getNumPages() - 1);
    if (talvoreader::QorDocViewNavigationState* nav = vm->getNavigationState())
      scrubber_->setValue(nav->getIndicatorPage());
  } else {
    scrubber_->maximumValue = 0;
  }
  scrubber_->setTintColor(UIApplication_BuildingBlocks::tintColor());

  // This item keeps the slider and the slider keeps its handlers, so a strong reference in them
  // would form a cycle. A handler that outlives the item does nothing.
  mira::platform::Weak<MiraPDFDocumentNavigationItem> weak(this);
  const auto forward = [weak](void (MiraPDFDocumentNavigationItem::*action)()) {
    return [weak, action](mira::ui::Control&) {
      if (auto self = weak.lock()) (self.get()->*action)();
    };
  };
  scrubber_->addTarget(mira::ui::ControlEventTouchDown, forward(&MiraPDFDocumentNavigationItem::scrubberStartTracking));
  // A cancelled touch ends the drag like a release; otherwise scrubbing_ and the thumbnail
  // manager's scrubbing mode would stay on after an interruption.
  scrubber_->addTarget(mira::ui::ControlEventTouchUpInside | mira::ui::ControlEventTouchUpOutside |
                           mira::ui::ControlEventTouchCancel,
                       forward(&MiraPDFDocumentNavigationItem::scrubberStopTracking));
  scrubber_->addTarget(mira::ui::ControlEventValueChanged, forward(&MiraPDFDocumentNavigationItem::scrubberValueChanged));
}

double MiraPDFDocumentNavigationItem::widthOfVisibleToolbarButtons() {
  double width = 0;
  // Counts a button and its gap for each action that can be performed now, so two of the three
  // take 2 * (buttonWidth + edgeButtonGap) away from the slider.
  for (const char* action : {kBookmarks, kSecurity, kAttachments})
    if (canPerformAction(action)) width += C::buttonWidth() + C::edgeButtonGap();
  return width;
}

double MiraPDFDocumentNavigationItem::scrubberWidth() {
  // The screen's bounds turn with the interface here.
  const double screen = mira::ui::Screen::mainScreen().bounds().size.width;
  return screen - widthOfVisibleToolbarButtons() - C::scrubberPaddingFromToolbarEdges();
}

// The label counts from one, so page 0 reads as 1. Only the first "%d" is replaced, and a string
// without one comes back unchanged.
std::string MiraPDFDocumentNavigationItem::thumbnailLabelText(int32_t page) {
  std::string text = talvoreader::QorGetLocalizedString("IDS_SCRUBBER_THUMBNAIL_PAGE");
  const std::string number = std::to_string(page + 1);
  if (const size_t at = text.find("%d"); at != std::string::npos) text.replace(at, 2, number);
  return text;
}

void MiraPDFDocumentNavigationItem::scrubberStartTracking() {
  talvoreader::QorDocViewManager* vm = manager();
  if (!vm) return;
  scrubbing_ = true;
  vm->setAnalyticsFlagStatus(6, true);
  mira::platform::NotificationCenter::defaultCenter().postNotificationName(C::notificationScrubberBegin());
  // Scrubbing mode is switched on before the first thumbnail is built below; scrubberStopTracking
  // switches it off.
  if (talvoreader::QorThumbnailManager* thumbnails = vm->getThumbnailManager()) thumbnails->setScrubbing(true);
  // Skips the coalescing in scrubberValueChanged, so the bubble shows at touch down, before the
  // thumb has moved.
  scrubberValueChangedInternal();
}

// Up to the page threshold each change updates the bubble directly. Above it the first change
// schedules one update and later ones are dropped until that has run. The update reads the slider
// when it runs, so moves over pages 12, 15 and 19 within one interval build a single bubble, for
// page 19.
void MiraPDFDocumentNavigationItem::scrubberValueChanged() {
  talvoreader::QorDocViewManager* vm = manager();
  if (!vm) return;
  if (vm->getNumPages() <= C::scrubberUpdatePageThreshold()) {
    scrubberValueChangedInternal();
    return;
  }
  if (scheduledScrubberUpdate_) return;
  scheduledScrubberUpdate_ = true;
  mira::platform::Weak<MiraPDFDocumentNavigationItem> weak(this);
  // scrubberRequests_ is the key under which scrubberStopTracking cancels this request.
  mira::platform::performAfterDelay(
      scrubberRequests_.get(),
      [weak] {
        if (auto self = weak.lock()) self->updateScrubberValue();
      },
      C::scrubberUpdateInterval());
}

void MiraPDFDocumentNavigationItem::updateScrubberValue() {
  scrubberValueChangedInternal();
  // Lets the next change schedule again; while this flag is set, scrubberValueChanged drops
  // changes in long documents.
  scheduledScrubberUpdate_ = false;
}

void MiraPDFDocumentNavigationItem::scrubberValueChangedInternal() {
  if (!manager() || !scrubber_) return;
  // Several slider positions snap to one page, so small moves of the thumb don't rebuild a bubble
  // that already shows it.
  if (scrubberThumbnail_ && scrubberThumbnail_->pageNum() == scrubber_->snappedValue()) return;
  updateThumbnail();
}

// Builds a new bubble for the snapped page instead of changing the old one, since its size follows
// the page's thumbnail. The old container leaves the slider first, so two never show together
// through here.
void MiraPDFDocumentNavigationItem::updateThumbnail() {
  talvoreader::QorDocViewManager* vm = manager();
  talvoreader::QorThumbnailManager* thumbnails = vm ? vm->getThumbnailManager() : nullptr;
  if (!thumbnails || !scrubber_) return;
  // Must be read before the container is replaced below: only a bubble with no predecessor fades
  // in, while a change of page swaps at full opacity.
  const bool existed = scrubberThumbnailContainer_ != nullptr;
  if (scrubberThumbnailContainer_) scrubberThumbnailContainer_->removeFromSuperview();

  const double side = C::scrubberThumbnailFrameSideGap(), top = C::scrubberThumbnailFrameTopGap(),
               inter = C::scrubberThumbnailFrameInterTextGap();
  const int32_t page = scrubber_->snappedValue();
  const talvoreader::QorTileKey key = thumbnails->getThumbnailTileKey(page);
  const double scale = zqdev::mainScreenScale();
  // Tile sizes are in pixels and frames in points: 300 pixels at a scale of 2 make 150 points.
  const double tw = key.mTileSize.width / scale, th = key.mTileSize.height / scale;

  const std::string text = thumbnailLabelText(page);
  Ref<mira::platform::Font> font = mira::platform::Font::boldSystemFontOfSize(C::thumbnailFontSize());
  mira::platform::TextStyle style;
  style.font = font;
  const double lh = mira::platform::measureText(text, style).height;
  auto label = mira::platform::make<mira::ui::Label>(Rect::make(side, top + th + inter, tw - side, lh));
  label->setText(text);
  label->setTextColor(mira::platform::Color::blackColor());
  label->setFont(font);
  label->setBackgroundColor(mira::platform::Color::clearColor());
  label->opaque = false;
  label->setTextAlignment(mira::platform::TextAlignment::Center);

  // The GPU thumbnail view joins with the GPU tiles; the CPU one draws the same thumbnail.
  scrubberThumbnail_ = mira::platform::make<talvoreader::MiraThumbnailRenderView>(
      Rect::make(side, top, tw, th), talvoreader::MiraWeakDocController(docViewController()), key);

  // The minimum sizes keep room around very narrow or flat pages; otherwise the bubble is the
  // thumbnail, the text and their gaps.
  const double w = std::max<double>(C::scrubberThumbnailMinFrameWidth(), tw + 2 * side);
  const double h = std::max<double>(C::scrubberThumbnailMinFrameHeight(), top + th + 2 * inter + lh);
  auto box = mira::platform::make<MiraThumbnailContainerView>(Rect::make(0, 0, w, h));
  box->opaque = false;
  box->addSubview(label.get());
  box->addSubview(scrubberThumbnail_.get());
  scrubberThumbnailContainer_ = box;

  const double width = scrubber_->bounds().size.width;
  const double max = scrubber_->maximumValue;
  // Centres the bubble on the value's share of the slider's width. For value 30 of 120, a width of
  // 400 and a bubble of 160: 0.25 * 400 - 80 = 20. The test on max avoids dividing by zero for a
  // single page.
  double x = (max > 0 ? scrubber_->value() / max : 0) * width - w / 2;
  if (x < 0) x = 0;
  // At the far end of that example x is 400 - 80 = 320, and 320 + 160 passes 400, so x becomes 400
  // - 160 less the toolbar distance.
  if (x + w > width) x = width - w - C::scrubberThumbnailDistanceFromToolbar();
  // The bubble is a subview of the slider, so y is in the slider's coordinates: taking off the
  // slider's own origin reaches the top of its parent, and the bubble ends one gap above that.
  // With origin 8, height 200 and gap 10, y is -218.
  const double y = -scrubber_->frame().origin.y - h - C::scrubberThumbnailDistanceFromToolbar();
  box->setFrame(Rect::make(x, y, w, h));
  scrubber_->addSubview(box.get());
  if (!existed) {
    box->setAlpha(0);
    mira::ui::View* shown = box.get();
    mira::ui::View::animateWithDuration(C::fadeInDuration(), [shown] { shown->setAlpha(1); });
  }
}

void MiraPDFDocumentNavigationItem::scrubberStopTracking() {
  talvoreader::QorDocViewManager* vm = manager();
  if (!vm || !scrubber_) return;
  // A pending update would bring the bubble back after the release. Since the cancelled request
  // can no longer clear its flag, the next line does; left set, it would block updates in the next
  // drag.
  mira::platform::cancelPreviousPerformRequests(scrubberRequests_.get());
  scheduledScrubberUpdate_ = false;
  scrubbing_ = false;
  if (talvoreader::QorThumbnailManager* thumbnails = vm->getThumbnailManager()) thumbnails->setScrubbing(false);

  // The blocks keep the box alive until the fade has ended, even if a new drag replaces the member
  // meanwhile.
  if (Ref<mira::ui::View> box = scrubberThumbnailContainer_) {
    mira::platform::Weak<MiraPDFDocumentNavigationItem> weak(this);
    mira::ui::View::animateWithDuration(
        C::fadeOutDuration(), [box] { box->setAlpha(0); },
        [weak, box](bool) {
          box->removeFromSuperview();
          auto self = weak.lock();
          // A drag that began again meanwhile has a bubble of its own.
          if (!self || self->scrubberThumbnailContainer_ != box) return;
          self->scrubberThumbnail_ = nullptr;
          self->scrubberThumbnailContainer_ = nullptr;
        });
  }

  // Read from the slider and not from the bubble, which may lag behind in a long document.
  const int32_t page = scrubber_->snappedValue();
  talvoreader::QorDocViewNavigationState* nav = vm->getNavigationState();
  // On the page already shown there is nowhere to go, but the thumb may rest between two pages, so
  // it is only moved to the page's own position.
  if (nav && page == nav->getIndicatorPage())
    scrubber_->animateToPageNum(page);
  else
    vm->goToPage(page, false);
  mira::platform::NotificationCenter::defaultCenter().postNotificationName(C::notificationScrubberEnd());
}
