// The incremental update writer: the changed and new objects appended after the document's bytes,
// one cross-reference section of the newest section's form and a trailer.
#include "velloria/objectstore/IncrementalWriter.h"

#include "velloria/crypto/MD5.h"
#include "velloria/io/DataStore.h"
#include "velloria/io/FileDataStore.h"
#include "velloria/io/OutputStream.h"
#include "velloria/io/TemporaryFiles.h"
#include "velloria/io/ZlibDataBlockStream.h"
#include "velloria/objectstore/Container.h"
#include "velloria/objectstore/CurrentPDFDate.h"
#include "velloria/objectstore/IndirectObject.h"
#include "velloria/objectstore/RecursionGuard.h"
#include "velloria/objectstore/ScanReader.h"
#include "velloria/objectstore/Store.h"
#include "velloria/objectstore/StoreGlue.h"
#include "velloria/objectstore/StreamData.h"
#include "velloria/objectstore/ValueWriter.h"
#include "velloria/objectstore/XRefNumber.h"
#include "velloria/objectstore/XRefSection.h"
#include "velloria/runtime/Error.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <set>

namespace velloria::pdf::store {

using data_io::data_io_detail::OutputStream;

std::vector<uint8_t> ObjectDecrypter::EncryptString(std::span<const uint8_t>) {
  ThrowRuntimeError(kVellorRuntimeUnsupportedErr);
}

std::vector<uint8_t> ObjectDecrypter::EncryptStream(std::span<const uint8_t>) {
  ThrowRuntimeError(kVellorRuntimeUnsupportedErr);
}

namespace {

[[noreturn]] void Corrupt() { ThrowRuntimeError(kVellorRuntimeCorruptDataErr); }

// Upper bound for the stream data the writer holds in memory at once.
constexpr size_t kMaxStreamBytes = size_t{1} << 31;

void WriteText(OutputStream& out, const char* format, ...) __attribute__((format(printf, 2, 3)));
void WriteText(OutputStream& out, const char* format, ...) {
  char buffer[96];
  va_list args;
  va_start(args, format);
  const int n = std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  if (n < 0 || static_cast<size_t>(n) >= sizeof buffer) ThrowRuntimeError(kVellorRuntimeLimitErr);
  out.Write(buffer, static_cast<size_t>(n));
}

bool IsFlateName(std::string_view name) { return name == "FlateDecode" || name == "Fl"; }

std::vector<uint8_t> FlateEncode(std::span<const uint8_t> bytes) {
  auto source = std::make_shared<data_io::DataStoreStream>(data_io::MakeMemoryStore(bytes));
  data_io::ZlibDataBlockStream encoder(source, data_io::ZlibDataBlockStream::kEncode);
  return ReadAll(encoder, kMaxStreamBytes);
}

// One entry of the new cross-reference section.
struct Entry {
  bool in_use = true;
  int32_t generation = 0;
  int64_t offset = 0;
};
using EntryList = std::map<int32_t, Entry>;

// Runs of consecutive object numbers: (first, count).
std::vector<std::pair<int32_t, int32_t>> Runs(const EntryList& entries) {
  std::vector<std::pair<int32_t, int32_t>> runs;
  for (const auto& [number, entry] : entries) {
    (void)entry;
    if (!runs.empty() && static_cast<int64_t>(runs.back().first) + runs.back().second == number)
      ++runs.back().second;
    else
      runs.push_back({number, 1});
  }
  return runs;
}

// Keys of a trailer or cross-reference stream dictionary that the writer sets itself, or that
// belong to the old section's own stream.
bool IsSectionKey(std::string_view key) {
  static constexpr std::string_view kKeys[] = {"Size", "Prev",   "XRefStm",     "ID",     "Type", "W",
                                               "Index", "Filter", "DecodeParms", "Length", "DL"};
  for (std::string_view k : kKeys)
    if (k == key) return true;
  return false;
}

// Writes the entries of the old trailer that the new section keeps (/Root, /Info, /Encrypt and any
// other key), as they stand.
void WriteKeptTrailerEntries(const Dictionary& trailer, OutputStream& out, bool skip_root_and_info) {
  std::set<std::string_view> seen;  // the first of duplicated keys is the one readers see
  for (DictionaryIterator it(trailer); !it.AtEnd(); it.Next()) {
    const std::string_view key = it.Key();
    if (IsSectionKey(key) || !seen.insert(key).second) continue;
    if (skip_root_and_info && (key == "Root" || key == "Info")) continue;
    const Object value = it.MakeKey(1);
    if (value.IsNull()) continue;
    WriteValue(*it.MakeKey(0).value(), out);
    WriteValue(*value.value(), out);
  }
}

// A /Size that understates the object numbers in use must not make a new object take the number
// of an existing one, nor leave listed objects beyond the new /Size: the highest object number is
// raised to the largest number any section of the /Prev chain lists.
void RaiseHighestToListedObjects(Store& store) {
  int64_t largest = store.highest_object_number();
  if (!store.repaired()) {
    std::set<int64_t> visited;
    int64_t offset = store.newest_section_offset();
    try {
      while (offset > 0 && visited.insert(offset).second && visited.size() <= 4096) {
        auto section = store.GetXRefSection(offset, false);
        if (auto* good = dynamic_cast<XRefGoodSection*>(section.get())) {
          for (const auto& sub : good->subsections())
            if (sub.count > 0) largest = std::max<int64_t>(largest, int64_t{sub.first} + sub.count - 1);
        }
        offset = section->GetPrevOffset();
      }
    } catch (const velloria::error& e) {
      if (e.code != kVellorRuntimeCorruptDataErr) throw;  // older sections the reader cannot use
    }
  }
  if (largest >= std::numeric_limits<int32_t>::max() - 2) ThrowRuntimeError(kVellorRuntimeLimitErr);
  store.set_highest_object_number(static_cast<int32_t>(largest));
}

// Whether a section of the /Prev chain behind the newest one cannot be read.
bool PrevChainIsBroken(Store& store) {
  std::set<int64_t> visited{store.newest_section_offset()};
  try {
    auto section = store.GetXRefSection(store.newest_section_offset(), false);
    for (;;) {
      const int64_t prev = section->GetPrevOffset();
      if (prev == 0) return false;
      if (prev < 0 || prev >= store.length() || !visited.insert(prev).second || visited.size() > 4096) return true;
      section = store.GetXRefSection(prev, false);
    }
  } catch (const velloria::error& e) {
    if (e.code == kVellorRuntimeOutOfMemoryErr) throw;
    return true;
  }
}

// A damaged trailer that ends on a key without a value cannot be read by key at all; the dangling
// key is dropped (in memory) so that the rest of the trailer is kept and written.
void DropDanglingTrailerKey(Store& store) {
  auto trailer = store.GetXRefSection(store.newest_section_offset(), store.repaired())->GetTrailerObject();
  if (!trailer || trailer->root().empty()) return;
  Value* root = trailer->RootValue();
  if (root->tag != kDictionaryTag) return;
  ValueVector& elements = root->payload.container->elements;
  if (elements.count() % 2 == 1) elements.RemoveLast();
}

}  // namespace

// ---- Stream data ---------------------------------------------------------------------------------

std::vector<uint8_t> EncodeStreamData(const Dictionary& stream, bool* dropDecodeParms) {
  if (dropDecodeParms) *dropDecodeParms = false;
  const data_io::DataBlockStreamRef raw = GetRawStream(stream);
  std::vector<uint8_t> bytes = ReadAll(*raw, kMaxStreamBytes);
  const int32_t length = stream.GetInteger("Length", -1);
  if (length < 0 || static_cast<size_t>(length) != bytes.size()) Corrupt();

  const Object filter = stream.Get("Filter");
  std::string_view name;
  if (filter.IsNull()) return bytes;
  if (filter.IsName()) {
    name = filter.NameValue();
  } else if (filter.IsArray()) {
    const Array list = filter.AsArray();
    if (list.Count() == 0) return bytes;
    if (list.Count() > 1) ThrowRuntimeError(kVellorRuntimeUnsupportedErr);
    name = list.GetRequiredName(0).bytes();
  } else {
    Corrupt();
  }
  if (!IsFlateName(name)) ThrowRuntimeError(kVellorRuntimeUnsupportedErr);
  // The parameters that go with the filter. The data is deflated without prediction, so a
  // predictor they ask for must not reach the written file: readers would undo a prediction that
  // was never applied. The caller writes the dictionary without /DecodeParms then.
  Object params = stream.Get("DecodeParms");
  if (params.IsArray()) params = params.AsArray().Count() ? params.AsArray().Get(0) : Object();
  if (!params.IsNull() && !params.IsDictionary()) Corrupt();
  const bool predicted = params.IsDictionary() && params.AsDictionary().GetInteger("Predictor", 1) != 1;
  if (predicted) {
    if (dropDecodeParms == nullptr) ThrowRuntimeError(kVellorRuntimeUnsupportedErr);
    *dropDecodeParms = true;
  }
  return FlateEncode(bytes);
}

data_io::DataBlockStreamRef GetRawFileStream(const Dictionary& stream) {
  auto* store = dynamic_cast<Store*>(stream.store());
  const int64_t offset = stream.container().streamDataOffset;
  if (!store || offset <= 0) Corrupt();
  const int64_t length = stream.GetInt64("Length", -1);
  if (length < 0 || offset > store->length() || length > store->length() - offset) Corrupt();
  auto range = std::make_shared<data_io::SubRangeDataStore>(store->data_store(), static_cast<uint64_t>(offset),
                                                            static_cast<uint64_t>(offset + length));
  return std::make_shared<data_io::DataStoreStream>(std::move(range));
}

// ---- /Info and /ModDate --------------------------------------------------------------------------

bool Store::IsEncrypted() { return !GetTrailer().Get("Encrypt").IsNull(); }

Dictionary Store::GetOrCreateInfoDictionary() {
  DropDanglingTrailerKey(*this);
  Dictionary trailer = GetTrailer();
  // An /Info that cannot be read as a dictionary holds nothing readers can use: a new one replaces
  // it (the old object stays in the file as it was).
  Object info;
  try {
    info = trailer.Get("Info");
  } catch (const velloria::error& e) {
    if (e.code != kVellorRuntimeCorruptDataErr) throw;
  }
  // A dictionary written directly in the trailer is moved into an object of its own: a change to
  // it then lands in an object the new section lists (a section that lists nothing is damaged),
  // and both section forms can point at it.
  const bool direct = info.IsDictionary() && !Dictionary::FindValue(*trailer.value(), "Info")->IsReference();
  if (info.IsDictionary() && !direct) return info.AsDictionary();
  RaiseHighestToListedObjects(*this);
  auto object = CreateNumberedObject(kDictionaryTag);
  if (direct) {
    IndirectObject::CopyConstruct(*object, this, info);  // the copy becomes the object's root
    *Dictionary::FindValue(*trailer.value(), "Info") = Value::Null();  // the pair is kept
  }
  trailer.SetReference("Info", object->reference());
  return trailer.GetRequiredDictionary("Info");
}

void Store::UpdateInfoModDate(int mode) {
  Dictionary info;
  if (mode == -1) {
    info = GetOrCreateInfoDictionary();
  } else {
    // A save into a copy leaves the document as it is: the stamp goes into an editable copy of an
    // indirect /Info (none is made when /Info is direct or absent). Objects of an encrypted
    // document cannot be copied for editing; the copy then goes without the stamp.
    Object found;
    try {
      found = GetTrailer().Get("Info");
    } catch (const velloria::error& e) {
      if (e.code != kVellorRuntimeCorruptDataErr) throw;
    }
    if (!found.IsDictionary() || !found.IsIndirect() || IsEncrypted()) return;
    info = MakeEditableDictionary(found);
  }
  char date[32] = {};
  vellodoc::CurrentPDFDate(date, sizeof date);
  info.SetString("ModDate", reinterpret_cast<const uint8_t*>(date), std::strlen(date));
}

// ---- Writing -------------------------------------------------------------------------------------

namespace {

class UpdateWriter {
 public:
  UpdateWriter(Store& store, OutputStream& out, const std::string& path, int mode)
      : store_(store), out_(out), path_(path), mode_(mode) {
    encrypted_ = store_.IsEncrypted();
  }

