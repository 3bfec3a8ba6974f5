/*
 * Translates between page indexes and the labels shown for them, using the number tree under the
 * catalog's /PageLabels. Going from page to label, findRange picks the range that covers the page,
 * and the label is the range's prefix followed by its formatted number. Going back, findLabel
 * tries the ranges in tree order until acceptLabel can turn the text into a page. Both walks carry
 * a TreeWalk so that a looping tree ends. Malformed entries throw a corrupt-data error, which the
 * two PDFDocument methods catch and report before returning "?" or -1.
 */
#include "vellodoc/EngineEntry.h"
#include "vellodoc/PDFLocation.h"
#include "vellodoc/PDFPageLabels.h"

#include "vellodoc/ErrorMessage.h"
#include "vellodoc/PDFDocument.h"
#include "velloria/objectstore/IndirectObject.h"
#include "velloria/objectstore/PageTree.h"
#include "velloria/objectstore/RecursionGuard.h"
#include "velloria/objectstore/Store.h"
#include "velloria/objectstore/TextString.h"
#include "velloria/runtime/ApplicationContext.h"
#include "velloria/runtime/ContextLock.h"
#include "velloria/runtime/Error.h"

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <limits>
#include <unordered_set>

namespace vellodoc {

using velloria::pdf::store::Array;
using velloria::pdf::store::Dictionary;
using velloria::pdf::store::Object;
using velloria::pdf::store::Optional;

namespace {

[[noreturn]] void corrupt() { velloria::ThrowRuntimeError(velloria::kVellorRuntimeCorruptDataErr); }

constexpr int64_t kMaxRoman = 3888;
// Both limits keep a formatted number within 15 characters: 3888 is mmmdccclxxxviii, and 390 is
// the letter z fifteen times.
constexpr int64_t kMaxLetters = 390;
constexpr size_t kMaxUpperNumberText = 16;

// Real numbers are refused, not rounded, so a key or start value of the wrong type stops the whole
// lookup.
int64_t integerOf(const Object& o) {
  if (!o.IsInteger() && !o.IsInt64()) corrupt();
  return o.Int64Value();
}

// Takes the largest value that still fits, again and again, so the table must stay in falling
// order with the subtractive pairs included. 1994 becomes m, cm, xc, iv. A number below 1 would
// give empty text.
std::string roman(int64_t n) {
  static constexpr struct {
    int value;
    const char* text;
  } kRoman[] = {{1000, "m"}, {900, "cm"}, {500, "d"}, {400, "cd"}, {100, "c"}, {90, "xc"}, {50, "l"},
                {40, "xl"},  {10, "x"},   {9, "ix"},  {5, "v"},    {4, "iv"},  {1, "i"}};
  std::string out;
  for (const auto& r : kRoman) {
    while (n >= r.value) {
      out += r.text;
      n -= r.value;
    }
  }
  return out;
}

int romanValue(char c) {
  switch (c) {
    case 'm': return 1000;
    case 'd': return 500;
    case 'c': return 100;
    case 'l': return 50;
    case 'x': return 10;
    case 'v': return 5;
    case 'i': return 1;
    default: return 0;
  }
}

// Each letter is added, and a letter larger than the one before takes that one back twice: once
// for having been added, once to subtract it. "iv" goes 1, then 1 + 5 - 2 = 4. The spelling is not
// checked, so "iiii" also reads as 4, and empty text reads as 0.
std::optional<int64_t> parseRoman(std::string_view text) {
  int64_t value = 0;
  int previous = 0;
  for (char c : text) {
    const int v = romanValue(c);
    if (!v) return std::nullopt;
    value += v;
    if (previous && v > previous) value -= 2 * previous;
    previous = v;
  }
  return value;
}

// The text must repeat a single letter, and each repeat adds 26: "cc" is 3 + 26 = 29, while "ab"
// is refused.
std::optional<int64_t> parseLetters(std::string_view text) {
  if (text.empty() || text[0] < 'a' || text[0] > 'z') return std::nullopt;
  for (char c : text)
    if (c != text[0]) return std::nullopt;
  return static_cast<int64_t>(text[0] - 'a' + 1) + 26 * static_cast<int64_t>(text.size() - 1);
}

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// A decimal integer making up the whole text: leading white space and a sign allowed, no digits
// read as 0.
std::optional<int64_t> parseDecimal(std::string_view text) {
  size_t pos = 0;
  while (pos < text.size() && (text[pos] == ' ' || (text[pos] >= '\t' && text[pos] <= '\r'))) ++pos;
  bool negative = false;
  // At most one sign is taken; a second one fails the digit test below.
  if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) negative = text[pos++] == '-';
  int64_t value = 0;
  for (; pos < text.size(); ++pos) {
    if (text[pos] < '0' || text[pos] > '9') return std::nullopt;
    // Checked before multiplying, since signed overflow is undefined. The bound leaves room for
    // any last digit, so values from 9223372036854775800 upward are refused, and the negation at
    // the end cannot overflow.
    if (value > (std::numeric_limits<int64_t>::max() - 9) / 10) return std::nullopt;
    value = value * 10 + (text[pos] - '0');
  }
  return negative ? -value : value;
}

// Object numbers of the tree nodes already entered: a /Kids entry leading back is skipped.
struct TreeWalk {
  std::unordered_set<int32_t> seen;
  // False when the node was entered before.
  bool enter(const Dictionary& node) {
    // A direct dictionary has no object number to remember, so it is always let in.
    if (!node.indirectObject() || !node.IsIndirect()) return true;
    return seen.insert(node.indirectObject()->number).second;
  }
};

// `key` is the index of the first page the range covers. `value` should be the label dictionary,
// but findRange does not check its type, so the caller has to.
struct LabelRange {
  int64_t key = 0;
  Object value;
};

// The range of `page` in the number tree under `node`.
std::optional<LabelRange> findRange(const Dictionary& node, int64_t page, TreeWalk& walk) {
  velloria::pdf::store::RecursionGuard guard;
  if (!walk.enter(node)) return std::nullopt;
  if (Optional<Array> nums = node.GetOptionalArray("Nums")) {
    const size_t count = nums->Count();
    // A last key without its value leaves the ranges in doubt: none is chosen.
    if (count == 0 || count % 2 != 0) return std::nullopt;
    velloria::pdf::store::ArrayCursor cursor(*nums);
    // Keys rise, so a page before the first key belongs to no range in this node.
    if (page < integerOf(cursor.Get())) return std::nullopt;
    LabelRange previous;
    bool havePrevious = false;
    // The array alternates key and value, and the cursor steps twice per turn. With keys 0, 4 and
    // 10 and page 6, the ranges at 0 and 4 are remembered in turn, and 10 ends the search with the
    // range at 4.
    for (; !cursor.AtEnd(); cursor.Next()) {
      const int64_t key = integerOf(cursor.Get());
      cursor.Next();
      if (key == page) return LabelRange{key, cursor.Get()};
      // `previous` is filled by now: the check on the first key ensures that the first turn either
      // returns or stores its range.
      if (key > page) return previous;
      previous = LabelRange{key, cursor.Get()};
      havePrevious = true;
    }
    if (havePrevious) return previous;
    return std::nullopt;
  }
  Optional<Array> kids = node.GetOptionalArray("Kids");
  if (!kids) return std::nullopt;
  for (velloria::pdf::store::ArrayCursor cursor(*kids); !cursor.AtEnd(); cursor.Next()) {
    const Object kid = cursor.Get();
    if (!kid.IsDictionary()) corrupt();
    const Array limits = kid.AsDictionary().GetRequiredArray("Limits");
    if (limits.Count() < 2) corrupt();
    const int64_t low = integerOf(limits.Get(0)), high = integerOf(limits.Get(1));
    if (low <= page && page <= high) return findRange(kid.AsDictionary(), page, walk);
  }
  return std::nullopt;
}

struct LabelStyle {
  char style = 0;  // 0: no /S
  std::string prefix;
  int64_t start = 1;
};

// A missing /S leaves style 0, meaning a label without a number. An empty name becomes '?', which
// formatting shows as "?" and parsing refuses. Only the first byte of the name counts.
LabelStyle styleOf(const Dictionary& label) {
  LabelStyle out;
  if (Optional<velloria::pdf::store::Name> s = label.GetOptionalName("S")) {
    const std::string_view name = s->bytes();
    out.style = name.empty() ? '?' : name[0];
  }
  if (Optional<velloria::pdf::store::String> p = label.GetOptionalString("P"))
    out.prefix = velloria::pdf::store::TextStringToUTF8(*p);
  const Object st = label.Get("St");
  // A missing /St leaves the numbering to start at 1; one that is not an integer throws.
  if (!st.IsNull()) out.start = integerOf(st);
  return out;
}

// The page a range gives `label`, or nothing when it does not accept it.
std::optional<int64_t> acceptLabel(int64_t key, const Dictionary& range, std::optional<int64_t> nextKey,
                                   std::string_view label) {
  // Reverses the arithmetic of getPageName: page = value - start + key. For key 4, start 1, prefix
  // "A-" and style D, the label "A-3" gives 3 - 1 + 4 = 6.
  const LabelStyle style = styleOf(range);
  if (label.substr(0, style.prefix.size()) != style.prefix) return std::nullopt;
  // Without a number every page of the range carries the same text, so the label cannot single one
  // out and the range is passed over.
  if (!style.style) return std::nullopt;
  std::optional<int64_t> value = parseLabelNumber(style.style, label.substr(style.prefix.size()));
  if (!value || *value < style.start) return std::nullopt;
  int64_t page;
  // The builtins return true on overflow, so extreme values in the file or the text become a
  // refusal instead of undefined behaviour.
  if (__builtin_sub_overflow(*value, style.start, &page) || __builtin_add_overflow(page, key, &page))
    return std::nullopt;
  // A number that runs into the next range is not this range's label. With the next key at 6,
  // "A-3" in the example above is refused.
  if (nextKey && page >= *nextKey) return std::nullopt;
  return page;
}

// The first range under `node` that accepts `label`, as its page.
std::optional<int64_t> findLabel(const Dictionary& node, std::string_view label, TreeWalk& walk) {
  velloria::pdf::store::RecursionGuard guard;
  if (!walk.enter(node)) return std::nullopt;
  if (Optional<Array> nums = node.GetOptionalArray("Nums")) {
    const size_t count = nums->Count();
    if (count % 2 != 0) return std::nullopt;
    velloria::pdf::store::ArrayCursor cursor(*nums);
    while (!cursor.AtEnd()) {
      const int64_t key = integerOf(cursor.Get());
      cursor.Next();
      const Object value = cursor.Get();
      if (!value.IsDictionary()) corrupt();
      cursor.Next();
      std::optional<int64_t> next;
      // Reads the next key without stepping past it, so the loop's next turn starts on that key.
      // The node's last range gets no upper bound here.
      if (!cursor.AtEnd()) next = integerOf(cursor.Get());
      if (std::optional<int64_t> page = acceptLabel(key, value.AsDictionary(), next, label)) return page;
    }
    return std::nullopt;
  }
  Optional<Array> kids = node.GetOptionalArray("Kids");
  if (!kids) return std::nullopt;
  for (velloria::pdf::store::ArrayCursor cursor(*kids); !cursor.AtEnd(); cursor.Next()) {
    const Object kid = cursor.Get();
    if (!kid.IsDictionary()) corrupt();
    // Label text has no order that could steer the search, so kids are searched one after another,
    // unlike in findRange, where /Limits picks one.
    std::optional<int64_t> page = findLabel(kid.AsDictionary(), label, walk);
    if (!page) continue;
    const Array limits = kid.AsDictionary().GetRequiredArray("Limits");
    if (limits.Count() < 2) corrupt();
    if (integerOf(limits.Get(0)) <= *page && *page <= integerOf(limits.Get(1))) return page;
  }
  return std::nullopt;
}

}  // namespace

