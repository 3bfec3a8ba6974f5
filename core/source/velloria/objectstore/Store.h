// The per-document object store: opens a PDF file over its data store and gives every indirect
// object through the cross-reference chain and the object cache.
#pragma once

#include "velloria/objectstore/ObjectResolver.h"
#include "velloria/objectstore/XRefEntry.h"
#include "velloria/objectstore/XRefSection.h"

#include <array>
#include <atomic>
#include <functional>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velloria::data_io {
class DataStore;
namespace data_io_detail {
class OutputStream;
}
}
namespace kz4::cache_detail {
template <class Traits>
class cache_map;
}
namespace velloria::pdf::security {
class SecurityHandler;
}
namespace velloria::pdf::permissions {
class PermissionHandler;
}
namespace velloria::data_io {
class RangeSet;
}

namespace velloria::pdf::store {

class IndirectObject;
class Object;
class Dictionary;
class Array;
class ScanReader;
struct HintTables;

// The object cache's traits: indirect objects keyed by object number.
struct store_cache_traits {
  using key_type = int32_t;
  using value_type = IndirectObject;
  using value_ptr = std::shared_ptr<IndirectObject>;
  // The object's own size, its heap and its decrypter's keys.
  static int64_t size(const IndirectObject& object);
};

// The cross-reference cache's traits: sections keyed by file offset, sized with the chunks of
// entries they have decoded so far.
struct xref_cache_traits {
  using key_type = int64_t;
  using value_type = XRefSection;
  using value_ptr = std::shared_ptr<XRefSection>;
  static int64_t size(const XRefSection& section);
};

// The decoded data of an object stream and its offset table.
struct ObjectStreamData {
  int32_t number = 0;
  int32_t first = 0;
  std::vector<uint8_t> bytes;
  std::vector<std::pair<int32_t, int32_t>> pairs;  // (object number, offset from /First)
  // The pairs ordered by object number, keeping table order among equal numbers, for lookups.
  std::vector<std::pair<int32_t, int32_t>> by_number;
};

// Layout of a cross-reference stream taken from its dictionary.
struct XRefStreamLayout {
  int32_t widths[3] = {0, 0, 0};
  std::vector<std::pair<int64_t, int64_t>> index;  // (first, count) pairs
  std::optional<int64_t> prev;
};

// Where a page recovered from a damaged page tree lives: the indirect object `object`, or, when
// `kid` is not negative, the direct dictionary at that position of that object's /Kids.
struct PageLocation {
  Reference object;
  int32_t kid = -1;
};

// The kids of an indirect page tree node as the page index walk reads them (PageTree.cpp): each
// kid's reference, and its kind (0 intermediate node, 1 page, 2 neither) with its /Count and, for
// a node, the number of entries of its own /Kids (-1 when that is no array); `typed` when the
// kid's kind comes from a /Type name rather than from the entries it holds.
struct PageNodeKid {
  Reference object;
  int32_t count = 0;
  int32_t kind = 0;
  int32_t entries = -1;
  bool typed = false;
};
using PageNodeKids = std::vector<PageNodeKid>;

class Store final : public ObjectResolver {
 public:
  // Opens the file: finds "%PDF", the newest cross-reference section or decides to rebuild it by
  // scanning, and reads the trailer's /Size. Error 7: not a PDF file; error 2: corrupt beyond repair.
  // With `force_repair` the cross-reference data is rebuilt by scanning whatever the file says.
  explicit Store(std::shared_ptr<data_io::DataStore> data, bool force_repair = false);
  ~Store() override;
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;

  // The trailer dictionary of the newest section (the rebuilt one after repair).
  Dictionary GetTrailer();
  std::shared_ptr<XRefSection> GetXRefSection(int64_t offset, bool repair);
  // Looks `number` up through the newest section and its /Prev chain.
  XRefEntry FindXRefEntry(int32_t number);

  // Resolves through the object cache; a generation that differs from the object's gives null.
  Object ResolveReference(Reference ref) override;
  // The cached indirect object for `number`, loading it on a miss (never null). The pointer shares
  // ownership of the cache entry, which stays cached while it is held.
  std::shared_ptr<IndirectObject> GetIndirectObject(int32_t number);
  // Drops the cached object `number` now when nobody holds it (a modified object is always held),
  // as a purge would evict it: for a reader done with it. True when it was dropped.
  bool ReleaseObject(int32_t number);
  // The cached object for `ref`'s number, or a new empty one whose root has type `root_tag` (the
  // new object is recorded as modified). An object already cached is returned unchanged.
  std::shared_ptr<IndirectObject> GetObjectForUpdate(Reference ref, ValueTag root_tag);