  // The highest object number of the written file: the store's for an update in place, the
  // copy-mode counter for a save into a copy.
  int32_t Highest() const { return mode_ == -1 ? store_.highest_object_number() : store_.copy_mode_counter(); }

  void WriteObject(const std::shared_ptr<IndirectObject>& owner) {
    IndirectObject& object = *owner;
    const Value* root = RootOf(object);
    if (!root || object.number <= 0) Corrupt();  // callers pass document objects only
    std::shared_ptr<ObjectDecrypter> encrypter;
    if (encrypted_) encrypter = store_.MakeDecrypter(object.reference(), object);

    // A stream's data is read before anything is written: data that cannot be found, or a
    // dictionary whose entries cannot be looked up, fails the object with nothing of it written.
    const bool stream = root->tag == kDictionaryTag && HasStreamData(*root);
    std::vector<uint8_t> bytes;
    bool dropDecodeParms = false;
    if (stream) {
      bytes = StreamBytes(owner, encrypter.get(), dropDecodeParms);
      // The entries the stream's writing changes can be looked up (else this fails here).
      Dictionary::FindValue(*root, "Length");
      if (dropDecodeParms) Dictionary::FindValue(*root, "DecodeParms");
    }

    const int64_t position = static_cast<int64_t>(out_.Tell());
    entries_[object.number] = {true, object.generation, position - store_.header_offset()};
    WriteText(out_, "%d %d obj\n", object.number, object.generation);
    if (stream) {
      WriteStreamObject(owner, encrypter.get(), bytes, dropDecodeParms);
    } else {
      WriteValue(*root, out_, encrypter.get());
    }
    out_.Write("\nendobj\n");
  }

