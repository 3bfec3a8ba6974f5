// Parses fuzzer input as an indirect object ("N G obj" header and value), read in blocks of a size
// taken from the first byte, then walks the value through the typed accessors.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "velloria/io/BufferedStream.h"
#include "velloria/io/DataBlockStream.h"
#include "velloria/objectstore/IndirectObject.h"
#include "velloria/objectstore/NameTree.h"
#include "velloria/objectstore/Object.h"
#include "velloria/objectstore/ObjectParser.h"
#include "velloria/objectstore/TextString.h"
#include "velloria/runtime/Error.h"

namespace {

using namespace velloria::pdf::store;

class CutStream final : public velloria::data_io::DataBlockStream {
 public:
  CutStream(std::span<const uint8_t> data, size_t cut) : data_(data), cut_(cut) {}
  velloria::data_io::DataBlockRef NextBlock() override {
    // The last piece is cut to what is left: 10 bytes with a cut of 4 come as 4, 4 and 2. At the
    // end n is 0, so the block is empty and pos_ stays put.
    const size_t n = std::min(cut_, data_.size() - pos_);
    auto block = velloria::data_io::VariableMemoryBufferDataBlock::Copy(data_.subspan(pos_, n));
    pos_ += n;
    return block;
  }
  void Rewind() override { pos_ = 0; }
  bool AtEnd() override { return pos_ >= data_.size(); }
  uint32_t GetMemorySize() override { return 64; }

 private:
  // Views the input without copying it, so the bytes must outlive the stream; only the blocks
  // handed out are copies.
  std::span<const uint8_t> data_;
  size_t cut_;
  size_t pos_ = 0;
};

// Results are dropped, since only the accessor calls matter here. The depth limit ends the
// recursion on deeply nested values, and anything thrown leaves the whole walk for the catch in
// the caller.
void Walk(const Object& o, int depth) {
  if (depth > 8) return;
  if (o.IsDictionary()) {
    Dictionary d = o.AsDictionary();
    for (DictionaryIterator it(d); !it.AtEnd(); it.Next()) {
      it.Key();
      Walk(it.CurrentValue(), depth + 1);
    }
    d.GetInteger("Length", 0);
    if (d.Has("Names") || d.Has("Kids")) NameTree::Lookup(d, "a");
  } else if (o.IsArray()) {
    Array a = o.AsArray();
    for (size_t i = 0; i < a.Count(); ++i) Walk(a.Get(i), depth + 1);
    if (a.Count() >= 4) GetRectangle(a);
  } else if (o.IsString()) {
    velloria::pdf::store::TextStringToUTF8(o.AsString());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  // Adding 1 keeps the cut between 1 and 16: a first byte of 0x23 (35) gives 35 % 16 + 1 = 4. A
  // cut of 0 would make NextBlock return empty blocks without advancing.
  const size_t cut = (data[0] % 16) + 1;
  std::span<const uint8_t> body(data + 1, size - 1);
  try {
    auto object = std::make_shared<IndirectObject>(nullptr, Reference{});
    auto reader = velloria::data_io::CreateBufferedDataBlockStream(std::make_shared<CutStream>(body, cut));
    const Reference ref{1, 0};
    ParseIndirectObject(*object, *reader, &ref, 0, true, true);
    Walk(Object::MakeFromIndirectObject(object, nullptr), 0);
  } catch (const velloria::error&) {
  }
  return 0;
}
