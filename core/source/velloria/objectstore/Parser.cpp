/*
 * Reads PDF syntax by picking a handler for the byte at the cursor, either directly or by
 * following a keyword through a trie. Parse repeats Step until a handler returns 0 or the data
 * ends, and Step reads the trie given to the constructor. StoreTrie supplies one such trie, whose
 * entries lead through small forwarding functions to the virtual operations of the concrete
 * parser.
 */
#include "velloria/objectstore/Parser.h"

#include "velloria/objectstore/CharClass.h"
#include "velloria/runtime/ContextLock.h"
#include "velloria/runtime/Error.h"

namespace velloria::pdf::store {

// Near the end of the data Peek can give fewer than two bytes, so only what is there is consumed.
int Parser::OnGreater() {
  std::span<const uint8_t> run = reader_->Peek(2);
  reader_->Consume(run.size() < 2 ? run.size() : 2);
  return 1;
}

int Parser::OnID() { ThrowRuntimeError(kVellorRuntimeCorruptDataErr); }

// The reader is borrowed and its pointer stays set after the return, so reader() must not be used
// once the input is gone.
int Parser::Parse(ParserInput& reader, int64_t baseOffset, int32_t sourceValue) {
  reader_ = &reader;
  baseOffset_ = baseOffset;
  source_ = sourceValue;
  do {
    ConsumeTimeSlice(kStepCost);
  } while (Step() != 0);
  return 0;
}

int Parser::Step() {
  ParserInput& in = *reader_;
  if (in.cursor == in.data_end && in.FillBuffer(false) == 0) {
    if (reportEnd_) OnInvalidToken(true);
    return 0;
  }
  uint8_t c = *in.cursor;
  const TrieNode* node = trie_;
  for (;;) {
    const TrieTable* table = node->table;
    // The range test must come before the subtraction below, which would otherwise index outside
    // the table. A node without a table has no longer keyword, so "nullx" ends here.
    if (table == nullptr || c < table->lowest || c > table->highest) return OnInvalidToken(false);
    const TrieEntry& entry = table->entries[c - table->lowest];
    if (entry.handler) return entry.handler(*this);
    if (entry.child <= 0) return OnInvalidToken(false);
    in.Consume(1);
    node += entry.child;
    if (node->suffix) {
      // Bytes matched before a mismatch stay consumed: for "nulx" OnInvalidToken starts with the
      // cursor on "x".
      for (const char* s = node->suffix; *s; ++s) {
        in.FillBuffer(true);
        if (*in.cursor != static_cast<uint8_t>(*s)) return OnInvalidToken(false);
        in.Consume(1);
      }
    }
    // A keyword counts only when the data or the token ends after it; "tr" alone reaches a node
    // with no handler and is invalid.
    if (in.FillBuffer(false) == 0 || HasClass(*in.cursor, kClassTokenEnd)) {
      if (node->handler == nullptr) return OnInvalidToken(false);
      return node->handler(*this);
    }
    c = *in.cursor;
  }
}

int Parser::SkipByte(Parser& p) {
  p.reader_->Consume(1);
  return 1;
}

int Parser::SkipComment(Parser& p) {
  p.reader_->SkipLine();
  return 1;
}

int Parser::OnAngle(Parser& p) {
  ParserInput& in = *p.reader_;
  in.Consume(1);
  in.FillBuffer(true);
  const uint8_t b = *in.cursor;
  // "<>" goes to the hexadecimal handler too, as an empty string.
  if (b == '>' || !HasClass(b, kClassNotHexOrSpace)) return p.OnHexString();
  if (b == '<') {
    in.Consume(1);
    return p.OnDictionaryStart(false);
  }
  ThrowRuntimeError(kVellorRuntimeCorruptDataErr);
}

int Parser::PassKeyword(Parser&) { return 1; }

int Parser::PassTrailer(Parser& p) {
  if (p.reader_->FillBuffer(false)) p.reader_->Consume(1);
  return 1;
}

namespace {

// A ParserHandler is a plain function pointer, so these forward to the virtual members.
int CallLiteralString(Parser& p) { return p.OnLiteralString(); }
int CallUnexpected(Parser& p) { return p.OnUnexpectedDelimiter(); }
int CallNumber(Parser& p) { return p.OnNumber(); }
int CallName(Parser& p) { return p.OnName(); }
int CallGreater(Parser& p) { return p.OnGreater(); }
int CallArrayStart(Parser& p) { return p.OnArrayStart(); }
int CallArrayEnd(Parser& p) { return p.OnArrayEnd(); }
int CallID(Parser& p) { return p.OnID(); }
int CallReference(Parser& p) { return p.OnReference(); }
int CallFalse(Parser& p) { return p.OnFalse(); }
int CallNull(Parser& p) { return p.OnNull(); }
int CallObj(Parser& p) { return p.OnObj(); }
int CallTrue(Parser& p) { return p.OnTrue(); }

// Node indices of the store trie.
enum : int32_t { kRoot, kI, kR, kE, kF, kN, kO, kT, kTra, kTru, kNodeCount };

// The tables and nodes point into this same object, so a copy would still refer to the original's
// arrays.
struct StoreTrieData {
  TrieEntry root[0x7E] = {};
  TrieEntry tr['u' - 'a' + 1] = {};
  TrieTable rootTable{0x00, 0x7D, root};
  TrieTable trTable{'a', 'u', tr};
  TrieNode nodes[kNodeCount];

  StoreTrieData() {
    auto R = [this](int c) -> TrieEntry& { return root[c]; };
    for (uint8_t c : {0x00, 0x09, 0x0A, 0x0C, 0x0D, 0x20}) R(c).handler = &Parser::SkipByte;
    R('%').handler = &Parser::SkipComment;
    R('(').handler = CallLiteralString;
    R(')').handler = R('{').handler = R('}').handler = CallUnexpected;
    for (uint8_t c : {'+', '-', '.'}) R(c).handler = CallNumber;
    for (int c = '0'; c <= '9'; ++c) R(c).handler = CallNumber;
    R('/').handler = CallName;
    R('<').handler = &Parser::OnAngle;
    R('>').handler = CallGreater;
    R('[').handler = CallArrayStart;
    R(']').handler = CallArrayEnd;
    R('I').child = kI;
    R('R').child = kR;
    R('e').child = kE;
    R('f').child = kF;
    R('n').child = kN;
    R('o').child = kO;
    R('t').child = kT;
    // Offsets count from kT, not the root: "true" takes "t", the suffix "r", then "u" at index 20,
    // which moves two nodes on to kTru.
    tr[0].child = kTra - kT;
    tr[20].child = kTru - kT;
    nodes[kRoot] = {&rootTable, nullptr, nullptr};
    nodes[kI] = {nullptr, CallID, "D"};
    nodes[kR] = {nullptr, CallReference, nullptr};
    nodes[kE] = {nullptr, &Parser::PassKeyword, "ndobj"};
    nodes[kF] = {nullptr, CallFalse, "alse"};
    nodes[kN] = {nullptr, CallNull, "ull"};
    nodes[kO] = {nullptr, CallObj, "bj"};
    nodes[kT] = {&trTable, nullptr, "r"};
    nodes[kTra] = {nullptr, &Parser::PassTrailer, "iler"};
    nodes[kTru] = {nullptr, CallTrue, "e"};
  }
};

}  // namespace

const TrieNode* Parser::StoreTrie() {
  static const StoreTrieData data;
  return data.nodes;
}

}  // namespace velloria::pdf::store