  // The data written for a stream object; `dropDecodeParms` is set when the data written does not
  // carry the prediction its /DecodeParms describe.
  std::vector<uint8_t> StreamBytes(const std::shared_ptr<IndirectObject>& owner, ObjectDecrypter* encrypter,
                                   bool& dropDecodeParms) {
    Value* root = owner->RootValue();
    const Dictionary dict = Object(root, owner, owner.get(), &store_).AsDictionary();
    std::vector<uint8_t> bytes;
    if (dict.container().streamDataStore) {
      bytes = EncodeStreamData(dict, &dropDecodeParms);
      if (encrypter && encrypter->DecryptsStream(dict)) bytes = encrypter->EncryptStreamOf(dict, bytes);
    } else {
      // As stored in the file: still encrypted for this object, still encoded. The data runs for
      // /Length bytes, or up to "endstream" when /Length is wrong.
      bytes = ReadAll(*GetEncodedFileStream(dict), kMaxStreamBytes);
    }
    if (bytes.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max()))
      ThrowRuntimeError(kVellorRuntimeLimitErr);
    return bytes;
  }

  void WriteStreamObject(const std::shared_ptr<IndirectObject>& owner, ObjectDecrypter* encrypter,
                         const std::vector<uint8_t>& bytes, bool dropDecodeParms) {
    Value* root = owner->RootValue();
    const Dictionary dict = Object(root, owner, owner.get(), &store_).AsDictionary();
    // /Length is written as the byte count, directly; the value in memory is put back afterwards
    // (a /Length given by reference designates another object, which stays as it is).
    Value* slot = Dictionary::FindValue(*root, "Length");
    const Value length = Value::Integer(static_cast<int32_t>(bytes.size()));
    // Parameters of a prediction the written data does not carry are written as null (absent).
    Value* parms = dropDecodeParms ? Dictionary::FindValue(*root, "DecodeParms") : SharedNullValue();
    const Value savedParms = *parms;
    if (parms != SharedNullValue()) *parms = Value::Null();
    struct Restore {
      Value* slot;
      const Value& saved;
      ~Restore() {
        if (slot != SharedNullValue()) *slot = saved;
      }
    } restoreParms{parms, savedParms};
    if (slot == SharedNullValue()) {
      Dictionary(dict).SetInteger("Length", length.payload.integer);
      WriteValue(*root, out_, encrypter);
    } else {
      const Value saved = *slot;
      *slot = length;
      try {
        WriteValue(*root, out_, encrypter);
      } catch (...) {
        *slot = saved;
        throw;
      }
      *slot = saved;
    }
    out_.Write("\nstream\n");
    if (!bytes.empty()) out_.Write(bytes.data(), bytes.size());
    out_.Write("\nendstream");
  }

