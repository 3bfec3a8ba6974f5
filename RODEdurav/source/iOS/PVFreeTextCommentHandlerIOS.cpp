/*
 * Runs the typing of a free text on iOS, from the tap or the opened comment to the stored text,
 * and supplies the font measurements and the view used while a comment is moved. beginCreation
 * records page, point and font, showPopup puts the editor over the document view, and Done or
 * Cancel ends the session through dismissEditor. A non-null editedComment_ marks an edit;
 * otherwise the session is a creation, described by creationPage_, creationPoint_ and
 * creationFont_. Disabling the document's gestures in showPopup is paired with enabling them in
 * dismissEditor, so an open editor has to be closed through the latter.
 */
#include "RODEdurav/source/iOS/PVFreeTextCommentHandlerIOS.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <utility>

#include "BuildingBlocks/iOS/Categories/UIApplication+BuildingBlocks.h"
#include "BuildingBlocks/iOS/PVPDFAppearanceProperties.h"
#include "BuildingBlocks/iOS/QorFontUtilsIOS.h"
#include "RODEdurav/source/PVCommentManager.h"
#include "RODEdurav/source/PVCommentPopupHandler.h"
#include "RODEdurav/source/iOS/PVCommentManagerIOS.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/graphics/Text.h"
#include "platform/uikit/ViewController.h"
#include "reader_ios_src/MiraDocControllerProtocol.h"
#include "reader_ios_src/MiraDocumentViewControllerBase.h"
#include "talvoreader/QorDocViewManager.h"
#include "talvoreader/QorPrefs.h"

