// The parse loop shared by every reader of PDF syntax (objects, content streams, CMaps, calculator
// functions): a byte-at-a-time dispatch through a keyword trie whose entries are character
// handlers (strings, names, numbers, delimiters, comments) or keyword nodes. Concrete parsers
// supply the handlers as virtual operations and the trie they want; handlers push values onto an
// operand stack and return 1 to continue the loop or 0 to stop it.
#pragma once

#include <cstdint>

#include "velloria/objectstore/ParserInput.h"

namespace velloria::pdf::store {

class IndirectObject;
class ObjectDecrypter;
class Parser;

// A character handler is called for the byte at the cursor and consumes its own input; a keyword
// handler is called after its keyword was consumed.
using ParserHandler = int (*)(Parser&);

struct TrieEntry {
  int32_t child = 0;               // > 0: the child node lies `child` nodes after this one
  ParserHandler handler = nullptr;  // a character handler
};
struct TrieTable {
  uint8_t lowest;
  uint8_t highest;
  const TrieEntry* entries;  // highest - lowest + 1 entries
};
struct TrieNode {
  const TrieTable* table = nullptr;
  ParserHandler handler = nullptr;  // keyword handler when the token ends at this node
  const char* suffix = nullptr;     // bytes that must follow the byte that led here
};

class Parser {
 public:
  static constexpr int32_t kStepCost = 10000;

  virtual ~Parser() = default;
  Parser(const Parser&) = delete;
  Parser& operator=(const Parser&) = delete;

  virtual ObjectDecrypter* GetStringDecrypter() { return nullptr; }
  virtual IndirectObject* GetOwner() { return nullptr; }
  // A byte or keyword the trie does not know (atEnd false), or the end of data with the
  // report-end flag set (atEnd true).
  virtual int OnInvalidToken(bool atEnd) = 0;
  virtual int OnNumber() = 0;
  virtual int OnLiteralString() = 0;
  virtual int OnUnexpectedDelimiter() = 0;
  virtual int OnName() = 0;
  virtual int OnDictionaryStart(bool inlineImage) = 0;
  // Cursor on the byte after "<".
  virtual int OnHexString() = 0;
  // ">" outside a hexadecimal string: by default the two bytes are passed over.
  virtual int OnGreater();
  virtual int OnID();
  virtual int OnArrayStart() = 0;
  virtual int OnArrayEnd() { return OnUnexpectedDelimiter(); }
  virtual int OnTrue() = 0;
  virtual int OnFalse() = 0;
  virtual int OnNull() = 0;
  virtual int OnReference() = 0;
  virtual int OnObj() = 0;

  // Runs the loop over `reader` until a handler stops it or the data ends. Returns 0.
  int Parse(ParserInput& reader, int64_t baseOffset, int32_t sourceValue);

  ParserInput& reader() { return *reader_; }
  int continueFlag() const { return continue_; }

  // The store trie (objects of documents, and the content-stream variants of the container parsers).
  static const TrieNode* StoreTrie();

  // Handlers shared by tries: skip one byte; skip to the end of the line; the "<" handler;
  // the keyword that is passed over; "trailer" (skips one more byte).
  static int SkipByte(Parser& p);
  static int SkipComment(Parser& p);
  static int OnAngle(Parser& p);
  static int PassKeyword(Parser& p);
  static int PassTrailer(Parser& p);

 protected:
  Parser(int continueFlag, bool reportEnd, const TrieNode* trie)
      : continue_(continueFlag), reportEnd_(reportEnd), trie_(trie) {}

  int Step();

  ParserInput* reader_ = nullptr;
  int64_t baseOffset_ = 0;
  int32_t source_ = 0;
  int continue_;
  bool reportEnd_;
  const TrieNode* trie_;
};

}  // namespace velloria::pdf::store
