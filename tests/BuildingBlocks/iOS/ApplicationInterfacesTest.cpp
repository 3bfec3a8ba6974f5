/*
 * Checks two links between the toolkit and the application: a clean-up hook that can be set and
 * cleared, and a file browser found through the application's delegate. Both live in process-wide
 * state, so the first test ends with the hook cleared and the second puts the earlier delegate
 * back.
 */
#include <gtest/gtest.h>

#include "BuildingBlocks/iOS/MiraFileBrowserProtocol.h"
#include "BuildingBlocks/iOS/MiraLibraryHooks.h"
#include "testkit/InertFileBrowser.h"

namespace {

// The library registers its clean-up; the toolkit calls it without knowing the library.
TEST(ApplicationInterfacesTest, LibraryHookRunsOnceRegistered) {
  MiraLibraryHooks::deleteTempDirectoryForFlattenedCopies();  // nothing registered: nothing happens
  int calls = 0;
  MiraLibraryHooks::setDeleteTempDirectoryForFlattenedCopies([&] { ++calls; });
  MiraLibraryHooks::deleteTempDirectoryForFlattenedCopies();
  // The hook holds a reference to the local counter, so it has to go before the test returns.
  MiraLibraryHooks::setDeleteTempDirectoryForFlattenedCopies(nullptr);
  MiraLibraryHooks::deleteTempDirectoryForFlattenedCopies();
  EXPECT_EQ(calls, 1);
}

struct Browser : mira::testkit::InertFileBrowser {
  int toggles = 0;
  void toggleFileBrowserLeftView() override { ++toggles; }
};

TEST(ApplicationInterfacesTest, FileBrowserIsTheApplicationDelegate) {
  auto& app = mira::platform::Application::shared();
  mira::platform::ApplicationDelegate* saved = app.delegate();
  app.setDelegate(nullptr);
  EXPECT_EQ(MiraFileBrowserProtocol::applicationFileBrowser(), nullptr);
  Browser browser;
  app.setDelegate(&browser);
  ASSERT_EQ(MiraFileBrowserProtocol::applicationFileBrowser(), &browser);
  MiraFileBrowserProtocol::applicationFileBrowser()->toggleFileBrowserLeftView();
  EXPECT_EQ(browser.toggles, 1);
  // The browser is a local object; the delegate must not point to it after the test.
  app.setDelegate(saved);
}

}  // namespace
