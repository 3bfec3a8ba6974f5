// The cloud cache entry of earlier versions, kept only to read their stored cache list once. Its
// copy lay at an absolute path in the Documents folder; the bookmark fields were never archived.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/Object.h"
#include "platform/foundation/Value.h"

class MiraCobaltfenCacheEntry : public mira::platform::Object, public mira::platform::KeyedCoding {
 public:
  static constexpr const char* kClassName = "MiraCobaltfenCacheEntry";

  // The bookmark arguments are not kept.
  static mira::platform::Ref<MiraCobaltfenCacheEntry> initWithPath(
      const std::string& path, const std::string& assetID, const std::optional<mira::platform::Date>& modifiedDate,
      bool isDirtyForPageNumUpdate, int32_t lastViewedPage, bool isDirtyForBookmarksUpdate,
      const std::optional<std::string>& userBookmarksJSONString);

  // Registers the decoder under the class's own name (no earlier name is mapped by this).
  static void registerForKeyedUnarchiving();
  // "isDirtyForPageNumUpdate" falls back on the older "isDirty"; a missing "last_pagenum" is -1.
  static mira::platform::Ref<mira::platform::Object> initWithCoder(mira::platform::KeyedUnarchiver& coder);
  std::string classNameForKeyedArchiver() const override { return kClassName; }
  void encodeWithCoder(mira::platform::KeyedArchiver& coder) const override;

  // Another legacy entry with an equal path and asset id.
  bool isEqual(const mira::platform::Object* other) const;

  bool isDirtyForPageNumUpdate() const { return isDirtyForPageNumUpdate_; }
  bool isDirtyForBookmarksUpdate() const { return isDirtyForBookmarksUpdate_; }
  const std::string& path() const { return path_; }
  const std::string& assetID() const { return assetID_; }
  const std::optional<mira::platform::Date>& modifiedDate() const { return modifiedDate_; }
  int32_t lastPageNum() const { return lastPageNum_; }

 private:
  bool isDirtyForPageNumUpdate_ = false;
  bool isDirtyForBookmarksUpdate_ = false;
  std::string path_;
  std::string assetID_;
  std::optional<mira::platform::Date> modifiedDate_;
  int32_t lastPageNum_ = -1;
};
