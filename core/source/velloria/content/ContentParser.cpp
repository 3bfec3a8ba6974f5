/*
 * Runs PDF content streams by matching keywords in a trie and turning operators into calls on a
 * ContentParserClient. Lexing routines push operands onto the stack given to Parse; an operator
 * handler then reads them from the top, checks them and calls the client. Handlers return 1 to go
 * on and 0 to stop, and malformed operands raise the corrupt-data error. Inline images are the
 * special case: a nested parser reads their dictionary from the same input, and the client then
 * takes the image data from it.
 */
#include "velloria/content/ContentParser.h"

#include <deque>
#include <span>
#include <string_view>
#include <vector>

#include "velloria/content/InlineImage.h"
#include "velloria/objectstore/CharClass.h"
#include "velloria/objectstore/Container.h"
#include "velloria/objectstore/RecursionGuard.h"
#include "velloria/objectstore/Dictionary.h"
#include "velloria/objectstore/ObjectHeap.h"
#include "velloria/runtime/Error.h"

namespace velloria::pdf::content {

namespace {

using store::Parser;
using store::Value;

// Marked as not returning, so functions such as ToFloat may end a branch with it and need no value
// there.
[[noreturn]] void Corrupt() { ThrowRuntimeError(kVellorRuntimeCorruptDataErr); }

// The cast is unchecked: handlers that use it may stand only in a trie run by a ContentParser. The
// inline dictionary trie therefore lists only handlers that work through the base Parser.
ContentParser& CP(Parser& p) { return static_cast<ContentParser&>(p); }

// The operand stack target the base needs before the first Parse call sets the real one.
ValueVector& PlaceholderStack() {
  // One stack serves as the initial target for all content parsers, and nothing should be pushed
  // on it; ContentParser::Parse replaces the target before lexing starts. The heap is declared
  // first so that it outlives the stack built on it.
  static store::ObjectHeap heap(1024, 512);
  static ValueVector stack(heap, 2);
  return stack;
}

// --- operand access ---

bool IsNumber(const Value& v) { return v.tag == store::kIntegerTag || v.tag == store::kRealTag || v.tag == store::kInt64Tag; }

// Integers beyond 2^24 may be rounded: 16777217 becomes 16777216.
float ToFloat(const Value& v) {
  switch (v.tag) {
    case store::kIntegerTag: return static_cast<float>(v.payload.integer);
    case store::kRealTag: return v.payload.real;
    case store::kInt64Tag: return static_cast<float>(*v.payload.int64);
    default: Corrupt();
  }
}

// The operand `k` places below the top (0 = top); error 2 when the stack is too short.
Value& Operand(ContentParser& p, size_t k) {
  ValueVector& s = p.operands();
  // Must come before the subtraction, which would wrap round on a short stack. With three
  // operands, k = 0 gives index 2 and k = 2 gives index 0.
  if (s.count() <= k) Corrupt();
  return *s.At(s.count() - 1 - k);
}

// The top n operands as floats, deepest first.
template <size_t N>
void Numbers(ContentParser& p, float (&out)[N]) {
  // For six numbers, i = 0 reads five places below the top and i = 5 the top itself, so out
  // follows the order in the stream. Surplus operands underneath are ignored.
  for (size_t i = 0; i < N; ++i) {
    const Value& v = Operand(p, N - 1 - i);
    if (!IsNumber(v)) Corrupt();
    out[i] = ToFloat(v);
  }
}

// Only a plain integer is accepted; a real such as 1.0 is an error and is not rounded.
int32_t Integer32(ContentParser& p) {
  const Value& v = Operand(p, 0);
  if (v.tag != store::kIntegerTag) Corrupt();
  return v.payload.integer;
}

// The handle is built on the address of the stack slot, so it must be used before the stack is
// cleared.
Object Handle(Value& v) { return Object(&v, nullptr, nullptr, nullptr); }

Object TopOfType(ContentParser& p, size_t k, uint32_t tag) {
  Value& v = Operand(p, k);
  if (v.tag != tag) Corrupt();
  return Handle(v);
}

// Drops the whole stack, including surplus operands that the operator did not read.
void Clear(ContentParser& p) {
  ValueVector& s = p.operands();
  s.Erase(0, s.count());
}

int Keep(int32_t r) { return r != 0 ? 1 : 0; }
// The client call is written as the argument r, so it has finished with the operands before Clear
// runs. If the client throws, the stack is left as it was. Keep, in contrast, does not touch the
// stack.
int Cleared(ContentParser& p, int32_t r) {
  Clear(p);
  return r != 0 ? 1 : 0;
}

// --- operator handlers ---

#define CLIENT(p) CP(p).client()

// The first argument of PaintPath is 1 to stroke. The second selects the fill: 0 for nonzero
// winding, 1 for even-odd and 2 for none. Hence f is (0, 0), S is (1, 2) and n, which paints
// nothing, is (0, 2).
int OpFillStroke(Parser& p) { return Keep(CLIENT(p).PaintPath(1, 0)); }
int OpCloseFillStrokeEO(Parser& p) {
  CLIENT(p).ClosePath();
  return Keep(CLIENT(p).PaintPath(1, 1));
}
int OpFillStrokeEO(Parser& p) { return Keep(CLIENT(p).PaintPath(1, 1)); }
// Bound to the operator b, so it fills as well as strokes; the operator s goes to
// OpCloseStrokeOnly. The result of ClosePath is dropped, and only that of PaintPath decides
// whether parsing goes on.
int OpCloseStroke(Parser& p) {
  CLIENT(p).ClosePath();
  return Keep(CLIENT(p).PaintPath(1, 0));
}

// The tag lies below the property operand. A tag that is not a name is passed as a null object
// rather than refused, unlike in BMC, and the property operand goes to the client with its type
// unchecked.
int OpBDC(Parser& p) {
  ContentParser& c = CP(p);
  Value& top = Operand(c, 0);
  Value& below = Operand(c, 1);
  const Object tag = below.tag == store::kNameTag ? Handle(below) : Object();
  return Cleared(c, c.client().BeginMarkedContent(tag, Handle(top)));
}

int OpBMC(Parser& p) {
  ContentParser& c = CP(p);
  return Cleared(c, c.client().BeginMarkedContent(TopOfType(c, 0, store::kNameTag), Object()));
}

int OpBT(Parser& p) { return Keep(CLIENT(p).BeginText()); }
// BX and EX move a counter up and down, so sections can nest. OnInvalidToken tolerates unknown
// keywords while the counter is above zero.
int OpBX(Parser& p) {
  CP(p).AdjustCompatibility(1);
  return 1;
}
int OpEX(Parser& p) {
  CP(p).AdjustCompatibility(-1);
  return 1;
}

// BI: the dictionary up to ID, then the data start rule of the image's filter.
int OpBI(Parser& p) {
  ContentParser& c = CP(p);
  // Leaves the dictionary on top of the operand stack, which is why it is read back as operand 0.
  // The input then stands just after ID.
  c.ParseInlineImageDictionary();
  Value& top = Operand(c, 0);
  if (top.tag != store::kDictionaryTag) Corrupt();
  Object dict = Handle(top);
  store::Object filter = InlineImageEntry(dict.AsDictionary(), store::kImageKeyFilter);
  // Only the first filter of an array matters, because it is the one that reads the raw bytes:
  // [/A85 /Fl] counts as ASCII. An empty array means no filter.
  if (filter.IsArray()) {
    store::Array a = filter.AsArray();
    filter = a.Count() == 0 ? Object() : a.Get(0);
  }
  bool asciiFilter = false;
  if (!filter.IsNull()) {
    if (!filter.IsName()) Corrupt();
    const std::string_view n = filter.NameValue();
    asciiFilter = n == "ASCIIHexDecode" || n == "AHx" || n == "ASCII85Decode" || n == "A85";
  }
  store::ParserInput& in = c.input();
  // Binary data starts right after a single white-space byte, so exactly one is consumed; a second
  // one would already be image data. The ASCII filters ignore white space, so for them the input
  // is left as it is.
  if (!asciiFilter) {
    in.FillBuffer(true);
    if (!store::HasClass(*in.cursor, store::kClassWhiteSpace)) Corrupt();
    in.Consume(1);
  }
  // The client reads the image from the live input, and parsing resumes wherever it leaves off.
  return Cleared(c, c.client().InlineImage(dict, in));
}

int OpCurveTo(Parser& p) {
  float v[6];
  Numbers(CP(p), v);
  return Cleared(CP(p), CLIENT(p).CurveTo(v[0], v[1], v[2], v[3], v[4], v[5]));
}
int OpConcat(Parser& p) {
  float v[6];
  Numbers(CP(p), v);
  return Cleared(CP(p), CLIENT(p).ConcatMatrix(v));
}
// For colour operators, 1 selects the stroking side and 0 the filling side, matching the
// upper-case and lower-case operator names.
int OpCSStroke(Parser& p) { return Cleared(CP(p), CLIENT(p).SetColorSpace(1, TopOfType(CP(p), 0, store::kNameTag))); }
int OpCSFill(Parser& p) { return Cleared(CP(p), CLIENT(p).SetColorSpace(0, TopOfType(CP(p), 0, store::kNameTag))); }
int OpDash(Parser& p) {
  ContentParser& c = CP(p);
  const Value& phase = Operand(c, 0);
  if (!IsNumber(phase)) Corrupt();
  return Cleared(c, c.client().SetDash(TopOfType(c, 1, store::kArrayTag), ToFloat(phase)));
}
int OpNothing(Parser&) { return 1; }
int OpDo(Parser& p) { return Cleared(CP(p), CLIENT(p).DoXObject(TopOfType(CP(p), 0, store::kNameTag))); }

// A marked point is reported as an empty begin/end pair. The property operand has to be present
// but is not passed on. The end call is made even when the begin call returned 0, and parsing
// continues only if both results are nonzero.
int OpDP(Parser& p) {
  ContentParser& c = CP(p);
  Operand(c, 0);
  Object tag = TopOfType(c, 1, store::kNameTag);
  const int32_t r = c.client().BeginMarkedContent(tag, Object());
  Clear(c);
  const int32_t r2 = c.client().EndMarkedContent();
  return (r != 0 && r2 != 0) ? 1 : 0;
}
int OpMP(Parser& p) {
  ContentParser& c = CP(p);
  Object tag = TopOfType(c, 0, store::kNameTag);
  const int32_t r = c.client().BeginMarkedContent(tag, Object());
  Clear(c);
  const int32_t r2 = c.client().EndMarkedContent();
  return (r != 0 && r2 != 0) ? 1 : 0;
}
int OpEMC(Parser& p) { return Keep(CLIENT(p).EndMarkedContent()); }
int OpET(Parser& p) { return Keep(CLIENT(p).EndText()); }
int OpFill(Parser& p) { return Keep(CLIENT(p).PaintPath(0, 0)); }
int OpFillEO(Parser& p) { return Keep(CLIENT(p).PaintPath(0, 1)); }
// The middle argument names the device family: 0 gray, 1 RGB, 2 CMYK. The raw operand stack is
// handed over without a check of count or types, which is left to the client.
int OpGrayStroke(Parser& p) { return Cleared(CP(p), CLIENT(p).SetDeviceColor(CP(p).operands(), 0, 1)); }
int OpGrayFill(Parser& p) { return Cleared(CP(p), CLIENT(p).SetDeviceColor(CP(p).operands(), 0, 0)); }
int OpRGBStroke(Parser& p) { return Cleared(CP(p), CLIENT(p).SetDeviceColor(CP(p).operands(), 1, 1)); }
int OpRGBFill(Parser& p) { return Cleared(CP(p), CLIENT(p).SetDeviceColor(CP(p).operands(), 1, 0)); }
int OpCMYKStroke(Parser& p) { return Cleared(CP(p), CLIENT(p).SetDeviceColor(CP(p).operands(), 2, 1)); }
int OpCMYKFill(Parser& p) { return Cleared(CP(p), CLIENT(p).SetDeviceColor(CP(p).operands(), 2, 0)); }
int OpGS(Parser& p) { return Cleared(CP(p), CLIENT(p).SetExtGState(TopOfType(CP(p), 0, store::kNameTag))); }
int OpClosePath(Parser& p) { return Keep(CLIENT(p).ClosePath()); }
int OpFlatness(Parser& p) {
  float v[1];
  Numbers(CP(p), v);
  // Zero is allowed; only negative values are refused.
  if (v[0] < 0) Corrupt();
  return Cleared(CP(p), CLIENT(p).SetFlatness(v[0]));
}
int OpJoin(Parser& p) { return Cleared(CP(p), CLIENT(p).SetLineJoin(Integer32(CP(p)))); }
int OpCap(Parser& p) { return Cleared(CP(p), CLIENT(p).SetLineCap(Integer32(CP(p)))); }
int OpLineTo(Parser& p) {
  float v[2];
  Numbers(CP(p), v);
  return Cleared(CP(p), CLIENT(p).LineTo(v[0], v[1]));
}
int OpMoveTo(Parser& p) {
  float v[2];
  Numbers(CP(p), v);
  return Cleared(CP(p), CLIENT(p).MoveTo(v[0], v[1]));
}
int OpMiter(Parser& p) {
  float v[1];
  Numbers(CP(p), v);
  return Cleared(CP(p), CLIENT(p).SetMiterLimit(v[0]));
}
int OpEndPath(Parser& p) { return Keep(CLIENT(p).PaintPath(0, 2)); }
int OpSave(Parser& p) { return Keep(CLIENT(p).SaveGState()); }
int OpRestore(Parser& p) { return Keep(CLIENT(p).RestoreGState()); }
int OpRect(Parser& p) {
  float v[4];
  Numbers(CP(p), v);
  return Cleared(CP(p), CLIENT(p).Rectangle(v[0], v[1], v[2], v[3]));
}
int OpIntent(Parser& p) { return Cleared(CP(p), CLIENT(p).SetRenderingIntent(TopOfType(CP(p), 0, store::kNameTag))); }
int OpCloseStrokeOnly(Parser& p) {
  CLIENT(p).ClosePath();
  return Keep(CLIENT(p).PaintPath(1, 2));
}
int OpStroke(Parser& p) { return Keep(CLIENT(p).PaintPath(1, 2)); }
// The last argument tells SCN and scn (1) from SC and sc (0). The client receives the whole
// operand stack and has to sort out the components itself.
int OpSCStroke(Parser& p) { return Cleared(CP(p), CLIENT(p).SetColor(CP(p).operands(), 1, 0)); }
int OpSCNStroke(Parser& p) { return Cleared(CP(p), CLIENT(p).SetColor(CP(p).operands(), 1, 1)); }
int OpSCFill(Parser& p) { return Cleared(CP(p), CLIENT(p).SetColor(CP(p).operands(), 0, 0)); }
int OpSCNFill(Parser& p) { return Cleared(CP(p), CLIENT(p).SetColor(CP(p).operands(), 0, 1)); }
int OpShading(Parser& p) { return Keep(CLIENT(p).PaintShading(TopOfType(CP(p), 0, store::kNameTag))); }
int OpNextLine(Parser& p) { return Cleared(CP(p), CLIENT(p).NextLine()); }

// Taking the client method as a template argument makes each instantiation a plain function, which
// fits the handler field of the keyword table.
template <int32_t (ContentParserClient::*F)(float)>
int OneNumber(Parser& p) {
  float v[1];
  Numbers(CP(p), v);
  return Cleared(CP(p), (CLIENT(p).*F)(v[0]));
}
template <int32_t (ContentParserClient::*F)(float, float)>
int TwoNumbers(Parser& p) {
  float v[2];
  Numbers(CP(p), v);
  return Cleared(CP(p), (CLIENT(p).*F)(v[0], v[1]));
}

// The size is on top and the font name below it, the reverse of the order in which the client
// takes them.
int OpFont(Parser& p) {
  ContentParser& c = CP(p);
  const Value& size = Operand(c, 0);
  if (!IsNumber(size)) Corrupt();
  return Cleared(c, c.client().SetFont(ToFloat(size), TopOfType(c, 1, store::kNameTag)));
}
int OpShowText(Parser& p) { return Cleared(CP(p), CLIENT(p).ShowText(TopOfType(CP(p), 0, store::kStringTag))); }
int OpShowArray(Parser& p) { return Cleared(CP(p), CLIENT(p).ShowTextArray(TopOfType(CP(p), 0, store::kArrayTag))); }
int OpTextMatrix(Parser& p) {
  float v[6];
  Numbers(CP(p), v);
  return Cleared(CP(p), CLIENT(p).SetTextMatrix(v));
}
int OpRenderMode(Parser& p) { return Cleared(CP(p), CLIENT(p).SetTextRenderMode(Integer32(CP(p)))); }
// The operand is a percentage and the client gets a factor: 50 becomes 0.5.
int OpScaling(Parser& p) {
  float v[1];
  Numbers(CP(p), v);
  return Cleared(CP(p), CLIENT(p).SetHorizontalScaling(v[0] == 100.0f ? 1.0f : v[0] / 100.0f));
}
int OpCurveV(Parser& p) {
  float v[4];
  Numbers(CP(p), v);
  return Cleared(CP(p), CLIENT(p).CurveToV(v[0], v[1], v[2], v[3]));
}
int OpCurveY(Parser& p) {
  float v[4];
  Numbers(CP(p), v);
  return Cleared(CP(p), CLIENT(p).CurveToY(v[0], v[1], v[2], v[3]));
}
int OpLineWidth(Parser& p) {
  float v[1];
  Numbers(CP(p), v);
  if (v[0] < 0) Corrupt();
  return Cleared(CP(p), CLIENT(p).SetLineWidth(v[0]));
}
int OpClip(Parser& p) { return Keep(CLIENT(p).Clip(0)); }
int OpClipEO(Parser& p) { return Keep(CLIENT(p).Clip(1)); }
int OpQuote(Parser& p) { return Cleared(CP(p), CLIENT(p).NextLineShowText(TopOfType(CP(p), 0, store::kStringTag))); }
// The stream order is word spacing, character spacing, string, so the string is on top. Unlike
// IsNumber, the local test refuses 64-bit integers.
int OpDoubleQuote(Parser& p) {
  ContentParser& c = CP(p);
  Object s = TopOfType(c, 0, store::kStringTag);
  const Value& ac = Operand(c, 1);
  const Value& aw = Operand(c, 2);
  auto plain = [](const Value& v) { return v.tag == store::kIntegerTag || v.tag == store::kRealTag; };
  if (!plain(ac) || !plain(aw)) Corrupt();
  return Cleared(c, c.client().SetSpacingNextLineShowText(s, ToFloat(aw), ToFloat(ac)));
}

#undef CLIENT

// Keywords of PDF object syntax that may stand in content.
int KwTrue(Parser& p) { return p.OnTrue(); }
// These wrappers go through the parser's member functions, so a subclass that overrides OnID or
// OnReference changes what the keyword does without a table of its own.
int KwFalse(Parser& p) { return p.OnFalse(); }
int KwNull(Parser& p) { return p.OnNull(); }
int KwR(Parser& p) { return p.OnReference(); }
int KwObj(Parser& p) { return p.OnObj(); }
int KwID(Parser& p) { return p.OnID(); }

struct Keyword {
  const char* text;
  store::ParserHandler handler;
};

// The order of entries does not matter, and one keyword may be the start of another, as B is of
// BDC. If a keyword were listed twice, the later handler would replace the earlier one.
const Keyword kKeywords[] = {
    {"b", OpCloseStroke}, {"B", OpFillStroke}, {"b*", OpCloseFillStrokeEO}, {"B*", OpFillStrokeEO},
    {"BDC", OpBDC}, {"BI", OpBI}, {"BMC", OpBMC}, {"BT", OpBT}, {"BX", OpBX}, {"c", OpCurveTo},
    {"cm", OpConcat}, {"CS", OpCSStroke}, {"cs", OpCSFill}, {"d", OpDash}, {"d0", OpNothing}, {"d1", OpNothing},
    {"Do", OpDo}, {"DP", OpDP}, {"EMC", OpEMC}, {"ET", OpET}, {"EX", OpEX}, {"f", OpFill}, {"F", OpFill},
    {"f*", OpFillEO}, {"G", OpGrayStroke}, {"g", OpGrayFill}, {"gs", OpGS}, {"h", OpClosePath},
    {"i", OpFlatness}, {"j", OpJoin}, {"J", OpCap}, {"K", OpCMYKStroke}, {"k", OpCMYKFill}, {"l", OpLineTo},
    {"m", OpMoveTo}, {"M", OpMiter}, {"MP", OpMP}, {"n", OpEndPath}, {"q", OpSave}, {"Q", OpRestore},
    {"re", OpRect}, {"RG", OpRGBStroke}, {"rg", OpRGBFill}, {"ri", OpIntent}, {"s", OpCloseStrokeOnly},
    {"S", OpStroke}, {"SC", OpSCStroke}, {"SCN", OpSCNStroke}, {"sc", OpSCFill}, {"scn", OpSCNFill},
    {"sh", OpShading}, {"T*", OpNextLine}, {"Tc", OneNumber<&ContentParserClient::SetCharSpacing>},
    {"Td", TwoNumbers<&ContentParserClient::MoveTextPosition>},
    {"TD", TwoNumbers<&ContentParserClient::MoveTextPositionSetLeading>}, {"Tf", OpFont}, {"Tj", OpShowText},
    {"TJ", OpShowArray}, {"TL", OneNumber<&ContentParserClient::SetLeading>}, {"Tm", OpTextMatrix},
    {"Tr", OpRenderMode}, {"Ts", OneNumber<&ContentParserClient::SetTextRise>},
    {"Tw", OneNumber<&ContentParserClient::SetWordSpacing>}, {"Tz", OpScaling}, {"v", OpCurveV},
    {"w", OpLineWidth}, {"W", OpClip}, {"W*", OpClipEO}, {"y", OpCurveY}, {"'", OpQuote}, {"\"", OpDoubleQuote},
    {"true", KwTrue}, {"false", KwFalse}, {"null", KwNull}, {"R", KwR}, {"obj", KwObj},
    {"endobj", &Parser::PassKeyword}, {"trailer", &Parser::PassTrailer}, {"ID", KwID},
};

int CallLiteralString(Parser& p) { return p.OnLiteralString(); }
int CallNumber(Parser& p) { return p.OnNumber(); }
int CallName(Parser& p) { return p.OnName(); }
int CallArrayStart(Parser& p) { return p.OnArrayStart(); }
int CallGreater(Parser& p) { return p.OnGreater(); }

// Builds the node array once: every node's table spans the characters its children start with;
// the root's covers 0..125 and holds the lexing routines.
class TrieBuilder {
 public:
  // With `idEndsAnywhere` the keyword ID is complete whatever byte follows it (inline image data
  // may start right after ID).
  explicit TrieBuilder(std::span<const Keyword> keywords, bool idEndsAnywhere = false) {
    // Entry 0 is the root, which is never anyone's child, so a next of 0 can mean that no child
    // was found. Nodes are linked by index because growing the vector would invalidate pointers.
    std::vector<Pending> pending(1);
    size_t idNode = 0;
    for (const Keyword& k : keywords) {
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
      if (std::string_view(k.text) == "ID") idNode = node;
    }
    // Sized once and not changed afterwards, since root() hands out a pointer into it.
    nodes_.resize(pending.size());
    for (size_t i = 0; i < pending.size(); ++i) {
      nodes_[i].handler = pending[i].handler;
      if (i == 0) {
        RootTable(pending[0]);
        continue;
      }
      if (pending[i].children.empty()) continue;
      // Finds the smallest character span that covers the children. For B they run from '*' (42)
      // to 'X' (88), so its table has 47 entries, most of them empty.
      uint8_t lo = 255, hi = 0;
      for (auto& [code, child] : pending[i].children) {
        lo = code < lo ? code : lo;
        hi = code > hi ? code : hi;
      }
      std::vector<store::TrieEntry>& e = entries_.emplace_back(hi - lo + 1);
      // Children are stored as distances from their parent: b is node 1 and b* is node 3, which
      // gives 2. A child is created after its parent, so a real distance is never 0.
      for (auto& [code, child] : pending[i].children) e[code - lo].child = static_cast<int32_t>(child - i);
      tables_.push_back({lo, hi, e.data()});
      nodes_[i].table = &tables_.back();
    }
    // Gives the ID node a table for all 256 byte values that leads back to its own handler. It
    // takes the place of the node's normal table, so no longer keyword starting with ID may be in
    // the list.
    if (idEndsAnywhere && idNode != 0) {
      std::vector<store::TrieEntry>& e = entries_.emplace_back(256);
      for (auto& entry : e) entry.handler = pending[idNode].handler;
      tables_.push_back({0, 255, e.data()});
      nodes_[idNode].table = &tables_.back();
    }
  }
  const store::TrieNode* root() const { return nodes_.data(); }

