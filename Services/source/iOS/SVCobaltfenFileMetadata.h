// One file or folder of the cloud document store, and the member names of the store's JSON
// metadata objects. Values: made by the initialisers, compared by asset id, archived with seven keys
// (the bookmarks text and the shared flag are not archived).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/Object.h"
#include "platform/foundation/Value.h"

class SVCobaltfenFileMetadata : public mira::platform::Object, public mira::platform::KeyedCoding {
 public:
  // Member names of a metadata object.
  static std::string folderMimeType() { return "application/vnd.talvo.Nimbolt.folder"; }
  static std::string Id() { return "id"; }
  static std::string parentIDKey() { return "parent_id"; }
  static std::string nameKey() { return "name"; }
  static std::string contentType() { return "content_type"; }
  static std::string modified() { return "modified"; }
  static std::string sizeKey() { return "size"; }
  static std::string isFolderKey() { return "isFolder"; }
  static std::string lastPageNumKey() { return "last_pagenum"; }
  static std::string bookmarks() { return "bookmarks"; }
  static std::string isSharedKey() { return "shared"; }
  static std::string lastAccess() { return "last_access"; }
  static std::string md5Digest() { return "md5_digest"; }

  // No asset id or name gives the empty text; no date gives now.
  static mira::platform::Ref<SVCobaltfenFileMetadata> initWithAssetID(
      const std::optional<std::string>& assetID, const std::optional<std::string>& parentID,
      const std::optional<std::string>& name, const std::optional<mira::platform::Date>& modifiedDate, uint64_t size,
      bool isFolder, int32_t lastPageNum, const std::optional<std::string>& userBookmarksJSONString, bool isShared);
  // One metadata object of the store; members of the wrong kind count as absent.
  static mira::platform::Ref<SVCobaltfenFileMetadata> initWithAttributes(const mira::platform::Value::Dictionary& attributes);
  // The cloud root: the placeholder root id, named "Skelderhub", with the empty bookmark list.
  static mira::platform::Ref<SVCobaltfenFileMetadata> initAsRoot();
  // A local directory shown among file lists: the path as asset id, its last component as name.
  static mira::platform::Ref<SVCobaltfenFileMetadata> initWithDirectoryPath(const std::string& path);

  // The keyed archive. The decoder is registered under classNameForKeyedArchiver() by
  // registerForKeyedUnarchiving(), which the archives' owners call before they decode.
  static void registerForKeyedUnarchiving();
  static mira::platform::Ref<mira::platform::Object> initWithCoder(mira::platform::KeyedUnarchiver& coder);
  std::string classNameForKeyedArchiver() const override { return "SVCobaltfenFileMetadata"; }
  void encodeWithCoder(mira::platform::KeyedArchiver& coder) const override;

  // A new object with the asset id, name, date, folder flag, size and last page; no parent id, no
  // bookmarks text, not shared.
  virtual mira::platform::Ref<SVCobaltfenFileMetadata> copy() const;

  const std::string& assetID() const { return assetID_; }
  const std::optional<std::string>& parentID() const { return parentID_; }
  const std::string& name() const { return name_; }
  const mira::platform::Date& modifiedDate() const { return modifiedDate_; }
  bool isFolder() const { return isFolder_; }
  uint64_t size() const { return size_; }
  int32_t lastPageNum() const { return lastPageNum_; }
  const std::optional<std::string>& userBookmarksJSONString() const { return userBookmarksJSONString_; }
  bool isShared() const { return isShared_; }

  void setName(const std::string& name) { name_ = name; }
  void setLastPageNum(int32_t page) { lastPageNum_ = page; }

  // Another metadata object with an equal asset id; never an object of another class.
  bool isEqual(const mira::platform::Object* other) const;

 private:
  std::string assetID_;
  std::optional<std::string> parentID_;
  std::string name_;
  mira::platform::Date modifiedDate_;
  bool isFolder_ = false;
  uint64_t size_ = 0;
  int32_t lastPageNum_ = -1;
  std::optional<std::string> userBookmarksJSONString_;
  bool isShared_ = false;
};