namespace talvoreader {

namespace {

constexpr int kCommentObject = 1, kChangeOperation = 2;
constexpr int32_t kFreeTextType = 5;
// The gesture groups the editor holds disabled: all but group 1.
constexpr uint32_t kEditorGestureMask = 61;
constexpr float kDefaultSize = 16;

void post(const std::string& name) { mira::platform::NotificationCenter::defaultCenter().postNotificationName(name); }

// A default string_view has a null data pointer, as when no author is set; it becomes an empty
// string here instead of passing null on.
zq::String toZq(std::string_view s) { return zq::String(s.data() ? s.data() : "", s.size()); }

// A character a reader sees: anything but white space and control characters.
bool hasVisibleCharacter(std::string_view text) {
  // The cast matters where char is signed: bytes from 0x80 up, as in accented UTF-8 letters, would
  // otherwise be negative and count as invisible. " \n" gives false, "a" gives true.
  return std::any_of(text.begin(), text.end(), [](char c) {
    const auto b = static_cast<unsigned char>(c);
    return b > 0x20 && b != 0x7F;
  });
}

mira::platform::Ref<mira::platform::Font> defaultAppearanceFont(double size) {
  mira::platform::Ref<mira::platform::Font> f =
      mira::platform::Font::fontWithName(PVPDFAppearanceProperties::defaultFontForAppearanceGeneration(), size);
  // Falls back to the system font when the named one cannot be made, so callers here use the
  // result without a null check.
  return f ? f : mira::platform::Font::systemFontOfSize(size);
}

}  // namespace

QorFontInfo getPlatformDefaultFontInfo() {
  QorFontInfo info;
  info.name = zq::String("Helvetica");
  info.size = kDefaultSize;
  info.red = 0, info.green = 0, info.blue = 1;
  // The metrics of the default font at the default size, in document units like the size.
  const mira::platform::Ref<mira::platform::Font> font = defaultAppearanceFont(kDefaultSize);
  info.lineHeight = static_cast<float>(font->lineHeight());
  info.descender = static_cast<float>(font->descender());
  return info;
}

// Splits at \n, \r or \r\n and does no wrapping. The loop runs one step past the last character to
// close the final line, so an empty text still counts as one line, and "ab\n" as two.
mira::platform::Size freeTextBoxSize(std::string_view text, const mira::platform::Font& font) {
  double width = 0;
  size_t lines = 0, start = 0;
  for (size_t i = 0; i <= text.size(); ++i) {
    if (i < text.size() && text[i] != '\n' && text[i] != '\r') continue;
    width = std::max(width, mira::platform::measureTextAdvance(text.substr(start, i - start), font));
    ++lines;
    // Skips the second half of a \r\n pair: "a\r\nb" gives two lines, where counting both
    // characters would give three.
    if (i + 1 < text.size() && text[i] == '\r' && text[i + 1] == '\n') ++i;
    start = i + 1;
  }
  return {width, font.lineHeight() * double(lines)};
}

// --- The move and resize view ---

PVFreeTextPlatformView::PVFreeTextPlatformView(mira::platform::Object* docController, std::string content,
                                               mira::platform::Ref<mira::platform::Font> font, float fontSize,
                                               const mira::platform::Color& color, QorDocViewManager* docViewManager)
    : docController_(docController), fontSize_(fontSize), content_(std::move(content)), font_(std::move(font)),
      color_(color) {
  // Held weakly, so this view does not prolong the token's life; docViewManager() falls back on it
  // when the controller offers no manager.
  if (docViewManager) docViewManager_ = docViewManager->getLivenessToken();
  setBackgroundColor(mira::platform::Color::clearColor());
}

QorDocViewManager* PVFreeTextPlatformView::docViewManager() const {
  mira::platform::Ref<mira::platform::Object> controller = docController_.lock();
  if (auto* c = dynamic_cast<MiraDocControllerProtocol*>(controller.get()); c && c->hasDocViewManager())
    return c->docViewManager();
  // An expired token yields null, which pointSize turns into 0 and drawRect into drawing nothing.
  const std::shared_ptr<QorDocViewManager*> token = docViewManager_.lock();
  return token ? *token : nullptr;
}

double PVFreeTextPlatformView::pointSize() const {
  QorDocViewManager* vm = docViewManager();
  // Dividing by the screen scale turns the view length into points: a length of 64 on a screen of
  // scale 2 is drawn at 32 points.
  const double scale = zqdev::mainScreenScale();
  return vm && scale > 0 ? vm->docLengthToView(fontSize_, false) / scale : 0;
}

void PVFreeTextPlatformView::drawRect(const mira::platform::Rect& rect) {
  mira::platform::GraphicsContext* ctx = mira::platform::GraphicsContext::current();
  const double size = pointSize();
  // Written as a negated comparison so that a NaN size is refused along with zero and negative
  // ones.
  if (!ctx || !font_ || !(size > 0)) return;
  mira::platform::TextStyle style;
  // Sized anew on each draw, so the text follows the zoom; the size font_ was made with has no
  // effect on the drawing.
  style.font = font_->fontWithSize(size);
  style.color = color_;
  style.alignment = mira::platform::TextAlignment::Left;
  style.lineBreakMode = mira::platform::LineBreakMode::ByWordWrapping;
  mira::platform::drawText(*ctx, content_, rect, style);
}

// --- The handler ---

PVFreeTextCommentHandlerIOS::PVFreeTextCommentHandlerIOS(PVCommentManager* manager)
    : PVFreeTextCommentHandler(manager), fontInfo_(getPlatformDefaultFontInfo()) {}

// An editor still open at destruction is taken off the screen and the gestures are enabled again
// while the base class still exists. The call resolves to this class's dismissEditor.
PVFreeTextCommentHandlerIOS::~PVFreeTextCommentHandlerIOS() { dismissEditor(); }

std::string PVFreeTextCommentHandlerIOS::platformFontName(const QorFontInfo& fontInfo) {
  return std::string(resolveFontName(fontInfo.name).view());
}

void PVFreeTextCommentHandlerIOS::beginCreation(QorPoint pagePoint, QorPageNum page) {
  creationPage_ = page;
  creationPoint_ = pagePoint;
  editedComment_ = nullptr;
  creationFont_ = defaultAppearanceFont(QorPrefs::shared().get_freeTextFontSize());
  // Goes last: the manager is handed this handler, and continueCreation leads straight to
  // showPopup, so page, point, font and the cleared editedComment_ have to be in place before it.
  getCommentManager()->verifyAuthorName(this);
}

void PVFreeTextCommentHandlerIOS::openEditorForComment(PVComment* comment) {
  editedComment_ = comment;
  showPopup();
}

// Used by showPopup when no editor can be opened. The creation state is cleared here because
// dismissEditor, which otherwise clears it, is not called on this path.
void PVFreeTextCommentHandlerIOS::abandon() {
  creationPage_ = -1;
  creationFont_ = nullptr;
  if (editedComment_) {
    editedComment_ = nullptr;
    deActivateCommentAndTool();
  } else {
    getCommentManager()->exitCommentAuthoring();
  }
}

// Serves both creation and edit; editedComment_ is null for a creation. A missing document view
// manager is treated like a refused permission.
void PVFreeTextCommentHandlerIOS::showPopup() {
  QorDocViewManager* vm = getDocViewManager();
  if (!vm || !vm->isOperationPermitted(kCommentObject, kChangeOperation, false)) {
    // A document that lets comments be made but not changed: no editor, the user is told why.
    auto object = mira::platform::make<PVDocViewManagerValue>(vm);
    mira::platform::NotificationCenter::defaultCenter().postNotificationName(
        PVCommentManagerIOSNotifications::notificationAlertUserCannotEdit(), object.get());
    abandon();
    return;
  }
  const PVCommentUIServices& services = commentUIServices();
  PVEditModeEditorParameters p;
  p.comment = editedComment_;
  p.outerColor = mira::platform::Color::whiteColor();
  p.innerColor = mira::platform::Color::whiteColor();
  p.handler = this;
  p.type = kFreeTextType;
  std::shared_ptr<PVPopupNoteEditor> editor =
      services.createEditModeEditor ? services.createEditModeEditor(p) : nullptr;
  if (!editor) {
    std::fprintf(stderr, "talvoreader: no note editor to type a free text in\n");
    abandon();
    return;
  }
  // A second opening replaces the editor; its gesture groups stay disabled once.
  const bool wasOpen = editor_ != nullptr;
  if (wasOpen) {
    // Asking isViewLoaded first avoids loading a view merely to remove it.
    if (mira::ui::ViewController* old = editor_->viewController(); old && old->isViewLoaded())
      old->view()->removeFromSuperview();
    closedEditor_ = std::move(editor_);
  }
  editor_ = std::move(editor);
  // This reference keeps the controller alive while the raw docController pointer is used below.
  mira::platform::Ref<mira::platform::Object> controllerObject = vm->getDocViewController();
  auto* docController = dynamic_cast<mira::ui::ViewController*>(controllerObject.get());
  if (mira::ui::ViewController* controller = editor_->viewController()) {
    // Without a document controller the editor's view gets an empty frame and is not added to a
    // parent.
    controller->view()->setFrame(docController ? docController->view()->bounds() : mira::platform::Rect{});
    if (docController) docController->view()->addSubview(controller->view());
  }
  post(PVCommentsNotifications::popUpShown());
  if (auto* screen = dynamic_cast<MiraDocumentViewControllerBase*>(docController)) screen->fadeOutToolbars();
  // The mask 61 is 111101 in binary, so bit 1 is the group left enabled. Skipping this for a
  // replaced editor keeps one disable to the one enable in dismissEditor.
  if (!wasOpen) disableDocViewGestures(vm, kEditorGestureMask);
}

// Returns false and does nothing when no editor is open, so repeated calls do not enable the
// gestures twice.
bool PVFreeTextCommentHandlerIOS::dismissEditor() {
  if (!editor_) return false;
  enableDocViewGestures(getDocViewManager(), kEditorGestureMask);
  post(PVCommentsNotifications::popUpDismissed());
  // From here editor_ is null, so a dismissEditor reached through the view calls below returns at
  // once, while closedEditor_ keeps the editor alive.
  closedEditor_ = std::move(editor_);
  if (mira::ui::ViewController* controller = closedEditor_->viewController(); controller && controller->isViewLoaded()) {
    mira::ui::View* v = controller->view();
    v->setHidden(true);
    v->resignFirstResponder();
    v->removeFromSuperview();
  }
  // Done must therefore read the creation font and page before it dismisses the editor.
  creationFont_ = nullptr;
  creationPage_ = -1;
  return true;
}

void PVFreeTextCommentHandlerIOS::donePressedOnPopup() {
  const zq::String text = editor_ ? editor_->content() : zq::String("");
  // Takes the comment and ends the edit state in one step. An edit passes on whatever was typed,
  // even an empty text; the check for visible characters below applies to creations.
  if (PVComment* comment = std::exchange(editedComment_, nullptr)) {
    // These metrics were last set by createPlatformTextView, or by the constructor if it has not
    // run.
    postUpdateFreeTextComment(comment, text, fontInfo_.lineHeight, fontInfo_.descender);
    dismissEditor();
    return;
  }
  // Nothing a reader could see: no comment, as Cancel.
  if (!hasVisibleCharacter(text.view()) || !creationFont_ || creationPage_ < 0) {
    cancelPressedOnPopup();
    return;
  }
  const std::optional<std::string> a = QorPrefs::shared().get_commentAuthor();
  const zq::String author = toZq(a ? std::string_view(*a) : std::string_view());
  // The values used without an editor: no text width plus the 2 units of extra width, and no
  // height.
  int32_t width = 2, height = 0;
  if (editor_) {
    const mira::platform::Size box = editor_->textBoxSize(*creationFont_);
    // The clamp keeps the conversion within int32_t, since converting a double beyond its range is
    // undefined. Fractions are cut off: a box 80.7 wide gives 82.7 and is stored as 82.
    width = static_cast<int32_t>(std::clamp(box.width + 2, -1e9, 1e9));
    height = static_cast<int32_t>(std::clamp(box.height, -1e9, 1e9));
  }
  const QorColor color = QorPrefs::shared().get_freeTextColor();
  QorFontInfo info;
  info.name = toZq(creationFont_->fontName());
  info.size = static_cast<float>(creationFont_->pointSize());
  info.red = clampUnit(color.red), info.green = clampUnit(color.green), info.blue = clampUnit(color.blue);
  info.lineHeight = static_cast<float>(creationFont_->lineHeight());
  info.descender = static_cast<float>(creationFont_->descender());
  createFreeTextComment(text, author, creationPoint_, creationPage_, width, height, info);
  // With no editor open at this point, neither the dismissal nor the exit from authoring is done
  // here.
  if (editor_) {
    dismissEditor();
    getCommentManager()->exitCommentAuthoring();
  }
}

void PVFreeTextCommentHandlerIOS::cancelPressedOnPopup() {
  // Leaves editedComment_ alone, so the test below can still tell an edit from a creation.
  dismissEditor();
  if (editedComment_) {
    editedComment_ = nullptr;
    deActivateCommentAndTool();
  } else {
    getCommentManager()->exitCommentAuthoring();
  }
}

// Keeps the last font, keyed by name and size. The creation font is stored under a key that begins
// with a control character, to keep it apart from an entry stored under a platform font name. A
// null font is not taken as a hit, so a failed lookup is tried again on the next call.
mira::platform::Ref<mira::platform::Font> PVFreeTextCommentHandlerIOS::fontForMeasuring(float size) {
  if (creationPage_ >= 0 && creationFont_) {
    if (measuredFont_ && measuredName_ == "\x01creation" && measuredSize_ == size) return measuredFont_;
    measuredFont_ = creationFont_->fontWithSize(size);
    measuredName_ = "\x01creation";
  } else {
    const std::string name = platformFontName(fontInfo_);
    if (measuredFont_ && measuredName_ == name && measuredSize_ == size) return measuredFont_;
    measuredFont_ = mira::platform::Font::fontWithName(name, size);
    measuredName_ = name;
  }
  measuredSize_ = size;
  return measuredFont_;
}

QorTextSize PVFreeTextCommentHandlerIOS::measureText(const zq::String& text, float size) {
  const mira::platform::Ref<mira::platform::Font> font = fontForMeasuring(size);
  // A null text or missing font measures as a zero size; an empty but non-null text still gets the
  // font's line height.
  if (!font || text.isNull()) return {};
  return {mira::platform::measureTextAdvance(text.view(), *font), font->lineHeight()};
}

float PVFreeTextCommentHandlerIOS::getLineHeight(float size) {
  return lineHeightForFont(size, resolveFontName(fontInfo_.name));
}

float PVFreeTextCommentHandlerIOS::getDescender(float size) {
  return descenderForFont(size, resolveFontName(fontInfo_.name));
}

// Builds the move view and makes info the handler's current font. info is also an output: if its
// font cannot be made, its name is replaced by that of the fallback, so the caller goes on with
// the font really used.
mira::ui::View* PVFreeTextCommentHandlerIOS::createPlatformTextView(const zq::String& contents, QorFontInfo& info) {
  mira::platform::Ref<mira::platform::Font> font = mira::platform::Font::fontWithName(platformFontName(info), 1.0);
  if (!font) {
    font = defaultAppearanceFont(1.0);
    info.name = toZq(font->fontName());
  }
  const mira::platform::Color color = mira::platform::Color::rgba(info.red, info.green, info.blue, 1.0);
  QorDocViewManager* vm = getDocViewManager();
  mira::platform::Ref<mira::platform::Object> controller = vm ? vm->getDocViewController() : nullptr;
  moveView_ = mira::platform::make<PVFreeTextPlatformView>(controller.get(), std::string(contents.view()), font,
                                                           info.size, color, vm);
  // The view's font has size 1 and is scaled when drawn, so the metrics have to come from a copy
  // at the comment's own size.
  const mira::platform::Ref<mira::platform::Font> sized = font->fontWithSize(info.size);
  fontInfo_.name = info.name;
  fontInfo_.size = info.size;
  fontInfo_.red = info.red, fontInfo_.green = info.green, fontInfo_.blue = info.blue;
  fontInfo_.lineHeight = static_cast<float>(sized->lineHeight());
  fontInfo_.descender = static_cast<float>(sized->descender());
  measuredFont_ = nullptr;
  // moveView_ holds the view; the next call replaces it, so a caller should not rely on this raw
  // pointer beyond that.
  return moveView_.get();
}

}  // namespace talvoreader
