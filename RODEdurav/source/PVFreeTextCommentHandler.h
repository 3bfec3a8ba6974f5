// The tool handler of free-text comments (typewriter boxes of text placed on a page, comment type
// 5): where a new box goes and how large it is, the layout of its text into lines with the width
// of every character, and the box of an existing comment computed again whenever its text,
// position, size, colour or font size changes. The platform half supplies the text editor, the
// platform font and its measurement, and the view shown while a comment is moved or resized.
//
// Threads: everything here runs on the UI thread except the static *Impl operations, which the
// runnables run on the document thread with nothing but what they carry (their own copies of the
// texts and the font, the retained line vectors, the engine comment's owner). The document thread
// never measures text: it receives the finished lines, widths, line height and descender.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "RODEdurav/source/PVCommentToolHandler.h"
#include "RODEdurav/source/PVFreeTextLayout.h"
#include "talvoreader/QorGeometry.h"
#include "zq/Handles.h"
#include "zq/Vector.h"

namespace zqdoc {
class BitmapAppearanceGenerator;
}

namespace talvoreader {

// The font of a free-text comment: its name, size (document units), text colour (0 to 1), the
// distance between baselines and the descender (document units, negative below the baseline).
struct QorFontInfo {
  zq::String name;
  float size = 0;
  float red = 0, green = 0, blue = 0;
  float lineHeight = 0;
  float descender = 0;
};

// measureText's answer: the size of one unbroken line.
struct QorTextSize {
  double width = 0, height = 0;
};

class PVFreeTextCommentHandler : public PVCommentToolHandler {
 public:
  // The widest new box, in page units.
  static constexpr int32_t kMaxNewBoxWidth = 340;
  // Font names are compared on at most this many bytes.
  static constexpr uint32_t kFontNameCompareLength = 26;
  // The room a box keeps below its text and around the page's edges, in page units.
  static constexpr float kBoxPadding = 5;

  explicit PVFreeTextCommentHandler(PVCommentManager* manager);
  ~PVFreeTextCommentHandler() override;

  bool handleTap(PVComment* comment, QorPoint point, QorPageNum page, bool forTool) override;
  bool handleDragGesture(GesturePhase phase, PVComment* comment, QorPoint point, QorPageNum page,
                         bool forTool) override;
  // 0x35 with the right to change comments, 0x100 with the right to delete them.
  uint32_t getSupportedOperations(PVComment* comment) override;
  void continueCreation() override {}
  void setColor(PVComment* comment, float red, float green, float blue, const QorRect& viewRect) override;
  void setFontSize(PVComment* comment, float size, const QorRect& viewRect) override;
  void editText(PVComment* comment, const QorRect& viewRect) override;
  mira::ui::View* getViewForMoveResize(PVComment* comment) override;
  // Re-wraps the text for the box's width; the box may become shorter than its text, never taller.
  void moveComment(const QorRect& viewRect, PVComment* comment, bool deactivate) override;

  // --- The platform half ---
  // Closes the text editor; whether one was open.
  virtual bool dismissEditor() = 0;
  // Starts a new comment whose box begins at the page point.
  virtual void beginCreation(QorPoint pagePoint, QorPageNum page) = 0;
  // The text on one line in the handler's font at `size`.
  virtual QorTextSize measureText(const zq::String& text, float size) = 0;
  virtual zq::String getFontName() = 0;
  virtual float getLineHeight(float size) = 0;
  virtual float getDescender(float size) = 0;
  // A view showing the text in the font; records the font for later layouts.
  virtual mira::ui::View* createPlatformTextView(const zq::String& contents, QorFontInfo& fontInfo) = 0;
  virtual void openEditorForComment(PVComment* comment) = 0;
  // The font of a comment that names none: the default appearance font at its default size.
  virtual QorFontInfo platformDefaultFontInfo() = 0;

  // --- UI thread ---
  // The long-press menu's add-text command, with the pressed galley point.
  void addTextAtPoint(QorPoint galleyPoint, QorPageNum page);
  // Computes the box of a new comment whose top-left corner (as the page is shown) is the page
  // point and posts its creation. `height` is not used.
  void createFreeTextComment(const zq::String& contents, const zq::String& author, QorPoint pagePoint,
                             QorPageNum page, int32_t width, int32_t height, const QorFontInfo& fontInfo);
  // Applies an edited text to the comment whose box editText stored: the top-left corner and the
  // width stay, the height follows the text.
  void postUpdateFreeTextComment(PVComment* comment, const zq::String& text, float lineHeight, float descender);
  // Property 44 or "Helvetica"; the stored size or 16; the text colour or blue; no line metrics.
  QorFontInfo getFontInfoFromComment(PVComment* comment);
  // The handler's font replaces the font info's when their first bytes (at most 26) differ.
  void applyFontNameRule(QorFontInfo& fontInfo);

