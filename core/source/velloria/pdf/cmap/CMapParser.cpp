#include "velloria/pdf/cmap/CMapParser.h"

#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "velloria/io/DataBlock.h"
#include "velloria/io/DataBlockStream.h"
#include "velloria/io/DataStore.h"
#include "velloria/objectstore/CharClass.h"
#include "velloria/objectstore/Container.h"
#include "velloria/objectstore/RecursionGuard.h"
#include "velloria/pdf/cmap/CMapCharCodeMap.h"
#include "velloria/pdf/cmap/PackedCMapLoader.h"
#include "velloria/pdf/cmap/PredefinedCMaps.h"
#include "velloria/runtime/Error.h"

namespace velloria::pdf::cmap {

namespace {

using store::Parser;
using store::Value;
using store::ValueVector;
using Code = CMapCharCodeMap::Code;

[[noreturn]] void Corrupt() { ThrowRuntimeError(kVellorRuntimeCorruptDataErr); }

CMapParser& CP(Parser& p) { return static_cast<CMapParser&>(p); }

std::string_view Bytes(const Value& v) { return v.payload.string->view(); }

// A code of the first `n` bytes of a string operand; n must be 1 to 4.
Code MakeCode(std::string_view s, size_t n) {
  if (n == 0 || n > 4 || n > s.size()) Corrupt();
  Code c;
  c.n = static_cast<uint8_t>(n);
  for (size_t i = 0; i < c.bytes.size() && i < n; ++i) c.bytes[i] = static_cast<uint8_t>(s[i]);
  return c;
}

// Low and high codes of a pair of strings: the shorter length counts.
std::pair<Code, Code> CodePair(const Value& lo, const Value& hi) {
  if (!lo.IsString() || !hi.IsString()) Corrupt();
  const size_t n = std::min(Bytes(lo).size(), Bytes(hi).size());
  return {MakeCode(Bytes(lo), n), MakeCode(Bytes(hi), n)};
}

int Nothing(Parser&) { return 1; }

int BeginBlock(Parser& p) {
  ValueVector& s = CP(p).operands();
  if (s.empty() || s.Last()->tag != store::kIntegerTag) Corrupt();
  CP(p).entryCount = s.Last()->payload.integer;
  s.RemoveLast();
  return 1;
}

int EndCodespace(Parser& p) {
  ValueVector& s = CP(p).operands();
  if (s.count() % 2) Corrupt();
  for (size_t i = 0; i < s.count(); i += 2) {
    auto [lo, hi] = CodePair(*s.At(i), *s.At(i + 1));
    if (std::string_view(reinterpret_cast<const char*>(hi.bytes.data()), hi.n) <
        std::string_view(reinterpret_cast<const char*>(lo.bytes.data()), lo.n))
      Corrupt();
    CP(p).map().AddCodespaceRange(lo, hi);
  }
  s.Erase(0, s.count());
  return 1;
}

int EndBfChar(Parser& p) {
  ValueVector& s = CP(p).operands();
  if (s.count() % 2) Corrupt();
  for (size_t i = 0; i < s.count(); i += 2) {
    const Value& src = *s.At(i);
    const Value& dst = *s.At(i + 1);
    if (!src.IsString() || !dst.IsString()) Corrupt();
    const Code c = MakeCode(Bytes(src), Bytes(src).size());
    CP(p).map().AddBfRange(c, c, Bytes(dst));
  }
  s.Erase(0, s.count());
  return 1;
}

int EndRange(Parser& p) {
  ValueVector& s = CP(p).operands();
  if (s.count() % 3) Corrupt();
  for (size_t i = 0; i < s.count(); i += 3) {
    auto [lo, hi] = CodePair(*s.At(i), *s.At(i + 1));
    const Value& dst = *s.At(i + 2);
    if (dst.tag == store::kIntegerTag) {
      CP(p).map().AddCid(lo, hi, static_cast<uint32_t>(dst.payload.integer), true);
    } else if (dst.IsString()) {
      CP(p).map().AddBfRange(lo, hi, Bytes(dst));
    } else if (dst.IsArray()) {
      std::vector<std::string_view> dests;
      const ValueVector& e = dst.payload.container->elements;
      for (size_t k = 0; k < e.count() && e.At(k)->IsString(); ++k) dests.push_back(Bytes(*e.At(k)));
      CP(p).map().AddBfArray(lo, hi, dests);
    }
  }
  s.Erase(0, s.count());
  return 1;
}

// From the top of the stack, entry-count times: a string code and its CID.
int EndCidChar(Parser& p) {
  ValueVector& s = CP(p).operands();
  for (int32_t i = 0; i < CP(p).entryCount; ++i) {
    if (s.count() < 2) Corrupt();
    const Value cid = *s.Last();
    const Value src = *s.At(s.count() - 2);
    if (cid.tag != store::kIntegerTag || !src.IsString()) Corrupt();
    const Code c = MakeCode(Bytes(src), Bytes(src).size());
    CP(p).map().AddCid(c, c, static_cast<uint32_t>(cid.payload.integer), false);
    s.RemoveLast();
    s.RemoveLast();
  }
  return 1;
}

int EndNotdefRange(Parser& p) {
  ValueVector& s = CP(p).operands();
  for (int32_t i = 0; i < CP(p).entryCount; ++i) {
    if (s.count() < 3) Corrupt();
    const Value cid = *s.Last();
    if (cid.tag != store::kIntegerTag) Corrupt();
    auto [lo, hi] = CodePair(*s.At(s.count() - 3), *s.At(s.count() - 2));
    CP(p).map().AddCid(lo, hi, static_cast<uint32_t>(cid.payload.integer), false);
    for (int k = 0; k < 3; ++k) s.RemoveLast();
  }
  return 1;
}

int Def(Parser& p) {
  ValueVector& s = CP(p).operands();
  if (s.count() >= 2) {
    const Value value = *s.Last();
    if (s.At(s.count() - 2)->IsNameEqual("WMode")) {
      if (value.tag != store::kIntegerTag) Corrupt();
      CP(p).map().SetWritingMode(value.payload.integer == 1 ? 1 : 0);
    }
  }
  s.Erase(0, s.count());
  return 1;
}

int PopOne(Parser& p) {
  ValueVector& s = CP(p).operands();
  if (s.empty()) Corrupt();
  s.RemoveLast();
  return 1;
}

int PopTwo(Parser& p) {
  ValueVector& s = CP(p).operands();
  if (s.count() < 2) Corrupt();
  s.RemoveLast();
  s.RemoveLast();
  return 1;
}

int End(Parser& p) {
  CP(p).operands().Erase(0, CP(p).operands().count());
  return 1;
}

// Loads the named CMap into the same map; the nesting of `usecmap` chains is bounded.
int UseCMap(Parser& p) {
  ValueVector& s = CP(p).operands();
  if (s.empty() || !s.Last()->IsName()) Corrupt();
  const std::string name(s.Last()->payload.name->view());
  s.RemoveLast();
  CMapCharCodeMap& map = CP(p).map();
  std::string program;
  PackedCMapData packed;
  if (map.loader()) {
    if (!map.loader()(name, program)) Corrupt();
  } else {
    packed = FindPackedCMap(name, 0);
    if (!packed.data) Corrupt();
  }
  if (map.useDepth() >= CMapCharCodeMap::kMaxUseCMapDepth) ThrowRuntimeError(kVellorRuntimeStackLimitErr);
  ++map.useDepth();
  try {
    if (packed.data) {
      LoadPackedCMap(map, packed.data, packed.length);
    } else {
      CMapParser nested(map, std::span(reinterpret_cast<const uint8_t*>(program.data()), program.size()));
      nested.Run();
    }
  } catch (...) {
    --map.useDepth();
    throw;
  }
  --map.useDepth();
  return 1;
}

struct Keyword {
  const char* text;
  store::ParserHandler handler;
};

const Keyword kKeywords[] = {
    {"begin", Nothing},
    {"begincmap", Nothing},
    {"endcmap", Nothing},
    {"currentdict", Nothing},
    {"pop", Nothing},
    {"CIDSystemInfo", Nothing},
    {"CMapName", Nothing},
    {"begincodespacerange", BeginBlock},
    {"beginbfchar", BeginBlock},
    {"beginbfrange", BeginBlock},
    {"begincidchar", BeginBlock},
    {"begincidrange", BeginBlock},
    {"beginnotdefchar", BeginBlock},
    {"beginnotdefrange", BeginBlock},
    {"endcodespacerange", EndCodespace},
    {"endbfchar", EndBfChar},
    {"endbfrange", EndRange},
    {"endcidrange", EndRange},
    {"endcidchar", EndCidChar},
    {"endnotdefchar", EndCidChar},
    {"endnotdefrange", EndNotdefRange},
    {"def", Def},
    {"defineresource", PopOne},
    {"dict", PopOne},
    {"dup", PopOne},
    {"end", End},
    {"findresource", PopTwo},
    {"usecmap", UseCMap},
    // Mappings after a font switch belong to another font of a multi-font CMap: the map ends.
    {"usefont", [](Parser&) { return 0; }},
    {"true", [](Parser& p) { return p.OnTrue(); }},
    {"false", [](Parser& p) { return p.OnFalse(); }},
    {"null", [](Parser& p) { return p.OnNull(); }},
};

int CallLiteralString(Parser& p) { return p.OnLiteralString(); }
int CallNumber(Parser& p) { return p.OnNumber(); }
int CallName(Parser& p) { return p.OnName(); }
int CallArrayStart(Parser& p) { return p.OnArrayStart(); }
int CallArrayEnd(Parser& p) { return p.OnArrayEnd(); }
int CallGreater(Parser& p) { return p.OnGreater(); }

// The keyword nodes, built once; the root's table covers 0..125 and holds the lexing routines.
class TrieBuilder {
 public:
  TrieBuilder() {
    std::vector<Pending> pending(1);
    for (const Keyword& k : kKeywords) {
      size_t node = 0;
      for (const char* c = k.text; *c; ++c) {
        const auto ch = static_cast<uint8_t>(*c);
        size_t next = 0;
        for (auto& [code, child] : pending[node].children)
          if (code == ch) next = child;
        if (next == 0) {
          next = pending.size();
          pending[node].children.push_back({ch, next});
          pending.emplace_back();
        }
        node = next;
      }
      pending[node].handler = k.handler;
    }
    nodes_.resize(pending.size());
    for (size_t i = 0; i < pending.size(); ++i) {
      nodes_[i].handler = pending[i].handler;
      if (i == 0) {
        RootTable(pending[0]);
        continue;
      }
      if (pending[i].children.empty()) continue;
      uint8_t lo = 255, hi = 0;
      for (auto& [code, child] : pending[i].children) {
        lo = code < lo ? code : lo;
        hi = code > hi ? code : hi;
      }
      std::vector<store::TrieEntry>& e = entries_.emplace_back(hi - lo + 1);
      for (auto& [code, child] : pending[i].children) e[code - lo].child = static_cast<int32_t>(child - i);
      tables_.push_back({lo, hi, e.data()});
      nodes_[i].table = &tables_.back();
    }
  }
  const store::TrieNode* root() const { return nodes_.data(); }

