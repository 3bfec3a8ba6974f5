// The platform half of the free-text tool: the note editor opened in edit mode over the document
// view for typing the text, the platform font with its metrics and measurement, and the view that
// shows a comment's text while the selection box moves or resizes it.
//
// Measurement: widths are unrounded advances with unhinted metrics (measureTextAdvance), so a
// text measured at the view size of any zoom, divided by that zoom, gives the same widths and the
// same line breaks, and the widths stored in document units agree with the appearance font.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "RODEdurav/source/PVFreeTextCommentHandler.h"
#include "RODEdurav/source/iOS/PVCommentUIServices.h"
#include "platform/foundation/Object.h"
#include "platform/graphics/Color.h"
#include "platform/graphics/Font.h"
#include "platform/uikit/View.h"

namespace talvoreader {

// The font of a comment that names none: the default appearance font ("Helvetica") at 16, blue,
// with that font's line height and descender at that size.
QorFontInfo getPlatformDefaultFontInfo();

// The box a text takes in the font: its widest line and the sum of its lines' heights, in points.
mira::platform::Size freeTextBoxSize(std::string_view text, const mira::platform::Font& font);

// Shows a comment's text in its font and colour at the current zoom; the platform wraps it.
class PVFreeTextPlatformView : public mira::ui::View {
 public:
  // initWithDocController:content:font:fontSize:color: a zero frame and a clear background.
  // The document view manager comes from the controller, or from `docViewManager` while it lives.
  PVFreeTextPlatformView(mira::platform::Object* docController, std::string content,
                         mira::platform::Ref<mira::platform::Font> font, float fontSize,
                         const mira::platform::Color& color, QorDocViewManager* docViewManager = nullptr);
  void drawRect(const mira::platform::Rect& rect) override;

  mira::platform::Ref<mira::platform::Object> docController() const { return docController_.lock(); }
  // The document view manager of the controller, or null once it is gone.
  QorDocViewManager* docViewManager() const;
  float fontSize() const { return fontSize_; }
  const std::string& content() const { return content_; }
  mira::platform::Font* font() const { return font_.get(); }
  const mira::platform::Color& color() const { return color_; }
  // The size the text is drawn at now: the font size at the zoom, in points.
  double pointSize() const;

 private:
  mira::platform::Weak<mira::platform::Object> docController_;
  std::weak_ptr<QorDocViewManager*> docViewManager_;
  float fontSize_;
  std::string content_;
  mira::platform::Ref<mira::platform::Font> font_;
  mira::platform::Color color_;
};

class PVFreeTextCommentHandlerIOS : public PVFreeTextCommentHandler {
 public:
  // The comment manager owns the result.
  static PVFreeTextCommentHandlerIOS* create(PVCommentManager* manager) { return new PVFreeTextCommentHandlerIOS(manager); }
  explicit PVFreeTextCommentHandlerIOS(PVCommentManager* manager);
  ~PVFreeTextCommentHandlerIOS() override;

  void continueCreation() override { showPopup(); }
  void donePressedOnPopup() override;
  void cancelPressedOnPopup() override;
  bool dismissEditor() override;
  void beginCreation(QorPoint pagePoint, QorPageNum page) override;
  QorTextSize measureText(const zq::String& text, float size) override;
  zq::String getFontName() override { return fontInfo_.name; }
  float getLineHeight(float size) override;
  float getDescender(float size) override;
  mira::ui::View* createPlatformTextView(const zq::String& contents, QorFontInfo& fontInfo) override;
  void openEditorForComment(PVComment* comment) override;
  QorFontInfo platformDefaultFontInfo() override { return getPlatformDefaultFontInfo(); }

  // Opens the editor, or declines on a document that does not let comments be changed (the
  // comment manager's cannot-edit message is posted and the tool left).
  void showPopup();
  // The font info's name resolved to the platform's font name.
  static std::string platformFontName(const QorFontInfo& fontInfo);

  QorPageNum creationPage() const { return creationPage_; }
  QorPoint creationPoint() const { return creationPoint_; }
  const QorFontInfo& currentFontInfo() const { return fontInfo_; }
  PVPopupNoteEditor* editor() const { return editor_.get(); }

 private:
  mira::platform::Ref<mira::platform::Font> fontForMeasuring(float size);
  // Ends a creation or edit that cannot go on, as Cancel does.
  void abandon();

  QorPageNum creationPage_ = -1;
  QorPoint creationPoint_{0, 0};
  PVComment* editedComment_ = nullptr;
  QorFontInfo fontInfo_;
  mira::platform::Ref<mira::platform::Font> creationFont_;
  std::shared_ptr<PVPopupNoteEditor> editor_;
  // The editor last closed, kept until the next one: its own button may still be on the stack.
  std::shared_ptr<PVPopupNoteEditor> closedEditor_;
  mira::platform::Ref<PVFreeTextPlatformView> moveView_;
  // The font measured with last, by name and size: a layout measures many texts in one font.
  std::string measuredName_;
  float measuredSize_ = -1;
  mira::platform::Ref<mira::platform::Font> measuredFont_;
};

}  // namespace talvoreader
