// The reader's loading screen: shows no title; when the document has loaded it sends the
// document-opened analytics record and puts the document's screen in its place on the navigation
// stack.
#pragma once

#include <string>

#include "reader_ios_src/MiraDocLoaderControllerBase.h"

class MiraDocLoaderControllerReader : public MiraDocLoaderControllerBase {
 public:
  explicit MiraDocLoaderControllerReader(const zq::String& documentPath, uint32_t openOptions = 0,
                                         std::string cobaltFenAssetID = {}, int lastViewedPageOverride = -1);
  static mira::platform::Ref<MiraDocLoaderControllerReader> initWithDocumentPath(const zq::String& documentPath);

  mira::ui::ViewController* standardDocLoaded(talvoreader::QorDocument* document,
                                              talvoreader::MiraDocLoaderManager* manager) override;
  mira::ui::ViewController* portfolioLoaded(talvoreader::QorDocument* document,
                                            talvoreader::MiraDocLoaderManager* manager) override;

  // "Standard Document", "Acroform Document" or a static or dynamic XFA form.
  std::string documentTypeNameFromDocument(talvoreader::QorDocument* document);
  // "None", the standard handler with or without a password asked, or "UNKNOWN".
  std::string securityHandlerNameFromDocument(talvoreader::QorDocument* document, int securityHandlerType);

  mira::platform::Ref<mira::ui::ViewController> portfolioViewController;

 protected:
  // The screen that shows a loaded standard document: the reader's document view controller.
  virtual mira::platform::Ref<mira::ui::ViewController> makeDocumentViewController(
      talvoreader::QorDocument* document, talvoreader::MiraDocLoaderManager* manager);
  // Puts the document's screen where the loading screen is: the top of its navigation stack.
  virtual void replaceLoadingScreenWith(mira::ui::ViewController* controller);
};

// The document-open label of the analytics record: the file's class, the file-browser source, the
// sign-in state and the documents-streaming state, joined by single blanks.
std::string docOpenQSFAnalyticsValueForFilePath(const std::string& path, const std::string& assetID);
