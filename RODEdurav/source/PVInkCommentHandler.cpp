/*
 * Turns ink strokes into engine comments and back into strokes for a view. On creation the view
 * coordinates are converted to page space first, then a runnable takes the result to the document
 * thread, where the property dictionary is built and the comment created. For moving and resizing,
 * the stored page-space list is flattened into one float buffer in galley coordinates. The
 * creation mode links the steps: it blocks a second creation while one is under way and decides
 * whether the new comment is marked as a signature.
 */
#include "RODEdurav/source/PVInkCommentHandler.h"

#include <algorithm>
#include <cmath>

#include "RODEdurav/source/PVCommentManager.h"
#include "platform/foundation/ConsistencyFailure.h"
#include "talvoreader/QorDocViewManager.h"
#include "talvoreader/QorDocument.h"
#include "talvoreader/QorThreadManager.h"
#include "vellodoc/CommentInterface.h"
#include "vellodoc/DocumentInterface.h"

namespace talvoreader {

namespace {

constexpr int kCommentObject = 1;
constexpr int kDeleteOperation = 1, kChangeOperation = 2;
// These four are granted together by the single change permission; deleting has its own.
constexpr uint32_t kInkOperations = kCommentOpColor | kCommentOpOpacity | kCommentOpThickness | kCommentOpMoveResize;

vqt::Value key(int32_t id) { return vqt::Value::fromInt(id); }
// Narrows to float. Stroke coordinates do not go through here and keep double precision.
vqt::Value num(double v) { return vqt::Value::fromFloat(static_cast<float>(v)); }

// A property number as a float: immediate floats as they are, boxed doubles and small integers too.
float numberOf(const vqt::Value& v) {
  // A missing property therefore reads as 0, opacity and stroke width included.
  if (v.isNull()) return 0;
  if (v.isInt()) return static_cast<float>(v.toInt());
  if (v.isFloat()) return v.toFloat();
  // Stroke coordinates written by creationProperties as doubles are read back this way.
  return static_cast<float>(v.toDouble());
}

// Toward zero, held to the 32-bit range.
int32_t whole(double v) {
  // The negated comparison also catches NaN, which becomes 0, while -3e9 becomes INT32_MIN.
  // Casting either directly would be undefined behaviour. In range, 12.9 gives 12 and -12.9 gives
  // -12.
  if (!(v > -2147483648.0)) return v < 0 ? INT32_MIN : 0;
  if (!(v < 2147483647.0)) return INT32_MAX;
  return static_cast<int32_t>(v);
}

}  // namespace

PVInkCommentHandler::~PVInkCommentHandler() = default;

// A tap that hits no comment starts a signature there and counts as handled.
bool PVInkCommentHandler::handleTap(PVComment* comment, QorPoint point, QorPageNum page, bool forTool) {
  if (comment) return PVCommentToolHandler::handleTap(comment, point, page, forTool);
  startSignatureAtPoint(point, page);
  return true;
}

// The result of prepareToLeaveTool is ignored, so leaving goes ahead whatever it answers.
void PVInkCommentHandler::exitTool(PVComment* comment) {
  (void)prepareToLeaveTool();
  if (comment) {
    getCommentManager()->deActivateCommentAndTool();
  } else {
    getCommentManager()->exitCommentAuthoring();
  }
}

// The answer depends on the document's permissions alone, not on the comment; without a view
// manager nothing is supported.
uint32_t PVInkCommentHandler::getSupportedOperations(PVComment* /*comment*/) {
  QorDocViewManager* vm = getDocViewManager();
  uint32_t ops = 0;
  if (vm && vm->isOperationPermitted(kCommentObject, kChangeOperation, true)) ops |= kInkOperations;
  if (vm && vm->isOperationPermitted(kCommentObject, kDeleteOperation, true)) ops |= kCommentOpDelete;
  return ops;
}

float PVInkCommentHandler::strokeWidthToViewSpace(float width, QorPageNum /*page*/) {
  return static_cast<float>(getDocViewManager()->docLengthToView(width, false));
}

// The tool is activated before the mode is tested, so a call during another creation can still
// switch the tool but starts nothing. The mode is set before creation begins because
// postCreateInkComment reads it later.
void PVInkCommentHandler::addFreehand() {
  if (!getCommentManager()->setActiveTool(kCommentToolInk) || creationMode_ != kInkToolModeNone) return;
  creationMode_ = kInkToolModeFreehand;
  createInkComment();
}

void PVInkCommentHandler::addSignature(QorPoint galleyPoint, QorPageNum page) {
  if (!getCommentManager()->setActiveTool(kCommentToolInk) || creationMode_ != kInkToolModeNone) return;
  creationMode_ = kInkToolModeSignature;
  startSignatureAtPoint(galleyPoint, page);
}

// A mode can be entered only from none, and going back to none is always accepted. Even setting
// freehand while already in freehand returns false.
bool PVInkCommentHandler::setCreationMode(QorInkToolMode mode) {
  if (creationMode_ != kInkToolModeNone && mode != kInkToolModeNone) return false;
  creationMode_ = mode;
  return true;
}

// Keeps the coordinates as they are; only the flat buffer is split into strokes.
PVInkStrokes PVInkCommentHandler::walkStrokes(const float* strokes, int32_t count) {
  return walkStrokes(strokes, count, [](double x, double y) { return zq::RealPoint{x, y}; });
}

void PVInkCommentHandler::postCreateInkComment(const float* strokes, int32_t count, const QorRealRect& viewRect,
                                               const zq::String& author, QorPageNum page, float red, float green,
                                               float blue, float opacity, float width) {
  if (!getCommentManager()) MIRA_CONSISTENCY_FAILURE();
  // An empty drawing leaves before any analytics flag is set or anything is posted.
  if (count <= 0) return;
  QorDocViewManager* vm = getDocViewManager();
  if (!vm) MIRA_CONSISTENCY_FAILURE();
  // Has to come before the conversions below, which rely on the view manager's current mapping.
  vm->syncDocNavigationMatrixWithViewState();
  if (creationMode_ == kInkToolModeSignature) vm->setAnalyticsFlagStatus(kAnalyticsSignatureAdded, true);
  if (creationMode_ == kInkToolModeFreehand) vm->setAnalyticsFlagStatus(kAnalyticsFreehandAdded, true);

  auto toPage = [vm, page](double x, double y) { return vm->viewPointToPage({x, y}, page); };
  PVInkStrokes inkList = walkStrokes(strokes, count, toPage);
  const zq::RealPoint a = toPage(viewRect.x0, viewRect.y0), b = toPage(viewRect.x1, viewRect.y1);
  // The conversion may flip an axis, so the corners are sorted again: view y 20 and 70 mapping to
  // page y 700 and 650 give y0 = 650 and y1 = 700.
  const QorRealRect pageRect{std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)};
  // The mode is copied now, so a later change of creationMode_ does not alter this comment.
  QorThreadManager::postToBackgroundThread(QorRunnableSmartPtr(new PVInkCommentCreateRunnable(
      this, std::move(inkList), pageRect, red, green, blue, opacity, width, author, page, creationMode_)));
}

