// The application delegate of the split view: it makes the split root view and carries out every
// change of what the user sees at the top level (the source selected in the left pane, the
// controller of the right pane, the document stack in front or the file browser, the left pane
// open or closed) for the rest of the application, which reaches it through the file-browser
// protocol.
//
// Destinations: 0 Documents, 1 cloud storage, 2 outbox, 3 and 4 nothing, 5 the services account
// (nothing), 6 help, 7 not allowed (the consistency stop), 8 and above nothing. Every destination
// but 3, 4 and 5 retitles the document stack's back button on a tablet.
#pragma once

#include <cstdint>
#include <string>

#include "BuildingBlocks/iOS/MiraFileBrowserProtocol.h"
#include "platform/foundation/Application.h"
#include "platform/foundation/Object.h"

class MiraRootViewController;

class MiraAppDelegate_SplitView : public mira::platform::ApplicationDelegate, public MiraFileBrowserProtocol {
 public:
  MiraAppDelegate_SplitView();
  ~MiraAppDelegate_SplitView() override;

  // Makes the split root view, keeps it and answers it. The library's entries then open their
  // screens through it (installReaderFileDestinations).
  MiraRootViewController* createRootViewController();
  MiraRootViewController* rootViewController() const { return rootViewController_.get(); }

  void setActiveSourceController(mira::ui::ViewController* controller) override;
  void goFileBrowserAnimated(bool animated) override;
  void goDocument(mira::ui::ViewController* controller, const std::string& backButtonTitle, bool animated) override;
  void selectFileBrowserDestination(uint32_t destination, bool transition) override;
  bool isDocumentViewOpen() override;
  std::string activeFileBrowserDestination() override;
  void insertFileBrowserItem(uint32_t item) override;
  void removeFileBrowserItem(uint32_t item) override;
  void toggleFileBrowserLeftView() override;
  void hideFileBrowserLeftView() override;
  void showFileBrowserLeftView() override;

  // Each selects its destination and returns to the file browser.
  void selectDocuments() { selectFileBrowserDestination(0, true); }
  void selectCobaltfen() { selectFileBrowserDestination(1, true); }
  void selectOutbox() { selectFileBrowserDestination(2, true); }
  void selectServicesAccount() { selectFileBrowserDestination(5, true); }
  void selectHelp() { selectFileBrowserDestination(6, true); }

 private:
  // Shows the active destination as the document stack's back title at once (tablets).
  void retitleDocumentBackButton();

  mira::platform::Ref<MiraRootViewController> rootViewController_;
};

// Registers the screens the library's entries open: a folder's documents list, for a PDF the
// reader's loading screen and for any other file its preview, which the entry hands to the
// delegate's goDocument; and the help storyboard that the sources pane's Help item shows.
void installReaderFileDestinations();
