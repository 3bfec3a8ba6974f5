/*
 * Turns a text, a font and a width into wrapped lines, a box and character widths, and posts the
 * result in a runnable to the document thread. Changes to an existing comment share one path: take
 * its font, wrap the text in view pixels, settle the page box, measure the finished lines, post,
 * and usually deselect. Creation differs in building its box in page units and fitting it into the
 * page, which can replace the lines. Text editing takes two calls joined by editedRect_: editText
 * stores the box, and postUpdateFreeTextComment later builds the new one from it.
 */
#include "RODEdurav/source/PVFreeTextCommentHandler.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>
#include <utility>

#include "RODEdurav/source/PVCommentEditHandler.h"
#include "RODEdurav/source/PVCommentManager.h"
#include "RODEdurav/source/PVFreeTextRunnables.h"
#include "platform/foundation/ConsistencyFailure.h"
#include "talvoreader/QorDocViewManager.h"
#include "talvoreader/QorThreadManager.h"
#include "talvoreader/QorUtils.h"
#include "zq/String.h"
#include "zq/Vector.h"

namespace talvoreader {

namespace {

constexpr int kCommentObject = 1;
constexpr int kDeleteOperation = 1, kChangeOperation = 2;
// Stands in for a stored size that getFontInfoFromComment finds not positive, or setColor finds
// negative.
constexpr float kDefaultFontSize = 16;

// Toward zero, held to the 32-bit range.
int32_t whole(double v) {
  // The negated comparison also catches NaN, which then fails v < 0 and becomes 0; casting it, or
  // a value beyond the range, to int32_t would be undefined behaviour.
  if (!(v > -2147483648.0)) return v < 0 ? INT32_MIN : 0;
  if (!(v < 2147483647.0)) return INT32_MAX;
  return static_cast<int32_t>(v);
}

// Callers may give corners in either order, as boxForRotation does with y - h as its second y; the
// result has x0 <= x1 and y0 <= y1.
QorRealRect normalised(QorRealRect r) {
  return {std::min(r.x0, r.x1), std::min(r.y0, r.y1), std::max(r.x0, r.x1), std::max(r.y0, r.y1)};
}

// The height of n lines of text: the line height times n, plus the padding below, in floats.
float textHeight(float lineHeight, size_t lines) {
  // Three lines of height 12 give 3 * 12 + 5 = 41. No lines at all still leave the padding of 5.
  return lineHeight * static_cast<float>(lines) + PVFreeTextCommentHandler::kBoxPadding;
}

// Property 0 of the comment as text; empty when absent.
zq::String contentsOf(PVComment* comment) {
  const vqt::Value v = comment->getProperties().get(vqt::Value::fromInt(zqdoc::kPropContents));
  if (!v.isString()) return zq::String("");
  return zq::String(vqt::String::cast(v));
}

// Property 44 of the comment when it is a string.
std::optional<zq::String> fontNameOf(PVComment* comment) {
  const vqt::Value v = comment->getProperties().get(vqt::Value::fromInt(zqdoc::kPropFontName));
  if (!v.isString()) return std::nullopt;
  return zq::String(vqt::String::cast(v));
}

}  // namespace

PVFreeTextCommentHandler::PVFreeTextCommentHandler(PVCommentManager* manager) : PVCommentToolHandler(manager) {}

PVFreeTextCommentHandler::~PVFreeTextCommentHandler() = default;

// --- Gestures ---

bool PVFreeTextCommentHandler::handleTap(PVComment* comment, QorPoint point, QorPageNum page, bool /*forTool*/) {
  // Without a comment the tap belongs to the tool; with one it selects that comment through the
  // edit handler, and a missing edit handler leaves the tap unhandled.
  if (!comment) return startOrDismiss(point, page);
  if (!canMoveComment()) return false;
  PVCommentEditHandler* edit = getCommentManager()->getEditHandler();
  return edit && edit->activate(comment, point, page, this);
}

// A drag that starts on no comment acts like a tap, whatever its phase; only drags on a comment
// reach the base class.
bool PVFreeTextCommentHandler::handleDragGesture(GesturePhase phase, PVComment* comment, QorPoint point,
                                                 QorPageNum page, bool forTool) {
  if (!comment) return startOrDismiss(point, page);
  return PVCommentToolHandler::handleDragGesture(phase, comment, point, page, forTool);
}

bool PVFreeTextCommentHandler::startOrDismiss(QorPoint galleyPoint, QorPageNum page) {
  // An open editor takes precedence: this tap only closes it and leaves authoring, so placing
  // another box needs a further tap.
  if (dismissEditor()) {
    getCommentManager()->exitCommentAuthoring();
    return true;
  }
  const zq::RealPoint p = getDocViewManager()->galleyPointToPage({double(galleyPoint.x), double(galleyPoint.y)}, page);
  beginCreation({whole(p.x), whole(p.y)}, page);
  return true;
}

// Unlike startOrDismiss, this comes from a menu with no tool chosen beforehand, so the tool type
// and interaction state are set before creation begins.
void PVFreeTextCommentHandler::addTextAtPoint(QorPoint galleyPoint, QorPageNum page) {
  getCommentManager()->setActiveToolType(kCommentToolFreeText);
  getCommentManager()->setInteractionState(kInteractionToolActive);
  const zq::RealPoint p = getDocViewManager()->galleyPointToPage({double(galleyPoint.x), double(galleyPoint.y)}, page);
  beginCreation({whole(p.x), whole(p.y)}, page);
}

uint32_t PVFreeTextCommentHandler::getSupportedOperations(PVComment* /*comment*/) {
  QorDocViewManager* vm = getDocViewManager();
  uint32_t ops = 0;
  // Without a view manager no bit is set. The change right yields 0x01 + 0x04 + 0x10 + 0x20 =
  // 0x35.
  if (vm && vm->isOperationPermitted(kCommentObject, kChangeOperation, true))
    ops |= kCommentOpColor | kCommentOpFontSize | kCommentOpEditText | kCommentOpMoveResize;
  if (vm && vm->isOperationPermitted(kCommentObject, kDeleteOperation, true)) ops |= kCommentOpDelete;
  return ops;
}

// --- Fonts ---

QorFontInfo PVFreeTextCommentHandler::getFontInfoFromComment(PVComment* comment) {
  // Line height and descender stay 0 here, so callers must fill them in before computing a height
  // or posting the font.
  QorFontInfo info;
  info.name = fontNameOf(comment).value_or(zq::String("Helvetica"));
  const float size = comment->getFontSize();
  info.size = size > 0 ? size : kDefaultFontSize;
  if (!comment->getTextColor(info.red, info.green, info.blue)) info.red = 0, info.green = 0, info.blue = 1;
  return info;
}

void PVFreeTextCommentHandler::applyFontNameRule(QorFontInfo& fontInfo) {
  const zq::String mine = getFontName();
  const std::string_view own = mine.view();
  // Compares up to the handler name's first NUL, its end or 26 bytes, whichever comes first. With
  // the handler on "Helvetica", a comment's "Helvetica-Bold" matches on 9 bytes and stays; with
  // the two swapped, "Helvetica" is too short to match 14 bytes and is replaced. An empty handler
  // name changes nothing.
  const size_t k = std::min<size_t>(own.find('\0') == std::string_view::npos ? own.size() : own.find('\0'),
                                    kFontNameCompareLength);
  if (k == 0) return;
  const std::string_view theirs = fontInfo.name.view();
  if (theirs.substr(0, k) != own.substr(0, k)) fontInfo.name = mine;
}

double PVFreeTextCommentHandler::viewSize(double docLength) const {
  return getDocViewManager()->docLengthToView(docLength, false);
}

// --- Layout ---

PVFreeTextLayout PVFreeTextCommentHandler::layout() {
  // The callback holds this handler's pointer, so the layout object must not outlive the handler;
  // the callers here use it as a temporary. A view with null data is passed on as an empty string.
  return PVFreeTextLayout([this](std::string_view text, float size) {
    return measureText(zq::String(text.data() ? text.data() : "", text.size()), size).width;
  });
}

// Lines are appended, so a vector that already holds a layout must be emptied first, as
// fitRectInPage does.
void PVFreeTextCommentHandler::layoutTextLines(const zq::String& text, float width, vqt::Vector& lines, float fontSize) {
  std::vector<std::string> out;
  layout().layoutTextLines(text.view(), width, out, fontSize);
  for (const std::string& line : out) lines.append(vqt::String(line.data(), line.size()));
}

int32_t PVFreeTextCommentHandler::findLineBreak(const zq::String& line, float width, int32_t low, int32_t high,
                                                zq::String& fit, float& fitWidth, float fontSize) {
  std::string fitting;
  const int32_t k = layout().findLineBreak(line.view(), width, low, high, fitting, fitWidth, fontSize);
  fit = zq::String(fitting.data(), fitting.size());
  return k;
}

void PVFreeTextCommentHandler::extendBreakOverSpaces(const zq::String& line, int32_t mid, int32_t& s) {
  PVFreeTextLayout::extendBreakOverSpaces(line.view(), mid, s);
}

void PVFreeTextCommentHandler::getCharacterWidth(const vqt::String& line, vqt::Vector& widths, float fontSize) {
  if (!QorThreadManager::isUIThread()) MIRA_CONSISTENCY_FAILURE();
  // View pixels to document units: the view size of one unit, so fractions of a pixel stay.
  const double unit = viewSize(1.0);
  const std::string_view text = line.isNull() ? std::string_view() : line.view();
  // At 2 view pixels per unit, a character 9 pixels wide is stored as 4.5. A scale of zero or less
  // stores 0 instead of dividing by it.
  for (const float w : layout().characterWidths(text, fontSize))
    widths.append(vqt::Value::fromFloat(unit > 0 ? static_cast<float>(double(w) / unit) : 0.0f));
}

// Appends one inner vector per line, so entry i of widths describes line i as long as widths
// starts empty. Call it only once the lines are final.
void PVFreeTextCommentHandler::getLinesCharacterWidths(const vqt::Vector& lines, vqt::Vector& widths, float fontSize) {
  for (size_t i = 0; i < lines.length(); ++i) {
    vqt::Vector line(0, 10);
    getCharacterWidth(vqt::String::cast(lines.get(i)), line, fontSize);
    widths.append(line);
  }
}

// --- Boxes ---

QorRealRect PVFreeTextCommentHandler::boxForRotation(int32_t rotation, double x, double y, double w, double h) {
  // Page y grows upward, so an unrotated box hangs down from y: (100, 700) with w 200 and h 41
  // gives (100, 659, 300, 700). At 90 and 270 the shown width runs along page y and the height
  // along x; the same box at 90 is (100, 700, 141, 900). Other values count as unrotated.
  switch (rotation) {
    case 90: return normalised({x, y, x + h, y + w});
    case 180: return normalised({x - w, y, x, y + h});
    case 270: return normalised({x - h, y, x, y - w});
    default: return normalised({x, y, x + w, y - h});
  }
}

void PVFreeTextCommentHandler::fitRectInPage(QorRealRect& r, const QorRealRect& pageRect, const zq::String& contents,
                                             const QorFontInfo& fontInfo, vqt::Vector& lines) {
  // The page's own edges: a page whose box does not start at 0 keeps the box on it too.
  const double bottom = pageRect.y0 + kBoxPadding;
  const double pw = pageRect.x1 - pageRect.x0, ph = pageRect.y1 - pageRect.y0;
  // Only the bottom edge is tested; a box that clears the lower margin is left exactly as it was,
  // lines included.
  if (r.y0 - bottom >= 0) return;
  const double height = r.y1 - r.y0;
  // The box plus both margins is taller than the page, so moving it cannot help. The text is
  // wrapped again over the page's width less the margins, and the caller's lines are replaced.
  if (height + 2 * kBoxPadding > ph) {
    lines.setLength(0);
    layoutTextLines(contents, static_cast<float>(viewSize(pw - 2 * kBoxPadding)), lines,
                    viewFontSize(fontInfo.size));
    const double h = fontInfo.lineHeight * static_cast<float>(lines.length());
    r.x0 = pageRect.x0 + kBoxPadding;
    r.x1 = pageRect.x1 - kBoxPadding;
    // The rewrapped text fits below the old top, so the top stays and the bottom follows the text.
    if (r.y1 - h - bottom >= 0) {
      r.y0 = r.y1 - h;
    } else if (h + 2 * kBoxPadding > ph) {
      r.y0 = bottom;
      r.y1 = pageRect.y1;
    } else {
      // The rewrapped text fits the page but not below the old top, so the top rises by the whole
      // units missing at the bottom.
      const double k = std::fabs(std::trunc(r.y1 - h - bottom));
      r.y1 += k;
      r.y0 = r.y1 - h;
    }
  } else {
    // With the margin at 5, a bottom at -20 rises by 25 to 5. The height is kept, and since it
    // fits the page with both margins, the top stays inside too.
    const double k = std::fabs(std::trunc(r.y0 - bottom));
    r.y1 += k;
    r.y0 = r.y1 - height;
  }
  r = normalised(r);
}

void PVFreeTextCommentHandler::createFreeTextComment(const zq::String& contents, const zq::String& author,
                                                     QorPoint pagePoint, QorPageNum page, int32_t width,
                                                     int32_t /*height*/, const QorFontInfo& fontInfo) {
  QorDocViewManager* vm = getDocViewManager();
  if (page < 0 || page >= vm->getNumPages()) return;
  const QorRealRect pageRect = galleyRectToPageRect(vm->getPageRect(page), page);
  double x = pagePoint.x;
  const double y = pagePoint.y;
  int32_t w = std::min(width, kMaxNewBoxWidth);
  // Cuts the box at the page's right edge: x = 500 on a page ending at 612 turns 340 into 112. A
  // point at or beyond that edge is not cut.
  if (x + w > pageRect.x1 && pageRect.x1 - x > 0) w = whole(pageRect.x1 - x);

  const std::string_view text = contents.view();
  const std::string_view first = text.substr(0, nextCharStart(text, 1));
  const double c = measureText(zq::String(first.data() ? first.data() : "", first.size()), fontInfo.size).width;
  // Too narrow for even the first character, the box grows to the left while its right edge stays
  // put. With w = 4, x = 608 and c = 9, the step is 14, giving w = 18 and x = 594. It is skipped
  // if x would not stay positive.
  if (static_cast<float>(w) < static_cast<float>(c + kBoxPadding) && x - (c + kBoxPadding) > 0) {
    w = whole(w + c + kBoxPadding);
    x -= c + kBoxPadding;
  }

  const float fontSize = viewFontSize(fontInfo.size);
  vqt::Vector lines(0, 10);
  // Wrapping uses view pixels for both width and font size, while the height below is in page
  // units because lineHeight is.
  layoutTextLines(contents, static_cast<float>(viewSize(w)), lines, fontSize);
  const float h = textHeight(fontInfo.lineHeight, lines.length());
  QorRealRect box = boxForRotation(vm->getPageGeometry(page).rotation, x, y, w, h);
  fitRectInPage(box, pageRect, contents, fontInfo, lines);

  // Must follow fitRectInPage, which may have replaced the lines; widths measured earlier would
  // belong to other breaks.
  vqt::Vector widths(0, 10);
  getLinesCharacterWidths(lines, widths, fontSize);
  vm->setAnalyticsFlagStatus(kAnalyticsFreeTextAdded, true);
  QorThreadManager::postToBackgroundThread(QorRunnableSmartPtr(new PVCreateFreeTextCommentRunnable(
      vm->getDocument(), contents.view(), author.view(), page, box, fontInfo, lines, widths)));
}

void PVFreeTextCommentHandler::postUpdateFreeTextComment(PVComment* comment, const zq::String& text, float lineHeight,
                                                         float descender) {
  if (!comment) MIRA_CONSISTENCY_FAILURE();
  const QorPageNum page = comment->getPageNum();
  QorFontInfo info = getFontInfoFromComment(comment);
  info.lineHeight = lineHeight;
  info.descender = descender;
  applyFontNameRule(info);
  // The box was stored in page space, so converting it now gives its place under the current view,
  // even if that changed while the editor was open.
  const QorRect view = pageRectToViewRect(editedRect_, page);
  const float fontSize = viewFontSize(info.size);
  vqt::Vector lines(0, 10);
  // Subtracting in 64 bits keeps extreme 32-bit coordinates from overflowing.
  layoutTextLines(text, static_cast<float>(int64_t(view.x1) - view.x0), lines, fontSize);
  const double height = viewSize(textHeight(info.lineHeight, lines.length()));
  const QorRealRect box = viewRealRectToPageRect(
      normalised({double(view.x0), double(view.y0), double(view.x1), view.y0 + height}), page);
  vqt::Vector widths(0, 10);
  getLinesCharacterWidths(lines, widths, fontSize);
  QorThreadManager::postToBackgroundThread(QorRunnableSmartPtr(new PVUpdateFreeTextCommentRunnable(
      getDocViewManager()->getDocument(), comment->getSharedComment(), text.view(), page, box, info, lines, widths)));
  // Posted after the update, so the repaint shows the new text, and before the comment is
  // deselected.
  postUpdateOverlay(comment);
  deActivateCommentAndTool();
}

void PVFreeTextCommentHandler::moveComment(const QorRect& viewRect, PVComment* comment, bool deactivate) {
  if (!comment) MIRA_CONSISTENCY_FAILURE();
  const zq::String contents = contentsOf(comment);
  QorFontInfo info = getFontInfoFromComment(comment);
  applyFontNameRule(info);
  info.lineHeight = getLineHeight(info.size);
  info.descender = getDescender(info.size);
  const QorPageNum page = comment->getPageNum();
  const float fontSize = viewFontSize(info.size);
  vqt::Vector lines(0, 10);
  layoutTextLines(contents, static_cast<float>(int64_t(viewRect.x1) - viewRect.x0), lines, fontSize);
  // The smaller of the given height and the text's height wins. If the text needs 82 pixels, a
  // 200-pixel rectangle shrinks to 82, while one of 60 stays 60.
  const double height =
      std::min<double>(int64_t(viewRect.y1) - viewRect.y0, viewSize(textHeight(info.lineHeight, lines.length())));
  const QorRealRect box = viewRealRectToPageRect(
      normalised({double(viewRect.x0), double(viewRect.y0), double(viewRect.x1), viewRect.y0 + height}), page);
  vqt::Vector widths(0, 10);
  getLinesCharacterWidths(lines, widths, fontSize);
  QorThreadManager::postToBackgroundThread(QorRunnableSmartPtr(new PVMoveFreeTextCommentRunnable(
      getDocViewManager()->getDocument(), comment->getSharedComment(), page, box, info, lines, widths)));
  if (deactivate) deActivateCommentAndTool();
}

void PVFreeTextCommentHandler::setColor(PVComment* comment, float red, float green, float blue,
                                        const QorRect& viewRect) {
  if (!validateComment(comment, "a colour change")) return;
  float size = comment->getFontSize();
  if (size < 0) size = kDefaultFontSize;
  const QorPageNum page = comment->getPageNum();
  // A colour change keeps the given rectangle as the box; only the line breaks and widths are
  // computed again, using the handler's own font, whose name is stored along with them.
  const QorRealRect pageRect = viewRectToPageRect(viewRect, page);
  const zq::String contents = contentsOf(comment);
  QorFontInfo info;
  info.name = getFontName();
  info.size = size;
  info.red = clampUnit(red), info.green = clampUnit(green), info.blue = clampUnit(blue);
  info.lineHeight = getLineHeight(size);
  info.descender = getDescender(size);
  const float fontSize = viewFontSize(size);
  vqt::Vector lines(0, 10);
  layoutTextLines(contents, static_cast<float>(int64_t(viewRect.x1) - viewRect.x0), lines, fontSize);
  vqt::Vector widths(0, 10);
  getLinesCharacterWidths(lines, widths, fontSize);
  QorThreadManager::postToBackgroundThread(QorRunnableSmartPtr(new PVSetColorForFreeTextCommentRunnable(
      getDocViewManager()->getDocument(), comment->getSharedComment(), pageRect, page, info, lines, widths)));
  deActivateCommentAndTool();
}

void PVFreeTextCommentHandler::setFontSize(PVComment* comment, float size, const QorRect& viewRect) {
  if (!validateComment(comment, "a font size change")) return;
  const QorPageNum page = comment->getPageNum();
  const zq::String contents = contentsOf(comment);
  QorFontInfo info = getFontInfoFromComment(comment);
  info.name = getFontName();
  info.size = size;
  info.lineHeight = getLineHeight(size);
  info.descender = getDescender(size);
  const float fontSize = viewFontSize(size);
  vqt::Vector lines(0, 10);
  layoutTextLines(contents, static_cast<float>(int64_t(viewRect.x1) - viewRect.x0), lines, fontSize);
  // The height follows the text at the new size with no upper limit from the old rectangle, unlike
  // moveComment; the top edge and width stay.
  const float height = static_cast<float>(viewSize(textHeight(info.lineHeight, lines.length())));
  const QorRealRect box = viewRealRectToPageRect(
      normalised({double(viewRect.x0), double(viewRect.y0), double(viewRect.x1), viewRect.y0 + double(height)}), page);
  vqt::Vector widths(0, 10);
  getLinesCharacterWidths(lines, widths, fontSize);
  QorThreadManager::postToBackgroundThread(QorRunnableSmartPtr(new PVSetFontSizeForFreeTextCommentRunnable(
      getDocViewManager()->getDocument(), comment->getSharedComment(), page, box, info, lines, widths)));
  deActivateCommentAndTool();
}

void PVFreeTextCommentHandler::editText(PVComment* comment, const QorRect& viewRect) {
  if (!comment) return;
  // Stored before the editor opens, because postUpdateFreeTextComment takes the corner and width
  // from here rather than from the comment.
  editedRect_ = viewRectToPageRect(viewRect, comment->getPageNum());
  getCommentManager()->setInteractionState(kInteractionCommentOpen);
  showComment(comment);
  openEditorForComment(comment);
}

mira::ui::View* PVFreeTextCommentHandler::getViewForMoveResize(PVComment* comment) {
  if (!validateComment(comment, "a move view")) return nullptr;
  const zq::String contents = contentsOf(comment);
  // Starts from the platform's default font and overrides only what the comment really has; the
  // colour goes through locals so that a failed read leaves the default colour untouched.
  QorFontInfo info = platformDefaultFontInfo();
  if (auto name = fontNameOf(comment)) info.name = *name;
  if (const float size = comment->getFontSize(); size > 0) info.size = size;
  float r = 0, g = 0, b = 0;
  if (comment->getTextColor(r, g, b)) info.red = r, info.green = g, info.blue = b;
  return createPlatformTextView(contents, info);
}

}  // namespace talvoreader