// "?" stands for an unknown style or a number above what the style can write. Roman and letter
// styles have no form for numbers below 1 and give empty text, which leaves the prefix alone as
// the label.
std::string formatLabelNumber(char style, int64_t n) {
  switch (style) {
    case 'D': {
      if (n < std::numeric_limits<int32_t>::min() || n > std::numeric_limits<int32_t>::max()) return "?";
      return std::to_string(n);
    }
    case 'r':
    case 'R': {
      if (n > kMaxRoman) return "?";
      std::string text = n < 1 ? std::string() : roman(n);
      if (style == 'R')
        for (char& c : text) c = static_cast<char>(c - 'a' + 'A');
      return text;
    }
    case 'a':
    case 'A': {
      if (n > kMaxLetters) return "?";
      if (n < 1) return {};
      // The letter cycles every 26 and the length grows by one each cycle: 28 gives 27 % 26 = 1, a
      // "b", and 27 / 26 + 1 = 2 copies, so "bb".
      const char letter = static_cast<char>((style == 'A' ? 'A' : 'a') + (n - 1) % 26);
      return std::string(static_cast<size_t>((n - 1) / 26 + 1), letter);
    }
    default: return "?";
  }
}

// The counterpart of formatLabelNumber. Case matters: the lower-case styles accept lower-case
// letters only, and the upper-case styles check for capitals before lowering the text for the
// shared parsers.
std::optional<int64_t> parseLabelNumber(char style, std::string_view text) {
  switch (style) {
    case 'D': return parseDecimal(text);
    case 'r': return parseRoman(text);
    case 'R':
      if (text.size() > kMaxUpperNumberText) return std::nullopt;
      // A coarse range that keeps lower-case letters out before the text is lowered. Capitals
      // inside it that are not Roman digits, such as E, are refused by parseRoman.
      for (char c : text)
        if (c < 'C' || c > 'X') return std::nullopt;
      return parseRoman(lower(text));
    case 'a': return parseLetters(text);
    case 'A':
      if (text.size() > kMaxUpperNumberText) return std::nullopt;
      for (char c : text)
        if (c < 'A' || c > 'Z') return std::nullopt;
      return parseLetters(lower(text));
    default: return std::nullopt;
  }
}

