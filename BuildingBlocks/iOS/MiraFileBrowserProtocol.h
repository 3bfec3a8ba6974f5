// What the toolkit and the layers above it ask of the application delegate: selecting a source of
// the file browser, the right pane, the document stack and the left pane. The application delegate
// implements it; the toolkit finds it as the shared application's delegate.
#pragma once

#include <cstdint>
#include <string>

#include "platform/foundation/Application.h"
#include "platform/uikit/ViewController.h"

class MiraFileBrowserProtocol {
 public:
  virtual ~MiraFileBrowserProtocol() = default;

  virtual void setActiveSourceController(mira::ui::ViewController* controller) = 0;
  virtual void goFileBrowserAnimated(bool animated) = 0;
  virtual void goDocument(mira::ui::ViewController* controller, const std::string& backButtonTitle, bool animated) = 0;
  virtual void selectFileBrowserDestination(uint32_t destination, bool transition) = 0;
  virtual bool isDocumentViewOpen() = 0;
  virtual std::string activeFileBrowserDestination() = 0;
  virtual void insertFileBrowserItem(uint32_t item) = 0;
  virtual void removeFileBrowserItem(uint32_t item) = 0;
  virtual void toggleFileBrowserLeftView() = 0;
  // Open and close the left pane (a phone slides it; a tablet shows it always).
  virtual void hideFileBrowserLeftView() {}
  virtual void showFileBrowserLeftView() {}

  // The shared application's delegate when it adopts the protocol, else nullptr.
  static MiraFileBrowserProtocol* applicationFileBrowser() {
    return dynamic_cast<MiraFileBrowserProtocol*>(mira::platform::Application::shared().delegate());
  }
};
