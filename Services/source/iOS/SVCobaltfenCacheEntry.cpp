#include "Services/SVCobaltfenCacheEntry.h"

#include <sys/stat.h>

#include <mutex>

using mira::platform::Date;
using mira::platform::KeyedArchiver;
using mira::platform::KeyedUnarchiver;
using mira::platform::Object;
using mira::platform::Ref;

Ref<SVCobaltfenCacheEntry> SVCobaltfenCacheEntry::initWithName(const std::string& name, const std::string& assetID,
                                                                const std::optional<Date>& modifiedDate,
                                                                bool isPageNumDirty, bool isBookmarksDirty,
                                                                bool isShared, bool isParent, bool isRooted) {
  auto e = mira::platform::make<SVCobaltfenCacheEntry>();
  e->name_ = name;
  e->assetID_ = assetID;
  e->modifiedDate_ = modifiedDate;
  e->isPageNumDirty_ = isPageNumDirty;
  e->isBookmarksDirty_ = isBookmarksDirty;
  e->isShared_ = isShared;
  e->isParent_ = isParent;
  e->isRooted_ = isRooted;
  return e;
}

std::optional<SVCobaltfenCacheEntry::CopyState> SVCobaltfenCacheEntry::copyStateOfFile(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return CopyState{static_cast<uint64_t>(st.st_size),
                   static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + static_cast<int64_t>(st.st_mtim.tv_nsec)};
}

void SVCobaltfenCacheEntry::registerForKeyedUnarchiving() {
  static std::once_flag once;
  std::call_once(once,
                 [] { KeyedUnarchiver::registerClass("SVCobaltfenCacheEntry", &SVCobaltfenCacheEntry::initWithCoder); });
}

void SVCobaltfenCacheEntry::encodeWithCoder(KeyedArchiver& coder) const {
  coder.encodeString(name_, nameKey());
  coder.encodeString(assetID_, assetIDKey());
  if (modifiedDate_) coder.encodeDate(*modifiedDate_, modifiedDateKey());
  coder.encodeBool(isPageNumDirty_, isPageNumDirtyKey());
  coder.encodeBool(isBookmarksDirty_, isBookmarksDirtyKey());
  coder.encodeBool(isShared_, isSharedKey());
  coder.encodeBool(isParent_, isParentKey());
  coder.encodeBool(isRooted_, isRootedKey());
  if (savedCopyState_) {
    coder.encodeInt64(static_cast<int64_t>(savedCopyState_->size), savedCopySizeKey());
    coder.encodeInt64(savedCopyState_->modifiedNanoseconds, savedCopyModifiedKey());
  }
}

Ref<Object> SVCobaltfenCacheEntry::initWithCoder(KeyedUnarchiver& coder) {
  // A flag of another kind counts as absent, like a missing one.
  Ref<SVCobaltfenCacheEntry> entry = initWithName(coder.decodeStringForKey(nameKey()).value_or(""),
                      coder.decodeStringForKey(assetIDKey()).value_or(""), coder.decodeDateForKey(modifiedDateKey()),
                      coder.decodeBoolForKey(isPageNumDirtyKey()).value_or(false),
                      coder.decodeBoolForKey(isBookmarksDirtyKey()).value_or(false),
                      coder.decodeBoolForKey(isSharedKey()).value_or(false),
                      coder.decodeBoolForKey(isParentKey()).value_or(false),
                      coder.decodeBoolForKey(isRootedKey()).value_or(true));
  // Half a state, or a size below zero, is no state.
  const std::optional<int64_t> size = coder.decodeInt64ForKey(savedCopySizeKey());
  const std::optional<int64_t> modified = coder.decodeInt64ForKey(savedCopyModifiedKey());
  if (size && modified && *size >= 0) entry->setSavedCopyState(CopyState{static_cast<uint64_t>(*size), *modified});
  return entry;
}

bool SVCobaltfenCacheEntry::isEqual(const Object* other) const {
  const auto* e = dynamic_cast<const SVCobaltfenCacheEntry*>(other);
  return e && e->assetID_ == assetID_;
}