  // After the writer appended an update to the file: reads the header, the newest section and the
  // trailer again (over `updated` when the file's data store had to be reopened) and takes the
  // highest object number from the new /Size. Cached objects stay; sections are read anew.
  void ReloadAfterUpdate(std::shared_ptr<data_io::DataStore> updated = nullptr);

  // Facts of the open.
  int64_t header_offset() const { return header_offset_; }
  // False when no "%PDF" was found in the first 1024 bytes (offsets then count from byte 0).
  bool has_header() const { return has_header_; }
  int64_t newest_section_offset() const { return newest_section_offset_; }
  bool repaired() const { return repair_; }
  bool linearized() const { return linearized_; }
  // The linearization dictionary (a null handle when the file is not linearized).
  Object GetLinearizationDictionary();
  int32_t highest_object_number() const { return highest_object_number_; }
  void set_highest_object_number(int32_t n) { highest_object_number_ = n; }
  const std::shared_ptr<data_io::DataStore>& data_store() const { return data_; }
  int64_t length() const { return length_; }
  // The "%PDF-x.y" version text after the header ("" when unreadable).
  const std::string& header_version() const { return header_version_; }

  // Source of container identities for containers made in memory.
  int64_t NextContainerIdentity() override { return ++container_counter_; }
  bool dirty() const { return dirty_; }
  void set_dirty(bool d) { dirty_ = d; }
  void RegisterModifiedObject(IndirectObject& object, const std::shared_ptr<IndirectObject>& owner,
                              int32_t kind) override;
  // Objects recorded as modified, in the order of their first change.
  const std::vector<std::shared_ptr<IndirectObject>>& modified_objects() const { return modified_; }
  // Counts every change of an object and every reload of the objects: what was read from the store
  // while the count stayed the same still holds.
  uint64_t change_count() const { return change_count_.load(std::memory_order_acquire); }

  // Sets up the security handler from /Encrypt with `password` (NUL-terminated, may be empty)
  // unless a handler already grants access; true when access is granted. Defined by the security
  // layer (velloria_security), which callers of it link.
  bool Authenticate(const char* password);
  // Installed by Authenticate; null before the first authentication.
  security::SecurityHandler* security_handler() const { return security_handler_.get(); }
  void SetSecurityHandler(std::shared_ptr<security::SecurityHandler> handler) { security_handler_ = std::move(handler); }
  // Makes the decrypter of each object read from its own place in the file (the security layer
  // installs it with the handler). Objects cached before are dropped so they are read again with
  // their decrypters.
  using DecrypterFactory = std::function<std::shared_ptr<ObjectDecrypter>(Reference)>;
  void SetDecrypterFactory(DecrypterFactory factory);
  std::shared_ptr<ObjectDecrypter> MakeDecrypter(Reference ref, IndirectObject& object) override;
  // Whether an operation on the document is permitted: the signature permissions first, then the
  // security handler's permission bits (velloria::pdf::document::QueryPermission). 1 permitted,
  // 0 refused, 2 an unknown object class, 3 not applicable; kVellorRuntimeOperationErr before
  // authentication. Defined by the security layer.
  int CheckPermission(int object, int operation, int mode);
  // The signature permission handler, made from the catalog on the first permission question.
  permissions::PermissionHandler* permission_handler() const { return permission_handler_.get(); }
  void SetPermissionHandler(std::shared_ptr<permissions::PermissionHandler> handler) {
    permission_handler_ = std::move(handler);
  }
  // The /Filter name of /Encrypt as the last authentication read it ("" when none).
  const std::string& encrypt_filter() const { return encrypt_filter_; }
  void set_encrypt_filter(std::string filter) { encrypt_filter_ = std::move(filter); }

