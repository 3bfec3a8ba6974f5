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
  bool ParseShortNumber(ParserInput& in, bool negative);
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

// Parses a dictionary's entries up to ">>". A bad entry (an unknown keyword, a stray delimiter, a
// bad R, a reference where a key belongs, or a value that fails to parse after reading some of it) does not cost the dictionary: the
// parser drops the entry's key and goes on at the next token, so that the next key is read as one;
// at ">>" the entries are then put back in key-value order. Errors that read nothing (a string the
// data ends inside), end of data, and more than kMaxRecoveries of them still fail the parse.
class DictParser : public ObjectStoreParser {
 public:
  static constexpr uint32_t kMaxRecoveries = 100;

  DictParser(ValueVector& target, IndirectObject* owner, ObjectDecrypter* decrypter)
      : ObjectStoreParser(1, target, owner, decrypter) {}
  int OnGreater() override;
  int OnInvalidToken(bool atEnd) override;
  int OnUnexpectedDelimiter() override;
  int OnID() override;
  int OnReference() override;
  int OnLiteralString() override;
  int OnHexString() override;
  int OnArrayStart() override;
  int OnDictionaryStart(bool inlineImage) override;

 private:
  // Runs one value handler; a data error after it read something is recovered from.
  template <class F>
  int Recovering(F&& handler);
  // Counts a recovery (failing when there were too many) and drops a key left without its value.
  void Recovered();
  // Removes elements in key position that are not names, and a last key without a value.
  void RestorePairs();

  uint32_t recoveries_ = 0;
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
