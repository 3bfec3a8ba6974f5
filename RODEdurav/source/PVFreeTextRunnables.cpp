/*
 * Carries free-text creation and changes out on the document thread. A runnable unpacks its copies
 * and calls the matching static function, which puts the layout into a property dictionary, hands
 * that to the engine and then asks for the overlay to be redrawn. Changes to an existing comment
 * first check that it is still on its page, then share one layout-writing step. The state common
 * to all of this is the generator factory, read and replaced under a lock.
 */
#include "RODEdurav/source/PVFreeTextRunnables.h"

#include "RODEdurav/source/PVCommentManager.h"

#include <cstdio>
#include <memory>
#include <mutex>
#include <utility>

#include "platform/foundation/ConsistencyFailure.h"
#include "talvoreader/QorDocument.h"
#include "talvoreader/QorThreadManager.h"
#include "vellodoc/BitmapAppearanceGenerator.h"
#include "vellodoc/CommentInterface.h"
#include "vellodoc/DocumentInterface.h"

namespace talvoreader {

namespace {

// Held while the factory is replaced and also while it runs, so a factory must not call
// setBitmapGeneratorFactory: the mutex is not recursive.
std::mutex gFactoryLock;
// A function-local static is built on first use, so the slot is ready even for a caller that runs
// during static initialization. Touch the returned reference only with gFactoryLock held.
PVFreeTextCommentHandler::BitmapGeneratorFactory& factory() {
  static PVFreeTextCommentHandler::BitmapGeneratorFactory f;
  return f;
}

vqt::Value key(int id) { return vqt::Value::fromInt(id); }

// The host's generator for one document-thread operation, and the value naming it under
// property 49 while the operation runs; both go when it ends.
class GeneratorForCall {
 public:
  // Without a factory, or when it returns null, both members stay empty and addTo leaves the
  // dictionary as it was; the operation then runs without property 49.
  GeneratorForCall() {
    {
      std::lock_guard<std::mutex> guard(gFactoryLock);
      if (factory()) generator_ = factory()();
    }
    if (generator_) value_ = std::make_unique<vellodoc::BitmapGeneratorValue>(generator_.get());
  }
  // The value destroyed first: a dictionary that kept it names nothing from then on.
  ~GeneratorForCall() {
    value_.reset();
    generator_.reset();
  }
  void addTo(vqt::Dict& dict) const {
    if (value_) dict.set(key(zqdoc::kPropBitmapGenerator), value_->value());
  }

