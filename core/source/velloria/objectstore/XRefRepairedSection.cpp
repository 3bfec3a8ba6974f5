#include "velloria/objectstore/XRefRepairedSection.h"

#include "velloria/objectstore/ScanReader.h"
#include "velloria/objectstore/Store.h"
#include "velloria/objectstore/StoreGlue.h"
#include "velloria/objectstore/Value.h"
#include "velloria/objectstore/XRefNumber.h"
#include "velloria/runtime/Error.h"

#include <algorithm>
#include <optional>
#include <string>
#include <unordered_set>

namespace velloria::pdf::store {

namespace {

// Reads "N G obj" at the cursor without raising; false (cursor unchanged) when it is not a header.
bool ReadObjectHeader(ScanReader& r, int32_t& number, int32_t& generation) {
  const int64_t start = r.Position();
  auto digits = [&r](int64_t& out) {
    auto tok = r.PeekToken(16);
    if (tok.empty() || tok.size() > 10) return false;
    int64_t v = 0;
    for (uint8_t c : tok) {
      if (!IsPdfDigit(c)) return false;
      v = v * 10 + (c - '0');
    }
    r.Skip(static_cast<int64_t>(tok.size()));
    out = v;
    return true;
  };
  int64_t n = 0, g = 0;
  bool ok = digits(n);
  if (ok) {
    r.SkipWhiteSpaceAndComments();
    ok = digits(g);
  }
  if (ok) {
    r.SkipWhiteSpaceAndComments();
    ok = r.Match("obj");
  }
  if (!ok || n > 0x7fffffff || g > 0x7fffffff) {
    r.Seek(start);
    return false;
  }
  number = static_cast<int32_t>(n);
  generation = static_cast<int32_t>(g);
  return true;
}

bool IsNamed(const Value* v, std::string_view name) { return v && v->IsNameEqual(name); }

// Looks through a trailer that does not parse for "/Root N G R" (and "/Info N G R"), up to the
// next "startxref" or a few kilobytes on.
void SalvageTrailerKeys(ScanReader r, std::optional<Reference>& root, std::optional<Reference>& info) {
  const int64_t end = r.Position() + 4096;
  while (!r.AtEnd() && r.Position() < end) {
    r.SkipWhiteSpaceAndComments();
    if (r.PeekByte() == 's' && r.Match("startxref")) return;
    const bool is_root = r.Match("/Root");
    const bool is_info = !is_root && r.Match("/Info");
    if (!is_root && !is_info) {
      auto tok = r.PeekToken(64);
      r.Skip(tok.empty() ? 1 : static_cast<int64_t>(tok.size()));
      continue;
    }
    r.SkipWhiteSpaceAndComments();
    XRefNumber n = ReadNumber(r);
    r.SkipWhiteSpaceAndComments();
    XRefNumber g = ReadNumber(r);
    r.SkipWhiteSpaceAndComments();
    if (!n.IsInt32() || !g.IsInt32() || !n.had_digits || !g.had_digits || !r.Match("R")) continue;
    Reference ref{static_cast<int32_t>(n.integer), static_cast<int32_t>(g.integer)};
    if (is_root && !root) root = ref;
    if (is_info && !info) info = ref;
  }
}

}  // namespace

XRefRepairedSection::XRefRepairedSection(Store* store) : XRefSection(store, 0) { ScanFile(); }

XRefEntry XRefRepairedSection::Lookup(int32_t number) {
  if (number < 1 || number > highest_) return {};
  if (!dense_.empty()) return dense_[static_cast<size_t>(number)];
  auto it = std::lower_bound(sparse_.begin(), sparse_.end(), number,
                             [](const Found& f, int32_t n) { return f.first < n; });
  return it != sparse_.end() && it->first == number ? it->second : XRefEntry{};
}

void XRefRepairedSection::BuildTable(std::vector<Found>& found) {
  // Sorting keeps file order among equal numbers, so the last of them is the later definition.
  std::stable_sort(found.begin(), found.end(), [](const Found& a, const Found& b) { return a.first < b.first; });
  std::vector<Found> unique;
  unique.reserve(found.size());
  for (size_t i = 0; i < found.size(); ++i)
    if (i + 1 == found.size() || found[i + 1].first != found[i].first) unique.push_back(found[i]);
  highest_ = unique.empty() ? 0 : unique.back().first;
  dense_.clear();
  sparse_.clear();
  // A table indexed by number costs memory in the highest number, not in the objects found: a
  // small damaged file naming object 8,000,000 keeps its entries sorted instead.
  if (highest_ < kDenseNumbers || static_cast<uint64_t>(highest_) <= uint64_t{4} * unique.size()) {
    dense_.resize(static_cast<size_t>(highest_) + 1);
    for (const Found& f : unique) dense_[static_cast<size_t>(f.first)] = f.second;
  } else {
    sparse_ = std::move(unique);
  }
}

void XRefRepairedSection::ScanFile() {
  ScanReader r = store_->NewScanReader(0);
  // The header line holds no object; a file without a header may start with one.
  if (store_->has_header()) r.SkipLine();
  std::shared_ptr<IndirectObject> xref_stream_trailer;
  std::vector<int32_t> object_streams;
  // Fallbacks when no trailer parses: keys read from a damaged trailer, else the last catalog.
  std::optional<Reference> salvaged_root, salvaged_info, last_catalog;
  // Every recorded header in file order; the table is built from them once the scan is done.
  std::vector<Found> found;
  int errors = 0;

  // Each item advances the reader; stray bytes are passed a line at a time, so the scan is one
  // pass bounded by the file length.
  while (!r.AtEnd()) {
    r.SkipWhiteSpaceAndComments();
    if (r.AtEnd()) break;
    const int64_t item_start = r.Position();
    const int c = r.PeekByte();
    try {
      if (c == 't' && r.Match("trailer")) {
        r.SkipWhiteSpaceAndComments();
        if (!salvaged_root) SalvageTrailerKeys(r, salvaged_root, salvaged_info);
        ParsedObject p = ParseObjectInFile(*store_, r.Position(), nullptr, false, false, 0, true);
        r.Seek(p.end);
        const Value* root = RootOf(*p.object);
        const Value* cat = root && root->tag == kDictionaryTag ? FindKey(*root, "Root") : nullptr;
        if (cat && cat->tag == kReferenceTag) trailer_ = p.object;
        continue;
      }
      if (c == 'x' && r.Match("xref")) {
        for (;;) {
          r.SkipWhiteSpaceAndComments();
          const int d = r.PeekByte();
          if (d < 0 || d == 't') break;
          auto tok = r.PeekToken();
          if (tok.empty()) ThrowRuntimeError(kVellorRuntimeCorruptDataErr);
          r.Skip(static_cast<int64_t>(tok.size()));
        }
        continue;
      }
      int32_t number = 0, generation = 0;
      if (!ReadObjectHeader(r, number, generation)) {
        ++errors;
        r.SkipLine();
        if (r.Position() == item_start) r.Skip(1);
        continue;
      }
      if (number >= 1 && number < kMaxObjectNumber) found.emplace_back(number, XRefEntry::InUse(item_start, generation));
      Reference ref{number, generation};
      // The value is parsed no further than the next "obj" (its own "endobj", or the next header
      // when it is damaged): an unterminated string cannot make every later header parse to the
      // end of the file.
      const int64_t next_obj = store_->FindKeywordForward("obj", r.Position());
      ParsedObject p =
          ParseObjectInFile(*store_, item_start, &ref, true, true, 0, false, next_obj < 0 ? 0 : next_obj + 3);
      r.Seek(p.end);
      const Value* root = RootOf(*p.object);
      if (root && root->tag == kDictionaryTag && IsNamed(FindKey(*root, "Type"), "Catalog"))
        last_catalog = Reference{number, generation};
      if (root && root->tag == kDictionaryTag && HasStreamData(*root)) {
        if (IsNamed(FindKey(*root, "Type"), "ObjStm") && number >= 1 && number < kMaxObjectNumber)
          object_streams.push_back(number);
        if (IsNamed(FindKey(*root, "Type"), "XRef")) {
          const Value* cat = FindKey(*root, "Root");
          if (cat && cat->tag == kReferenceTag) xref_stream_trailer = p.object;
        }
        if (!r.FindForward("endstream")) break;
        r.Skip(9);
      }
      r.SkipWhiteSpaceAndComments();
      if (!r.Match("endobj")) ThrowRuntimeError(kVellorRuntimeCorruptDataErr);
    } catch (const velloria::error& e) {
      if (e.code == kVellorRuntimeOutOfMemoryErr) throw;
      ++errors;
      if (r.Position() <= item_start) r.Seek(item_start + 1);
    }
  }
  (void)errors;
  BuildTable(found);

  // A file whose only trailer data lies in a cross-reference stream takes that stream's dictionary.
  if (!trailer_) trailer_ = xref_stream_trailer;
  // Without any usable trailer, one is made up from the keys a damaged trailer still shows, or
  // from the last catalog in the file.
  if (!trailer_ && (salvaged_root || last_catalog)) {
    const Reference root = salvaged_root ? *salvaged_root : *last_catalog;
    std::string text = "<< /Root " + std::to_string(root.number) + " " + std::to_string(root.generation) + " R";
    if (salvaged_root && salvaged_info)
      text += " /Info " + std::to_string(salvaged_info->number) + " " + std::to_string(salvaged_info->generation) + " R";
    text += " /Size " + std::to_string(entry_count()) + " >>";
    std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(text.data()), text.size());
    trailer_ = ParseObjectInBytes(*store_, bytes, 0, Reference{0, 0}, 0).object;
  }
  if (!trailer_) ThrowRuntimeError(kVellorRuntimeCorruptDataErr);
  if (!object_streams.empty()) {
    const size_t scanned = found.size();
    IndexObjectStreams(object_streams, found);
    if (found.size() > scanned) {
      // The stream entries are for numbers the scan did not see, so building again keeps every
      // scanned definition as it was.
      BuildTable(found);
    }
  }
}