// Writes each stroke as its number of values followed by the values. Strokes of 4 and 2 values
// give 8 floats: 4, x, y, x, y, 2, x, y. The caller owns the buffer and must free it with
// delete[].
void PVInkCommentHandler::flattenInkListVector(const vqt::Vector& inkList, float** strokes, int32_t* count,
                                               QorPageNum page) {
  if (!QorThreadManager::isUIThread()) MIRA_CONSISTENCY_FAILURE();
  QorDocViewManager* vm = getDocViewManager();
  // Only vectors of numbers count as strokes; anything else in the list is skipped.
  std::vector<vqt::Vector> paths;
  size_t total = 0;
  const size_t strokesIn = inkList.isNull() ? 0 : inkList.length();
  for (size_t s = 0; s < strokesIn; ++s) {
    vqt::Vector path = vqt::Vector::cast(inkList.get(s));
    if (path.isNull()) continue;
    // The extra one is the slot for the stroke's length.
    total += 1 + path.length();
    paths.push_back(std::move(path));
  }
  // The count is returned as int32_t, so a list too large for it becomes empty as a whole instead
  // of being cut.
  if (total > size_t(INT32_MAX)) total = 0, paths.clear();
  // At least one float is allocated, so the caller gets a real buffer even for an empty list.
  auto buffer = std::make_unique<float[]>(std::max<size_t>(total, 1));
  size_t at = 0;
  for (const vqt::Vector& path : paths) {
    const size_t n = path.length();
    buffer[at++] = static_cast<float>(n);
    for (size_t k = 0; k < n; k += 2) {
      // With 3 values the first two form a point and the third is written as 0, which matches the
      // length of 3 already stored.
      if (k + 1 >= n) {
        buffer[at++] = 0;  // an odd value out: kept so the count stays true
        break;
      }
      QorPoint p{0, 0};
      if (vm) {
        const zq::RealPoint v = vm->pagePointToView({numberOf(path.get(k)), numberOf(path.get(k + 1))}, page);
        // Cut to whole pixels because the galley conversion works in place on an integer point.
        p = {whole(v.x), whole(v.y)};
        vm->viewToGalleyPoint(p);
      }
      buffer[at++] = static_cast<float>(p.x);
      buffer[at++] = static_cast<float>(p.y);
    }
  }
  *strokes = buffer.release();
  *count = static_cast<int32_t>(total);
}

