#include "reader_ios_src/MiraCobaltfenFileInfo.h"

#include <algorithm>

#include "BuildingBlocks/iOS/Categories/NSString+BuildingBlocks.h"
#include "BuildingBlocks/iOS/Categories/UIImage+BuildingBlocks.h"
#include "Services/QorServicesManager.h"
#include "reader_ios_src/MiraFileInfoUtils.h"

using mira::platform::Ref;

Ref<MiraCobaltfenFileInfo> MiraCobaltfenFileInfo::initWithMetadata(Ref<SVCobaltfenFileMetadata> metadata,
                                                                   std::optional<mira::platform::Date> displayDate,
                                                                   const std::string& filepath,
                                                                   std::optional<std::string> parentNameOverride,
                                                                   bool isMutable, bool isRecentFileInfo) {
  auto info = mira::platform::make<MiraCobaltfenFileInfo>();
  if (!metadata) metadata = SVCobaltfenFileMetadata::initWithAssetID({}, {}, {}, {}, 0, false, -1, {}, false);
  info->metadata_ = std::move(metadata);
  info->displayDate_ = displayDate;
  info->path_ = filepath;
  info->parentNameOverride_ = std::move(parentNameOverride);
  info->isMutable_ = isMutable;
  info->isRecentFileInfo_ = isRecentFileInfo;
  info->icon_ = info->metadata_->isFolder() ? UIImage_BuildingBlocks::imageNamed("m_folder")
                                            : MiraFileInfoUtils::fileBrowserImageForFileWithName(info->metadata_->name());
  return info;
}

std::string MiraCobaltfenFileInfo::displayName() const {
  const std::string& name = metadata_->name();
  const size_t dot = name.rfind('.');
  if (metadata_->isFolder() || dot == std::string::npos || dot == 0) return name;
  return name.substr(0, dot);
}

uint32_t MiraCobaltfenFileInfo::size() const {
  return static_cast<uint32_t>(std::min<uint64_t>(metadata_->size(), UINT32_MAX));
}

std::string MiraCobaltfenFolderContents::folderName() const {
  if (!folder()) return {};
  if (auto name = folder()->name()) return *name;
  const auto components = NSString_NSPathUtilities_BuildingBlocks::pathComponents(folder()->path());
  return components.empty() ? std::string() : components.back();
}

void MiraCobaltfenFileInfo::selectWithDestination(mira::ui::NavigationController*) {
  if (metadata_->isFolder()) return;
  QorServicesManager::shared().openCobaltfenFileWithMetadata(metadata_, parentNameOverride_.value_or(std::string()), nullptr,
                                                             nullptr);
}