  // --- Creating and copying objects (ObjectCreation.cpp) ---
  // An editable deep copy of the indirect object whose root `handle` designates, listed among the
  // replaced objects: the writer writes it in place of the object read from the file, which every
  // reference still resolves to. The copy is standalone (its edits mark nothing modified).
  // kVellorRuntimeUnsupportedErr when `handle` is not an object's root or the document is
  // encrypted; kVellorRuntimeCorruptDataErr when the root is not of the asked kind.
  Dictionary MakeEditableDictionary(const Object& handle);
  Array MakeEditableArray(const Object& handle);
  // A detached deep copy of the value `handle` designates, held only by the returned handle.
  Object CopyToNewIndirectObject(const Object& handle);
  // A new stream object (an empty dictionary with empty data, /Length 0) under the next object
  // number, generation 0, recorded as new; returns its reference.
  Reference CreateDictionaryObject();
  // A new object under the next free object number (numbers listed in the file are skipped), with
  // an empty root of `root_tag`, recorded as new.
  std::shared_ptr<IndirectObject> CreateNumberedObject(ValueTag root_tag);
  // Copy mode: a new standalone empty dictionary numbered from the copy-mode counter, listed
  // among the replaced objects.
  Dictionary NewCopyModeDictionary();
  // Editable copies made since the last save into a copy.
  const std::vector<std::shared_ptr<IndirectObject>>& replaced_objects() const { return replaced_; }
  // Releases the editable copies, newest first.
  void ClearReplacedObjects();
  bool saving_copy() const { return saving_copy_; }
  int32_t copy_mode_counter() const { return copy_counter_; }
  void set_copy_mode_counter(int32_t n) { copy_counter_ = n; }
  // The page list built by page recovery (PageRecovery.h), null until built; set once.
  std::shared_ptr<const std::vector<PageLocation>> recovered_pages() {
    std::lock_guard<std::mutex> lock(page_list_mutex_);
    return recovered_pages_;
  }
  void set_recovered_pages(std::shared_ptr<const std::vector<PageLocation>> pages) {
    std::lock_guard<std::mutex> lock(page_list_mutex_);
    if (!recovered_pages_) recovered_pages_ = std::move(pages);
  }

  // Page tree nodes already read by the page index walk, null when not yet; any change of an
  // object, and every reload of the objects, forgets them all.
  std::shared_ptr<const PageNodeKids> page_node_kids(Reference node);
  void set_page_node_kids(Reference node, std::shared_ptr<const PageNodeKids> kids);
  void ForgetPageNodeKids();
  // The page objects the page index walk found lately, by page index; forgotten with the nodes.
  // A page is looked up many times while it is read: each later look-up skips the walk.
  std::optional<Reference> known_page_reference(int32_t index);
  void remember_page_reference(int32_t index, Reference page);
  // The same for the descent that checks the counts on its way (FindPageReferenceByCheckedCounts),
  // and the page count that descent confirmed (-1 until then); forgotten with the nodes.
  std::optional<Reference> known_checked_page_reference(int32_t index);
  void remember_checked_page_reference(int32_t index, Reference page);
  int32_t checked_page_count();
  void set_checked_page_count(int32_t count);

  // --- Saving (IncrementalWriter.cpp) ---
  // Sets /ModDate, appends the modified objects to the file at `path` (which must hold this
  // document's bytes) and clears the modified list and the dirty flag. 1: nothing to write; 2: an
  // update was appended. Until the store reads the updated file (ReloadAfterUpdate) it refuses
  // another in-place save: the file it reads is no longer the newest revision.
  int SaveIncrementalUpdate(const std::string& path);
  // Appends the changes to `path` (which must hold this document's bytes) as a save into a copy:
  // new numbers come from the copy-mode counter, /Info's /ModDate is set in an editable copy, and
  // the in-memory document is left as it was (its modified list and change kinds stay). 1 when
  // nothing was changed, 2 when an update was appended.
  int SaveAsCopy(const std::string& path);
  // The name the document layer knows it by: the same save into a copy.
  int SaveCopyWithChanges(const std::string& path) { return SaveAsCopy(path); }
  // Copy mode for edits that must not reach the open document (a flattened copy): editable copies
  // and new dictionaries are made under the returned copy revision until EndCopyMode, which
  // discards them.
  int BeginCopyMode();
  void EndCopyMode();
  // Inside copy mode (BeginCopyMode returned `mode`): appends to `path` (which must hold this
  // document's bytes) the document's changes together with the editable copies and new
  // dictionaries made since, with /ModDate set in an editable copy of /Info. The open document and
  // its modified list stay as they were; the copies stay until EndCopyMode. 1 when there is nothing
  // to write, 2 when an update was appended.
  int SaveCopyModeEdits(const std::string& path, int mode);
  // Appends `list` (mode -1, an update in place) to the file at `path`; 1 when the list is empty.
  int WriteIncrementalUpdate(const std::string& path, const std::vector<std::shared_ptr<IndirectObject>>& list,
                             int mode);
  // The same onto `out`, an output positioned at the end of a copy of this document's bytes;
  // `path` only seeds the file identifier.
  int WriteIncrementalUpdate(data_io::data_io_detail::OutputStream& out, const std::string& path,
                             const std::vector<std::shared_ptr<IndirectObject>>& list, int mode);
  // Mode -1: /ModDate set in /Info, which is created (a new indirect object) when absent.
  void UpdateInfoModDate(int mode);
  // The /Info dictionary of the newest trailer, created as a new indirect object when absent.
  Dictionary GetOrCreateInfoDictionary();
  // True when the document is encrypted (the newest trailer has /Encrypt).
  bool IsEncrypted();