  // The line layout, measured through measureText; widths and sizes in view pixels.
  void layoutTextLines(const zq::String& text, float width, vqt::Vector& lines, float fontSize);
  int32_t findLineBreak(const zq::String& line, float width, int32_t low, int32_t high, zq::String& fit,
                        float& fitWidth, float fontSize);
  static void extendBreakOverSpaces(const zq::String& line, int32_t mid, int32_t& s);
  // The widths of the line's characters in document units (measured at the view size `fontSize`).
  void getCharacterWidth(const vqt::String& line, vqt::Vector& widths, float fontSize);
  void getLinesCharacterWidths(const vqt::Vector& lines, vqt::Vector& widths, float fontSize);

  // Keeps a new box inside the page's rectangle (page space): a box below the page's bottom is
  // moved up; a box about as tall as the page is laid out again over the page's width less the
  // margins and spans the page between them.
  void fitRectInPage(QorRealRect& rect, const QorRealRect& pageRect, const zq::String& contents,
                     const QorFontInfo& fontInfo, vqt::Vector& lines);
  // The box of a new comment w wide and h high whose top-left corner, as a page of that display
  // rotation is shown, is (x, y); normalised.
  static QorRealRect boxForRotation(int32_t rotation, double x, double y, double w, double h);

  // The length in view pixels of a length in document units.
  double viewSize(double docLength) const;
  QorRealRect editedCommentRect() const { return editedRect_; }

  // --- Document thread ---
  static std::shared_ptr<zqdoc::Comment> createFreeTextCommentImpl(QorDocument* document, std::string_view contents,
                                                                   std::string_view author, QorPageNum page,
                                                                   const QorRealRect& rect,
                                                                   const QorFontInfo& fontInfo, const vqt::Vector& lines,
                                                                   const vqt::Vector& widths, QorDocRect& out);
  static void updateFreeTextCommentImpl(QorDocument* document, zqdoc::Comment* comment, std::string_view text,
                                        QorPageNum page, const QorRealRect& rect, const QorFontInfo& fontInfo,
                                        const vqt::Vector& lines, const vqt::Vector& widths);
  static void moveFreeTextCommentImpl(QorDocument* document, zqdoc::Comment* comment, QorPageNum page,
                                      const QorRealRect& rect, const QorFontInfo& fontInfo,
                                      const vqt::Vector& lines, const vqt::Vector& widths);
  static void setColorForFreeTextCommentImpl(QorDocument* document, zqdoc::Comment* comment,
                                             const QorRealRect& rect, QorPageNum page, const QorFontInfo& fontInfo,
                                             const vqt::Vector& lines, const vqt::Vector& widths);
  static void setFontSizeForFreeTextCommentImpl(QorDocument* document, zqdoc::Comment* comment, QorPageNum page,
                                                const QorRealRect& rect, const QorFontInfo& fontInfo,
                                                const vqt::Vector& lines, const vqt::Vector& widths);
  // Adds, in this order: 1 rectangle, 39 lines, 41 character widths, 43 line height, 42 descender,
  // 44 font name, 7 font size, 45 colour.
  static void setFreeTextLayoutProperties(vqt::Dict& dict, const QorRealRect& rect, const vqt::Vector& lines,
                                          const vqt::Vector& widths, const QorFontInfo& fontInfo);

  // The host's bitmap generator for text the document's fonts cannot write: each document-thread
  // operation makes one, hands it to the engine for that call only and destroys it. None is made
  // while no factory is set.
  using BitmapGeneratorFactory = std::function<std::unique_ptr<zqdoc::BitmapAppearanceGenerator>()>;
  static void setBitmapGeneratorFactory(BitmapGeneratorFactory factory);

 private:
  PVFreeTextLayout layout();
  // The font size in view pixels, as a 32-bit float.
  float viewFontSize(float size) const { return static_cast<float>(viewSize(size)); }
  // A tap or drag that reaches the tool without a comment.
  bool startOrDismiss(QorPoint galleyPoint, QorPageNum page);

  QorRealRect editedRect_{};
};

}  // namespace talvoreader