  // Copies the bytes of an object the scan found but the parser cannot read, from its header to
  // its "endobj", so that a damaged object is kept for readers more lenient than ours. False when
  // no "endobj" follows within a bounded distance.
  bool CopyRawObject(int32_t number, int32_t generation, int64_t location) {
    constexpr size_t kMaxRawObject = size_t{16} << 20;
    if (location < 0 || location >= store_.length()) return false;
    const int64_t end = std::min<int64_t>(store_.length(), location + static_cast<int64_t>(kMaxRawObject));
    data_io::DataStoreStream in(std::make_shared<data_io::SubRangeDataStore>(
        store_.data_store(), static_cast<uint64_t>(location), static_cast<uint64_t>(end)));
    std::string bytes;
    size_t found = std::string::npos;
    while (found == std::string::npos) {
      data_io::DataBlockRef block = in.NextBlock();
      if (!block || block->size == 0) return false;
      const size_t from = bytes.size() >= 6 ? bytes.size() - 5 : 0;
      bytes.append(reinterpret_cast<const char*>(block->data), block->size);
      found = bytes.find("endobj", from);
    }
    bytes.resize(found + 6);
    const int64_t position = static_cast<int64_t>(out_.Tell());
    entries_[number] = {true, generation, position - store_.header_offset()};
    out_.Write(bytes);
    out_.Write("\n");
    return true;
  }

  void AddFreeHead() { entries_[0] = {false, 65535, 0}; }

  // /ID: element 0 kept, element 1 a digest of the time, the output path, the position and the
  // /Info strings. None when the old trailer has no /ID.
  std::optional<std::pair<std::string, std::string>> FileIdentifier(const Dictionary& trailer, int64_t position) {
    const Object id = trailer.Get("ID");
    if (!id.IsArray()) return std::nullopt;
    const Array ids = id.AsArray();
    if (ids.Count() == 0) Corrupt();
    const Object first = ids.Get(0);
    if (!first.IsString()) Corrupt();
    MD5_CTX md5;
    MD5Init(&md5);
    timeval now{};
    gettimeofday(&now, nullptr);
    const uint32_t words[2] = {static_cast<uint32_t>(now.tv_sec), static_cast<uint32_t>(now.tv_usec)};
    for (uint32_t w : words) {
      const uint8_t le[4] = {uint8_t(w), uint8_t(w >> 8), uint8_t(w >> 16), uint8_t(w >> 24)};
      MD5Update(&md5, le, 4);
    }
    MD5Update(&md5, reinterpret_cast<const uint8_t*>(path_.data()), path_.size());
    uint8_t pos[8];
    for (int i = 0; i < 8; ++i) pos[i] = static_cast<uint8_t>(static_cast<uint64_t>(position) >> (8 * i));
    MD5Update(&md5, pos, 8);
    const Object info = trailer.Get("Info");
    if (info.IsDictionary()) {
      for (DictionaryIterator it(info.AsDictionary()); !it.AtEnd(); it.Next()) {
        (void)it.Key();
        const Object v = it.MakeKey(1);
        if (v.IsString() || v.IsName()) {
          const std::string_view b = v.IsString() ? v.StringValue() : v.NameValue();
          MD5Update(&md5, reinterpret_cast<const uint8_t*>(b.data()), b.size());
        }
      }
    }
    MD5Final(&md5);
    return std::make_pair(std::string(first.StringValue()),
                          std::string(reinterpret_cast<const char*>(md5.digest), 16));
  }

  void WriteIdentifier(const std::optional<std::pair<std::string, std::string>>& id) {
    if (!id) return;
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string text = "/ID[";
    for (const std::string* part : {&id->first, &id->second}) {
      text += '<';
      for (unsigned char c : *part) {
        text += kHex[c >> 4];
        text += kHex[c & 15];
      }
      text += '>';
    }
    text += ']';
    out_.Write(text);
  }