  // --- Linearization hint tables (HintTables.cpp) ---
  bool HintTablesAvailable();
  void LoadHintTables();
  // The page shortcuts of a linearized file: the page count from /N, the page object number of
  // page `index` and the page index of object `number`, from the linearization dictionary and the
  // hint tables. They are used only once they check out against the file (the tables load, /N
  // equals the page tree's /Count, every page number is an object number in use and no two pages
  // share one); otherwise, and for numbers that are no page, the answers are -1 and callers walk
  // the page tree. DisableLinearizedPages turns them off (a page they named was no page).
  int32_t GetLinearizedPageCount();
  // The byte ranges a progressive data store is asked for before work on the first page or on page
  // `page` (GetFirstPageRanges and GetPageRanges of LinearizationRanges.h).
  data_io::RangeSet GetFirstPageByteRanges();
  data_io::RangeSet GetPageByteRanges(int32_t page);
  int32_t GetLinearizedPageObject(int32_t index);
  int32_t GetLinearizedPageIndex(int32_t number);
  void DisableLinearizedPages();
  // The decoded tables (null until loaded).
  const HintTables* hint_tables() const { return hint_tables_.get(); }
  // Whether the main cross-reference section (at the first-page section's /Prev) is a stream; set
  // while the hint tables are loaded.
  bool main_section_is_stream() const { return main_section_is_stream_; }

  // The offset of the first "endstream" at or after `from`, or -1. Answers are remembered, so
  // measuring many streams that share one far "endstream" (or have none) scans the file once.
  int64_t FindEndstream(int64_t from) { return FindKeywordForward("endstream", from); }
  // Same for any keyword ("endobj" bounds the objects the repair scan parses).
  int64_t FindKeywordForward(const std::string& keyword, int64_t from);

  // --- Used by the cross-reference readers and the object loader ---
  ScanReader NewScanReader(int64_t offset) const;
  // Parses a dictionary without header at the reader (trailers); the reader moves past it.
  std::shared_ptr<IndirectObject> ParseTrailerObject(ScanReader& reader);
  // Parses the body of a cross-reference stream object whose header has been read.
  std::shared_ptr<IndirectObject> ParseXRefStreamObject(ScanReader& reader, int32_t number, int32_t generation);
  TrailerInfo ReadTrailerInfo(const std::shared_ptr<IndirectObject>& trailer);
  XRefStreamLayout ReadXRefStreamLayout(const std::shared_ptr<IndirectObject>& stream);
  // The bound on the decoded bytes of one object stream or cross-reference stream: half the engine's
  // memory ceiling, whatever the file's own size (highly compressed data is valid). Data that needs
  // more is refused as beyond the ceiling, never cut short.
  size_t StructuralStreamLimit() const;
  // Decoded data of the stream held by `object` (its root), at most `limit` bytes (`whole` as for
  // ReadAll: more than `limit` is refused).
  std::vector<uint8_t> ReadStreamBytes(const std::shared_ptr<IndirectObject>& object, size_t limit, bool whole = false);