zq::String PDFDocument::getPageName(double position) {
  if (!ready()) return {};
  try {
    EngineEntry entry;
    const int64_t page = pageIndexOf(position);
    // Room enough for the ten digits of the largest 32-bit value and the terminator.
    char plain[16];
    std::snprintf(plain, sizeof plain, "%u", static_cast<uint32_t>(page + 1));
    Optional<Dictionary> labels = velloria::pdf::document::GetCatalog(*store()).GetOptionalDictionary("PageLabels");
    if (!labels) return zq::String(plain);
    TreeWalk walk;
    std::optional<LabelRange> range = findRange(*labels, page, walk);
    // A page that no usable range covers goes by its plain number, counted from 1.
    if (!range || !range->value.IsDictionary()) return zq::String(plain);
    const LabelStyle style = styleOf(range->value.AsDictionary());
    std::string label = style.prefix;
    if (style.style) {
      int64_t n;
      // The number is start + page - key, so the range's first page shows the start value itself:
      // page 6 in a range with key 4 and start 1 is number 3.
      if (__builtin_add_overflow(style.start, page, &n) || __builtin_sub_overflow(n, range->key, &n))
        label += "?";
      else
        label += formatLabelNumber(style.style, n);
    }
    return zq::String(label.data(), label.size());
  } catch (...) {
    reportCurrentException(nullptr, "PDFDocument::getPageName", kWarning, nullptr);
    return zq::String("?");
  }
}