 private:
  // Declared before value_, which is built from this raw pointer and must not outlive it.
  std::unique_ptr<zqdoc::BitmapAppearanceGenerator> generator_;
  std::unique_ptr<vellodoc::BitmapGeneratorValue> value_;
};

// Only the UI thread is refused; this does not tell the document thread from other background
// threads.
void requireDocumentThread() {
  if (QorThreadManager::isUIThread()) MIRA_CONSISTENCY_FAILURE();
}

void requireRenderer(QorDocument* document) {
  if (!document || !document->getRendererClient()) MIRA_CONSISTENCY_FAILURE();
}

// The comment when it is still on its page (not deleted meanwhile), else null with a warning.
zqdoc::Comment* liveComment(QorDocument* document, zqdoc::Comment* comment, const char* operation) {
  // A null comment takes the warning path as well, and the test order keeps it from reaching the
  // page lookup.
  if (comment && PVCommentToolHandler::isCommentOnPage(document, comment)) return comment;
  std::fprintf(stderr, "talvoreader: %s of a free text that is gone is ignored\n", operation);
  return nullptr;
}

// The common start of a change to an existing comment: the comment drawn again by the document
// (it is hidden while its moving view stands in for it) and its layout written with regeneration
// as `regenerate` says.
void writeLayout(QorDocument* document, zqdoc::Comment* comment, const QorRealRect& rect, const QorFontInfo& font,
                 const vqt::Vector& lines, const vqt::Vector& widths, bool regenerate) {
  if (zqdoc::Document* engine = document->GetDocument()) engine->endEditComment(comment);
  vqt::Dict dict(1);
  PVFreeTextCommentHandler::setFreeTextLayoutProperties(dict, rect, lines, widths, font);
  // Must stay alive across setProperty. Being declared after dict it is destroyed first, so its
  // value is already dead when the dictionary goes.
  const GeneratorForCall generator;
  generator.addTo(dict);
  // The dictionary holds the whole layout, but the rectangle is the property named as changed.
  comment->setProperty(dict, zqdoc::kPropRect, regenerate);
}

}  // namespace

PVFreeTextFontCopy::PVFreeTextFontCopy(const QorFontInfo& f)
    : name(f.name.view()), size(f.size), red(f.red), green(f.green), blue(f.blue), lineHeight(f.lineHeight),
      descender(f.descender) {}

// Builds a new string from the copied bytes with their explicit length. The runnables pass the
// result as a temporary, which lives until the call it is passed to returns.
QorFontInfo PVFreeTextFontCopy::info() const {
  QorFontInfo f;
  f.name = zq::String(name.data(), name.size());
  f.size = size, f.red = red, f.green = green, f.blue = blue, f.lineHeight = lineHeight, f.descender = descender;
  return f;
}

// An empty function removes the factory. An operation already running is not affected, since it
// owns the generator it obtained.
void PVFreeTextCommentHandler::setBitmapGeneratorFactory(BitmapGeneratorFactory f) {
  std::lock_guard<std::mutex> guard(gFactoryLock);
  factory() = std::move(f);
}

// Used for both writes of a text edit, so the two dictionaries cannot disagree about the layout.
void PVFreeTextCommentHandler::setFreeTextLayoutProperties(vqt::Dict& dict, const QorRealRect& rect,
                                                           const vqt::Vector& lines, const vqt::Vector& widths,
                                                           const QorFontInfo& font) {
  buildPropertyDict(dict, rect);
  dict.set(key(zqdoc::kPropTextLines), lines);
  dict.set(key(zqdoc::kPropCharAdvances), widths);
  dict.set(key(zqdoc::kPropLineHeight), vqt::Value::fromFloat(font.lineHeight));
  dict.set(key(zqdoc::kPropFontDescent), vqt::Value::fromFloat(font.descender));
  dict.set(key(zqdoc::kPropFontName), font.name.toVqtString());
  dict.set(key(zqdoc::kPropFontSize), vqt::Value::fromFloat(font.size));
  // The text colour gets a dictionary of its own, because addColorToDict writes its entries
  // straight into the dictionary it is given.
  vqt::Dict color(3);
  addColorToDict(color, font.red, font.green, font.blue);
  dict.set(key(zqdoc::kPropTextColor), color);
}

// Returns null when the document has no engine document; `out` is filled and the overlay updated
// even then.
std::shared_ptr<zqdoc::Comment> PVFreeTextCommentHandler::createFreeTextCommentImpl(
    QorDocument* document, std::string_view contents, std::string_view author, QorPageNum page,
    const QorRealRect& rect, const QorFontInfo& font, const vqt::Vector& lines, const vqt::Vector& widths,
    QorDocRect& out) {
  requireDocumentThread();
  requireRenderer(document);
  vqt::Dict dict(14);
  dict.set(key(zqdoc::kPropKind), vqt::Value::fromInt(kCommentToolFreeText));
  // An empty text or author leaves its key out instead of storing an empty string.
  if (!contents.empty()) dict.set(key(zqdoc::kPropContents), vqt::String(contents.data(), contents.size()));
  if (!author.empty()) dict.set(key(zqdoc::kPropAuthor), vqt::String(author.data(), author.size()));
  dict.set(key(zqdoc::kPropPage), vqt::Value::fromInt(page));
  dict.set(key(zqdoc::kPropFontName), font.name.toVqtString());
  dict.set(key(zqdoc::kPropFontSize), vqt::Value::fromFloat(font.size));
  dict.set(key(zqdoc::kPropStrokeWidth), vqt::Value::fromFloat(0.0f));
  vqt::Dict color(3);
  addColorToDict(color, font.red, font.green, font.blue);
  dict.set(key(zqdoc::kPropTextColor), color);
  buildPropertyDict(dict, rect);
  dict.set(key(zqdoc::kPropTextLines), lines);
  dict.set(key(zqdoc::kPropCharAdvances), widths);
  dict.set(key(zqdoc::kPropFontDescent), vqt::Value::fromFloat(font.descender));
  dict.set(key(zqdoc::kPropLineHeight), vqt::Value::fromFloat(font.lineHeight));
  const GeneratorForCall generator;
  generator.addTo(dict);
  zqdoc::Document* engine = document->GetDocument();
  std::shared_ptr<zqdoc::Comment> comment = engine ? engine->createComment(dict) : nullptr;
  // Repeats the requested rectangle, not one read back from the engine.
  out = {rect.x0, rect.y0, rect.x1, rect.y1, 0};
  updateOverlayImpl(document, rect, page);
  return comment;
}

// Writes twice but regenerates once: the layout goes in with regeneration off, then the text with
// it on. A comment that is gone ends the call before anything is written or redrawn.
void PVFreeTextCommentHandler::updateFreeTextCommentImpl(QorDocument* document, zqdoc::Comment* comment,
                                                         std::string_view text, QorPageNum page,
                                                         const QorRealRect& rect, const QorFontInfo& font,
                                                         const vqt::Vector& lines, const vqt::Vector& widths) {
  requireDocumentThread();
  requireRenderer(document);
  zqdoc::Comment* c = liveComment(document, comment, "a text edit");
  if (!c) return;
  // The layout first and the text last, so the appearance made last carries the new text.
  // The text's dictionary carries the layout too: the appearance is made from the lines it is
  // given, and a text without them would leave the old text showing.
  writeLayout(document, c, rect, font, lines, widths, false);
  vqt::Dict contents(1);
  contents.set(key(zqdoc::kPropContents), vqt::String(text.data(), text.size()));
  PVFreeTextCommentHandler::setFreeTextLayoutProperties(contents, rect, lines, widths, font);
  // The generator made inside writeLayout ended with that call, so the second write needs its own.
  const GeneratorForCall generator;
  generator.addTo(contents);
  c->setProperty(contents, zqdoc::kPropContents, true);
  updateOverlayImpl(document, rect, page);
}

// One write is enough here because the text stays the same, so this write has to regenerate the
// appearance itself.
void PVFreeTextCommentHandler::moveFreeTextCommentImpl(QorDocument* document, zqdoc::Comment* comment,
                                                       QorPageNum page, const QorRealRect& rect,
                                                       const QorFontInfo& font, const vqt::Vector& lines,
                                                       const vqt::Vector& widths) {
  requireDocumentThread();
  requireRenderer(document);
  zqdoc::Comment* c = liveComment(document, comment, "a move");
  if (!c) return;
  writeLayout(document, c, rect, font, lines, widths, true);
  updateOverlayImpl(document, rect, page);
}

// The new colour arrives in the red, green and blue of `font`; there is no separate colour
// argument. The full layout goes along because the appearance is made from the lines it is given.
void PVFreeTextCommentHandler::setColorForFreeTextCommentImpl(QorDocument* document, zqdoc::Comment* comment,
                                                              const QorRealRect& rect, QorPageNum page,
                                                              const QorFontInfo& font, const vqt::Vector& lines,
                                                              const vqt::Vector& widths) {
  requireDocumentThread();
  zqdoc::Comment* c = liveComment(document, comment, "a colour change");
  if (!c) return;
  writeLayout(document, c, rect, font, lines, widths, true);
  updateOverlayImpl(document, rect, page);
}

// Nothing is laid out again here: `lines` and `widths` must already have been computed for the new
// font.size.
void PVFreeTextCommentHandler::setFontSizeForFreeTextCommentImpl(QorDocument* document, zqdoc::Comment* comment,
                                                                 QorPageNum page, const QorRealRect& rect,
                                                                 const QorFontInfo& font, const vqt::Vector& lines,
                                                                 const vqt::Vector& widths) {
  requireDocumentThread();
  zqdoc::Comment* c = liveComment(document, comment, "a font size change");
  if (!c) return;
  writeLayout(document, c, rect, font, lines, widths, true);
  updateOverlayImpl(document, rect, page);
}

// Both the returned comment and `out` are dropped, as nobody waits for the result of a posted
// creation.
void PVCreateFreeTextCommentRunnable::operator()() {
  QorDocRect out;
  std::shared_ptr<zqdoc::Comment> created = PVFreeTextCommentHandler::createFreeTextCommentImpl(
      document_, contents_, author_, layout_.page, layout_.rect, layout_.font.info(), layout_.lines, layout_.widths,
      out);
  created.reset();
}

// The reference in comment_ keeps the object's memory valid while the change is queued; it does
// not mean the comment is still on its page, which liveComment tests when the change runs.
void PVUpdateFreeTextCommentRunnable::run() {
  PVFreeTextCommentHandler::updateFreeTextCommentImpl(document_, comment_.get(), text_, layout_.page, layout_.rect,
                                                      layout_.font.info(), layout_.lines, layout_.widths);
}

void PVMoveFreeTextCommentRunnable::run() {
  PVFreeTextCommentHandler::moveFreeTextCommentImpl(document_, comment_.get(), layout_.page, layout_.rect,
                                                    layout_.font.info(), layout_.lines, layout_.widths);
}

// The rectangle goes before the page in this call, the reverse of the move and font size calls.
void PVSetColorForFreeTextCommentRunnable::run() {
  PVFreeTextCommentHandler::setColorForFreeTextCommentImpl(document_, comment_.get(), layout_.rect, layout_.page,
                                                           layout_.font.info(), layout_.lines, layout_.widths);
}

// The font copy carries the new size along with the line height and descender that belong to it.
void PVSetFontSizeForFreeTextCommentRunnable::run() {
  PVFreeTextCommentHandler::setFontSizeForFreeTextCommentImpl(document_, comment_.get(), layout_.page, layout_.rect,
                                                              layout_.font.info(), layout_.lines, layout_.widths);
}

}  // namespace talvoreader
