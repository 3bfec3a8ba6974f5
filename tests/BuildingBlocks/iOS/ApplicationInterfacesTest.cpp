#include <gtest/gtest.h>

#include "BuildingBlocks/iOS/MiraFileBrowserProtocol.h"
#include "BuildingBlocks/iOS/MiraLibraryHooks.h"

namespace {

// The library registers its clean-up; the toolkit calls it without knowing the library.
TEST(ApplicationInterfacesTest, LibraryHookRunsOnceRegistered) {
  MiraLibraryHooks::deleteTempDirectoryForFlattenedCopies();  // nothing registered: nothing happens
  int calls = 0;
  MiraLibraryHooks::setDeleteTempDirectoryForFlattenedCopies([&] { ++calls; });
  MiraLibraryHooks::deleteTempDirectoryForFlattenedCopies();
  MiraLibraryHooks::setDeleteTempDirectoryForFlattenedCopies(nullptr);
  MiraLibraryHooks::deleteTempDirectoryForFlattenedCopies();
  EXPECT_EQ(calls, 1);
}

struct Browser : mira::platform::ApplicationDelegate, MiraFileBrowserProtocol {
  int toggles = 0;
  void setActiveSourceController(mira::ui::ViewController*) override {}
  void goFileBrowserAnimated(bool) override {}
  void goDocument(mira::ui::ViewController*, const std::string&, bool) override {}
  void selectFileBrowserDestination(uint32_t, bool) override {}
  bool isDocumentViewOpen() override { return false; }
  std::string activeFileBrowserDestination() override { return {}; }
  void insertFileBrowserItem(uint32_t) override {}
  void removeFileBrowserItem(uint32_t) override {}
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
  app.setDelegate(saved);
}

}  // namespace
