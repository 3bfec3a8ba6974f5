/*
 * Runs the making of ink comments: a freehand drawing on a view laid over the pages, or a
 * signature, which is passed on to signature_. createInkComment opens the drawing with its toolbar
 * and turns off scrolling and zooming; continueCreation turns the strokes into one comment per
 * page, and endCreation undoes the setup on success and failure alike. drawing_ tells whether the
 * gesture lock is held, separately from the creation mode, which a toolbar may not have set.
 * Strokes are in points within the view and become pixels when they are flattened for the shared
 * comment code, while createPlatformInkView goes the opposite way to show an existing comment.
 */
#include "RODEdurav/source/iOS/PVInkCommentHandlerIOS.h"

#include <cstdio>

#include <algorithm>
#include <cmath>
#include <vector>

#include "BuildingBlocks/iOS/Categories/UIApplication+BuildingBlocks.h"
#include "RODEdurav/source/PVCommentManager.h"
#include "RODEdurav/source/PVCommentPopupHandler.h"
#include "RODEdurav/source/iOS/PVCommentUIServices.h"
#include "platform/foundation/ConsistencyFailure.h"
#include "strings/LocalizedString.h"
#include "talvoreader/QorDocViewManager.h"
#include "talvoreader/QorPrefs.h"

namespace talvoreader {

namespace {

constexpr uint32_t kNavigationGestures = 1;  // group 0: scroll and zoom

double screenScale() { return zqdev::mainScreenScale(); }

}  // namespace

PVInkCommentHandlerIOS::~PVInkCommentHandlerIOS() {
  signature_.reset();
  toolbar_.reset();
  dropInkView();
}

void PVInkCommentHandlerIOS::dropInkView() {
  // The view has to leave its superview first, since dropping the reference here alone would leave
  // it on screen.
  if (inkView_) inkView_->removeFromSuperview();
  inkView_ = nullptr;
}

std::string PVInkCommentHandlerIOS::getPencilToolInstruction() {
  return PVGetLocalizedString("IDS_PENCILTOOL_INSTRUCTION");
}

void PVInkCommentHandlerIOS::createInkComment() {
  // A drawing already open keeps its view and its one gesture lock.
  if (getCreationMode() == kInkToolModeSignature || drawing_) return;
  QorDocViewManager* vm = getDocViewManager();
  if (!vm) MIRA_CONSISTENCY_FAILURE();
  if (!toolbar_) {
    if (commentUIServices().createInkToolbarController) toolbar_ = commentUIServices().createInkToolbarController(vm);
    if (!toolbar_) {
      // Without Save and Cancel nobody could end the drawing: none is started.
      std::fprintf(stderr, "talvoreader: no ink toolbar to draw with\n");
      // Leaves the creation mode and comment authoring too, so the tool does not remain active
      // without a drawing.
      endCreation();
      return;
    }
  }
  toolbar_->push();

  QorPrefs& prefs = QorPrefs::shared();
  const float width = prefs.get_inkStrokeWidth();
  const float opacity = prefs.get_inkOpacity();
  const QorColor ink = prefs.get_inkColor();
  // The opacity has its own preference and takes the place of the colour's alpha.
  const mira::platform::Color color{ink.red, ink.green, ink.blue, opacity};

  mira::ui::View* pages = commentUIServices().pagesView ? commentUIServices().pagesView(vm) : nullptr;
  mira::platform::Rect frame;
  if (pages) {
    frame = pages->bounds();
  } else {
    // Without a pages view the frame comes from the screen size, converted from pixels to points.
    const QorSize screen = vm->getScreenSize();
    frame = {{0, 0}, {screen.width / screenScale(), screen.height / screenScale()}};
  }
  dropInkView();
  inkView_ = PVInkCommentView::initWithFrame(frame, width, color, true, false, vm->getDocViewController().get(), vm);
  // Paired with the enable call in endCreation through drawing_; the flag must be set whenever
  // this lock is taken, or scrolling would stay off after the drawing.
  disableDocViewGestures(vm, kNavigationGestures);
  drawing_ = true;
  if (pages) pages->addSubview(inkView_.get());
}

void PVInkCommentHandlerIOS::finishCreation() {
  // The signature gets to prepare before the author name is checked; the comment itself is made in
  // continueCreation.
  if (getCreationMode() == kInkToolModeSignature) signature_->prepareToFinish();
  getCommentManager()->verifyAuthorName(this);
}

void PVInkCommentHandlerIOS::continueCreation() {
  if (getCreationMode() == kInkToolModeSignature) {
    // Returns without touching the mode, so a signature stays in its creation mode at this point.
    signature_->finishCapture();
    return;
  }
  // A drawing opened without the freehand mode (a toolbar that did not set it) is committed too,
  // so that Done always closes it.
  if (getCreationMode() == kInkToolModeFreehand || drawing_) {
    QorDocViewManager* vm = getDocViewManager();
    if (!vm) MIRA_CONSISTENCY_FAILURE();
    // The first point drawn decides the fallback page, used for strokes whose own page cannot be
    // found. Its position is relative to the screen, so the scroll offset is added to reach galley
    // coordinates.
    const QorPoint start = inkView_ ? inkView_->startPoint() : QorPoint{0, 0};
    page_ = vm->getPageAtGalleyY(vm->getScrollOffset().y + start.y);
    commitInkView(inkView_.get(), 0, 0, page_, QorPrefs::shared().get_inkStrokeWidth());
  }
  setCreationMode(kInkToolModeNone);
}

QorPageNum PVInkCommentHandlerIOS::pageOfStroke(const PVInkCommentView::Stroke& stroke, QorPageNum fallback) const {
  QorDocViewManager* vm = getDocViewManager();
  // A stroke is a flat list x, y, x, y, so element 1 is the y of its first point. The whole stroke
  // goes to the page it starts on, even if it runs over onto the next.
  if (!vm || stroke.size() < 2 || !std::isfinite(stroke[1])) return fallback;
  const double y = stroke[1] * screenScale();
  // At scale 2 with a scroll offset of 3000, a y of 250 points is galley y 3500. The clamp matters
  // because converting a double outside the int32 range is undefined behaviour.
  const double galleyY = std::clamp(vm->getScrollOffset().y + y, -2147483648.0, 2147483647.0);
  const QorPageNum page = vm->getPageAtGalleyY(static_cast<int32_t>(galleyY));
  return page >= 0 ? page : fallback;
}

void PVInkCommentHandlerIOS::commitInkView(PVInkCommentView* view, float xOffset, float yOffset, QorPageNum page,
                                           float width) {
  // Finishing without a stroke makes no comment but still closes the drawing and frees the
  // gestures.
  if (!view || view->inkList().empty()) {
    endCreation();
    return;
  }
  // One group per page, in the order the pages were first drawn on.
  std::vector<std::pair<QorPageNum, Strokes>> groups;
  // Strokes drawn on pages 3, 4 and 3 give two groups: page 3 with the first and third stroke,
  // page 4 with the second.
  for (const PVInkCommentView::Stroke& stroke : view->inkList()) {
    const QorPageNum p = pageOfStroke(stroke, page);
    if (p < 0) continue;  // no page under the stroke nor a page to fall back to
    auto it = std::find_if(groups.begin(), groups.end(), [p](const auto& g) { return g.first == p; });
    if (it == groups.end()) it = groups.insert(groups.end(), {p, {}});
    it->second.push_back(stroke);
  }
  const mira::platform::Color color = view->strokeColor();
  for (const auto& [groupPage, strokes] : groups) {
    // The group's own bounds: with one group these are the view's rectangle.
    std::array<float, 4> bounds{view->rectLeft(), view->rectTop(), view->rectRight(), view->rectBottom()};
    // The view's rectangle covers all pages drawn on, so with several groups each needs its own.
    // The first point sets all four values and later ones widen them: (10, 20) and (4, 30) give
    // left 4, top 20, right 10, bottom 30.
    if (groups.size() > 1) {
      bool first = true;
      for (const auto& s : strokes) {
        for (size_t i = 0; i + 1 < s.size(); i += 2) {
          if (first) bounds = {s[i], s[i + 1], s[i], s[i + 1]};
          first = false;
          bounds = {std::min(bounds[0], s[i]), std::min(bounds[1], s[i + 1]), std::max(bounds[2], s[i]),
                    std::max(bounds[3], s[i + 1])};
        }
      }
    }
    createInkCommentFromStrokes(strokes, bounds, xOffset, yOffset, groupPage, width, color);
  }
  // Must come after the loop: it drops inkView_, which may be the last reference to the view whose
  // strokes and bounds are read above.
  endCreation();
}

void PVInkCommentHandlerIOS::createInkCommentFromStrokes(const Strokes& inkList, const std::array<float, 4>& b,
                                                         float xOffset, float yOffset, QorPageNum page, float width,
                                                         const mira::platform::Color& color) {
  if (inkList.empty()) return;
  int32_t count = 0;
  // The handler keeps the flattened buffer, so the plain pointer passed to postCreateInkComment
  // below stays valid during that call.
  setStrokeBuffer(FlattenInkList(inkList, &count, xOffset, yOffset));
  const double s = screenScale();
  // The bounds get the same scale and offset as the points, so the rectangle fits the flattened
  // strokes: at scale 2 with offset 5, a left edge of 10 becomes 25.
  const double x0 = xOffset + s * b[0], y0 = yOffset + s * b[1], x1 = xOffset + s * b[2], y1 = yOffset + s * b[3];
  const QorRealRect rect{std::min(x0, x1), std::min(y0, y1), std::max(x0, x1), std::max(y0, y1)};
  std::string author;
  // The localized default name is used only when no author has been stored.
  if (const std::optional<std::string> stored = QorPrefs::shared().get_commentAuthor()) {
    author = *stored;
  } else {
    author = PVGetLocalizedString("IDS_DEFAULT_AUTHOR_STR");
  }
  postCreateInkComment(strokeBuffer(), count, rect, zq::String(author.data(), author.size()), page,
                       float(color.red), float(color.green), float(color.blue), float(color.alpha), width);
}

std::unique_ptr<float[]> PVInkCommentHandlerIOS::FlattenInkList(const Strokes& inkList, int32_t* count,
                                                                float xOffset, float yOffset) {
  size_t total = 0;
  // Each stroke takes one extra float for its length. The length counts floats, not points, so a
  // stroke of two points is written as 4 and four coordinates.
  for (const auto& stroke : inkList) total += 1 + stroke.size();
  // The count is handed on as an int32, so a larger total must stop here before it is cut short.
  if (total > size_t(INT32_MAX)) MIRA_CONSISTENCY_FAILURE();
  // At least one element is allocated, so an empty list gives a valid pointer with a count of 0.
  auto out = std::make_unique<float[]>(std::max<size_t>(total, 1));
  const float s = float(screenScale());
  size_t at = 0;
  for (const auto& stroke : inkList) {
    out[at++] = float(stroke.size());
    // Even positions are x and odd ones y. The stroke 1, 2, 3, 4 at scale 2 with offsets 10 and 20
    // is written as 4, 12, 24, 16, 28.
    for (size_t i = 0; i < stroke.size(); ++i) out[at++] = stroke[i] * s + (i % 2 == 0 ? xOffset : yOffset);
  }
  *count = int32_t(total);
  return out;
}

PVInkCommentHandlerIOS::Strokes PVInkCommentHandlerIOS::inkListFromFlattened(const float* strokes, int32_t count,
                                                                             float originX, float originY) {
  const double s = screenScale();
  // Reverses the flattening: the origin is taken off before dividing by the scale, so at scale 2
  // with origin 5 a pixel x of 25 becomes 10 points within the view.
  PVInkStrokes walked = walkStrokes(strokes, count, [&](double x, double y) {
    return zq::RealPoint{(x - originX) / s, (y - originY) / s};
  });
  Strokes out;
  out.reserve(walked.size());
  for (const auto& w : walked) out.emplace_back(w.begin(), w.end());
  return out;
}

void PVInkCommentHandlerIOS::endCreation() {
  // Read once at the start, because the decisions below depend on the mode as it was on entry. A
  // repeated call finds no mode and no drawing, and only dismisses the signature view again.
  const QorInkToolMode mode = getCreationMode();
  signature_->dismissSignatureView();
  if (mode == kInkToolModeFreehand || drawing_) {
    if (toolbar_) toolbar_->pop();
    toolbar_.reset();
    // Only a drawing that took the gesture lock gives it back; the freehand mode alone does not
    // prove that the lock was taken.
    if (drawing_) enableDocViewGestures(getDocViewManager(), kNavigationGestures);
    drawing_ = false;
    dropInkView();
    page_ = -1;
  }
  // Authoring is left only if a creation mode was set, and the mode is cleared last.
  if (mode == kInkToolModeFreehand || mode == kInkToolModeSignature) getCommentManager()->exitCommentAuthoring();
  setCreationMode(kInkToolModeNone);
}

void PVInkCommentHandlerIOS::startSignatureAtPoint(QorPoint galleyPoint, QorPageNum page) {
  if (getCreationMode() == kInkToolModeSignature) signature_->placeSignatureAtPoint(galleyPoint, page);
}

mira::ui::View* PVInkCommentHandlerIOS::createPlatformInkView(const float* strokes, int32_t count,
                                                              const QorRect& r, QorPageNum /*page*/, float red,
                                                              float green, float blue, float opacity, float width) {
  // While a drawing is open inkView_ is the canvas the user draws on and must survive; otherwise
  // it is the view shown by an earlier call and is replaced.
  if (!drawing_) dropInkView();
  const double s = screenScale();
  // Subtracting as doubles avoids integer overflow for rectangles with far apart edges.
  const mira::platform::Rect frame{{r.x0 / s, r.y0 / s}, {(double(r.x1) - r.x0) / s, (double(r.y1) - r.y0) / s}};
  QorDocViewManager* vm = getDocViewManager();
  auto view = PVInkCommentView::initWithFrame(frame, width, {red, green, blue, opacity}, false, false,
                                              vm->getDocViewController().get(), vm);
  // The strokes arrive in the same pixels as the rectangle, so its top left corner is subtracted
  // to place them within the new view.
  view->setInkList(inkListFromFlattened(strokes, count, float(r.x0), float(r.y0)));
  if (!drawing_) inkView_ = view;
  // The caller gets a plain pointer, so the view lives on through this reference; during a drawing
  // it is the only one the handler keeps.
  moveResizeView_ = view;
  return view.get();
}

void PVInkCommentHandlerIOS::resetSelectedState() {
  // A signature creation ends, closing its capture screen.
  if (getCreationMode() == kInkToolModeSignature) endCreation();
}

void PVInkCommentHandlerIOS::undoStroke() {
  if (inkView_) inkView_->undoPath();
}

void PVInkCommentHandlerIOS::redoStroke() {
  if (inkView_) inkView_->redoPath();
}

void PVInkCommentHandlerIOS::setUndoEnabled(bool enabled) {
  // The toolbar exists only while a drawing is open, so state changes that arrive later are
  // ignored.
  if (toolbar_) toolbar_->setUndoButtonEnabled(enabled);
}

void PVInkCommentHandlerIOS::setRedoEnabled(bool enabled) {
  if (toolbar_) toolbar_->setRedoButtonEnabled(enabled);
}

}  // namespace talvoreader
