/*
 * Brings the reflowed text on screen and turns touches, pinches and wheel turns into new screens
 * of it. Whatever changes, be it size, text scale, screen, page or selection, ends in
 * layOutAndPaint, which does its renderer work in one blocking call on the document's thread and
 * then puts a new image in the layer. It also records the pixel size and scale index it used, so
 * that layoutSubviews can skip a pass that changes nothing. The scale index itself lives in the
 * document-view manager, where a negative value means that none is set.
 */
#include "reader_ios_src/MiraReflowView.h"

#include <cmath>
#include <span>

#include "platform/graphics/Image.h"
#include "platform/uikit/GestureRecognizers.h"
#include "platform/uikit/Layer.h"
#include "platform/uikit/Screen.h"
#include "platform/uikit/Touch.h"
#include "talvoreader/QorApp.h"
#include "talvoreader/QorDocViewManager.h"
#include "talvoreader/QorDocument.h"
#include "talvoreader/QorMemorySurface.h"
#include "talvoreader/QorRendererClient.h"
#include "talvoreader/QorThreadManager.h"
#include "vellodoc/EventInterface.h"
#include "vellodoc/RendererInterface.h"

namespace talvoreader {

using mira::platform::Image;
using mira::platform::Rect;

namespace {

// A pinch changes the text scale once it has grown or shrunk the distance between the fingers by
// this factor.
constexpr double kPinchStep = 1.15;

}  // namespace

MiraReflowView::MiraReflowView(const Rect& frame, MiraWeakDocController controller)
    : View(frame), controller_(std::move(controller)) {
  setBackgroundColor(mira::platform::Color::whiteColor());
  auto pinch = mira::platform::make<mira::ui::PinchGestureRecognizer>(
      this, [this](mira::ui::GestureRecognizer* g) { pinched(static_cast<mira::ui::PinchGestureRecognizer*>(g)); });
  addGestureRecognizer(pinch.get());
}

QorDocViewManager* MiraReflowView::manager() const { return MiraDocViewManagerOf(controller_.lock()); }

// Without a registered application object the choice falls to 2.0, as it does off a tablet.
int32_t MiraReflowView::defaultScaleIndex() {
  QorApp* app = QorApp::GetIfRegistered();
  return QorDocViewManager::reflowScaleIndexOf(app && app->isTablet() ? 2.5 : 2.0);
}

void MiraReflowView::layoutSubviews() {
  View::layoutSubviews();
  // Runs before the bounds are read, since it may change them; measured earlier, the column would
  // be laid out for the old frame.
  if (place) place();
  QorDocViewManager* m = manager();
  if (!m) return;
  if (m->getReflowScaleIndex() < 0) m->setReflowScaleIndex(defaultScaleIndex());
  const double s = mira::ui::Screen::mainScreen().scale();
  // Whole device pixels, rounded toward zero: 375.5 points at scale 3 are 1126.5, so 1126.
  // layOutAndPaint must compute the size the same way, or the comparison below would fail on each
  // pass and repaint every time.
  const auto w = static_cast<int32_t>(std::trunc(bounds().size.width * s));
  const auto h = static_cast<int32_t>(std::trunc(bounds().size.height * s));
  // Before the first paint laidOutIndex_ is -1, which equals no table index, so the first pass
  // goes on to paint.
  if (w == laidOutWidth_ && h == laidOutHeight_ && m->getReflowScaleIndex() == laidOutIndex_) return;
  layOutAndPaint(0);
}

// Only the sign of the turn counts: three notches in one event still make one step or one screen.
// A turn is reported as handled even at the end of the table or the text; only a zero turn is left
// to others.
bool MiraReflowView::wheel(const mira::ui::WheelInput& input) {
  const double turn = input.notches.y;
  if (turn == 0) return false;
  if (input.modifiers & mira::ui::KeyModifierControl) {
    // A turn away from the person zooms in: larger text.
    stepTextScale(turn < 0 ? 1 : -1);
    return true;
  }
  turnScreen(turn > 0);
  return true;
}

void MiraReflowView::pinched(mira::ui::PinchGestureRecognizer* pinch) {
  const double scale = pinch->scale();
  // Written as a negation so that a NaN scale is refused along with zero and negative ones.
  if (!(scale > 0)) return;
  if (scale >= kPinchStep) {
    // Setting the recognizer back to 1 measures the next step from the present finger distance, so
    // one long pinch can make several steps: the first at 1.15 times the starting distance, the
    // second at about 1.32. At the end of the table nothing steps and the scale is left to run on.
    if (stepTextScale(1)) pinch->setScale(1);
  } else if (scale <= 1 / kPinchStep) {
    if (stepTextScale(-1)) pinch->setScale(1);
  }
}

void MiraReflowView::touchesBegan(const mira::ui::TouchSet& touches, const mira::ui::Event& event) {
  // A finger that lands beside another one turns tracking off, and it stays off until a lone
  // finger begins a new touch.
  tracking_ = touches.size() == 1 && event.allTouches().size() <= 1;
  if (tracking_) pointer(touches, zqdoc::kPointerMoved, true);
}

void MiraReflowView::touchesMoved(const mira::ui::TouchSet& touches, const mira::ui::Event& event) {
  // A second finger makes it a pinch: the pointer is let go where it was.
  if (tracking_ && event.allTouches().size() > 1) tracking_ = false;
  if (tracking_) pointer(touches, zqdoc::kPointerDragged, true);
}

void MiraReflowView::touchesEnded(const mira::ui::TouchSet& touches, const mira::ui::Event&) {
  // The end of a pinch sends no release, so it can't follow a link under the finger.
  if (!tracking_) return;
  tracking_ = false;
  pointer(touches, zqdoc::kPointerReleased, false);
}

void MiraReflowView::pointer(const mira::ui::TouchSet& touches, int type, bool held) {
  QorDocViewManager* m = manager();
  QorDocument* document = m ? m->getDocument() : nullptr;
  if (!document || touches.empty() || !QorThreadManager::exists()) return;
  const double s = mira::ui::Screen::mainScreen().scale();
  const mira::platform::Point p = touches.front()->locationInView(this);
  // The renderer works in pixels of the laid out column. Rounding down keeps a drag past the left
  // or top edge outside: -0.25 points at scale 2 is -0.5 and becomes -1, where truncation would
  // give 0.
  const auto x = static_cast<int>(std::floor(p.x * s)), y = static_cast<int>(std::floor(p.y * s));
  QorThreadManager::postFunctionToBackgroundThreadAndWait(document, [=] {
    if (QorRendererClient* client = document->getRendererClient()) client->trackPointer(type, x, y, held);
  });
  // The call above has waited for the renderer, so this paint already shows the selection or link
  // the pointer changed.
  refresh();
}

bool MiraReflowView::stepTextScale(int32_t steps) {
  QorDocViewManager* m = manager();
  if (!m || steps == 0) return false;
  const int32_t now = m->getReflowScaleIndex() < 0 ? defaultScaleIndex() : m->getReflowScaleIndex();
  const int32_t next = std::clamp<int32_t>(now + steps, 0, QorDocViewManager::kReflowScaleCount - 1);
  // The clamp makes a step past either end come out equal to the present index. The false answer
  // then spares a repaint and tells pinched to leave its scale alone.
  if (next == now) return false;
  m->setReflowScaleIndex(next);
  layOutAndPaint(0);
  return true;
}

bool MiraReflowView::turnScreen(bool forward) { return layOutAndPaint(forward ? 1 : -1); }

void MiraReflowView::refresh() { layOutAndPaint(0); }

void MiraReflowView::showReaderPage() {
  QorDocViewManager* m = manager();
  // Nothing has been laid out yet, and the first layOutAndPaint moves to the reader's page by
  // itself.
  if (!m || laidOutIndex_ < 0) return;
  m->syncDocNavigationMatrixWithViewState();
  layOutAndPaint(0);
}

// The early returns leave the recorded size and index as they were, so a later layout pass tries
// again. With a turn of 0 the answer is false even though the screen was painted.
bool MiraReflowView::layOutAndPaint(int32_t turn) {
  QorDocViewManager* m = manager();
  QorDocument* document = m ? m->getDocument() : nullptr;
  if (!document || !QorThreadManager::exists()) return false;
  const double s = mira::ui::Screen::mainScreen().scale();
  const auto w = static_cast<int32_t>(std::trunc(bounds().size.width * s));
  const auto h = static_cast<int32_t>(std::trunc(bounds().size.height * s));
  if (w < 1 || h < 1) return false;
  if (m->getReflowScaleIndex() < 0) m->setReflowScaleIndex(defaultScaleIndex());
  const int32_t index = m->getReflowScaleIndex();
  const double textScale = QorDocViewManager::reflowScaleAt(index);
  // The document thread knows the view's size before the column is laid out for it, and, the
  // first time, the page the reader is on.
  m->setScreenSize(w, h);
  if (laidOutIndex_ < 0) m->syncDocNavigationMatrixWithViewState();
  const bool relayout = w != laidOutWidth_ || h != laidOutHeight_ || index != laidOutIndex_;
  auto surface = std::make_shared<QorMemorySurface>(w, h);
  bool turned = false;
  // `turned` is captured by reference, which holds only because this call waits for the function
  // to end; the other values are copies. Inside, the scale is set before the turn, so that the
  // turn moves through the column at its new scale, and the paint comes last to show the outcome
  // of both.
  QorThreadManager::postFunctionToBackgroundThreadAndWait(document, [=, &turned] {
    QorRendererClient* client = document->getRendererClient();
    if (!client) return;
    if (relayout) client->setReflowTextScale(textScale);
    if (turn) turned = client->turnReflowScreen(turn > 0);
    zqdoc::Renderer* renderer = document->GetRenderer();
    if (!renderer || renderer->getPagingMode() != zqdoc::kReflowMode) return;
    // The reflow view's paper, the text, then the selection and the focused link over it.
    (void)renderer->paint(0, 0, w, h, surface.get(), zqdoc::kPaintPage | zqdoc::kPaintHighlights);
  });
  laidOutWidth_ = w;
  laidOutHeight_ = h;
  laidOutIndex_ = index;
  // The document thread has finished with the surface by now, so its pixels can be read here
  // without a lock.
  const std::vector<uint8_t>& pixels = surface->pixels();
  // Passing the screen scale makes the image as large in points as the view: 750 pixels at scale 2
  // cover 375 points.
  layer()->contents = Image::fromRows(std::span<const uint8_t>(pixels.data(), pixels.size()), w, h, surface->rowBytes(),
                                      mira::platform::PixelFormat::BGRX, s);
  setNeedsDisplay();
  return turned;
}

}  // namespace talvoreader
