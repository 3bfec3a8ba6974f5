#include "velloria/objectstore/StreamData.h"

#include "velloria/io/DataStore.h"
#include "velloria/io/UnionDataBlockStream.h"
#include "velloria/objectstore/Container.h"
#include "velloria/objectstore/ScanReader.h"
#include "velloria/objectstore/Store.h"
#include "velloria/objectstore/StoreGlue.h"
#include "velloria/runtime/Error.h"

#include <algorithm>

namespace velloria::pdf::store {

namespace {

[[noreturn]] void Corrupt() { ThrowRuntimeError(kVellorRuntimeCorruptDataErr); }

Store& StoreOf(const Dictionary& stream) {
  auto* store = dynamic_cast<Store*>(stream.store());
  if (!store) Corrupt();
  return *store;
}

// /Length as a non-negative count, or -1 when it is absent, of another type or cannot be resolved.
int64_t DeclaredLength(const Dictionary& stream) {
  try {
    Object len = stream.Get("Length");
    if (len.IsInteger() || len.IsInt64()) return std::max<int64_t>(len.Int64Value(), -1);
  } catch (const velloria::error& e) {
    if (e.code != kVellorRuntimeCorruptDataErr) throw;
  }
  return -1;
}

}  // namespace

StreamExtent GetStreamExtent(const Dictionary& stream) {
  StreamExtent out;
  out.offset = stream.container().streamDataOffset;
  if (out.offset <= 0) Corrupt();
  Store& store = StoreOf(stream);
  const int64_t file_length = store.length();
  if (out.offset > file_length) Corrupt();
  const int64_t declared = DeclaredLength(stream);
  ScanReader r = store.NewScanReader(out.offset);
  if (declared >= 0 && declared <= file_length - out.offset) {
    // The declared length is trusted when "endstream" follows it (after an end-of-line).
    r.Seek(out.offset + declared);
    r.SkipWhiteSpace();
    if (r.Match("endstream")) {
      out.length = declared;
      out.length_from_dictionary = true;
      return out;
    }
  }
  // Absent or wrong: the data runs up to the first "endstream".
  const int64_t end = store.FindEndstream(out.offset);
  if (end >= 0) {
    out.length = end - out.offset;
    return out;
  }
  if (declared >= 0 && declared <= file_length - out.offset) {
    out.length = declared;
    out.length_from_dictionary = true;
    return out;
  }
  Corrupt();
}

data_io::DataBlockStreamRef GetRawStream(const Dictionary& stream) {
  data_io::DataStoreRef held = stream.container().streamDataStore;
  if (!held) Corrupt();
  const int64_t length = stream.GetInt64("Length", -1);
  if (length < 0 || static_cast<uint64_t>(length) != held->GetLength()) Corrupt();
  return std::make_shared<data_io::DataStoreStream>(std::move(held));
}

data_io::DataBlockStreamRef GetEncodedFileStream(const Dictionary& stream) {
  const StreamExtent e = GetStreamExtent(stream);
  Store& store = StoreOf(stream);
  auto range = std::make_shared<data_io::SubRangeDataStore>(store.data_store(), static_cast<uint64_t>(e.offset),
                                                            static_cast<uint64_t>(e.offset + e.length));
  return std::make_shared<data_io::DataStoreStream>(std::move(range));
}

std::vector<uint8_t> ReadAll(data_io::DataBlockStream& stream, size_t limit, bool whole) {
  std::vector<uint8_t> out;
  while (whole || out.size() < limit) {
    data_io::DataBlockRef b = stream.NextBlock();
    if (!b || b->size == 0) break;
    if (b->size > limit - out.size()) {
      if (whole) ThrowRuntimeError(kVellorRuntimeOutOfMemoryErr, kBeyondCeilingMessage);
      out.insert(out.end(), b->data, b->data + (limit - out.size()));
      break;
    }
    out.insert(out.end(), b->data, b->data + b->size);
  }
  return out;
}

data_io::DataBlockStreamRef OpenStream(const Dictionary& stream) {
  return stream.container().streamDataStore ? GetRawStream(stream) : GetDecodedStream(stream, 1, nullptr);
}

data_io::DataBlockStreamRef MakeUnionStream(std::vector<Dictionary> members, bool separator) {
  std::vector<data_io::UnionDataBlockStream::MemberOpener> openers;
  openers.reserve(members.size());
  for (Dictionary& d : members) openers.push_back([d = std::move(d)] { return OpenStream(d); });
  return std::make_shared<data_io::UnionDataBlockStream>(std::move(openers), separator);
}

std::vector<uint8_t> ReadStreamData(const Dictionary& stream, size_t limit, bool whole) {
  return ReadAll(*OpenStream(stream), limit, whole);
}

std::vector<uint8_t> DecodeStreamData(Store& store, const std::shared_ptr<IndirectObject>& owner, const Value& dict,
                                      size_t limit, bool whole) {
  Object root = Object::MakeFromIndirectObject(owner, &store);
  if (root.value() != &dict || !root.IsDictionary()) Corrupt();
  return ReadStreamData(root.AsDictionary(), limit, whole);
}

}  // namespace velloria::pdf::store
