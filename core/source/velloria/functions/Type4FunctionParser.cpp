/*
 * Turns calculator text into instruction lists in one left-to-right pass, with no separate token
 * stage. Compile picks the kind of token from its first byte, and CompileNumber and
 * CompileOperator move the shared pos_ past it while appending to the innermost open procedure.
 * Procedures sit in one flat table and refer to each other by index. A closed procedure leaves a
 * kLiteral in its parent, which a following if or ifelse rewrites in place. Failures leave by
 * exception, so a Program comes back once the outermost brace has closed.
 */
#include "velloria/functions/Type4FunctionParser.h"

#include "velloria/runtime/ContextLock.h"
#include "velloria/runtime/Error.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <charconv>
#include <cstring>

namespace velloria::pdf::content {

using type4_func_detail::Instruction;
using type4_func_detail::Op;
using type4_func_detail::Procedure;
using type4_func_detail::Program;

namespace {

[[noreturn]] void Corrupt() { ThrowRuntimeError(kVellorRuntimeCorruptDataErr); }

// NUL counts as white space, so zero bytes separate tokens instead of failing.
bool IsWhite(uint8_t c) { return c == 0 || c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }
bool IsDelimiter(uint8_t c) {
  return c == '(' || c == ')' || c == '<' || c == '>' || c == '[' || c == ']' || c == '{' || c == '}' ||
         c == '/' || c == '%';
}
bool IsDigit(uint8_t c) { return c >= '0' && c <= '9'; }

struct Keyword {
  const char* name;
  Op op;
};
// Sorted by name. `sub`, `true`, `false`, `if` and `ifelse` are handled by the compiler itself.
constexpr Keyword kKeywords[] = {
    {"abs", Op::kAbs},         {"add", Op::kAdd},     {"and", Op::kAnd},     {"atan", Op::kAtan},
    {"bitshift", Op::kBitshift}, {"ceiling", Op::kCeiling}, {"copy", Op::kCopy}, {"cos", Op::kCos},
    {"cvi", Op::kCvi},         {"cvr", Op::kCvr},     {"div", Op::kDiv},     {"dup", Op::kDup},
    {"eq", Op::kEq},           {"exch", Op::kExch},   {"exp", Op::kExp},     {"floor", Op::kFloor},
    {"ge", Op::kGe},           {"gt", Op::kGt},       {"idiv", Op::kIdiv},   {"index", Op::kIndex},
    {"le", Op::kLe},           {"ln", Op::kLn},       {"log", Op::kLog},     {"lt", Op::kLt},
    {"mod", Op::kMod},         {"mul", Op::kMul},     {"ne", Op::kNe},       {"neg", Op::kNeg},
    {"not", Op::kNot},         {"or", Op::kOr},       {"pop", Op::kPop},     {"roll", Op::kRoll},
    {"round", Op::kRound},     {"sin", Op::kSin},     {"sqrt", Op::kSqrt},   {"truncate", Op::kTruncate},
    {"xor", Op::kXor},
};

// Time charged for every token, as for every step of the object parser.
constexpr int32_t kParserStepCost = 10000;

// The test for 0 is needed because strchr also finds the terminating zero of its string.
bool StartsOperator(uint8_t c) { return c != 0 && std::strchr("abcdefgilmnoprstx", c) != nullptr; }

}  // namespace

// Positions at or past the end count as a delimiter, so callers need no bounds check of their own.
bool Type4FunctionParser::AtDelimiterOrEnd(size_t at) const {
  return at >= text_.size() || IsWhite(text_[at]) || IsDelimiter(text_[at]);
}

// Finds the extent of the literal first, then converts it. Exponents and radix forms fail: in 1e3
// the scan stops at the "e", which is no delimiter.
void Type4FunctionParser::CompileNumber(Procedure& proc) {
  const size_t start = pos_;
  size_t p = pos_;
  if (text_[p] == '+' || text_[p] == '-') ++p;
  size_t digits = 0;
  bool real = false;
  while (p < text_.size() && IsDigit(text_[p])) ++p, ++digits;
  if (p < text_.size() && text_[p] == '.') {
    real = true;
    ++p;
    while (p < text_.size() && IsDigit(text_[p])) ++p, ++digits;
  }
  // Catches a lone sign or point, which has no digits, and a number that runs into letters.
  if (digits == 0 || !AtDelimiterOrEnd(p)) Corrupt();
  pos_ = p;
  const char* first = reinterpret_cast<const char*>(text_.data()) + start;
  const char* last = reinterpret_cast<const char*>(text_.data()) + p;
  // from_chars takes a leading minus but rejects a plus.
  if (*first == '+') ++first;
  if (!real) {
    int32_t v = 0;
    auto [end, ec] = std::from_chars(first, last, v);
    // Integers beyond 32 bits would be 64-bit values, which the calculator does not take.
    if (ec != std::errc() || end != last) Corrupt();
    proc.push_back({Op::kPushInt, static_cast<uint32_t>(v), 0});
    return;
  }
  double d = 0;
  auto [end, ec] = std::from_chars(first, last, d);
  if (ec == std::errc::result_out_of_range) {
    // Only literals of hundreds of digits get here: huge ones become infinite, tiny ones zero.
    const char* dot = std::find(first, last, '.');
    // A nonzero digit before the point means the value was too large; without one it can only have
    // been too small.
    const bool huge = std::find_if(first, dot, [](char ch) { return ch >= '1' && ch <= '9'; }) != dot;
    d = huge ? HUGE_VAL : 0.0;
    if (*first == '-') d = -d;
  } else if (ec != std::errc() || end != last) {
    Corrupt();
  }
  // The operand carries the float's bit pattern: 1.0 is stored as 0x3F800000.
  proc.push_back({Op::kPushReal, std::bit_cast<uint32_t>(static_cast<float>(d)), 0});
}

// proc is null outside all braces. The word is matched before that is checked, so an unknown word
// is corrupt data anywhere, while a known one outside braces is an operation error.
void Type4FunctionParser::CompileOperator(Procedure* proc) {
  const size_t start = pos_;
  while (!AtDelimiterOrEnd(pos_)) ++pos_;
  const std::string_view word(reinterpret_cast<const char*>(text_.data()) + start, pos_ - start);
  auto need_open = [&] {
    if (!proc) ThrowRuntimeError(kVellorRuntimeOperationErr);
  };
  if (word == "true" || word == "false") {
    need_open();
    proc->push_back({Op::kPushBool, word == "true" ? 1u : 0u, 0});
    return;
  }
  // Subtraction becomes negate and add: 7 2 sub runs as 7 + (-2) = 5.
  if (word == "sub") {
    need_open();
    proc->push_back({Op::kNeg, 0, 0});
    proc->push_back({Op::kAdd, 0, 0});
    return;
  }
  if (word == "if") {
    need_open();
    // The literal has to be the instruction just before; it is overwritten, so the body is no
    // longer pushed as a literal.
    if (proc->empty() || proc->back().op != Op::kLiteral) Corrupt();
    const uint32_t body = proc->back().a;
    proc->back() = {Op::kIf, body, 0};
    return;
  }
  if (word == "ifelse") {
    need_open();
    const size_t k = proc->size();
    // The size test comes first because k - 2 would wrap round on a shorter list.
    if (k < 2 || (*proc)[k - 1].op != Op::kLiteral || (*proc)[k - 2].op != Op::kLiteral) Corrupt();
    const uint32_t then_proc = (*proc)[k - 2].a, else_proc = (*proc)[k - 1].a;
    proc->pop_back();
    // With literals 1 and 2 on the end, one is popped and the other becomes kIfElse with a = 1 and
    // b = 2.
    proc->back() = {Op::kIfElse, then_proc, else_proc};
    return;
  }
  for (const Keyword& kw : kKeywords) {
    if (word == kw.name) {
      need_open();
      proc->push_back({kw.op, 0, 0});
      return;
    }
  }
  Corrupt();
}

// Procedures are numbered by their opening brace, so in { {..} {..} ifelse } the root is 0 and the
// branches are 1 and 2.
Program Type4FunctionParser::Compile() {
  Program program;
  std::vector<uint32_t> open;  // indexes of the procedures being built, innermost last
  while (true) {
    if (pos_ >= text_.size()) Corrupt();  // the data ended inside the program (or before it)
    const uint8_t c = text_[pos_];
    // White space is free; a comment is charged once, like a token.
    if (!IsWhite(c)) ConsumeTimeSlice(kParserStepCost);
    if (IsWhite(c)) {
      ++pos_;
    } else if (c == '%') {
      while (pos_ < text_.size() && text_[pos_] != '\n' && text_[pos_] != '\r') ++pos_;
    } else if (c == '{') {
      ++pos_;
      // Tested before the push: 100 open procedures pass, the next brace fails.
      if (open.size() >= kMaxNesting) ThrowRuntimeError(kVellorRuntimeStackLimitErr);
      // The stack holds indexes, not pointers, because emplace_back can move the table.
      open.push_back(static_cast<uint32_t>(program.procedures.size()));
      program.procedures.emplace_back();
    } else if (c == '}') {
      ++pos_;
      if (open.empty()) Corrupt();
      const uint32_t closed = open.back();
      open.pop_back();
      if (open.empty()) {
        program.root = closed;
        return program;
      }
      program.procedures[open.back()].push_back({Op::kLiteral, closed, 0});
    } else if (c == '+' || c == '-' || c == '.' || IsDigit(c)) {
      if (open.empty()) ThrowRuntimeError(kVellorRuntimeOperationErr);
      // The reference stays valid for this call, which adds to the procedure but not to the table.
      CompileNumber(program.procedures[open.back()]);
    } else if (StartsOperator(c)) {
      CompileOperator(open.empty() ? nullptr : &program.procedures[open.back()]);
    } else {
      Corrupt();
    }
  }
}

}  // namespace velloria::pdf::content