mira::ui::View* PVInkCommentHandler::getViewForMoveResize(PVComment* comment) {
  if (!validateComment(comment, "getViewForMoveResize")) MIRA_CONSISTENCY_FAILURE();
  QorRect rect;
  getCommentGalleyRect(comment, rect);
  const vqt::Dict d = comment->getProperties();
  vqt::Vector inkList = vqt::Vector::cast(d.get(key(zqdoc::kPropInkList)));
  // A comment without an ink list still gets a view, with a count of 0.
  if (inkList.isNull()) inkList = vqt::Vector(0, 1);
  const QorPageNum page = comment->getPageNum();
  const float red = numberOf(d.get(key(zqdoc::kPropRed))), green = numberOf(d.get(key(zqdoc::kPropGreen))),
              blue = numberOf(d.get(key(zqdoc::kPropBlue))), opacity = numberOf(d.get(key(zqdoc::kPropOpacity))),
              width = numberOf(d.get(key(zqdoc::kPropStrokeWidth)));
  if (!getDocViewManager()) MIRA_CONSISTENCY_FAILURE();
  float* buffer = nullptr;
  int32_t count = 0;
  flattenInkListVector(inkList, &buffer, &count, page);
  // Frees the buffer on return, so the platform view may use the pointer only during the call.
  std::unique_ptr<float[]> owned(buffer);
  return createPlatformInkView(owned.get(), count, rect, page, red, green, blue, opacity, width);
}

vqt::Dict PVInkCommentHandler::creationProperties(const PVInkStrokes& inkList, const QorRealRect& r,
                                                  const std::string& author, QorPageNum page, float red,
                                                  float green, float blue, float opacity, float width,
                                                  QorInkToolMode mode) {
  vqt::Dict d(11);
  d.set(key(zqdoc::kPropKind), vqt::Value::fromInt(kCommentToolInk));
  d.set(key(zqdoc::kPropPage), vqt::Value::fromInt(page));
  if (!author.empty()) d.set(key(zqdoc::kPropAuthor), zq::String(author).toVqtString());
  // Colour goes to the top level, where getViewForMoveResize reads red, green and blue.
  addColorToDict(d, red, green, blue);
  d.set(key(zqdoc::kPropOpacity), num(opacity));
  d.set(key(zqdoc::kPropStrokeWidth), num(width));
  vqt::Vector list(0, 10);
  for (const PVInkStroke& s : inkList) {
    vqt::Vector path(0, 10);
    for (double v : s) path.append(vqt::Value::fromDouble(v));
    list.append(path);
  }
  d.set(key(zqdoc::kPropInkList), list);
  buildPropertyDict(d, r);
  // Written for both kinds: 1 for a signature, 0 otherwise.
  d.set(key(zqdoc::kPropFlattenMark), vqt::Value::fromInt(mode == kInkToolModeSignature ? 1 : 0));
  return d;
}

std::shared_ptr<zqdoc::Comment> PVInkCommentHandler::createInkCommentImpl(
    QorDocument* document, const PVInkStrokes& inkList, const QorRealRect& pageRect, const zq::String& author,
    QorPageNum page, float red, float green, float blue, float opacity, float width, QorInkToolMode mode,
    QorDocRect& out) {
  if (!document || !document->GetRenderer() || !document->getRendererClient()) MIRA_CONSISTENCY_FAILURE();
  vqt::Dict properties = creationProperties(inkList, pageRect, std::string(author.view()), page, red, green, blue,
                                            opacity, width, mode);
  zqdoc::Document* engine = document->GetDocument();
  // Without an engine document the result is null, yet `out` and the overlay are still updated.
  std::shared_ptr<zqdoc::Comment> comment = engine ? engine->createComment(properties) : nullptr;
  out = {pageRect.x0, pageRect.y0, pageRect.x1, pageRect.y1, 0};
  updateOverlayImpl(document, pageRect, page);
  return comment;
}

// The handler must have a view manager, since the base class takes its document from there;
// postCreateInkComment checks this first.
PVInkCommentCreateRunnable::PVInkCommentCreateRunnable(PVInkCommentHandler* handler, PVInkStrokes inkList,
                                                       const QorRealRect& pageRect, float red, float green,
                                                       float blue, float opacity, float width,
                                                       const zq::String& author, QorPageNum page, QorInkToolMode mode)
    : QorRunnable(handler->getDocViewManager()->getDocument()),
      handler_(handler),
      inkList_(std::move(inkList)),
      pageRect_(pageRect),
      red_(red),
      green_(green),
      blue_(blue),
      opacity_(opacity),
      width_(width),
      author_(author.view()),
      page_(page),
      mode_(mode) {}

// Works from its own copies and leaves the handler alone, whose state belongs to the UI side and
// may have changed since posting.
void PVInkCommentCreateRunnable::operator()() {
  (void)handler_;
  QorDocRect out;
  std::shared_ptr<zqdoc::Comment> created = PVInkCommentHandler::createInkCommentImpl(
      document_, inkList_, pageRect_, zq::String(author_.data(), author_.size()), page_, red_, green_, blue_,
      opacity_, width_, mode_, out);
  created.reset();
}

}  // namespace talvoreader
