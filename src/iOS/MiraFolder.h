// The model of the folder a file list shows: a local folder path ("kPathKey") and, for cloud
// folders, the cloud metadata ("kMetaKey") with the ETag of the folder's last listing.
#pragma once

#include <optional>
#include <string>

#include "Services/SVCobaltfenFileMetadata.h"
#include "platform/foundation/Object.h"
#include "platform/foundation/Value.h"

class MiraFolder : public mira::platform::Object {
 public:
  static constexpr const char* kPathKey = "kPathKey";
  static constexpr const char* kMetaKey = "kMetaKey";

  MiraFolder() = default;
  // Without a path: the user's Documents folder.
  static mira::platform::Ref<MiraFolder> initWithPath(const std::optional<std::string>& path);
  static mira::platform::Ref<MiraFolder> folderWithPath(const std::optional<std::string>& path) { return initWithPath(path); }
  // A cloud folder.
  static mira::platform::Ref<MiraFolder> initWithMetadata(mira::platform::Ref<SVCobaltfenFileMetadata> metadata,
                                                          const std::string& path);
  static mira::platform::Ref<MiraFolder> folderWithMetadata(mira::platform::Ref<SVCobaltfenFileMetadata> metadata,
                                                            const std::string& path) {
    return initWithMetadata(std::move(metadata), path);
  }

  std::string path() const;
  // The metadata's asset identifier and name; none for a local folder.
  std::optional<std::string> assetID() const;
  std::optional<std::string> name() const;
  SVCobaltfenFileMetadata* metadata() const { return metadata_.get(); }

  mira::platform::Value::Dictionary& dict() { return dict_; }
  const mira::platform::Value::Dictionary& dict() const { return dict_; }
  void setDict(mira::platform::Value::Dictionary dict) { dict_ = std::move(dict); }
  const std::string& etag() const { return etag_; }
  void setEtag(const std::string& etag) { etag_ = etag; }

 private:
  mira::platform::Value::Dictionary dict_;
  // The value under "kMetaKey": the dictionary holds plain values, the metadata object lives here.
  mira::platform::Ref<SVCobaltfenFileMetadata> metadata_;
  std::string etag_;
};
