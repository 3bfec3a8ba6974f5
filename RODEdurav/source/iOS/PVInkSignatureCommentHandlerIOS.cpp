/*
 * Turns a tap on a page into an ink signature comment. placeSignatureAtPoint stores the page and
 * the tapped point, then branches on savedSignature(): a usable one brings up a menu, otherwise
 * the capture screen is presented. Both routes create the comment in
 * adjustSignatureBoundsAndCreate, reached from addSavedSignature or finishCapture; it works from
 * page_, pageX_ and pageY_, so the tap has to come first. The capture screen, its navigation
 * controller and the external-open block are tracked separately, because each can end at a
 * different moment.
 */
#include "RODEdurav/source/iOS/PVInkSignatureCommentHandlerIOS.h"

#include <algorithm>
#include <cmath>

#include "BuildingBlocks/iOS/Categories/UIApplication+BuildingBlocks.h"
#include "BuildingBlocks/iOS/UIKit/MiraBaseUINavigationController.h"
#include "BuildingBlocks/iOS/UIKit/MiraPreventGuards.h"
#include "BuildingBlocks/iOS/UIKit/UIApplication+QorUtils.h"
#include "RODEdurav/source/PVCommentManager.h"
#include "RODEdurav/source/iOS/PVInkCommentHandlerIOS.h"
#include "RODEdurav/source/iOS/PVInkCommentView.h"
#include "RODEdurav/source/iOS/PVInkSignatureCreationContextMenu.h"
#include "RODEdurav/source/iOS/PVInkSignatureViewController.h"
#include "platform/foundation/ConsistencyFailure.h"
#include "talvoreader/QorDocViewManager.h"
#include "talvoreader/QorPrefs.h"
#include "talvoreader/iOS/MiraApp.h"

