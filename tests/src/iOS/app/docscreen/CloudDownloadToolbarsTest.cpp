// The toolbars of the page shown while a cloud file downloads, on both device profiles: a PDF (also
// one named in capitals) gets the document's toolbar, any other file the preview's buttons, all
// disabled, with save-to-cloud by the asset's cache entry; the back button is refused once the page
// is leaving. The pages of a file and of a PDF named in capitals match their approved images.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "../opening/OpeningTestSupport.h"
#include "BuildingBlocks/iOS/UIKit/MiraBaseUINavigationController.h"
#include "Services/MiraCobaltfenDownloadProgressViewController.h"
#include "Services/SVServices.h"
#include "app/MiraCobaltfenProgressNavigationItems.h"
#include "platform/uikit/NavigationBar.h"
#include "reader_ios_src/QorCobaltfenCacheManager.h"

namespace talvoreader::testing {
namespace {

namespace fs = std::filesystem;
using mira::platform::Ref;

std::vector<std::string> Actions(const std::vector<Ref<mira::ui::BarButtonItem>>& items) {
  std::vector<std::string> actions;
  for (const auto& item : items)
    if (auto* b = dynamic_cast<MiraBaseUIBarButtonItem*>(item.get())) actions.push_back(b->action());
  return actions;
}

class CloudDownloadToolbarsTest : public OpeningTest, public ::testing::WithParamInterface<const char*> {
 protected:
  void SetUp() override {
    OpeningTest::SetUp();
    useProfile(*mira::platform::DeviceProfile::fromDescription(GetParam()));
    installCobaltfenDownloadPageDecorations();
  }
  void TearDown() override {
    MiraCobaltfenDownloadProgressViewController::setDecorations({});
    QorCobaltfenCacheManager::shared().clearCache();
    OpeningTest::TearDown();
  }
  Ref<MiraCobaltfenDownloadProgressViewController> push(const std::string& assetID, const std::string& name) {
    auto metadata = SVCobaltfenFileMetadata::initWithAssetID(assetID, "root", name, std::nullopt, 2048, false, -1,
                                                             std::nullopt, false);
    auto page = mira::platform::make<MiraCobaltfenDownloadProgressViewController>(metadata, "/tmp/never/" + name);
    nav->pushViewController(page.get(), false);
    settle();
    return page;
  }
  void cacheEntry(const std::string& assetID, const std::string& name, bool rooted) {
    const std::string path = *SVServices::cobaltFenFilePathForAssetID(assetID, name, false);
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path) << "x";
    QorCobaltfenCacheManager::shared().addFileToCacheWithFilename(name, assetID, std::nullopt, false, false, false, rooted);
  }
};

TEST_P(CloudDownloadToolbarsTest, APDFGetsTheDocumentsToolbarAndOtherFilesThePreviewsAllDisabled) {
  cacheEntry("plain", "plain.png", false);
  cacheEntry("rooted", "rooted.png", true);
  struct Case {
    const char* assetID;
    const char* name;
    std::vector<std::string> actions;
  } cases[] = {
      {"doc1", "Report.pdf", {"find:", "share:", "commentsAndTools:", "viewMode:"}},
      {"doc2", "REPORT.PDF", {"find:", "share:", "commentsAndTools:", "viewMode:"}},
      {"", "noid.png", {"share:", "makeFolio:", "upload:"}},
      {"plain", "plain.png", {"share:", "makeFolio:", "upload:"}},
      {"rooted", "rooted.png", {"share:", "makeFolio:"}},
      {"nocache", "nocache.png", {"share:", "makeFolio:"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Ref<MiraCobaltfenDownloadProgressViewController> page = push(c.assetID, c.name);
    const bool pdf = std::string(c.name).find(".pdf") != std::string::npos || std::string(c.name).find(".PDF") != std::string::npos;
    MiraBaseNavigationItem* item = page->navigationItemStack()->topNavigationItem();
    EXPECT_EQ(dynamic_cast<MiraCobaltfenPDFDocumentProgressNavigationItem*>(item) != nullptr, pdf);
    EXPECT_EQ(dynamic_cast<MiraCobaltfenDocPreviewProgressNavigationItem*>(item) != nullptr, !pdf);
    EXPECT_EQ(Actions(page->navigationItem()->rightBarButtonItems), c.actions);
    for (const auto& b : page->navigationItem()->rightBarButtonItems) EXPECT_FALSE(b->isEnabled());
    closeAll();
  }
}

TEST_P(CloudDownloadToolbarsTest, TheBackButtonIsRefusedOnceThePageIsLeaving) {
  Ref<MiraCobaltfenDownloadProgressViewController> page = push("late", "late.pdf");
  // The download finished first: the page is marked, and a late back tap leaves it where it is.
  page->setWillDismiss(true);
  auto* base = dynamic_cast<MiraBaseUINavigationController*>(nav.get());
  ASSERT_NE(base, nullptr);
  EXPECT_FALSE(base->navigationBarShouldPopItem(*nav->navigationBar(), nav->navigationBar()->topItem()));
  EXPECT_EQ(nav->topViewController(), page.get());
  // A page not yet marked lets the first tap go and is then marked.
  closeAll();
  Ref<MiraCobaltfenDownloadProgressViewController> other = push("early", "early.png");
  EXPECT_TRUE(base->navigationBarShouldPopItem(*nav->navigationBar(), nav->navigationBar()->topItem()));
  EXPECT_TRUE(other->willDismiss());
}

TEST_P(CloudDownloadToolbarsTest, TheDownloadPagesOfAFileAndOfAPDFNamedInCapitalsMatchTheirImages) {
  // A file that is not a PDF gets the preview's buttons; a PDF whose suffix is in capitals the
  // document's toolbar. On a tablet the name is the title, on a phone it stands under the icon.
  struct Case {
    const char* assetID;
    const char* name;
    const char* image;
  } cases[] = {
      {"photo1", "Holiday photo.png", "download-file"},
      {"report1", "ANNUAL REPORT.PDF", "download-capital-pdf"},
  };
  const bool tablet = std::string(GetParam()) == "tablet";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Ref<MiraCobaltfenDownloadProgressViewController> page = push(c.assetID, c.name);
    page->setProgress(0.4f);
    settle();
    EXPECT_EQ(page->nameLabel()->isHidden(), tablet);
    EXPECT_EQ(page->title(), tablet ? c.name : "");
    expectScreenApproved("docscreen", std::string(c.image) + "-" + GetParam());
    closeAll();
  }
}

INSTANTIATE_TEST_SUITE_P(Profiles, CloudDownloadToolbarsTest, ::testing::Values("phone", "tablet"));

}  // namespace
}  // namespace talvoreader::testing
