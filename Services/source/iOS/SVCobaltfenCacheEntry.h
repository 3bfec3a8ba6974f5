// One item of the cloud file cache: a local copy of a cloud file (or a cached cloud folder listing),
// the asset it belongs to, the cloud date it had and the local reading state not yet stored in the
// cloud. Entries are shared: the cache hands out its own, and changing one changes the cache.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/Object.h"
#include "platform/foundation/Value.h"

class SVCobaltfenCacheEntry : public mira::platform::Object, public mira::platform::KeyedCoding {
 public:
  // Keys of the archive.
  static std::string nameKey() { return "name"; }
  static std::string assetIDKey() { return "assetID"; }
  static std::string modifiedDateKey() { return "modifiedDate"; }
  static std::string isPageNumDirtyKey() { return "isPageNumDirty"; }
  static std::string isBookmarksDirtyKey() { return "isBookmarksDirty"; }
  static std::string isSharedKey() { return "shared"; }
  static std::string isParentKey() { return "parent"; }
  static std::string isRootedKey() { return "rooted"; }
  static std::string savedCopySizeKey() { return "savedCopySize"; }
  static std::string savedCopyModifiedKey() { return "savedCopyModified"; }

  // What the file system says of a copy: its size and its modification time (nanoseconds since
  // 1970). A write to the copy changes one or the other.
  struct CopyState {
    uint64_t size = 0;
    int64_t modifiedNanoseconds = 0;
    bool operator==(const CopyState& other) const {
      return size == other.size && modifiedNanoseconds == other.modifiedNanoseconds;
    }
  };
  // The state of the file at `path` now; nullopt when it is not a regular file.
  static std::optional<CopyState> copyStateOfFile(const std::string& path);

  static mira::platform::Ref<SVCobaltfenCacheEntry> initWithName(const std::string& name, const std::string& assetID,
                                                                  const std::optional<mira::platform::Date>& modifiedDate,
                                                                  bool isPageNumDirty, bool isBookmarksDirty,
                                                                  bool isShared, bool isParent, bool isRooted);

  // The archive writes all eight keys, and the saved copy's state when there is one. Decoding reads
  // name, asset id, date and the page flag as they are (absent: empty, empty, none, NO) and the
  // other four only when present, so an entry archived before they existed is a clean, unshared,
  // rooted file; an entry without a saved state has none.
  static void registerForKeyedUnarchiving();
  static mira::platform::Ref<mira::platform::Object> initWithCoder(mira::platform::KeyedUnarchiver& coder);
  std::string classNameForKeyedArchiver() const override { return "SVCobaltfenCacheEntry"; }
  void encodeWithCoder(mira::platform::KeyedArchiver& coder) const override;

  // Another entry with an equal asset id.
  bool isEqual(const mira::platform::Object* other) const;

  const std::string& name() const { return name_; }
  const std::string& assetID() const { return assetID_; }
  const std::optional<mira::platform::Date>& modifiedDate() const { return modifiedDate_; }
  bool isPageNumDirty() const { return isPageNumDirty_; }
  bool isBookmarksDirty() const { return isBookmarksDirty_; }
  bool isShared() const { return isShared_; }
  bool isParent() const { return isParent_; }
  bool isRooted() const { return isRooted_; }
  // The copy's state when nothing in it was only here: as it came from the store or went to it, or
  // once it was kept in the Documents folder. nullopt when that is not known (an entry of an
  // earlier version): such a copy counts as unchanged.
  const std::optional<CopyState>& savedCopyState() const { return savedCopyState_; }

  void setName(const std::string& name) { name_ = name; }
  void setModifiedDate(const std::optional<mira::platform::Date>& date) { modifiedDate_ = date; }
  void setIsPageNumDirty(bool dirty) { isPageNumDirty_ = dirty; }
  void setIsBookmarksDirty(bool dirty) { isBookmarksDirty_ = dirty; }
  void setIsShared(bool shared) { isShared_ = shared; }
  void setIsRooted(bool rooted) { isRooted_ = rooted; }
  void setSavedCopyState(const std::optional<CopyState>& state) { savedCopyState_ = state; }

 private:
  std::string name_;
  std::string assetID_;
  std::optional<mira::platform::Date> modifiedDate_;
  bool isPageNumDirty_ = false;
  bool isBookmarksDirty_ = false;
  bool isShared_ = false;
  bool isParent_ = false;
  bool isRooted_ = true;
  std::optional<CopyState> savedCopyState_;
};
