// The parsers that turn PDF object syntax into values: one object (ObjectStoreParser), the
// contents of arrays, dictionaries and inline-image dictionaries, the number, name and string
// lexers, the stream-keyword test after a dictionary, and the parse of one indirect object.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "velloria/objectstore/Object.h"
#include "velloria/objectstore/Parser.h"
#include "velloria/objectstore/ValueVector.h"

namespace velloria::pdf::store {

class IndirectObject;
class ObjectDecrypter;

class ObjectStoreParser : public Parser {
 public:
  // A top-level parser of one value (continue flag 0, report-end flag 1) onto `target`.
  ObjectStoreParser(ValueVector& target, IndirectObject* owner, ObjectDecrypter* decrypter)
      : ObjectStoreParser(0, target, owner, decrypter) {}

  // Sets the target and parses.
  int ParseInto(ParserInput& reader, ValueVector& target, int64_t baseOffset, int32_t sourceValue);

  ObjectDecrypter* GetStringDecrypter() override { return decrypter_; }
  IndirectObject* GetOwner() override { return owner_; }
  int OnInvalidToken(bool atEnd) override;
  int OnNumber() override { return ParseNumber(); }
  int OnLiteralString() override { return ParseLiteralString(); }
  int OnUnexpectedDelimiter() override;
  int OnName() override { return ParseName(); }
  int OnDictionaryStart(bool inlineImage) override { return ParseDictionary(inlineImage); }
  int OnHexString() override { return ParseHexString(); }
  int OnArrayStart() override { return ParseArray(); }
  int OnTrue() override;
  int OnFalse() override;
  int OnNull() override;
  int OnReference() override;
  int OnObj() override;

  int ParseNumber();
  int ParseName();
  int ParseLiteralString();
  int ParseHexString();
  int ParseArray();
  int ParseDictionary(bool inlineImage);

 protected:
  ObjectStoreParser(int continueFlag, ValueVector& target, IndirectObject* owner, ObjectDecrypter* decrypter)
      : ObjectStoreParser(continueFlag, true, StoreTrie(), target, owner, decrypter) {}
  // For the parser families that reuse these value handlers with a trie of their own (content
  // streams, CMaps, calculator functions): owner and decrypter are usually none.
  ObjectStoreParser(int continueFlag, bool reportEnd, const TrieNode* trie, ValueVector& target, IndirectObject* owner,
                    ObjectDecrypter* decrypter)
      : Parser(continueFlag, reportEnd, trie), target_(&target), owner_(owner), decrypter_(decrypter) {}

  // Pops two integers (top: generation) for R and obj; kVellorRuntimeCorruptDataErr otherwise.
  Reference PopTwoIntegers();
  void* Allocate(size_t size, size_t alignment);

  ValueVector* target_;
  IndirectObject* owner_;
  ObjectDecrypter* decrypter_;
};

class ArrayParser : public ObjectStoreParser {
 public:
  ArrayParser(ValueVector& target, IndirectObject* owner, ObjectDecrypter* decrypter)
      : ObjectStoreParser(1, target, owner, decrypter) {}
  int OnArrayEnd() override;
};

class DictParser : public ObjectStoreParser {
 public:
  DictParser(ValueVector& target, IndirectObject* owner, ObjectDecrypter* decrypter)
      : ObjectStoreParser(1, target, owner, decrypter) {}
  int OnGreater() override;
};

class InlineImageParser : public ObjectStoreParser {
 public:
  InlineImageParser(ValueVector& target, IndirectObject* owner) : ObjectStoreParser(1, target, owner, nullptr) {}
  int OnID() override { return 0; }
};

// After ">>": skips white space; when "stream" and its line end follow, consumes them and returns
// the reader position of the first data byte, else 0 (the skipped white space stays consumed).
// A bad byte after "stream" is kVellorRuntimeCorruptDataErr.
int64_t ParseStreamKeyword(ParserInput& reader);

// Parses one indirect object into `object`'s root vector.
// With `parseHeader`, reads "N G obj" first: N must equal `ref`'s number unless `skipNumberCheck`;
// the object takes the number and generation read, and its decrypter from the store. Without the
// header (objects inside object streams) the object takes `ref`. The top-level value follows.
void ParseIndirectObject(IndirectObject& object, ParserInput& reader, const Reference* ref, int32_t sourceValue,
                         bool skipNumberCheck, bool parseHeader);

// Parses one value from `bytes` into a new standalone object and returns a handle to it.
// kVellorRuntimeCorruptDataErr on malformed syntax.
Object ParseStandaloneValue(std::span<const uint8_t> bytes, ObjectResolver* store = nullptr);

}  // namespace velloria::pdf::store
