// Helpers for the object-store tests: parse values from text (optionally cut into blocks), print
// values canonically, and a small in-memory resolver standing in for the document store.
#pragma once

#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "velloria/io/BufferedStream.h"
#include "velloria/io/DataBlockStream.h"
#include "velloria/objectstore/Container.h"
#include "velloria/objectstore/IndirectObject.h"
#include "velloria/objectstore/Object.h"
#include "velloria/objectstore/ObjectParser.h"

namespace velloria::pdf::store::testing {

// Serves bytes as blocks of `cut` bytes.
class CutStream final : public data_io::DataBlockStream {
 public:
  // A cut of 0 is raised to 1: with an empty step NextBlock would never move pos_ and AtEnd would
  // never turn true for non-empty data.
  CutStream(std::string data, size_t cut) : data_(std::move(data)), cut_(cut ? cut : 1) {}
  data_io::DataBlockRef NextBlock() override {
    // pos_ never passes data_.size(), so the unsigned subtraction cannot wrap. Ten bytes with a
    // cut of 4 come out as blocks of 4, 4 and 2; a call after that yields an empty block and
    // leaves pos_ where it is.
    const size_t n = std::min(cut_, data_.size() - pos_);
    auto block = data_io::VariableMemoryBufferDataBlock::Copy(
        std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(data_.data()) + pos_, n));
    pos_ += n;
    return block;
  }
  void Rewind() override { pos_ = 0; }
  bool AtEnd() override { return pos_ >= data_.size(); }
  uint32_t GetMemorySize() override { return 64; }

 private:
  std::string data_;
  size_t cut_;
  size_t pos_ = 0;
};

// A cut of 0 reads the text from a memory store; any other value goes through CutStream, so that
// tokens can be made to straddle block borders. CutStream holds its own copy of the text.
inline std::unique_ptr<data_io::BufferedStream> ReaderOver(std::string_view text, size_t cut = 0) {
  if (cut == 0) return data_io::MakeBufferedDataStore(data_io::MakeMemoryStore(text));
  return data_io::CreateBufferedDataBlockStream(std::make_shared<CutStream>(std::string(text), cut));
}

// A document store of objects given as source text, resolved through the parser.
class TestStore : public ObjectResolver {
 public:
  // Adds object `number` (generation `gen`) with body `text` ("<< ... >>", "7", ...).
  void Add(int32_t number, std::string_view text, int32_t gen = 0) {
    auto object = std::make_shared<IndirectObject>(this, Reference{number, gen});
    auto reader = ReaderOver(text);
    const Reference ref{number, gen};
    ParseIndirectObject(*object, *reader, &ref, 0, false, false);
    // Stored only once parsing has returned, so a body that makes the parser throw adds nothing.
    // The key is the number alone: adding 5 again replaces the earlier object 5, even under
    // another generation.
    objects[number] = object;
  }
  // Meant for objects the test has added: at() throws std::out_of_range for an unknown number,
  // where ResolveReference answers with null.
  Object Get(int32_t number) { return Object::MakeFromIndirectObject(objects.at(number), this); }

  Object ResolveReference(Reference ref) override {
    auto it = objects.find(ref.number);
    // The generation has to agree as well: with object 5 added as generation 0, the reference 5 1
    // R resolves to null.
    if (it == objects.end() || it->second->generation != ref.generation) return Object::Null(this);
    return Object::MakeFromIndirectObject(it->second, this);
  }
  // Increments before returning, so the first identity handed out is 101 and later ones do not
  // repeat it.
  int64_t NextContainerIdentity() override { return ++counter; }
  void RegisterModifiedObject(IndirectObject& object, const std::shared_ptr<IndirectObject>& owner,
                              int32_t kind) override {
    // Kind 0 and standalone objects leave both dirty and the modified list untouched.
    if (kind == 0 || object.standalone) return;
    dirty = true;
    // The first kind recorded wins. While changeKind stays nonzero, further changes set dirty
    // again but do not list the object a second time.
    if (object.changeKind == 0) {
      object.changeKind = kind;
      modified.push_back(owner);
    }
  }

