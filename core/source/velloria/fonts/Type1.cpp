/*
 * Loads a Type 1 font program into the dictionary fields, subroutines and charstrings of a
 * CFF-derived font. The constructor reads the store into text_, and Parse walks it with ScanToken,
 * a PostScript tokenizer that runs no code, picking out the literal names it knows. At eexec the
 * encrypted tail of text_ is replaced by its plain text, so scanning carries on at pos_.
 * ReadBinary then extracts subroutines and charstrings, using the lenIV seen by that point.
 * Malformed input ends in Corrupt, while some unsupported features merely clear usable_.
 */
#include "velloria/fonts/Type1.h"

#include <cmath>
#include <cstring>

#include "velloria/fonts/CFFTables.h"
#include "velloria/runtime/Error.h"

namespace velloria::fonts::parsers {

namespace {

[[noreturn]] void Corrupt(const char* what) { ThrowRuntimeError(kVellorRuntimeCorruptDataErr, what); }

constexpr size_t kMaxTokenLength = 1 << 20;

// The -1 that Get returns at the end is neither white nor a delimiter, so loops running up to one
// of those must also test c >= 0.
bool IsWhite(int c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == 0; }
bool IsDelimiter(int c) {
  return c == '(' || c == ')' || c == '<' || c == '>' || c == '[' || c == ']' || c == '{' || c == '}' ||
         c == '/' || c == '%';
}
bool IsDigit(int c) { return c >= '0' && c <= '9'; }
int HexValue(int c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads one number at text[i] (sign, digits, up to 9 fraction digits, exponent); i moves past it.
bool ParseNumber(const std::string& text, size_t& i, float& out) {
  // The scan advances j; i and out change only on success. For "-12.5e1" the digits give 12.5, the
  // exponent makes it 125 and the sign comes last, giving -125.
  size_t j = i;
  bool negative = false;
  if (j < text.size() && (text[j] == '+' || text[j] == '-')) negative = text[j++] == '-';
  double v = 0;
  bool digits = false;
  while (j < text.size() && IsDigit(text[j])) {
    // From 1e30 on, digits are consumed but no longer added, which keeps a very long run finite.
    if (v < 1e30) v = v * 10 + (text[j] - '0');
    ++j;
    digits = true;
  }
  if (j < text.size() && text[j] == '.') {
    ++j;
    double scale = 0.1;
    int used = 0;
    while (j < text.size() && IsDigit(text[j])) {
      if (used++ < 9) v += (text[j] - '0') * scale, scale /= 10;
      ++j;
      digits = true;
    }
  }
  if (!digits) return false;
  if (j < text.size() && (text[j] == 'e' || text[j] == 'E')) {
    // k looks past the "e", and j follows only if exponent digits turn up: "3em" yields 3 and
    // stops at the "e".
    size_t k = j + 1;
    bool eneg = false;
    if (k < text.size() && (text[k] == '+' || text[k] == '-')) eneg = text[k++] == '-';
    int e = 0;
    bool edigits = false;
    while (k < text.size() && IsDigit(text[k])) {
      if (e < 1000) e = e * 10 + (text[k] - '0');
      ++k;
      edigits = true;
    }
    if (edigits) {
      v *= std::pow(10.0, eneg ? -e : e);
      j = k;
    }
  }
  float f = static_cast<float>(negative ? -v : v);
  // "1e999" overflows to infinity and is stored as 0, yet still counts as a number read.
  if (!std::isfinite(f)) f = 0;
  out = f;
  i = j;
  return true;
}

}  // namespace

Type1::Type1(data_io::DataStoreRef store) : CFF(std::move(store), NoParse{}) {
  // These defaults must precede Parse: codes the font gives no entry keep ".notdef".
  charstring_type_ = 1;
  encoding_.assign(256, ".notdef");
  text_ = ReadWholeStore(*store_);
  Parse();
  ComputeBBoxInEms();
}

void Type1::StripSegments() {
  // Concatenates the payloads of every segment up to the end-of-file segment.
  std::vector<uint8_t> out;
  size_t at = 0;
  int index = 0;
  // A header is 0x80, a type byte and, except for type 3, a four-byte length with the low byte
  // first: hex 10 02 00 00 is 528 bytes. Any other byte where a header is due also ends the loop.
  while (at + 2 <= text_.size() && text_[at] == 0x80) {
    const int type = text_[at + 1];
    if (type == 3) break;
    if (at + 6 > text_.size()) Corrupt("segment header cut short");
    if (type != 1 && type != 2) Corrupt("bad segment type");
    if (index == 1 && type != 2) Corrupt("second segment is not binary");
    const uint32_t length = uint32_t{text_[at + 2]} | uint32_t{text_[at + 3]} << 8 |
                            uint32_t{text_[at + 4]} << 16 | uint32_t{text_[at + 5]} << 24;
    at += 6;
    // A length running past the end of the file is cut to what is there, so a truncated last
    // segment is accepted.
    const size_t take = std::min<size_t>(length, text_.size() - at);
    // This is an offset into the joined text, not the file: after one text segment of 528 bytes it
    // is 528, without the header bytes. StartEexec begins decrypting there.
    if (type == 2 && encrypted_start_ == SIZE_MAX) encrypted_start_ = out.size();
    out.insert(out.end(), text_.begin() + static_cast<std::ptrdiff_t>(at),
               text_.begin() + static_cast<std::ptrdiff_t>(at + take));
    at += take;
    ++index;
  }
  text_ = std::move(out);
}

// At the end pos_ stays put, which is why ScanToken calls Unget only after a real character.
int Type1::Get() { return pos_ < text_.size() ? text_[pos_++] : -1; }

// The first character after white space and comments decides the kind. A bracketed construct comes
// back whole, brackets included, so names inside a procedure do not reach Parse as keys. Literal
// names lose their slash.
Type1::Token Type1::ScanToken() {
  Token t;
  int c;
  for (;;) {
    c = Get();
    if (c < 0) return t;
    if (IsWhite(c)) continue;
    if (c == '%') {
      while ((c = Get()) >= 0 && c != '\r' && c != '\n') {}
      continue;
    }
    break;
  }
  auto append = [&](int ch) {
    if (t.text.size() >= kMaxTokenLength) Corrupt("token too long");
    t.text.push_back(static_cast<char>(ch));
  };
  auto bracketed = [&](int open, int close) {
    // Only the bracket pair that opened the token is counted. If the text ends first, the token
    // holds whatever was collected.
    int depth = 1;
    append(open);
    while (depth > 0) {
      const int ch = Get();
      if (ch < 0) break;
      append(ch);
      // An escaped character is copied without being counted, so "(a\)b)" closes at its last
      // parenthesis.
      if (open == '(' && ch == '\\') {
        const int next = Get();
        if (next < 0) break;
        append(next);
        continue;
      }
      if (ch == open) ++depth;
      else if (ch == close) --depth;
    }
  };
  if (c == '(') {
    bracketed('(', ')');
    t.kind = Type1TokenKind::kString;
  } else if (c == '<') {
    bracketed('<', '>');
    t.kind = t.text.rfind("<~", 0) == 0 ? Type1TokenKind::kBase85String
             : t.text.rfind("<<", 0) == 0 ? Type1TokenKind::kDictOpener
                                          : Type1TokenKind::kHexString;
  } else if (c == '[') {
    bracketed('[', ']');
    t.kind = Type1TokenKind::kArray;
  } else if (c == '{') {
    bracketed('{', '}');
    t.kind = Type1TokenKind::kProcedure;
  } else if (c == '/') {
    t.kind = Type1TokenKind::kLiteralName;
    while ((c = Get()) >= 0 && !IsWhite(c) && !IsDelimiter(c)) append(c);
    if (c >= 0) Unget();
  } else {
    // A sign or point starts a number only when a digit follows, so "-|" stays a name.
    const int next = pos_ < text_.size() ? text_[pos_] : -1;
    if (IsDigit(c) || ((c == '+' || c == '-' || c == '.') && IsDigit(next))) {
      append(c);
      while ((c = Get()) >= 0 && (IsDigit(c) || c == '+' || c == '-' || c == '.')) append(c);
      if (c >= 0) Unget();
      t.kind = t.text.find('.') != std::string::npos ? Type1TokenKind::kReal : Type1TokenKind::kInteger;
    } else {
      t.kind = Type1TokenKind::kExecutableName;
      if (c == ']' || c == '}' || c == ')' || c == '>') {
        append(c);  // a stray closing bracket is a name of its own
      } else {
        append(c);
        while ((c = Get()) >= 0 && !IsWhite(c) && !IsDelimiter(c) && c != ']' && c != '}') append(c);
        if (c >= 0) Unget();
      }
    }
  }
  return t;
}

void Type1::StartEexec() {
  // The encrypted part: binary unless its first four characters are all hexadecimal digits.
  size_t start = pos_;
  if (segmented_) {
    // The binary segment must not start before the current position, since the text up to pos_ has
    // already been scanned.
    if (encrypted_start_ == SIZE_MAX || encrypted_start_ < pos_) Corrupt("no binary segment after eexec");
    start = encrypted_start_;
  } else {
    while (start < text_.size() && IsWhite(text_[start])) ++start;
  }
  bool hex = start + 4 <= text_.size();
  for (size_t i = start; hex && i < start + 4; ++i) hex = HexValue(text_[i]) >= 0;
  std::vector<uint8_t> cipher;
  if (hex) {
    cipher.reserve((text_.size() - start) / 2);
    int high = -1;
    // Characters other than hex digits, such as line breaks, are skipped, and an odd last digit is
    // dropped.
    for (size_t i = start; i < text_.size(); ++i) {
      const int v = HexValue(text_[i]);
      if (v < 0) continue;
      if (high < 0) {
        high = v;
      } else {
        cipher.push_back(static_cast<uint8_t>(high << 4 | v));
        high = -1;
      }
    }
  } else {
    cipher.assign(text_.begin() + static_cast<std::ptrdiff_t>(start), text_.end());
  }
  uint16_t r = 55665;
  std::vector<uint8_t> plain;
  plain.reserve(cipher.size());
  // The key r advances with the cipher byte, not the plain one, so bytes must be processed in
  // order from the first. The unsigned constants matter: (255 + 65535) * 52845 is about 3.48
  // billion, too large for a 32-bit int.
  for (uint8_t c : cipher) {
    plain.push_back(static_cast<uint8_t>(c ^ (r >> 8)));
    r = static_cast<uint16_t>((c + r) * 52845u + 22719u);
  }
  // The cipher was copied out above, so the tail can now go. The first four plain bytes are random
  // padding in the eexec format and are left out.
  text_.resize(pos_);
  if (plain.size() > 4) text_.insert(text_.end(), plain.begin() + 4, plain.end());
}

// Reads the rest of "15 RD <15 bytes>" once the caller has scanned the length. The reader's name
// is not checked, as fonts may call it "RD" or "-|". The length includes the lenIV padding: 15
// bytes with lenIV 4 yield 11.
std::vector<uint8_t> Type1::ReadBinary(const Token& length_token) {
  if (length_token.kind != Type1TokenKind::kInteger) Corrupt("binary data without a length");
  const long length = std::strtol(length_token.text.c_str(), nullptr, 10);
  if (length < 1 || length > 65535) Corrupt("bad binary data length");
  const Token reader = ScanToken();
  if (reader.kind != Type1TokenKind::kExecutableName) Corrupt("binary data without its reader");
  // Exactly one character is skipped, because the data itself may begin with a byte that looks
  // like white space.
  if (Get() < 0) Corrupt("binary data cut short");  // the one separator character
  if (static_cast<size_t>(length) > text_.size() - pos_) Corrupt("binary data cut short");
  const uint8_t* p = text_.data() + pos_;
  pos_ += static_cast<size_t>(length);
  // A lenIV of -1 means the data is not encrypted and is copied as it stands.
  if (len_iv_ < 0) return std::vector<uint8_t>(p, p + length);
  if (length < len_iv_) Corrupt("charstring shorter than lenIV");
  std::vector<uint8_t> out;
  out.reserve(static_cast<size_t>(length - len_iv_));
  uint16_t r = 4330;
  for (long i = 0; i < length; ++i) {
    const uint8_t c = p[i];
    // Padding bytes are not output but still advance r, on which the following bytes depend.
    if (i >= len_iv_) out.push_back(static_cast<uint8_t>(c ^ (r >> 8)));
    r = static_cast<uint16_t>((c + r) * 52845u + 22719u);
  }
  return out;
}

float Type1::NumberToken(const Token& t) const {
  if (t.kind != Type1TokenKind::kInteger && t.kind != Type1TokenKind::kReal) Corrupt("number expected");
  size_t i = 0;
  float v = 0;
  if (!ParseNumber(t.text, i, v)) Corrupt("number expected");
  return v;
}

// Returns how many numbers were stored, at most max, stopping at the first closing bracket.
// Anything that is not a number is stepped over, so "[0 -15 700]" gives 3.
int Type1::ScanNumbers(const std::string& text, float* out, int max) {
  int n = 0;
  size_t i = 0;
  while (i < text.size() && n < max) {
    if (text[i] == ']' || text[i] == '}') break;
    const char ch = text[i];
    if (IsDigit(ch) || ch == '-' || ch == '+' || ch == '.') {
      float v;
      if (ParseNumber(text, i, v)) {
        out[n++] = v;
        continue;
      }
    }
    ++i;
  }
  return n;
}

void Type1::ReadEncoding() {
  Token t = ScanToken();
  if (t.Is(Type1TokenKind::kExecutableName, "StandardEncoding")) {
    standard_encoding_ = true;
    return;
  }
  // Handles "dup 65 /A put" entries and passes over the rest, including the usual loop that fills
  // in ".notdef". A repeated code takes its last name.
  for (;; t = ScanToken()) {
    if (t.kind == Type1TokenKind::kEnd || t.Is(Type1TokenKind::kExecutableName, "def") ||
        t.Is(Type1TokenKind::kExecutableName, "readonly"))
      return;
    if (!t.Is(Type1TokenKind::kExecutableName, "dup")) continue;
    const Token code = ScanToken();
    const Token name = ScanToken();
    if (code.kind != Type1TokenKind::kInteger || name.kind != Type1TokenKind::kLiteralName) Corrupt("bad encoding entry");
    const long c = std::strtol(code.text.c_str(), nullptr, 10);
    if (c < 0 || c > 255) Corrupt("encoding code out of range");
    encoding_[static_cast<size_t>(c)] = name.text;
    ScanToken();  // put
  }
}

void Type1::ReadSubrs() {
  const Token count = ScanToken();
  if (count.kind != Type1TokenKind::kInteger) Corrupt("Subrs count expected");
  const long n = std::strtol(count.text.c_str(), nullptr, 10);
  if (n < 0 || n >= 65536) Corrupt("bad Subrs count");
  for (Token t = ScanToken();; t = ScanToken()) {
    if (t.kind == Type1TokenKind::kEnd) Corrupt("Subrs without array");
    if (t.Is(Type1TokenKind::kExecutableName, "array")) break;
  }
  // Resolution-switching fonts ("hires") define Subrs twice and let PostScript code, which is never
  // run here, undo one of them; the first array is the one for screen resolutions and is kept. A
  // later array is still read through so that its binary data is stepped over.
  std::vector<std::vector<uint8_t>> subrs(static_cast<size_t>(n));
  // The first token other than "dup" ends the list and is consumed. Indices no entry defines
  // remain empty subroutines.
  for (;;) {
    Token t = ScanToken();
    if (t.kind == Type1TokenKind::kEnd) Corrupt("Subrs cut short");
    if (!t.Is(Type1TokenKind::kExecutableName, "dup")) {
      if (!have_subrs_) subrs_ = std::move(subrs);
      have_subrs_ = true;
      return;
    }
    const Token index = ScanToken();
    if (index.kind != Type1TokenKind::kInteger) Corrupt("bad subroutine index");
    const long i = std::strtol(index.text.c_str(), nullptr, 10);
    if (i < 0 || i >= n) Corrupt("subroutine index out of range");
    subrs[static_cast<size_t>(i)] = ReadBinary(ScanToken());
    const Token after = ScanToken();
    if (after.kind != Type1TokenKind::kExecutableName) Corrupt("bad token after a subroutine");
    // An entry may close with one name, such as "NP", or with the pair "noaccess put".
    if (after.text == "noaccess" && !ScanToken().Is(Type1TokenKind::kExecutableName, "put"))
      Corrupt("noaccess without put");
  }
}

void Type1::ReadCharStrings() {
  for (Token t = ScanToken();; t = ScanToken()) {
    if (t.kind == Type1TokenKind::kEnd) Corrupt("CharStrings without begin");
    if (t.Is(Type1TokenKind::kExecutableName, "begin")) break;
  }
  for (;;) {
    Token t = ScanToken();
    if (t.Is(Type1TokenKind::kExecutableName, "end")) return;
    // Before the first glyph, a name other than "end" is an error instead.
    if (t.kind == Type1TokenKind::kExecutableName && !charstrings_.empty()) continue;  // "noaccess def" and the like
    if (t.kind != Type1TokenKind::kLiteralName) Corrupt("glyph name expected in CharStrings");
    Type1Charstring entry;
    entry.name = t.text;
    entry.bytes = ReadBinary(ScanToken());
    const size_t n = entry.bytes.size();
    // A charstring should finish with endchar (14), callsubr (10) or seac (12 6). Otherwise the
    // font is marked unusable, but parsing continues.
    const bool proper = n > 0 && (entry.bytes[n - 1] == 14 || entry.bytes[n - 1] == 10 ||
                                  (n >= 2 && entry.bytes[n - 2] == 12 && entry.bytes[n - 1] == 6));
    if (!proper) usable_ = false;
    if (ScanToken().kind != Type1TokenKind::kExecutableName) Corrupt("bad token after a charstring");
    charstrings_.push_back(std::move(entry));
  }
}

// Keys are matched wherever they occur, without tracking the enclosing dictionary. lenIV has to
// come before Subrs and CharStrings to affect them.
void Type1::Parse() {
  if (text_.size() >= 2 && text_[0] == 0x80 && text_[1] == 0x01) {
    segmented_ = true;
    StripSegments();
  }
  FontDictRecord& fd = fds_[0];
  for (;;) {
    Token t = ScanToken();
    if (t.kind == Type1TokenKind::kEnd) break;
    if (t.Is(Type1TokenKind::kExecutableName, "currentfile")) {
      const Token next = ScanToken();
      if (next.Is(Type1TokenKind::kExecutableName, "eexec")) StartEexec();
      continue;
    }
    if (t.kind != Type1TokenKind::kLiteralName) continue;
    const std::string& key = t.text;
    if (key == "BlueFuzz") {
      fd.blue_fuzz = NumberToken(ScanToken());
    } else if (key == "BlueShift") {
      fd.blue_shift = NumberToken(ScanToken());
    } else if (key == "BlueScale") {
      fd.blue_scale = NumberToken(ScanToken());
    } else if (key == "BlueValues" || key == "FamilyBlues" || key == "FamilyOtherBlues") {
      const Token v = ScanToken();
      if (v.kind != Type1TokenKind::kArray) Corrupt("array expected");
      if (key == "BlueValues") fd.blue_count = ScanNumbers(v.text, fd.blue_values, 14);
      else if (key == "FamilyBlues") fd.family_blue_count = ScanNumbers(v.text, fd.family_blues, 14);
      else fd.family_other_blue_count = ScanNumbers(v.text, fd.family_other_blues, 10);
    } else if (key == "FontBBox") {
      // Numbers missing from the font stay 0; the same goes for FontMatrix below.
      float v[4] = {};
      ScanNumbers(ScanToken().text, v, 4);
      std::memcpy(font_bbox_, v, sizeof v);
    } else if (key == "FontMatrix") {
      float v[6] = {};
      ScanNumbers(ScanToken().text, v, 6);
      std::memcpy(fd.matrix, v, sizeof v);
    } else if (key == "FontType") {
      const Token v = ScanToken();
      if (v.kind != Type1TokenKind::kInteger) Corrupt("FontType must be an integer");
      if (v.text != "1") usable_ = false;
    } else if (key == "Chameleon") {
      usable_ = false;
    } else if (key == "WeightVector") {
      const Token v = ScanToken();
      // Asking for up to five numbers exposes a vector that is too long: exactly four are
      // accepted, so weights_ needs room for five.
      if (v.kind != Type1TokenKind::kArray || ScanNumbers(v.text, weights_, 5) != 4) Corrupt("bad WeightVector");
      has_weights_ = true;
    } else if (key == "lenIV") {
      const Token v = ScanToken();
      if (v.kind != Type1TokenKind::kInteger) Corrupt("lenIV must be an integer");
      const long l = std::strtol(v.text.c_str(), nullptr, 10);
      if (l < -1 || l > 65535) Corrupt("bad lenIV");
      len_iv_ = static_cast<int32_t>(l);
    } else if (key == "Encoding") {
      ReadEncoding();
    } else if (key == "Subrs") {
      ReadSubrs();
    } else if (key == "CharStrings") {
      ReadCharStrings();
      // Nothing after CharStrings is read, including whatever the trailer decrypted to.
      break;
    } else if (key == "-|") {
      ScanToken();
    }
  }
  if (charstrings_.empty()) Corrupt("font without CharStrings");
}

std::vector<std::string> Type1::GetGlyphNames() const {
  std::vector<std::string> names;
  names.reserve(charstrings_.size());
  for (const Type1Charstring& c : charstrings_) names.push_back(c.name);
  return names;
}

std::vector<std::string> Type1::GetBuiltinEncoding() const {
  if (!standard_encoding_) return encoding_;
  std::vector<std::string> names(256);
  for (int32_t code = 0; code < 256; ++code) names[static_cast<size_t>(code)] = StandardEncodingName(code);
  return names;
}

// position is an index into charstrings_, not a byte offset, and must come from
// GetCharstringRange, which checks it.
const uint8_t* Type1::GetCharstringData(CharstringRange range) const {
  return charstrings_[range.position].bytes.data();
}
const uint8_t* Type1::GetGlobalSubrData(CharstringRange) const { Corrupt("Type 1 fonts have no global subroutines"); }
const uint8_t* Type1::GetLocalSubrData(CharstringRange range) const { return subrs_[range.position].data(); }

CharstringRange Type1::GetCharstringRange(uint32_t glyph) const {
  if (glyph >= charstrings_.size()) Corrupt("glyph out of range");
  return {glyph, static_cast<uint32_t>(charstrings_[glyph].bytes.size())};
}

// The first argument is ignored, because the font has a single set of subroutines.
CharstringRange Type1::GetLocalSubrRange(uint32_t, uint32_t n) const {
  if (n >= subrs_.size()) Corrupt("subroutine out of range");
  return {n, static_cast<uint32_t>(subrs_[n].size())};
}

// Searches by name and returns the first match. The result 0 can mean either glyph 0 or no match.
uint32_t Type1::GlyphIndexForStandardCode(int32_t code) const {
  if (code < 0 || code > 255) Corrupt("code out of range");
  const char* name = StandardEncodingName(code);
  for (size_t i = 0; i < charstrings_.size(); ++i)
    if (charstrings_[i].name == name) return static_cast<uint32_t>(i);
  return 0;
}

}  // namespace velloria::fonts::parsers