  void WriteTable(bool repaired, int64_t old_startxref) {
    Dictionary trailer = store_.GetTrailer();
    const int64_t start = static_cast<int64_t>(out_.Tell());
    // A table needs at least one subsection: when only the trailer changed, the free head stands
    // for the section's entries.
    if (entries_.empty()) AddFreeHead();
    out_.Write("xref\n");
    for (const auto& [first, count] : Runs(entries_)) {
      WriteText(out_, "%d %d\n", first, count);
      for (auto it = entries_.find(first); it != entries_.end() && it->first < first + count; ++it) {
        const Entry& e = it->second;
        if (e.generation < 0 || e.generation > 65535 || e.offset < 0 || e.offset > 9999999999LL) Corrupt();
        if (e.in_use)
          WriteText(out_, "%010" PRId64 " %05d n\r\n", e.offset, e.generation);
        else
          WriteText(out_, "%010d %05d f\r\n", 0, 65535);
      }
    }
    out_.Write("trailer\n");
    const int64_t id_position = static_cast<int64_t>(out_.Tell());
    out_.Write("<<");
    WriteKeptTrailerEntries(trailer, out_, false);
    WriteText(out_, "/Size %d", Highest() + 1);
    if (!repaired) WriteText(out_, "/Prev %" PRId64, old_startxref - store_.header_offset());
    WriteIdentifier(FileIdentifier(trailer, id_position));
    out_.Write(">>");
    WriteText(out_, "\nstartxref\n%" PRId64 "\n%%%%EOF\n", start - store_.header_offset());
  }

  void WriteXRefStream(int64_t old_startxref) {
    Dictionary trailer = store_.GetTrailer();
    const int64_t start = static_cast<int64_t>(out_.Tell());
    if (Highest() >= std::numeric_limits<int32_t>::max() - 1) ThrowRuntimeError(kVellorRuntimeLimitErr);
    int32_t number = 0;
    if (mode_ == -1) {
      number = store_.highest_object_number() + 1;
      store_.set_highest_object_number(number);
    } else {
      // Numbered from the copy-mode counter; the in-memory document keeps its numbers.
      number = store_.NewCopyModeDictionary().indirectObject()->number;
    }
    entries_[number] = {true, 0, start - store_.header_offset()};

    const Object root = trailer.Get("Root");
    const Value* root_value = Dictionary::FindValue(*trailer.value(), "Root");
    if (!root_value->IsReference() || !root.IsDictionary()) Corrupt();
    const Value* info_value = Dictionary::FindValue(*trailer.value(), "Info");
    if (!info_value->IsNull() && !info_value->IsReference()) Corrupt();

    // Offsets take 4 bytes unless the file has grown past 4 GiB.
    int64_t largest = 0;
    for (const auto& [n, e] : entries_) {
      (void)n;
      if (e.offset < 0 || e.generation < 0 || e.generation > 65535) Corrupt();
      largest = std::max(largest, e.offset);
    }
    const int offset_width = largest > 0xffffffffLL ? 8 : 4;
    std::vector<uint8_t> data;
    data.reserve(entries_.size() * static_cast<size_t>(3 + offset_width));
    for (const auto& [n, e] : entries_) {
      (void)n;
      data.push_back(e.in_use ? 1 : 0);
      for (int i = offset_width - 1; i >= 0; --i) data.push_back(static_cast<uint8_t>(e.offset >> (8 * i)));
      data.push_back(static_cast<uint8_t>(e.generation >> 8));
      data.push_back(static_cast<uint8_t>(e.generation));
    }
    const std::vector<uint8_t> encoded = FlateEncode(data);

    WriteText(out_, "%d 0 obj\n<</Type/XRef", number);
    WriteText(out_, "/Size %d", number + 1);
    if (old_startxref >= 0) WriteText(out_, "/Prev %" PRId64, old_startxref - store_.header_offset());
    out_.Write("/Root");
    WriteValue(*root_value, out_);
    if (info_value->IsReference()) {
      out_.Write("/Info");
      WriteValue(*info_value, out_);
    }
    WriteIdentifier(FileIdentifier(trailer, start));
    WriteText(out_, "/W[ 1 %d 2]/Index[", offset_width);
    for (const auto& [first, count] : Runs(entries_)) WriteText(out_, " %d %d", first, count);
    out_.Write("]");
    // /Encrypt and every other key of the old trailer stay.
    WriteKeptTrailerEntries(trailer, out_, true);
    WriteText(out_, "/Filter/FlateDecode/Length %zu>>\nstream\n", encoded.size());
    out_.Write(encoded.data(), encoded.size());
    out_.Write("\nendstream\nendobj\n");
    WriteText(out_, "startxref\n%" PRId64 "\n%%%%EOF\n", start - store_.header_offset());
  }

  bool written(int32_t number) const { return entries_.count(number) != 0; }