 private:
  struct Pending {
    std::vector<std::pair<uint8_t, size_t>> children;
    store::ParserHandler handler = nullptr;
  };

  // Sets up dispatch on the first byte of a token. Stray closing delimiters and braces are skipped
  // one byte at a time rather than reported. A keyword must start with a character no higher than
  // 125, or its entry would fall outside the table.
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
    for (uint8_t c : {')', ']', '{', '}'}) e[c].handler = &Parser::SkipByte;
    e['>'].handler = CallGreater;
    // The root is node 0, so a child's index is already its distance.
    for (auto& [code, child] : root.children) e[code].child = static_cast<int32_t>(child);
    tables_.push_back({0, 125, e.data()});
    nodes_[0].table = &tables_.back();
  }

  std::vector<store::TrieNode> nodes_;
  // Deques keep references to existing elements valid while growing at the end; nodes point at
  // these tables, and the tables point into the entry vectors.
  std::deque<store::TrieTable> tables_;
  std::deque<std::vector<store::TrieEntry>> entries_;
};

// Object syntax inside BI … ID.
const Keyword kInlineDictionaryKeywords[] = {
    {"true", KwTrue}, {"false", KwFalse}, {"null", KwNull}, {"R", KwR}, {"ID", KwID},
};

// The dictionary of an inline image: key/value pairs up to the keyword ID.
class InlineDictionaryParser final : public store::ObjectStoreParser {
 public:
  explicit InlineDictionaryParser(ValueVector& target) : ObjectStoreParser(1, true, Trie(), target, nullptr, nullptr) {}
  // Returning 0 ends the nested Parse right after ID, leaving the input there for OpBI.
  int OnID() override { return 0; }
  // The data ending inside the dictionary is malformed.
  int OnInvalidToken(bool atEnd) override {
    if (atEnd) ThrowRuntimeError(kVellorRuntimeCorruptDataErr);
    return ObjectStoreParser::OnInvalidToken(false);
  }