namespace talvoreader {

namespace {

using mira::platform::Value;

double screenScale() { return zqdev::mainScreenScale(); }

// A stored number that is finite, or none.
std::optional<float> finiteNumber(const Value& v) {
  // Any kind other than an integer or a real is turned down before numberValue() is asked to
  // convert it.
  if (v.kind() != Value::Kind::Integer && v.kind() != Value::Kind::Real) return std::nullopt;
  const std::optional<double> d = v.numberValue();
  // The limit is inclusive: 1e7 passes, 10000001 does not. It also keeps the cast below within
  // range, since a double such as 1e300 is finite yet far too large for a float.
  if (!d || !std::isfinite(*d) || std::fabs(*d) > 1e7) return std::nullopt;
  return float(*d);
}

void removeSavedSignature() {
  QorPrefs& prefs = QorPrefs::shared();
  prefs.set_signatureInkList(std::nullopt);
  prefs.set_signatureBoundingBox(std::nullopt);
}

// Looks at the raw value, so it tells whether the key holds anything, not whether it holds an
// array.
bool hasStoredValue(const char* key) { return !QorPrefs::shared().valueForKey(key).isNull(); }

}  // namespace

// The owner is kept as a plain pointer and used without a null check, so it has to outlive this
// handler.
PVInkSignatureCommentHandlerIOS::PVInkSignatureCommentHandlerIOS(PVInkCommentHandlerIOS* owner) : owner_(owner) {}

PVInkSignatureCommentHandlerIOS::~PVInkSignatureCommentHandlerIOS() {
  endExternalOpenBlock();
  if (capture_) {
    // The screen calls back into the ink handler no more.
    capture_->setInkCommentHandler(nullptr);
    if (PVInkCommentView* drawing = capture_->inkSignatureDrawingView()) drawing->cancelShowBoundingBoxRequest();
    if (capture_->isViewLoaded()) capture_->view()->removeFromSuperview();
  }
  if (navigation_ && navigation_->presentingViewController()) navigation_->dismissViewControllerAnimated(false);
  dropMenu();
  capture_ = nullptr;
  navigation_ = nullptr;
}

// The local reference keeps the menu alive through its own dismissal. Its link back is cleared
// first, so the menu no longer points at this handler while it goes away.
void PVInkSignatureCommentHandlerIOS::dropMenu() {
  if (mira::platform::Ref<PVInkSignatureCreationContextMenu> menu = std::move(menu_)) {
    menu->inkSignatureHandler = nullptr;
    menu->dismissContextualMenu();
  }
  menu_ = nullptr;
}

// Can be called from several exits in a row: blocking_ is emptied by the first call, so the block
// is ended once for each beginFor, and for the same controller.
void PVInkSignatureCommentHandlerIOS::endExternalOpenBlock() {
  if (mira::platform::Ref<MiraBaseUINavigationController> blocking = std::move(blocking_)) MiraPreventExternalOpen::endFor(blocking.get());
  blocking_ = nullptr;
}

// --- The saved signature ---

std::optional<PVInkSignatureCommentHandlerIOS::SavedSignature> PVInkSignatureCommentHandlerIOS::savedSignature() {
  QorPrefs& prefs = QorPrefs::shared();
  const std::optional<Value::Array> list = prefs.get_signatureInkList();
  const std::optional<Value::Array> box = prefs.get_signatureBoundingBox();
  SavedSignature out;
  // valid is part of each loop condition, so the first bad value stops all later checks. out may
  // be half filled by then, but it is returned only when valid holds to the end.
  bool valid = list && !list->empty() && box && box->size() == 4;
  for (size_t i = 0; valid && i < list->size(); ++i) {
    const Value::Array* stroke = (*list)[i].asArray();
    // Numbers are x, y pairs: {10, 20} passes as a single point, while {10, 20, 30} fails and
    // takes the entire signature with it.
    valid = stroke && stroke->size() >= 2 && stroke->size() % 2 == 0;
    Stroke s;
    for (size_t j = 0; valid && j < stroke->size(); ++j) {
      const std::optional<float> n = finiteNumber((*stroke)[j]);
      valid = n.has_value();
      if (valid) s.push_back(*n);
    }
    if (valid) out.inkList.push_back(std::move(s));
  }
  for (size_t i = 0; valid && i < 4; ++i) {
    const std::optional<float> n = finiteNumber((*box)[i]);
    valid = n.has_value();
    if (valid) out.box[i] = *n;
  }
  // The comparison is strict, so a box without width or height fails; saveSignature widens such
  // boxes before storing them.
  valid = valid && out.box[0] < out.box[2] && out.box[1] < out.box[3];
  if (valid) return out;
  // Nothing usable: whatever is stored under either key goes, so the capture screen opens.
  if (hasStoredValue("signatureInkList") || hasStoredValue("signatureBoundingBox")) removeSavedSignature();
  return std::nullopt;
}

std::optional<PVInkSignatureCommentHandlerIOS::Strokes> PVInkSignatureCommentHandlerIOS::savedSignatureInkList() {
  std::optional<SavedSignature> saved = savedSignature();
  if (!saved) return std::nullopt;
  return std::move(saved->inkList);
}

// Saving without a drawing, or with one that has no strokes, also erases a signature stored
// earlier.
void PVInkSignatureCommentHandlerIOS::saveSignature() {
  PVInkCommentView* drawing = capture_ ? capture_->inkSignatureDrawingView() : nullptr;
  if (!drawing || drawing->inkList().empty()) {
    // Both keys go, so a later list is never read with a stale box.
    removeSavedSignature();
    return;
  }
  Value::Array list;
  for (const Stroke& stroke : drawing->inkList()) {
    Value::Array numbers;
    for (float n : stroke) numbers.emplace_back(double(n));
    list.emplace_back(std::move(numbers));
  }
  // A line or a dot has no width (or height): each extent is kept at least one point wide around
  // its centre, so the stored box stays a box.
  double l = drawing->rectLeft(), t = drawing->rectTop(), r = drawing->rectRight(), b = drawing->rectBottom();
  // A vertical line at x = 40 has l = r = 40 and is stored as 39.5 to 40.5. The strokes are left
  // alone and the centre stays at 40, which is what placement lines up with the tapped point.
  if (r - l < 1) {
    const double c = (l + r) / 2;
    l = c - 0.5;
    r = c + 0.5;
  }
  if (b - t < 1) {
    const double c = (t + b) / 2;
    t = c - 0.5;
    b = c + 0.5;
  }
  QorPrefs& prefs = QorPrefs::shared();
  prefs.set_signatureInkList(std::move(list));
  prefs.set_signatureBoundingBox(Value::Array{l, t, r, b});
}

// --- Placement ---

void PVInkSignatureCommentHandlerIOS::placeSignatureAtPoint(QorPoint galleyPoint, QorPageNum page) {
  page_ = page;
  QorDocViewManager* vm = owner_->getDocViewManager();
  if (vm) {
    // Kept in page space and converted back only when the comment is created, so the point does
    // not depend on where the page sits on screen in the meantime.
    const zq::RealPoint p = vm->galleyPointToPage({double(galleyPoint.x), double(galleyPoint.y)}, page);
    pageX_ = p.x;
    pageY_ = p.y;
  }
  if (!savedSignature()) {
    presentSignatureCapture();
    return;
  }
  if (menu_) {
    // A second tap while the menu shows leaves the tool.
    dropMenu();
    owner_->getCommentManager()->exitCommentAuthoring();
    owner_->setCreationMode(kInkToolModeNone);
    return;
  }
  menu_ = PVInkSignatureCreationContextMenu::initWithInkSignatureHandler(this);
  // A menu that could not be shown must not stay in menu_, or the next tap would count as the
  // second one; cancelPlacement drops it and leaves the tool.
  if (!menu_->showContextualMenuAtLocation({galleyPoint.x, galleyPoint.y}, page_)) cancelPlacement();
}

void PVInkSignatureCommentHandlerIOS::presentSignatureCapture() {
  dropMenu();
  if (capture_) return;  // already up
  auto* root = dynamic_cast<mira::ui::ViewController*>(MiraApp::getRootViewController());
  if (!root) {
    cancelPlacement();
    return;
  }
  capture_ = PVInkSignatureViewController::initWithInkCommentHandler(owner_);
  capture_->view();  // loaded first, so the stack's bar shows its title and buttons
  navigation_ = mira::platform::make<MiraBaseUINavigationController>(capture_.get());
  navigation_->dismissOnForceDismissUIElement = true;
  root->presentViewController(navigation_.get(), true);
  // Whether the presentation was accepted is read from the controller right after the call.
  if (!navigation_->presentingViewController()) {
    // Refused (another presentation runs): the tool is left as if cancelled.
    capture_->setInkCommentHandler(nullptr);
    capture_ = nullptr;
    navigation_ = nullptr;
    cancelPlacement();
    return;
  }
  // Begun only once the screen is known to be presented, so the refused path above has no block to
  // end.
  blocking_ = navigation_;
  MiraPreventExternalOpen::beginFor(blocking_.get());
}

// The preferences are read again here because they may have changed since the menu was shown; if
// the signature is gone, no comment is made but the tool is still left. No width is stored with a
// signature, so the constant one is used.
void PVInkSignatureCommentHandlerIOS::addSavedSignature() {
  dropMenu();
  if (std::optional<SavedSignature> saved = savedSignature()) {
    adjustSignatureBoundsAndCreate(saved->inkList, saved->box, PVInkSignatureViewControllerConstants::strokeWidth());
  }
  owner_->getCommentManager()->exitCommentAuthoring();
  owner_->setCreationMode(kInkToolModeNone);
}

// Stops what could still appear over the closing screen. capture_ is kept, so finishCapture can
// read the drawing afterwards.
void PVInkSignatureCommentHandlerIOS::prepareToFinish() {
  endExternalOpenBlock();
  dropMenu();
  if (PVInkCommentView* drawing = capture_ ? capture_->inkSignatureDrawingView() : nullptr) {
    drawing->cancelShowBoundingBoxRequest();
    drawing->shouldShowContextMenu = false;
  }
}

void PVInkSignatureCommentHandlerIOS::finishCapture() {
  dropMenu();
  PVInkCommentView* drawing = capture_ ? capture_->inkSignatureDrawingView() : nullptr;
  if (drawing) drawing->cancelShowBoundingBoxRequest();
  // Saved first and then read back, so the comment is built from the same checked strokes and
  // widened box that a later tap would use. An empty drawing reads back as none and creates no
  // comment.
  saveSignature();
  if (std::optional<SavedSignature> saved = savedSignature()) {
    const float width = drawing ? drawing->strokeWidthInDocSpace() : PVInkSignatureViewControllerConstants::strokeWidth();
    adjustSignatureBoundsAndCreate(saved->inkList, saved->box, width);
  }
  owner_->endCreation();
}

// Example: a 200 x 100 signature at (350, 300) on a 400 x 600 page starting at (0, 0), with
// maxWidth 250. The nearer side edge is 50 away, so the room across is 100 and the factor 100 /
// 200 = 0.5; the height would allow 1. The result is 100 x 50 and ends exactly at the page's right
// edge.
double PVInkSignatureCommentHandlerIOS::scaleFactor(double w, double h, double px, double py, double pageLeft,
                                                    double pageTop, double pageWidth, double pageHeight,
                                                    double maxWidth) {
  w = std::max(w, 1.0);
  h = std::max(h, 1.0);
  // The room on the nearer side, twice: the allowed box is centred on the point.
  auto room = [](double p, double start, double length) {
    const double r = p < start + length / 2 ? 2 * (p - start) : 2 * (start + length - p);
    // A point outside the page gives a negative room, for example 2 * -10 = -20. Clamping it to 0
    // makes the factor 0, which the caller takes as nothing to place.
    return std::max(r, 0.0);
  };
  const double iw = std::min(w, room(px, pageLeft, pageWidth));
  const double ih = std::min(h, room(py, pageTop, pageHeight));
  const double f = std::min({std::min(iw, maxWidth) / w, ih / h, 1.0});
  return std::isfinite(f) && f > 0 ? f : 0;
}

void PVInkSignatureCommentHandlerIOS::adjustSignatureBoundsAndCreate(const Strokes& inkList,
                                                                     const std::array<float, 4>& box, float width) {
  QorDocViewManager* vm = owner_->getDocViewManager();
  if (!vm) MIRA_CONSISTENCY_FAILURE();
  const double s = screenScale();
  const zq::RealPoint galley = vm->pagePointToGalley({pageX_, pageY_}, page_);
  const QorRect pr = vm->getPageRect(page_);
  const double maxWidth = UIApplication_QorUtils::isTablet() ? PVInkSignatureViewControllerConstants::maxWidthTablet()
                                                            : PVInkSignatureViewControllerConstants::maxWidthPhone();
  // The box is already in points, while the galley point and page rectangle are divided by the
  // screen scale to match it.
  const double f = scaleFactor(double(box[2]) - box[0], double(box[3]) - box[1], galley.x / s, galley.y / s,
                               pr.x0 / s, pr.y0 / s, (double(pr.x1) - pr.x0) / s, (double(pr.y1) - pr.y0) / s,
                               maxWidth);
  if (f <= 0) return;  // no room on the page around the point
  // Strokes and box are scaled about the origin by the same factor, which moves them as well as
  // shrinking them; the offsets below bring the centre back to the tapped point.
  Strokes scaled;
  scaled.reserve(inkList.size());
  for (const Stroke& stroke : inkList) {
    Stroke out;
    out.reserve(stroke.size());
    for (float n : stroke) out.push_back(float(n * f));
    scaled.push_back(std::move(out));
  }
  const std::array<float, 4> scaledBox{float(box[0] * f), float(box[1] * f), float(box[2] * f), float(box[3] * f)};
  const zq::RealPoint v = vm->pagePointToView({pageX_, pageY_}, page_);
  // Example: a scaled box from 50 to 150, scale 2 and v.x = 500 give 500 - 2 * 200 / 2 = 300. The
  // edges then land at 50 * 2 + 300 = 400 and 150 * 2 + 300 = 600, centred on 500.
  const double xOffset = v.x - s * (double(scaledBox[0]) + scaledBox[2]) / 2;
  const double yOffset = v.y - s * (double(scaledBox[1]) + scaledBox[3]) / 2;
  // Every coordinate handed on is a number a reader accepts.
  bool finite = std::isfinite(float(xOffset)) && std::isfinite(float(yOffset));
  for (const Stroke& stroke : scaled) {
    for (size_t i = 0; finite && i < stroke.size(); ++i) {
      // Even indexes are x and take xOffset, odd ones are y. The value is tested as a float
      // because that is the narrower type.
      finite = std::isfinite(float(stroke[i] * s + (i % 2 == 0 ? xOffset : yOffset)));
    }
  }
  if (!finite) return;
  // The width is passed on as given, not multiplied by the factor.
  owner_->createInkCommentFromStrokes(scaled, scaledBox, float(xOffset), float(yOffset), page_, width,
                                      mira::platform::Color{0, 0, 0, 1});
}

// A repeated call returns at once, since capture_ is already empty. The drawing view is reached
// through the capture screen, so everything done to it comes before capture_ is released.
void PVInkSignatureCommentHandlerIOS::dismissSignatureView() {
  if (!capture_) return;
  endExternalOpenBlock();
  PVInkCommentView* drawing = capture_->inkSignatureDrawingView();
  if (drawing) drawing->cancelShowBoundingBoxRequest();
  dropMenu();
  if (drawing) drawing->shouldShowContextMenu = false;
  if (capture_->isViewLoaded()) capture_->view()->removeFromSuperview();
  capture_->setInkCommentHandler(nullptr);
  capture_ = nullptr;
  // Still presented when the creation ended some other way than through the screen's own
  // dismissal: it goes too, so no empty screen stays up.
  if (navigation_ && navigation_->presentingViewController() && !navigation_->isBeingDismissed() &&
      !mira::ui::ViewController::isTransitionRunning()) {
    // Not reached when this screen is already being dismissed or another transition runs; the
    // reference is dropped in either case.
    navigation_->dismissViewControllerAnimated(false);
  }
  navigation_ = nullptr;
}

// Leaves the tool without creating a comment; also the fallback when the menu or the capture
// screen cannot be shown.
void PVInkSignatureCommentHandlerIOS::cancelPlacement() {
  dropMenu();
  owner_->getCommentManager()->exitCommentAuthoring();
  owner_->setCreationMode(kInkToolModeNone);
}

}  // namespace talvoreader