 private:
  Store& store_;
  OutputStream& out_;
  std::string path_;
  int mode_;
  bool encrypted_ = false;
  EntryList entries_;
};

// A cross-reference stream or object stream of the old file: superseded by the new section.
bool IsSectionStream(const IndirectObject& object) {
  const Value* root = RootOf(object);
  if (!root || root->tag != kDictionaryTag || !HasStreamData(*root)) return false;
  const Value* type = FindKey(*root, "Type");
  return type && type->IsNameEqual("XRef");
}

}  // namespace

int Store::WriteIncrementalUpdate(OutputStream& out, const std::string& path,
                                  const std::vector<std::shared_ptr<IndirectObject>>& list, int mode) {
  if (list.empty()) return 1;
  // After an update in place the store must read the updated file before it can save again: an
  // update appended to its old bytes would drop the first one.
  if (update_written_) ThrowRuntimeError(kVellorRuntimeOperationErr);
  // Objects of an encrypted document are written encrypted with the document's handler; without
  // one (never authenticated) nothing can be written.
  if (IsEncrypted() && !decrypter_factory_) ThrowRuntimeError(kVellorRuntimeOperationErr);

  // Decided before anything is written: a chain found broken now stays broken for this update.
  const bool stand_alone = UpdateMustStandAlone(*this);
  RaiseHighestToListedObjects(*this);
  if (mode != -1) copy_counter_ = std::max(copy_counter_, highest_object_number_);
  DropDanglingTrailerKey(*this);
  UpdateWriter writer(*this, out, path, mode);
  std::vector<std::shared_ptr<IndirectObject>> objects = list;  // writing may extend the list
  // Editable copies are written in place of the objects read from the file; copies of objects
  // that were not changed otherwise follow the list.
  std::map<int32_t, std::shared_ptr<IndirectObject>> copies;
  for (const auto& copy : replaced_)
    if (copy && copy->number > 0 && !copy->root().empty()) copies[copy->number] = copy;
  for (auto& object : objects) {
    if (!object) continue;
    auto it = copies.find(object->number);
    if (it != copies.end() && !object->standalone && object->writerMark == 0) {
      object = it->second;
      copies.erase(it);
    }
  }
  for (auto& [number, copy] : copies) {
    (void)number;
    objects.push_back(copy);
  }
  for (const auto& object : objects) {
    // Trailers and other bookkeeping objects (writer mark, or no object number) are not written,
    // nor standalone objects other than editable copies.
    if (!object || object->writerMark != 0 || object->number <= 0 || writer.written(object->number)) continue;
    if (object->standalone && std::find(replaced_.begin(), replaced_.end(), object) == replaced_.end()) continue;
    writer.WriteObject(object);
  }
  if (stand_alone) {
    // The cross-reference data was rebuilt by scanning, or the chain behind the newest section is
    // damaged: the new section lists every live object, each written again, so that nothing
    // depends on the damaged sections.
    writer.AddFreeHead();
    const int32_t highest = highest_object_number_;
    for (int32_t number = 1; number <= highest; ++number) {
      if (writer.written(number)) continue;
      XRefEntry e;
      try {
        e = FindXRefEntry(number);
      } catch (const velloria::error& err) {
        if (err.code != kVellorRuntimeCorruptDataErr) throw;
        continue;  // listed only in the damaged part of the chain: no reader finds it there
      }
      if (e.kind != XRefEntry::kInUse && e.kind != XRefEntry::kInObjectStream) continue;
      std::shared_ptr<IndirectObject> object;
      try {
        object = GetIndirectObject(number);
      } catch (const velloria::error& err) {
        if (err.code != kVellorRuntimeCorruptDataErr) throw;
        // Unreadable to us: its bytes as they stand, when it lies in the file body.
        if (e.kind == XRefEntry::kInUse) writer.CopyRawObject(number, e.generation, e.location);
        continue;
      }
      const Value* root = RootOf(*object);
      // Only the object the scan found under this number (a lookup that falls back to a null
      // object carries another number).
      if (!root || root->IsNull() || object->number != number) continue;
      try {
        if (IsSectionStream(*object)) continue;
        writer.WriteObject(object);
      } catch (const velloria::error& err) {
        if (err.code != kVellorRuntimeCorruptDataErr) throw;
        // A dictionary whose entries cannot be looked up (a key that is no name, a key without a
        // value), or a stream whose data cannot be found (no "endstream", no usable /Length):
        // nothing of it was written, and its bytes are kept as they stand.
        if (e.kind == XRefEntry::kInUse) writer.CopyRawObject(number, e.generation, e.location);
      }
    }
    writer.WriteTable(true, newest_section_offset_);
  } else if (GetXRefSection(newest_section_offset_, false)->IsStreamSection()) {
    writer.WriteXRefStream(newest_section_offset_);
  } else {
    writer.WriteTable(false, newest_section_offset_);
  }
  out.Flush();
  // A save into a copy leaves the store reading its own, unchanged file.
  if (mode == -1) update_written_ = true;
  return 2;
}

int Store::WriteIncrementalUpdate(const std::string& path, const std::vector<std::shared_ptr<IndirectObject>>& list,
                                  int mode) {
  if (list.empty()) return 1;
  data_io::FileOutputStream out(path, false);
  const int result = WriteIncrementalUpdate(out, path, list, mode);
  out.Close();
  return result;
}