void XRefRepairedSection::IndexObjectStreams(const std::vector<int32_t>& streams, std::vector<Found>& found) {
  // Objects stored in object streams are listed by the streams' offset tables; a definition at the
  // top level of the file takes precedence, then the first stream that lists the object.
  std::unordered_set<int32_t> listed;
  for (int32_t s : streams) {
    try {
      // Read at the scanned position: the section is not in the store's cache yet.
      const XRefEntry at = Lookup(s);
      if (at.kind != XRefEntry::kInUse) continue;
      Reference ref{s, at.generation};
      auto object = ParseObjectInFile(*store_, at.location, &ref, true, false, s, false).object;
      const Value* root = RootOf(*object);
      if (!root || root->tag != kDictionaryTag) continue;
      const Value* n = FindKey(*root, "N");
      const Value* first = FindKey(*root, "First");
      if (!n || n->tag != kIntegerTag || !first || first->tag != kIntegerTag) continue;
      const int32_t count = n->payload.integer;
      const int64_t limit = first->payload.integer;
      if (count <= 0 || limit <= 0) continue;
      std::vector<uint8_t> data =
          store_->ReadStreamBytes(object, std::min<size_t>(static_cast<size_t>(limit), store_->StructuralStreamLimit()));
      ScanReader t = ScanReader::OverBytes(data);
      for (int32_t k = 0; k < count && !t.AtEnd(); ++k) {
        t.SkipWhiteSpaceAndComments();
        XRefNumber num = ReadNumber(t);
        t.SkipWhiteSpaceAndComments();
        XRefNumber off = ReadNumber(t);
        if (!num.IsInt32() || !off.IsInt32() || !num.had_digits) break;
        const int64_t o = num.integer;
        if (o < 1 || o >= kMaxObjectNumber || Lookup(static_cast<int32_t>(o)).kind != XRefEntry::kAbsent) continue;
        if (!listed.insert(static_cast<int32_t>(o)).second) continue;  // an earlier stream lists it
        found.emplace_back(static_cast<int32_t>(o), XRefEntry::InObjectStream(s, k));
      }
    } catch (const velloria::error& e) {
      if (e.code == kVellorRuntimeOutOfMemoryErr) throw;
    }
  }
}

}  // namespace velloria::pdf::store
