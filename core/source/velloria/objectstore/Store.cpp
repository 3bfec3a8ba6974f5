#include "velloria/objectstore/Store.h"

#include "velloria/objectstore/Container.h"
#include "velloria/objectstore/IndirectObject.h"
#include "velloria/objectstore/Object.h"
#include "velloria/objectstore/RecursionGuard.h"
#include "velloria/objectstore/ScanReader.h"
#include "velloria/objectstore/StoreGlue.h"
#include "velloria/objectstore/Value.h"
#include "velloria/objectstore/XRefNumber.h"
#include "velloria/objectstore/XRefRepairedSection.h"
#include "velloria/runtime/CacheMap.h"
#include "velloria/runtime/Error.h"
#include "velloria/runtime/MemoryContext.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>

namespace velloria::pdf::store {

namespace {

[[noreturn]] void Corrupt() { ThrowRuntimeError(kVellorRuntimeCorruptDataErr); }

constexpr int64_t kHeaderWindow = 1024;

}  // namespace

Store::Store(std::shared_ptr<data_io::DataStore> data, bool force_repair)
    : data_(std::move(data)),
      xref_cache_(kz4::cache_detail::cache_map<xref_cache_traits>::Create()),
      object_cache_(kz4::cache_detail::cache_map<store_cache_traits>::Create()) {
  try {
    Open(force_repair);
  } catch (...) {
    // No destructor runs for a store that failed to open: what the scan cached is dropped here.
    ReleaseCaches();
    throw;
  }
}

void Store::Open(bool force_repair) {
  length_ = DataStoreLength(*data_);
  if (length_ < 0) Corrupt();
  LocateNewestXRefSection();
  if (force_repair && !repair_) {
    ClearXRefCache();
    ClearObjectCache();
    repair_ = true;
  }
  if (repair_) {
    // The rebuilt trailer's /Size counts the objects the scan found. Opening a damaged file is
    // no change of the document.
    try {
      auto section = std::dynamic_pointer_cast<XRefRepairedSection>(GetXRefSection(newest_section_offset_, true));
      if (section) GetTrailer().SetInteger("Size", std::max<int32_t>(section->entry_count(), 1));
    } catch (const velloria::error& e) {
      // Without a header and without objects to rebuild from, the file is no PDF at all.
      if (!has_header_ && e.code == kVellorRuntimeCorruptDataErr) ThrowRuntimeError(kVellorRuntimeBadFileErr);
      if (!loop_fallback_ || force_repair) throw;
      ClearXRefCache();
      ClearObjectCache();
      repair_ = false;
    }
    dirty_ = false;
  }
  const Value* size = FindKey(*RootOf(*GetXRefSection(newest_section_offset_, repair_)->GetTrailerObject()), "Size");
  if (!size || size->tag != kIntegerTag) Corrupt();
  highest_object_number_ = size->payload.integer - 1;
}

void Store::RebuildByScanning() {
  ClearXRefCache();
  ClearObjectCache();
  {
    std::lock_guard<std::mutex> lock(page_list_mutex_);
    recovered_pages_.reset();
    page_node_kids_.clear();
    known_pages_.fill(KnownPage{});
  }
  repair_ = true;
  loop_fallback_ = false;
  auto section = std::dynamic_pointer_cast<XRefRepairedSection>(GetXRefSection(newest_section_offset_, true));
  if (section) GetTrailer().SetInteger("Size", std::max<int32_t>(section->entry_count(), 1));
  dirty_ = false;
  const Value* size = FindKey(*RootOf(*GetXRefSection(newest_section_offset_, true)->GetTrailerObject()), "Size");
  if (!size || size->tag != kIntegerTag) Corrupt();
  highest_object_number_ = size->payload.integer - 1;
}

Store::~Store() { ReleaseCaches(); }

void Store::ReleaseCaches() {
  // Objects may hold handles into each other's caches, and cache entries hold their maps: drop the
  // caches before the data store.
  modified_.clear();
  ClearReplacedObjects();
  ClearObjectCache();
  linearization_object_.reset();
  ClearXRefCache();
}

void Store::ClearXRefCache() {
  std::shared_ptr<XRefSection> pin;
  {
    std::lock_guard<std::mutex> lock(xref_mutex_);
    pin.swap(newest_section_);
  }
  xref_cache_->Clear();
  // `pin` goes here, outside the lock.
}

int64_t xref_cache_traits::size(const XRefSection& section) {
  return static_cast<int64_t>(section.GetMemorySize());
}

ScanReader Store::NewScanReader(int64_t offset) const {
  auto data = data_;
  return ScanReader([data](int64_t at) { return DataStoreBlock(data, at); }, length_, offset);
}

int64_t Store::FindKeywordForward(const std::string& keyword, int64_t from) {
  {
    // A search that started at or before `from` and ended after it has the answer.
    std::lock_guard<std::mutex> lock(endstream_mutex_);
    auto& spans = keyword_spans_[keyword];
    auto it = spans.upper_bound(from);
    if (it != spans.begin()) {
      --it;
      if (it->second == -1 || it->second >= from) return it->second;
    }
  }
  ScanReader r = NewScanReader(from);
  const int64_t found = r.FindForward(keyword) ? r.Position() : -1;
  std::lock_guard<std::mutex> lock(endstream_mutex_);
  keyword_spans_[keyword][from] = found;
  return found;
}

void Store::ReloadAfterUpdate(std::shared_ptr<data_io::DataStore> updated) {
  if (updated) data_ = std::move(updated);
  // The hint tables describe the revision they were read from; an update ends the linearization.
  hint_tables_.reset();
  hint_state_ = 0;
  {
    std::lock_guard<std::mutex> lock(page_shortcut_mutex_);
    page_shortcut_state_ = 0;
    linearized_pages_.clear();
    linearized_numbers_.clear();
  }
  main_section_is_stream_ = false;
  const int64_t length = DataStoreLength(*data_);
  if (length < 0) Corrupt();
  length_ = length;
  {
    ClearXRefCache();
  }
  {
    std::lock_guard<std::mutex> lock(object_mutex_);
    objstm_cache_.clear();
  }
  {
    std::lock_guard<std::mutex> lock(endstream_mutex_);
    keyword_spans_.clear();
  }
  {
    std::lock_guard<std::mutex> lock(page_list_mutex_);
    recovered_pages_.reset();
    page_node_kids_.clear();
    known_pages_.fill(KnownPage{});
    checked_page_count_ = -1;
  }
  LocateNewestXRefSection();
  const Value* size = FindKey(*RootOf(*GetXRefSection(newest_section_offset_, repair_)->GetTrailerObject()), "Size");
  if (!size || size->tag != kIntegerTag) Corrupt();
  highest_object_number_ = size->payload.integer - 1;
  // The store reads the newest revision again: a later save appends after it.
  update_written_ = false;
}

void Store::LocateNewestXRefSection() {
  repair_ = false;
  loop_fallback_ = false;
  linearized_ = false;
  linearization_object_.reset();

  // "%PDF" must lie entirely within the first 1024 bytes; every offset read later is relative to it.
  ScanReader r = NewScanReader(0);
  auto head = r.Peek(static_cast<size_t>(kHeaderWindow) + 16);
  int64_t found = -1;
  for (size_t k = 0; k + 4 <= head.size() && k <= static_cast<size_t>(kHeaderWindow - 4); ++k) {
    if (std::memcmp(head.data() + k, "%PDF", 4) == 0) {
      found = static_cast<int64_t>(k);
      break;
    }
  }
  // Without a header (or with one past the window) the file is read as other readers read it:
  // offsets from its first byte, and repair when they lead nowhere.
  has_header_ = found >= 0;
  header_offset_ = has_header_ ? found : 0;
  header_version_.clear();
  if (has_header_) {
    size_t k = static_cast<size_t>(found) + 4;
    if (k < head.size() && head[k] == '-') ++k;
    size_t e = k;
    while (e < head.size() && e < k + 8 && (IsPdfDigit(head[e]) || head[e] == '.')) ++e;
    header_version_.assign(reinterpret_cast<const char*>(head.data()) + k, e - k);
  }
  linearized_ = has_header_ && ReadLinearizationDictionary();

  r.Seek(length_);
  if (!r.FindLast("%%EOF") || !r.FindLast("startxref")) {
    repair_ = true;
    return;
  }
  r.SkipWhiteSpaceAndComments();
  XRefNumber n = ReadNumber(r);
  // A startxref that is not a usable 32-bit offset leaves the file to be rebuilt by scanning.
  if (!n.IsInt32() || n.integer <= 0 || n.integer + header_offset_ >= length_) {
    repair_ = true;
    return;
  }
  newest_section_offset_ = n.integer + header_offset_;
  try {
    auto section = GetXRefSection(newest_section_offset_, false);
    auto trailer = section->GetTrailerObject();
    const Value* root = trailer ? FindKey(*RootOf(*trailer), "Root") : nullptr;
    if (root && root->tag == kReferenceTag) {
      auto catalog = GetIndirectObject(root->payload.reference->number);
      const Value* v = RootOf(*catalog);
      if (!v || v->tag != kDictionaryTag) Corrupt();
    } else if (root && root->tag != kDictionaryTag) {
      Corrupt();
    }
    const Value* size = FindKey(*RootOf(*trailer), "Size");
    if (!size || size->tag != kIntegerTag) Corrupt();
    if (PrevChainLoops()) {
      // Rebuilt by scanning as other readers do; the chain as it stands remains the fallback.
      loop_fallback_ = true;
      Corrupt();
    }
  } catch (const velloria::error&) {
    ClearXRefCache();
    ClearObjectCache();
    repair_ = true;
  }
}

bool Store::ReadLinearizationDictionary() {
  // The first object after the header: a dictionary whose /Linearized is in [1, 2) and whose /L
  // is the file length counted from the header.
  try {
    ScanReader r = NewScanReader(header_offset_);
    r.SkipLine();
    r.SkipWhiteSpaceAndComments();
    const int64_t at = r.Position();
    const Reference any{0, 0};  // the header's numbers are taken as they are
    ParsedObject parsed = ParseObjectInFile(*this, at, &any, true, true, 0, false);
    const Value* root = RootOf(*parsed.object);
    if (!root || root->tag != kDictionaryTag) return false;
    const Value* lin = FindKey(*root, "Linearized");
    if (!lin) return false;
    double v = lin->tag == kIntegerTag ? lin->payload.integer : lin->tag == kRealTag ? lin->payload.real : -1.0;
    if (!(v >= 1.0 && v < 2.0)) return false;
    const Value* l = FindKey(*root, "L");
    int64_t L = -1;
    if (l && l->tag == kIntegerTag) L = l->payload.integer;
    if (l && l->tag == kInt64Tag) L = *l->payload.int64;
    if (L < 0 || L + header_offset_ != length_) return false;
    linearization_object_ = parsed.object;
    return true;
  } catch (const velloria::error& e) {
    if (e.code == kVellorRuntimeCorruptDataErr) return false;
    throw;
  }
}

std::shared_ptr<XRefSection> Store::GetXRefSection(int64_t offset, bool repair) {
  auto entry = xref_cache_->GetOrCreateWith(offset, [&](const int64_t&) -> std::shared_ptr<XRefSection> {
    if (repair) return std::make_shared<XRefRepairedSection>(this);
    if (offset < 0 || offset >= length_) Corrupt();
    ScanReader r = NewScanReader(offset);
    r.SkipWhiteSpaceAndComments();
    if (r.PeekByte() == 'x') return std::make_shared<XRefNormalSection>(this, offset, header_offset_, r);
    return std::make_shared<XRefStreamSection>(this, offset, header_offset_, r);
  });
  entry->ReportSize();  // decoded chunks of entries accumulate
  // The returned pointer shares the entry, so a holder keeps the section in the cache.
  std::shared_ptr<XRefSection> section = kz4::cache_detail::shared_value(entry);
  if (offset == newest_section_offset_) {
    std::shared_ptr<XRefSection> former = section;  // an older pin is released outside the lock
    std::lock_guard<std::mutex> lock(xref_mutex_);
    newest_section_.swap(former);
  }
  return section;
}

bool Store::PrevChainLoops() {
  // Sections are parsed as lookups would parse them (and stay cached); an older section that
  // cannot be read ends the walk here and is reported by the lookups that reach it.
  std::vector<int64_t> visited;
  int64_t offset = newest_section_offset_;
  try {
    while (visited.size() < kMaxChainSections) {
      if (std::find(visited.begin(), visited.end(), offset) != visited.end()) return true;
      visited.push_back(offset);
      const int64_t prev = GetXRefSection(offset, false)->GetPrevOffset();
      if (prev == 0) return false;
      offset = prev;
    }
  } catch (const velloria::error&) {
    return false;
  }
  return false;
}

XRefEntry Store::FindXRefEntry(int32_t number) {
  auto section = GetXRefSection(newest_section_offset_, repair_);
  // Each section is visited once: a /Prev chain that comes back to a visited section ends the walk.
  std::vector<int64_t> visited;
  for (;;) {
    XRefEntry e = section->Lookup(number);
    if (e.kind != XRefEntry::kAbsent) return e;
    const int64_t prev = section->GetPrevOffset();
    if (prev == 0 || repair_) return e;
    visited.push_back(section->offset());
    if (std::find(visited.begin(), visited.end(), prev) != visited.end() || visited.size() > kMaxChainSections) return e;
    section = GetXRefSection(prev, false);
  }
}

void Store::RegisterModifiedObject(IndirectObject& object, const std::shared_ptr<IndirectObject>& owner,
                                   int32_t kind) {
  if (kind == 0 || object.standalone) return;
  ForgetPageNodeKids();
  dirty_ = true;
  if (object.changeKind != 0) return;
  object.changeKind = kind;
  modified_.push_back(owner);
}

std::shared_ptr<const PageNodeKids> Store::page_node_kids(Reference node) {
  std::lock_guard<std::mutex> lock(page_list_mutex_);
  auto it = page_node_kids_.find({node.number, node.generation});
  return it == page_node_kids_.end() ? nullptr : it->second;
}

void Store::set_page_node_kids(Reference node, std::shared_ptr<const PageNodeKids> kids) {
  std::lock_guard<std::mutex> lock(page_list_mutex_);
  // Bounded like any cache of file data: a tree of more nodes starts over.
  if (page_node_kids_.size() >= kMaxPageNodeKids) page_node_kids_.clear();
  page_node_kids_[{node.number, node.generation}] = std::move(kids);
}

void Store::ForgetPageNodeKids() {
  change_count_.fetch_add(1, std::memory_order_acq_rel);
  std::lock_guard<std::mutex> lock(page_list_mutex_);
  page_node_kids_.clear();
  known_pages_.fill(KnownPage{});
  checked_page_count_ = -1;
}

std::optional<Reference> Store::known_page_reference(int32_t index) {
  if (index < 0) return std::nullopt;
  std::lock_guard<std::mutex> lock(page_list_mutex_);
  const KnownPage& k = known_pages_[static_cast<size_t>(index) % kKnownPages];
  if (k.index != index) return std::nullopt;
  return k.page;
}

void Store::remember_page_reference(int32_t index, Reference page) {
  if (index < 0) return;
  std::lock_guard<std::mutex> lock(page_list_mutex_);
  known_pages_[static_cast<size_t>(index) % kKnownPages] = KnownPage{index, page};
}

std::optional<Reference> Store::known_checked_page_reference(int32_t index) {
  if (index < 0) return std::nullopt;
  std::lock_guard<std::mutex> lock(page_list_mutex_);
  const KnownPage& k = known_pages_[static_cast<size_t>(index) % kKnownPages];
  if (k.index != index || !k.checked) return std::nullopt;
  return k.page;
}

void Store::remember_checked_page_reference(int32_t index, Reference page) {
  if (index < 0) return;
  std::lock_guard<std::mutex> lock(page_list_mutex_);
  known_pages_[static_cast<size_t>(index) % kKnownPages] = KnownPage{index, page, true};
}

int32_t Store::checked_page_count() {
  std::lock_guard<std::mutex> lock(page_list_mutex_);
  return checked_page_count_;
}

void Store::set_checked_page_count(int32_t count) {
  std::lock_guard<std::mutex> lock(page_list_mutex_);
  checked_page_count_ = count;
}

void Store::SetDecrypterFactory(DecrypterFactory factory) {
  // Objects already read were read without decrypters: they stay as they are when none come.
  const bool unchanged = !decrypter_factory_ && !factory;
  decrypter_factory_ = std::move(factory);
  if (!unchanged) ClearObjectCache();
}

std::shared_ptr<ObjectDecrypter> Store::MakeDecrypter(Reference ref, IndirectObject& object) {
  // Trailers, cross-reference streams and objects inside object streams have no decrypter.
  if (!decrypter_factory_ || object.writerMark != 0) return nullptr;
  return decrypter_factory_(ref);
}

Object Store::ResolveReference(Reference ref) {
  RecursionGuard guard;
  auto object = GetIndirectObject(ref.number);
  if (object->generation != ref.generation) return Object::Null(this);
  return Object::MakeFromIndirectObject(std::move(object), this);
}

Object Store::GetLinearizationDictionary() {
  if (!linearization_object_) return Object::Null(this);
  return Object::MakeFromIndirectObject(linearization_object_, this);
}

Dictionary Store::GetTrailer() {
  auto trailer = GetXRefSection(newest_section_offset_, repair_)->GetTrailerObject();
  if (!trailer) Corrupt();
  return Object::MakeFromIndirectObject(trailer, this).AsDictionary();
}

// --- Trailer and section dictionaries -----------------------------------------------------------

std::shared_ptr<IndirectObject> Store::ParseTrailerObject(ScanReader& reader) {
  ParsedObject p = ParseObjectInFile(*this, reader.Position(), nullptr, false, false, 0, true);
  reader.Seek(p.end);
  const Value* root = RootOf(*p.object);
  if (!root || root->tag != kDictionaryTag) Corrupt();
  return p.object;
}

std::shared_ptr<IndirectObject> Store::ParseXRefStreamObject(ScanReader& reader, int32_t number, int32_t generation) {
  Reference ref{number, generation};
  ParsedObject p = ParseObjectInFile(*this, reader.Position(), &ref, false, false, 0, true);
  reader.Seek(p.end);
  const Value* root = RootOf(*p.object);
  if (!root || root->tag != kDictionaryTag) Corrupt();
  return p.object;
}

namespace {

std::optional<int64_t> OptionalInteger64(const Value* v, bool& bad) {
  if (!v) return std::nullopt;
  if (v->tag == kIntegerTag) return v->payload.integer;
  if (v->tag == kInt64Tag) return *v->payload.int64;
  bad = true;
  return std::nullopt;
}

}  // namespace

TrailerInfo Store::ReadTrailerInfo(const std::shared_ptr<IndirectObject>& trailer) {
  TrailerInfo info;
  const Value& dict = *RootOf(*trailer);
  if (const Value* prev = FindKey(dict, "Prev")) {
    if (prev->tag == kIntegerTag)
      info.prev = prev->payload.integer;
    else
      info.prev_bad_type = true;
  }
  info.xref_stm = OptionalInteger64(FindKey(dict, "XRefStm"), info.xref_stm_bad_type);
  return info;
}

XRefStreamLayout Store::ReadXRefStreamLayout(const std::shared_ptr<IndirectObject>& stream) {
  XRefStreamLayout layout;
  const Value& dict = *RootOf(*stream);
  const Value* w = FindKey(dict, "W");
  if (!w || w->tag != kArrayTag) Corrupt();
  const size_t wn = std::min<size_t>(ArraySize(*w), 3);
  for (size_t k = 0; k < wn; ++k) {
    const Value& e = ArrayAt(*w, k);
    if (e.tag != kIntegerTag) Corrupt();
    layout.widths[k] = e.payload.integer;
  }
  if (const Value* index = FindKey(dict, "Index")) {
    if (index->tag != kArrayTag) Corrupt();
    const size_t n = ArraySize(*index);
    if (n % 2 != 0) Corrupt();
    const ValueVector& elements = index->payload.container->elements;
    ValuePosition p = elements.Begin();
    for (size_t k = 0; k < n; k += 2) {
      const Value& a = *p.slot;
      ValueVector::Advance(p);
      const Value& b = *p.slot;
      ValueVector::Advance(p);
      if (a.tag != kIntegerTag || b.tag != kIntegerTag) Corrupt();
      layout.index.emplace_back(a.payload.integer, b.payload.integer);
    }
  } else {
    const Value* size = FindKey(dict, "Size");
    if (!size || size->tag != kIntegerTag) Corrupt();
    layout.index.emplace_back(0, size->payload.integer);
  }
  if (const Value* prev = FindKey(dict, "Prev")) {
    if (prev->tag != kIntegerTag) Corrupt();
    layout.prev = prev->payload.integer;
  }
  return layout;
}

size_t Store::StructuralStreamLimit() const {
  return static_cast<size_t>(std::min<uint64_t>(kz4::memory_detail::memory_ceiling() / 2, SIZE_MAX));
}

std::vector<uint8_t> Store::ReadStreamBytes(const std::shared_ptr<IndirectObject>& object, size_t limit, bool whole) {
  const Value* root = RootOf(*object);
  if (!root || root->tag != kDictionaryTag) Corrupt();
  return DecodeStreamData(*this, object, *root, limit, whole);
}

}  // namespace velloria::pdf::store
