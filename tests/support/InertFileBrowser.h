// The application's delegate as a file browser that does nothing: no source shown, no document
// open, no destination, every move of the panes and the lists ignored. A test's browser derives from
// it and overrides only what it records or answers.
#pragma once

#include <cstdint>
#include <string>

#include "BuildingBlocks/iOS/MiraFileBrowserProtocol.h"
#include "platform/foundation/Application.h"
#include "platform/uikit/ViewController.h"

namespace mira::testkit {

class InertFileBrowser : public mira::platform::ApplicationDelegate, public MiraFileBrowserProtocol {
 public:
  void setActiveSourceController(mira::ui::ViewController*) override {}
  void goFileBrowserAnimated(bool) override {}
  void goDocument(mira::ui::ViewController*, const std::string&, bool) override {}
  void selectFileBrowserDestination(uint32_t, bool) override {}
  bool isDocumentViewOpen() override { return false; }
  std::string activeFileBrowserDestination() override { return {}; }
  void insertFileBrowserItem(uint32_t) override {}
  void removeFileBrowserItem(uint32_t) override {}
  void toggleFileBrowserLeftView() override {}
};

}  // namespace mira::testkit