 private:
  // Reads the cross-reference data and the trailer (repairing when it must).
  void Open(bool force_repair);
  // Empties the caches and the modified list, objects before the data they came from.
  void ReleaseCaches();
  void LocateNewestXRefSection();
  // Drops the cross-reference data read so far, with the objects and pages read through it, and
  // rebuilds it by scanning the file's objects (as an open with `force_repair` does). For an
  // object that the table places wrongly and that is needed before any page is read: the
  // encryption dictionary.
  void RebuildByScanning();
  // True when the /Prev chain from the newest section comes back to a section it passed.
  bool PrevChainLoops();
  static constexpr size_t kMaxChainSections = 4096;
  static constexpr size_t kMaxPageNodeKids = 65536;
  bool ReadLinearizationDictionary();
  std::shared_ptr<IndirectObject> LoadObject(int32_t number);
  std::shared_ptr<IndirectObject> ReadObjectFromObjectStream(int32_t number, int32_t stream);
  std::shared_ptr<ObjectStreamData> GetObjectStreamData(int32_t stream);
  std::shared_ptr<IndirectObject> EditableCopy(const Object& handle);

  static constexpr size_t kObjectStreamCacheSize = 8;

  std::shared_ptr<data_io::DataStore> data_;
  int64_t length_ = 0;
  int64_t header_offset_ = 0;
  bool has_header_ = true;
  bool loop_fallback_ = false;  // repair chosen for a looping /Prev chain, which stays usable
  int64_t newest_section_offset_ = 0;
  std::string header_version_;
  bool repair_ = false;
  bool linearized_ = false;
  std::shared_ptr<IndirectObject> linearization_object_;
  int32_t highest_object_number_ = 0;
  std::atomic<int64_t> container_counter_{0};
  std::atomic<uint64_t> change_count_{0};
  bool dirty_ = false;

  // Sections by offset in the resource pool: older sections of the /Prev chain may be purged under
  // memory pressure and are read again when needed. The newest section is pinned (its trailer may
  // be edited), as is whatever a caller holds.
  std::shared_ptr<kz4::cache_detail::cache_map<xref_cache_traits>> xref_cache_;
  std::mutex xref_mutex_;  // guards the pin
  std::shared_ptr<XRefSection> newest_section_;
  void ClearXRefCache();
  // Indirect objects by number; entries nobody holds may be purged under memory pressure.
  std::shared_ptr<kz4::cache_detail::cache_map<store_cache_traits>> object_cache_;
  void ClearObjectCache();
  std::mutex object_mutex_;  // guards the object-stream cache
  std::vector<std::shared_ptr<IndirectObject>> modified_;
  std::vector<std::shared_ptr<ObjectStreamData>> objstm_cache_;
  std::mutex endstream_mutex_;
  // Per keyword: search start -> offset found (-1: none).
  std::map<std::string, std::map<int64_t, int64_t>> keyword_spans_;

  bool update_written_ = false;
  std::vector<std::shared_ptr<IndirectObject>> replaced_;
  int32_t copy_counter_ = 0;
  bool saving_copy_ = false;
  int32_t save_counter_ = 0;
  std::shared_ptr<HintTables> hint_tables_;
  int hint_state_ = 0;  // 0 not tried, 1 loaded, -1 unavailable
  bool main_section_is_stream_ = false;
  bool hint_loading_ = false;
  bool LinearizedPagesUsable();
  std::mutex page_shortcut_mutex_;
  int page_shortcut_state_ = 0;  // 0 not checked, 1 usable, -1 not
  std::vector<int32_t> linearized_pages_;                       // page object number by index
  std::vector<std::pair<int32_t, int32_t>> linearized_numbers_;  // (object number, index), sorted

  std::mutex page_list_mutex_;
  std::shared_ptr<const std::vector<PageLocation>> recovered_pages_;
  std::map<std::pair<int32_t, int32_t>, std::shared_ptr<const PageNodeKids>> page_node_kids_;
  struct KnownPage {
    int32_t index = -1;
    Reference page;
    bool checked = false;  // found by the checked descent
  };
  static constexpr size_t kKnownPages = 64;
  std::array<KnownPage, kKnownPages> known_pages_{};  // slot index % kKnownPages
  int32_t checked_page_count_ = -1;

  std::shared_ptr<security::SecurityHandler> security_handler_;
  std::shared_ptr<permissions::PermissionHandler> permission_handler_;
  DecrypterFactory decrypter_factory_;
  std::string encrypt_filter_;
};

}  // namespace velloria::pdf::store