 private:
  static const store::TrieNode* Trie() {
    // Built on the first call and kept for the life of the program, because parsers hold raw
    // pointers into it.
    static const TrieBuilder trie(kInlineDictionaryKeywords, true);
    return trie.root();
  }
};

}  // namespace

const store::TrieNode* ContentOperatorTrie() {
  static const TrieBuilder trie(kKeywords);
  return trie.root();
}

// The container is made in the heap of the operand stack, and its elements are the nested parser's
// target. Both parsers use the same reader, so the outer one carries on after ID. The push comes
// last: if the nested parse throws, the operand stack has not gained a half-read dictionary.
void ContentParser::ParseInlineImageDictionary() {
  store::RecursionGuard guard;
  store::Container* c =
      store::Container::Create(target_->heap(), baseOffset_ + static_cast<int64_t>(reader_->position), source_, nullptr);
  InlineDictionaryParser nested(c->elements);
  nested.Parse(*reader_, baseOffset_, 0);
  target_->Push(Value::Dictionary(c));
}

// The base class wants a target stack at construction, but the real one arrives only with Parse,
// so a placeholder is passed.
ContentParser::ContentParser(data_io::DataBlockStreamRef content, ContentParserClient& client,
                             const store::TrieNode* trie)
    : ObjectStoreParser(1, false, trie, PlaceholderStack(), nullptr, nullptr), client_(&client) {
  OpenAt(std::move(content), 0);
}