int Store::SaveIncrementalUpdate(const std::string& path) {
  UpdateInfoModDate(-1);
  const int result = WriteIncrementalUpdate(path, modified_, -1);
  ClearReplacedObjects();  // written in place of their originals
  for (const auto& object : modified_)
    if (object) object->changeKind = 0;
  modified_.clear();
  dirty_ = false;
  return result;
}

int Store::BeginCopyMode() {
  saving_copy_ = true;
  copy_counter_ = highest_object_number_;
  return ++save_counter_;
}

void Store::EndCopyMode() {
  saving_copy_ = false;
  ClearReplacedObjects();
}

int Store::SaveAsCopy(const std::string& path) {
  const int mode = BeginCopyMode();
  struct Finish {
    Store& store;
    ~Finish() { store.EndCopyMode(); }
  } finish{*this};
  UpdateInfoModDate(mode);
  const int result = WriteIncrementalUpdate(path, modified_, mode);
  if (result == 0) ThrowRuntimeError(kVellorRuntimeOperationErr);
  return result;
}

int Store::SaveCopyModeEdits(const std::string& path, int mode) {
  if (!saving_copy_ || mode == -1) ThrowRuntimeError(kVellorRuntimeOperationErr);
  UpdateInfoModDate(mode);
  // The copies stand in for their originals among the changes; those of unchanged objects follow.
  std::vector<std::shared_ptr<IndirectObject>> list = modified_;
  list.insert(list.end(), replaced_.begin(), replaced_.end());
  return WriteIncrementalUpdate(path, list, mode);
}

// ---- Safe save -----------------------------------------------------------------------------------

namespace {

[[noreturn]] void OperationFailed() {
  ThrowRuntimeError(kVellorRuntimeOperationErr, velloria::data_io::FileErrorText(errno));
}

// A save is written to a file of its own in the target's folder (the target's links followed: the
// file a link names is saved, the link kept) and put in the target's place when complete. Where
// the file system has unnamed files a killed save leaves nothing; elsewhere it leaves
// "TARGET.saving-PID-XXXXXX", which the next save to that folder removes.
constexpr const char* kSavingTemporary = "saving";

std::string DirectoryOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// Removed unless the save completed.
class TemporaryFile {
 public:
  explicit TemporaryFile(const std::string& target) {
    if (const int err = file_.Create(target, kSavingTemporary); err != 0) Failed(err);
  }
  int fd() const { return file_.fd(); }
  const std::string& path() const { return file_.path(); }
  // The file the save replaces.
  const std::string& target() const { return file_.target(); }
  void CloseFd() {
    if (const int err = file_.FinishWriting(); err != 0) Failed(err);
  }
  void Commit() {
    if (const int err = file_.Commit(); err != 0) Failed(err);
  }

 private:
  [[noreturn]] static void Failed(int err) {
    errno = err;
    OperationFailed();
  }
  velloria::data_io::ReplacementFile file_;
};

void WriteAllTo(int fd, const uint8_t* p, size_t n) {
  while (n > 0) {
    const ssize_t w = ::write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) OperationFailed();
    p += w;
    n -= static_cast<size_t>(w);
  }
}

void SyncPath(const std::string& path, int flags) {
  const int fd = ::open(path.c_str(), flags | O_CLOEXEC);
  if (fd < 0) OperationFailed();
  const int rc = ::fsync(fd);
  ::close(fd);
  if (rc != 0) OperationFailed();
}

[[noreturn]] void DoesNotReadBack() {
  ThrowRuntimeError(kVellorRuntimeOperationErr, "the written file does not read back");
}

// True when "number generation obj" stands at `location` of `store`'s file.
bool ObjectHeaderAt(Store& store, int64_t location, int32_t number, int32_t generation) {
  ScanReader r = store.NewScanReader(location);
  r.SkipWhiteSpace();
  const XRefNumber n = ReadNumber(r);
  r.SkipWhiteSpace();
  const XRefNumber g = ReadNumber(r);
  r.SkipWhiteSpace();
  return n.IsInt32() && g.IsInt32() && n.integer == number && g.integer == generation && r.Match("obj");
}

// Fills `temp` with the document's bytes as the store reads them, so that every offset of an
// update appended to it is right. The file keeps the permissions of the file it replaces; a new
// file gets those of any new file (not the source's: a copy of a read-only document is a document
// the user may change).
void CopyDocumentBytes(Store& store, const std::string& target, TemporaryFile& temp) {
  data_io::DataStoreStream bytes(store.data_store());
  uint64_t copied = 0;
  for (;;) {
    data_io::DataBlockRef block = bytes.NextBlock();
    if (!block || block->size == 0) break;
    WriteAllTo(temp.fd(), block->data, block->size);
    copied += block->size;
  }
  if (copied != static_cast<uint64_t>(store.length())) OperationFailed();
  struct stat st {};
  if (::stat(target.c_str(), &st) == 0) {
    ::fchmod(temp.fd(), st.st_mode & 07777);
  } else {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(temp.fd(), 0666 & ~mask);
  }
  temp.CloseFd();
}