 private:
  struct Pending {
    std::vector<std::pair<uint8_t, size_t>> children;
    store::ParserHandler handler = nullptr;
  };

  void RootTable(const Pending& root) {
    std::vector<store::TrieEntry>& e = entries_.emplace_back(126);
    for (uint8_t c : {0x00, 0x09, 0x0A, 0x0C, 0x0D, 0x20}) e[c].handler = &Parser::SkipByte;
    e['%'].handler = &Parser::SkipComment;
    e['('].handler = CallLiteralString;
    for (uint8_t c : {'+', '-', '.'}) e[c].handler = CallNumber;
    for (int c = '0'; c <= '9'; ++c) e[c].handler = CallNumber;
    e['/'].handler = CallName;
    e['<'].handler = &Parser::OnAngle;
    e['['].handler = CallArrayStart;
    e[']'].handler = CallArrayEnd;
    for (uint8_t c : {')', '{', '}'}) e[c].handler = &Parser::SkipByte;
    e['>'].handler = CallGreater;
    for (auto& [code, child] : root.children) e[code].child = static_cast<int32_t>(child);
    tables_.push_back({0, 125, e.data()});
    nodes_[0].table = &tables_.back();
  }

  std::vector<store::TrieNode> nodes_;
  std::deque<store::TrieTable> tables_;
  std::deque<std::vector<store::TrieEntry>> entries_;
};

}  // namespace

const store::TrieNode* CMapKeywordTrie() {
  static const TrieBuilder trie;
  return trie.root();
}

CMapParser::CMapParser(CMapCharCodeMap& map, std::span<const uint8_t> program)
    : CMapParser(map, std::make_shared<data_io::DataStoreStream>(data_io::MakeMemoryStore(program))) {}

CMapParser::CMapParser(CMapCharCodeMap& map, data_io::DataBlockStreamRef program)
    : ObjectStoreParser(1, false, CMapKeywordTrie(), operands_, nullptr, nullptr),
      heap_(1024, 512),
      operands_(heap_, 10),
      map_(&map) {
  target_ = &operands_;
  input_ = data_io::CreateBufferedDataBlockStream(std::move(program));
  if (!input_) ThrowRuntimeError(kVellorRuntimeOutOfMemoryErr);
}

CMapParser::CMapParser(CMapCharCodeMap& map)
    : ObjectStoreParser(1, false, CMapKeywordTrie(), operands_, nullptr, nullptr),
      heap_(1024, 512),
      operands_(heap_, 10),
      map_(&map) {
  target_ = &operands_;
}

namespace {

// A reader over bytes the caller keeps alive for the parse, handed out without a copy.
class TextInput final : public data_io::BufferedStream {
 public:
  explicit TextInput(std::span<const uint8_t> text) : text_(text) {}

