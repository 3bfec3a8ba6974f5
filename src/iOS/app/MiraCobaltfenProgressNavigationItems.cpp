#include "app/MiraCobaltfenProgressNavigationItems.h"

#include "platform/foundation/ConsistencyFailure.h"
#include "reader_ios_src/FileOpenUtils.h"
#include "reader_ios_src/MiraFileInfoUtils.h"
#include "reader_ios_src/QorCobaltfenCacheManager.h"

using mira::platform::Ref;

MiraCobaltfenPDFDocumentProgressNavigationItem::MiraCobaltfenPDFDocumentProgressNavigationItem(
    mira::ui::ViewController* page)
    : MiraBasePDFDocumentNavigationItem(page) {
  setRightBarButtonItems({find_, share_, commentsAndTools_, viewMode_}, {}, std::nullopt,
                         MiraToolbarItemsAlignmentRight, false);
  customToolbarItemsAlignment = MiraToolbarItemsAlignmentRight;
  updateButtonStates();
}

void MiraCobaltfenPDFDocumentProgressNavigationItem::updateButtonStates() {
  for (const auto& b : {makeFolio_, services_, viewMode_, commentsAndTools_, share_, find_})
    if (b) b->setEnabled(false);
}

MiraCobaltfenDocPreviewProgressNavigationItem::MiraCobaltfenDocPreviewProgressNavigationItem(
    mira::ui::ViewController* page, std::string filePath)
    : MiraBaseDocPreviewNavigationItem(page), filePath_(std::move(filePath)) {
  setRightBarButtonItems({shareButton_, makeFolioButton_, saveToCloudButton_}, {}, std::nullopt,
                         MiraToolbarItemsAlignmentDistributed, false);
  customToolbarItemsAlignment = MiraToolbarItemsAlignmentDistributed;
  updateButtonStates();
}

void MiraCobaltfenDocPreviewProgressNavigationItem::updateButtonStates() {
  for (const auto& b : {makeFolioButton_, shareButton_, saveToCloudButton_})
    if (b) b->setEnabled(false);
}

MiraCobaltfenDownloadProgressViewController*
MiraCobaltfenDocPreviewProgressNavigationItem::cobaltFenProgressViewController() const {
  mira::ui::ViewController* c = controller();
  if (!c) return nullptr;
  auto* page = dynamic_cast<MiraCobaltfenDownloadProgressViewController*>(c);
  if (!page) MIRA_CONSISTENCY_FAILURE();
  return page;
}

bool MiraCobaltfenDocPreviewProgressNavigationItem::canPerformAction(const std::string& action) {
  if (action == kMakeFolio || action == kShare) return true;
  if (action == kUpload) {
    MiraCobaltfenDownloadProgressViewController* page = cobaltFenProgressViewController();
    const std::string assetID = page && page->metadata() ? page->metadata()->assetID() : std::string();
    if (assetID.empty()) return true;
    Ref<SVCobaltfenCacheEntry> entry = QorCobaltfenCacheManager::shared().entryWithAssetID(assetID);
    return entry && !entry->isRooted();
  }
  return MiraBaseDocPreviewNavigationItem::canPerformAction(action);
}

void installCobaltfenDownloadPageDecorations() {
  MiraCobaltfenDownloadProgressViewController::Decorations d;
  d.sizeText = [](uint64_t bytes) { return FileOpenUtils::shared()->stringForFileSize(bytes); };
  d.icon = [](const std::string& name) { return MiraFileInfoUtils::progressViewImageForFileWithName(name); };
  d.navigationItem = [](MiraCobaltfenDownloadProgressViewController& page, bool isPDF) -> Ref<MiraBaseNavigationItem> {
    if (isPDF) return mira::platform::make<MiraCobaltfenPDFDocumentProgressNavigationItem>(&page);
    return mira::platform::make<MiraCobaltfenDocPreviewProgressNavigationItem>(&page, page.filePath());
  };
  MiraCobaltfenDownloadProgressViewController::setDecorations(std::move(d));
}