  std::map<int32_t, std::shared_ptr<IndirectObject>> objects;
  std::vector<std::shared_ptr<IndirectObject>> modified;
  int64_t counter = 100;
  bool dirty = false;
};

namespace detail {

inline void AppendBytes(std::string& out, std::string_view bytes, bool name) {
  // The unsigned type matters: a byte such as 0xE9 must fail the range test and print as two
  // digits, not as a sign-extended negative number.
  for (unsigned char c : bytes) {
    // Space, control bytes, bytes from 0x7F up and both escape characters are escaped in either
    // mode, so "A B" becomes A#20B as a name and A\x20B as a string.
    if (c > 0x20 && c < 0x7F && c != '#' && c != '\\') {
      out += static_cast<char>(c);
    } else {
      char buf[8];
      std::snprintf(buf, sizeof buf, name ? "#%02X" : "\\x%02X", c);
      out += buf;
    }
  }
}

inline void DescribeInto(std::string& out, const Value& v) {
  char buf[64];
  switch (v.tag) {
    case kNullTag: out += "null"; break;
    case kBooleanTag: out += v.payload.boolean ? "true" : "false"; break;
    case kIntegerTag: out += std::to_string(v.payload.integer); break;
    case kRealTag:
      // The r prefix keeps reals apart from integers: the real 1 prints as r1, the integer 1 as 1.
      std::snprintf(buf, sizeof buf, "r%.9g", static_cast<double>(v.payload.real));
      out += buf;
      break;
    case kNameTag:
      out += '/';
      AppendBytes(out, v.payload.name->view(), true);
      break;
    case kStringTag:
      out += v.payload.string->hexForm ? "<" : "(";
      AppendBytes(out, v.payload.string->view(), false);
      out += v.payload.string->hexForm ? ">" : ")";
      break;
    case kArrayTag:
    case kDictionaryTag: {
      // Both container kinds are printed from the same element vector in its stored order; only
      // the brackets differ, and nothing is sorted here.
      const ValueVector& e = v.payload.container->elements;
      out += v.tag == kArrayTag ? "[" : "<<";
      bool first = true;
      for (ValuePosition p = e.Begin(); !(p == e.End()); ValueVector::Advance(p)) {
        if (!first) out += ' ';
        first = false;
        DescribeInto(out, *p.slot);
      }
      out += v.tag == kArrayTag ? "]" : ">>";
      // An offset of zero prints no suffix, so only dictionaries with a recorded stream position
      // show one.
      if (v.tag == kDictionaryTag && v.payload.container->streamDataOffset)
        (out += " stream@") += std::to_string(v.payload.container->streamDataOffset);
      break;
    }
    case kReferenceTag:
      // The reference is printed and not followed, which keeps the recursion inside one object
      // even when objects refer to each other in a circle.
      out += std::to_string(v.payload.reference->number);
      out += ' ';
      out += std::to_string(v.payload.reference->generation);
      out += " R";
      break;
    case kInt64Tag:
      // The L prefix shows that the value is held under the 64-bit tag, which a plain number would
      // hide.
      out += 'L';
      out += std::to_string(*v.payload.int64);
      break;
    default: out += "?"; break;
  }
}

}  // namespace detail

inline std::string Describe(const Value& v) {
  std::string out;
  detail::DescribeInto(out, v);
  return out;
}

// Parses one value from `text`, read in blocks of `cut` bytes (0: one block), and describes it.
inline std::string ParseAndDescribe(std::string_view text, size_t cut = 0) {
  // No resolver is needed, since describing a value never resolves references. The result is a
  // string of its own and outlives the object.
  auto object = std::make_shared<IndirectObject>(nullptr, Reference{});
  auto reader = ReaderOver(text, cut);
  ParseIndirectObject(*object, *reader, nullptr, 0, false, false);
  return Describe(*object->RootValue());
}

inline std::string Describe(const Object& o) { return Describe(*o.value()); }

}  // namespace velloria::pdf::store::testing
