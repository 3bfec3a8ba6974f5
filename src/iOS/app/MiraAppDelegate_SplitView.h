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
#include <memory>
#include <string>

#include "BuildingBlocks/iOS/MiraFileBrowserProtocol.h"
#include "app/MiraAppDelegate.h"
#include "app/MiraRootViewController.h"
#include "platform/foundation/Application.h"
#include "platform/foundation/Object.h"

class MiraProgressViewController;

class MiraAppDelegate_SplitView : public MiraAppDelegate, public MiraFileBrowserProtocol {
 public:
  MiraAppDelegate_SplitView();
  ~MiraAppDelegate_SplitView() override;

  // The common launch sequence, then: the outbox item leaves the sources pane at every services
  // sign-out (the image-to-PDF item is put back), and the window takes the right pane's background.
  bool didFinishLaunchingWithOptions(mira::platform::Application& app, const mira::platform::Value& options) override;
  // The common handling, then, once launch has returned: the progress overlay over the root view
  // while the recent files move into their store, hidden when the store says they have.
  void handleFirstLaunchAfterUpdate() override;

  // Makes the split root view, keeps it and answers it. The library's entries then open their
  // screens through it (installReaderFileDestinations).
  MiraRootViewController* createRootViewController() override;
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
  void selectDocuments() override { selectFileBrowserDestination(0, true); }
  void selectCobaltfen() override { selectFileBrowserDestination(1, true); }
  void selectOutbox() override { selectFileBrowserDestination(2, true); }
  void selectServicesAccount() override { selectFileBrowserDestination(5, true); }
  void selectHelp() override { selectFileBrowserDestination(6, true); }

  // Where the library is held back (deferLibrary), the left pane with its sources list (and the
  // screen of the source it selects) is made by showLibrary, after the steps held back; a
  // destination selected meanwhile is the one the pane then selects.
  void showLibrary() override;

  // The overlay shown while the recent files migrate after an update; null when none shows.
  MiraProgressViewController* migrationProgress() const { return migrationProgress_.get(); }

 private:
  // Shows the active destination as the document stack's back title at once (tablets).
  void retitleDocumentBackButton();

  mira::platform::Ref<MiraRootViewController> rootViewController_;
  mira::platform::Ref<mira::platform::Object> signOutObserver_;
  mira::platform::Ref<mira::platform::Object> migrationObserver_;
  mira::platform::Ref<MiraProgressViewController> migrationProgress_;
  // The last destination selected while the left pane was held back (0 Documents, its own first).
  uint32_t deferredDestination_ = 0;
  // Lets a queued block see whether the delegate is still there.
  std::shared_ptr<MiraAppDelegate_SplitView*> self_;
};

// Registers the screens the library's entries open: a folder's documents list, for a PDF the
// reader's loading screen and for any other file its preview, which the entry hands to the
// delegate's goDocument; and the help storyboard that the sources pane's Help item shows.
void installReaderFileDestinations();
