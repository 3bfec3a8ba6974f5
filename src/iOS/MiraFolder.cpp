#include "reader_ios_src/MiraFolder.h"

#include "BuildingBlocks/iOS/Categories/NSString+BuildingBlocks.h"
#include "Services/SVCobaltfenFileMetadata.h"

mira::platform::Ref<MiraFolder> MiraFolder::initWithPath(const std::optional<std::string>& path) {
  auto folder = mira::platform::make<MiraFolder>();
  folder->dict_[kPathKey] = path ? *path : BBDocumentsDirectoryPath();
  return folder;
}

mira::platform::Ref<MiraFolder> MiraFolder::initWithMetadata(mira::platform::Ref<SVCobaltfenFileMetadata> metadata,
                                                             const std::string& path) {
  auto folder = mira::platform::make<MiraFolder>();
  folder->metadata_ = std::move(metadata);
  folder->dict_[kMetaKey] = folder->metadata_ ? folder->metadata_->assetID() : std::string();
  folder->dict_[kPathKey] = path;
  return folder;
}

std::string MiraFolder::path() const {
  const auto it = dict_.find(kPathKey);
  if (it == dict_.end()) return {};
  const std::string* s = it->second.asString();
  return s ? *s : std::string();
}

std::optional<std::string> MiraFolder::assetID() const {
  if (!metadata_) return std::nullopt;
  return metadata_->assetID();
}

std::optional<std::string> MiraFolder::name() const {
  if (!metadata_) return std::nullopt;
  return metadata_->name();
}