 protected:
  data_io::DataBlockRef NextBlock() override {
    if (given_ || text_.empty()) return data_io::data_io_detail::EmptyBlock::Get();
    given_ = true;
    return data_io::MakeBlock<data_io::RawDataBlock>(text_.data(), static_cast<uint32_t>(text_.size()));
  }

 private:
  std::span<const uint8_t> text_;
  bool given_ = false;
};

}  // namespace

bool CMapParser::Feed(std::span<const uint8_t> text) {
  if (text.size() > UINT32_MAX) ThrowRuntimeError(kVellorRuntimeLimitErr);
  TextInput in(text);
  store::RecursionGuard guard;
  store::Parser::Parse(in, 0, 0);
  reader_ = nullptr;
  return in.FillBuffer(false) == 0;
}

void CMapParser::Run() {
  store::RecursionGuard guard;
  store::Parser::Parse(*input_, 0, 0);
}

int CMapParser::OnInvalidToken(bool atEnd) {
  if (atEnd) return 0;
  // A word the table lacks (a PostScript procedure, the rest of a name written with spaces) is
  // skipped, so the mappings after it are still read. Bytes outside printable ASCII are no CMap
  // text (undecoded or binary data): the parse ends there, keeping what was read.
  store::ParserInput& in = *reader_;
  if (!in.FillBuffer(false) || *in.cursor < 0x21 || *in.cursor > 0x7E) return 0;
  size_t skipped = 0;
  while (in.FillBuffer(false) && !store::HasClass(*in.cursor, store::kClassTokenEnd)) {
    in.Consume(1);
    ++skipped;
  }
  if (skipped == 0 && in.FillBuffer(false) && !store::HasClass(*in.cursor, store::kClassDelimiter)) in.Consume(1);
  return 1;
}

int CMapParser::OnUnexpectedDelimiter() {
  reader_->Consume(1);
  return 1;
}

}  // namespace velloria::pdf::cmap