// The result is a page index from 0, or -1 when the label is null, matches no page or cannot be
// looked up. A document that is not ready gives 0 instead.
double PDFDocument::getPagePosition(const zq::String& label) {
  if (!ready()) return 0;
  if (label.isNull()) return -1;
  try {
    EngineEntry entry;
    const int32_t pages = getIntPageCount();
    std::string_view text = label.view();
    Optional<Dictionary> labels = velloria::pdf::document::GetCatalog(*store()).GetOptionalDictionary("PageLabels");
    if (!labels) {
      // Without labels a page is named by its number: a sign and digits, nothing else.
      size_t pos = (!text.empty() && (text[0] == '+' || text[0] == '-')) ? 1 : 0;
      // A lone sign has to be refused here, because parseDecimal would read it as 0.
      if (pos >= text.size()) return -1;
      for (size_t i = pos; i < text.size(); ++i)
        if (text[i] < '0' || text[i] > '9') return -1;
      // The check above has already excluded the leading white space that parseDecimal would skip.
      // "+7" names index 6, provided the document has at least seven pages.
      std::optional<int64_t> value = parseDecimal(text);
      if (!value || *value < 1 || *value > pages) return -1;
      return static_cast<double>(*value - 1);
    }
    TreeWalk walk;
    // When several ranges could produce the same label, the first accepted one in tree order
    // decides.
    std::optional<int64_t> page = findLabel(*labels, text, walk);
    // A label that numbers past the last page names no page of this document.
    if (!page || *page < 0 || *page >= pages) return -1;
    return static_cast<double>(*page);
  } catch (...) {
    reportCurrentException(nullptr, "PDFDocument::getPagePosition", kWarning, nullptr);
    return -1;
  }
}

}  // namespace vellodoc