void ContentParser::OpenAt(data_io::DataBlockStreamRef content, int64_t offset) {
  input_ = data_io::CreateBufferedDataBlockStream(std::move(content));
  if (!input_) ThrowRuntimeError(kVellorRuntimeOutOfMemoryErr);
  // Pass over the bytes before the offset; positions then count from the content's start.
  uint64_t remaining = offset > 0 ? static_cast<uint64_t>(offset) : 0;
  // Skips one buffer at a time: with 4096 bytes available, an offset of 5000 takes 4096 and then
  // 904. An offset past the end is no error; the loop stops and the parser is simply at its end.
  while (remaining > 0 && input_->FillBuffer(false)) {
    const size_t n = input_->Available() < remaining ? input_->Available() : static_cast<size_t>(remaining);
    input_->Consume(n);
    remaining -= n;
  }
}

// May read further input to find out, so it is not a pure query.
bool ContentParser::AtEnd() { return input_->FillBuffer(false) == 0; }

// Input is kept between calls, so after a handler has returned 0 the next call resumes where the
// last one stopped, possibly with another operand stack.
void ContentParser::Parse(ValueVector& operands) {
  target_ = &operands;
  store::Parser::Parse(*input_, 0, 0);
}

int ContentParser::OnInvalidToken(bool atEnd) {
  // The end of the content is a normal stop here, whereas the inline dictionary parser treats it
  // as corrupt data.
  if (atEnd) return 0;
  if (compatibility_ <= 0) ThrowRuntimeError(kVellorRuntimeCorruptDataErr);
  // Inside BX/EX: pass over the unknown keyword.
  store::ParserInput& in = *reader_;
  while (in.FillBuffer(false) && !store::HasClass(*in.cursor, store::kClassTokenEnd)) in.Consume(1);
  return 1;
}

// The delimiter has to be consumed, or the parser would meet the same byte again.
int ContentParser::OnUnexpectedDelimiter() {
  reader_->Consume(1);
  return 1;
}

// No reference object is made, and the operands before R stay on the stack, unlike in OnObj.
int ContentParser::OnReference() {
  if (reader_->FillBuffer(false)) reader_->Consume(1);
  return 1;
}

// Removes the object and generation numbers that precede obj, so they are not taken for operands
// of the next operator.
int ContentParser::OnObj() {
  PopTwoIntegers();
  return 1;
}

}  // namespace velloria::pdf::content
