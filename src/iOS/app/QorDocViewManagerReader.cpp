#include "app/QorDocViewManagerReader.h"

#include <utility>

#include "RODEdurav/source/PVCommentGestureHandler.h"
#include "RODEdurav/source/iOS/PVBookmarkManagerIOS.h"
#include "RODEdurav/source/iOS/MiraTextSelectorIOS.h"
#include "RODEdurav/source/iOS/PV3DCommentHandlerIOS.h"
#include "RODEdurav/source/iOS/PVCommentManagerIOS.h"
#include "RODEdurav/source/iOS/PVTextSelectionHandlerIOS.h"
#include "app/MiraDocLoaderManagerReader.h"
#include "app/QorTextFinder.h"
#include "forms/QorWidgetHandler.h"
#include "forms_ui/QorFormWidgetViews.h"
#include "talvoreader/QorJavaScript.h"
#include "reader_ios_src/MiraDocLoaderControllerBase.h"
#include "reader_ios_src/MiraDocumentViewControllerBase.h"
#include "reader_ios_src/MiraPDFLinkHandlerIOS.h"
#include "reader_ios_src/QorTextHighlightHandler.h"
#include "talvoreader/QorDocLoaderManager.h"
#include "talvoreader/iOS/QorUIGestureHandler.h"

namespace talvoreader {

// The one place that fixes what a reader's document view has, and in which order. The list sorts
// the handlers by priority, so the order here decides only among equal priorities.
QorDocViewManagerReader::QorDocViewManagerReader(QorDocument* document, QorDocLoaderManager* loader,
                                                 int32_t screenWidth, int32_t screenHeight)
    : QorDocViewManager(document, loader, screenWidth, screenHeight) {
  addHandler(new QorUIGestureHandler());
  bookmarkManager_.reset(PVBookmarkManagerIOS::create(document));
  textFinder_.reset(createTextFinder(document));
  if (loader && (loader->getOpenOptions() & kOpenOptionViewOnly)) return;
  textSelector_.reset(MiraTextSelectorIOS::create(this));
  PV3DCommentHandlerIOS::registerHandler();
  commentManager_.reset(PVCommentManagerIOS::create(this));
  commentManager_->initToolHandlers();
  addHandler(new PVCommentGestureHandler());
  addHandler(PVTextSelectionHandlerIOS::create(this));
  addHandler(new MiraPDFLinkHandlerIOS());
  // The find-highlight handler shows the search hits the text finder asks for.
  addHandler(new QorTextHighlightHandler());
  // A document with AcroForm fields gets the forms handler, then its script context (none where
  // the script engine's time limit failed its self-test: the form works without scripts).
  if (document && document->hasAcroFormFields()) {
    QorFormWidgetViews::install();
    auto* forms = new QorWidgetHandler(this);
    addHandler(forms);
    formScripts_ = QorJavaScript::create(forms);
    // Action scripts run in the context of their event's document; a document without one runs none.
    if (formScripts_)
      QorFormsEventHandler::setScriptRunner(
          [](const zq::String& script, QorJSEvent& event) { QorJavaScript::executeScript(script, &event); });
    QorFormsEventHandler::init(forms);
    formsHandler_ = forms;
  }
  didOpen();
  didOpenCalled_ = true;
}

QorDocViewManagerReader::~QorDocViewManagerReader() {
  releaseFormScripts();
  commentManager_.reset();
  bookmarkManager_.reset();
  textSelector_.reset();
  // A search still running is cancelled and waited for; a delegate still waiting hears 3.
  textFinder_.reset();
}

// The context goes before its document: its script objects are finalized here, on the main thread,
// and the field objects they held let their engine fields go on the document thread.
void QorDocViewManagerReader::releaseFormScripts() {
  // The calculation order goes first, then the field map and the context.
  if (formsHandler_) QorFormsEventHandler::clearCalculationOrder(std::exchange(formsHandler_, nullptr));
  formScripts_.reset();
}

void QorDocViewManagerReader::appPause() {
  // The search is cancelled first: the base saves the document on the document thread and waits,
  // and that save would otherwise queue behind the whole search.
  if (textFinder_) textFinder_->cancelFind();
  QorDocViewManager::appPause();
}

void QorDocViewManagerReader::docWillClose() {
  releaseFormScripts();
  QorDocViewManager::docWillClose();
  bookmarkManager_.reset();
}

void* QorDocViewManagerReader::getBookmarkManager() { return bookmarkManager_.get(); }
void* QorDocViewManagerReader::getTextFinder() {
  return textFinder_ ? static_cast<QorTextFinder*>(textFinder_.get()) : nullptr;
}
void* QorDocViewManagerReader::getCommentManager() {
  return commentManager_ ? static_cast<PVCommentManager*>(commentManager_.get()) : nullptr;
}
void* QorDocViewManagerReader::getTextSelector() {
  return textSelector_ ? static_cast<PVTextSelector*>(textSelector_.get()) : nullptr;
}

}  // namespace talvoreader

void installReaderDocViewManagerFactory() {
  setCreateDocViewManager([](talvoreader::QorDocument* document, talvoreader::QorDocLoaderManager* loader,
                             int32_t width, int32_t height) -> talvoreader::QorDocViewManager* {
    return new talvoreader::QorDocViewManagerReader(document, loader, width, height);
  });
}