// Runs the writer on the temporary file; its appending output reports no cause of a failure, but
// the system's is still at hand.
template <class F>
int WriteUpdate(F&& write) {
  try {
    return write();
  } catch (const velloria::error& e) {
    if (e.code == kVellorRuntimeOperationErr && !e.message) OperationFailed();
    throw;
  }
}

// Flushes the complete temporary file to disk, reads the update back when one was appended, and
// renames the file into place: nothing replaces the target unless it reads back.
void CommitTemporaryFile(TemporaryFile& temp, int result, const UpdateBase& from) {
  SyncPath(temp.path(), O_RDONLY);
  if (result == 2) CheckUpdateReadsBack(temp.path(), from);
  temp.Commit();
  try {
    SyncPath(DirectoryOf(temp.target()), O_RDONLY | O_DIRECTORY);
  } catch (const velloria::error&) {
    // The file is complete and in place; a directory that cannot be synced changes nothing.
  }
}

}  // namespace

bool UpdateMustStandAlone(Store& store) { return store.repaired() || PrevChainIsBroken(store); }

UpdateBase UpdateBaseOf(Store& store) {
  UpdateBase base;
  base.length = store.length();
  base.header_offset = store.header_offset();
  base.newest_section = store.newest_section_offset();
  base.repaired = UpdateMustStandAlone(store);
  return base;
}

// Only the new section is read, so the cost follows the size of the update, not of the document.
void CheckUpdateReadsBack(const std::string& path, const UpdateBase& from) {
  std::shared_ptr<data_io::FileDataStore> data;
  std::unique_ptr<Store> written;
  try {
    data = data_io::FileDataStore::Open(path);
    written = std::make_unique<Store>(data);
  } catch (const velloria::error& e) {
    if (e.code == kVellorRuntimeOutOfMemoryErr) throw;
    DoesNotReadBack();
  }
  Store& store = *written;
  if (store.repaired() || store.header_offset() != from.header_offset || store.newest_section_offset() < from.length)
    DoesNotReadBack();
  try {
    auto section = store.GetXRefSection(store.newest_section_offset(), false);
    auto* good = dynamic_cast<XRefGoodSection*>(section.get());
    if (!good || good->subsections().empty()) DoesNotReadBack();
    if (from.repaired ? section->GetPrevOffset() != 0 : section->GetPrevOffset() != from.newest_section)
      DoesNotReadBack();
    Dictionary trailer = store.GetTrailer();
    const int64_t size = trailer.GetInt64("Size", -1);
    for (const auto& sub : good->subsections()) {
      if (sub.first < 0 || int64_t{sub.first} + sub.count > size) DoesNotReadBack();
      for (int32_t k = 0; k < sub.count; ++k) {
        const int32_t number = sub.first + k;
        const XRefEntry e = section->Lookup(number);
        if (e.kind == XRefEntry::kFree) continue;
        if (e.kind != XRefEntry::kInUse || e.location < from.length || e.location >= store.length() ||
            !ObjectHeaderAt(store, e.location, number, e.generation))
          DoesNotReadBack();
      }
    }
    if (!trailer.Get("Root").IsDictionary()) DoesNotReadBack();
    const Object info = trailer.Get("Info");
    if (!info.IsNull() && !info.IsDictionary()) DoesNotReadBack();
  } catch (const velloria::error& e) {
    if (e.code == kVellorRuntimeOutOfMemoryErr || e.code == kVellorRuntimeOperationErr) throw;
    DoesNotReadBack();
  }
}

int SaveDocumentCopyWithUpdate(Store& store, const std::string& source, const std::string& target) {
  (void)source;  // the store reads it; its bytes are copied from there
  TemporaryFile temp(target);
  CopyDocumentBytes(store, target, temp);
  const UpdateBase from = UpdateBaseOf(store);
  const int result = WriteUpdate([&] { return store.SaveIncrementalUpdate(temp.path()); });
  CommitTemporaryFile(temp, result, from);
  // The store now reads the saved file, so that a later save appends after this one. When the
  // file cannot be read back the store keeps refusing further saves.
  try {
    store.ReloadAfterUpdate(data_io::FileDataStore::Open(target));
  } catch (const velloria::error&) {
  }
  return result;
}

int SaveDocumentCopy(Store& store, const std::string& target) {
  TemporaryFile temp(target);
  CopyDocumentBytes(store, target, temp);
  CommitTemporaryFile(temp, 1, UpdateBaseOf(store));
  return 1;
}

int SaveDocumentAsCopy(Store& store, const std::string& source, const std::string& target) {
  (void)source;
  TemporaryFile temp(target);
  CopyDocumentBytes(store, target, temp);
  const UpdateBase from = UpdateBaseOf(store);
  const int result = WriteUpdate([&] { return store.SaveAsCopy(temp.path()); });
  CommitTemporaryFile(temp, result, from);
  return result;
}

int SaveCopyModeDocument(Store& store, const std::string& target, int mode) {
  TemporaryFile temp(target);
  CopyDocumentBytes(store, target, temp);
  const UpdateBase from = UpdateBaseOf(store);
  const int result = WriteUpdate([&] { return store.SaveCopyModeEdits(temp.path(), mode); });
  CommitTemporaryFile(temp, result, from);
  return result;
}

}  // namespace velloria::pdf::store
