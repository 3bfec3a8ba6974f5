// mira structure: the inferred structure of one page. First `fallback:` and `orientation:`, then
// the active tree in pre-order, one line per element, indented by depth:
//   ORDINAL KIND ROLE box X0 Y0 X1 Y1 dir COS SIN lines N words M "TEXT"
// KIND is page, group or block; ROLE root, paragraph, text or region. The box is the element's
// region rectangle, else the bounds of the glyph origins of its characters ("-" when it has none).
// Counts and text belong to leaves (groups add up their leaves'); the text is the first 60
// characters of the leaf in content order, with a space where a line or word starts.
#include <algorithm>
#include <cfloat>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "Command.h"
#include "DocumentSecurity.h"
#include "OpenDocument.h"
#include "PdfText.h"
#include "velloria/objectstore/Store.h"
#include "velloria/pdf/render/DocumentCaches.h"
#include "velloria/pdf/textextract/PageStructureCache.h"
#include "velloria/pdf/textextract/PageTextCollector.h"
#include "velloria/runtime/Error.h"
#include "velloria/runtime/ThreadLocalStore.h"

namespace mira {
namespace {

namespace render = velloria::pdf::render;
namespace textextract = velloria::pdf::textextract;

const char kUsage[] =
    "mira structure [--password PW|--password-file F] FILE --page N\n"
    "  Prints the inferred structure of page N: `fallback: yes|no`, `orientation: DEG|none`, then one\n"
    "  line per element of the active tree in pre-order, indented by depth:\n"
    "  ORDINAL KIND ROLE box X0 Y0 X1 Y1 dir COS SIN lines N words M \"TEXT\"";


// A kind outside 0 to 2 prints as "other", so an unfamiliar value still gives a complete line.
const char* KindName(int32_t k) { return k == 0 ? "page" : k == 1 ? "group" : k == 2 ? "block" : "other"; }
// The known role values have gaps: 1, 4, 5 and 6 fall through to "other", as does anything above
// 7.
const char* RoleName(int32_t r) {
  switch (r) {
    case 0: return "root";
    case 2: return "paragraph";
    case 3: return "text";
    case 7: return "region";
    default: return "other";
  }
}

// What the visible characters of one leaf add up to. The box starts inside out, with minimum above
// maximum, so the first character sets all four sides and an untouched box can be recognised as
// empty.
struct LeafInfo {
  std::u32string text;  // with inferred spaces
  float box[4] = {FLT_MAX, FLT_MAX, -FLT_MAX, -FLT_MAX};
};

// Linear search for the glyph that p belongs to. charIndex is not compared, so each character of a
// multi-character glyph matches; the caller has to test charIndex itself.
bool Contains(const std::vector<velloria::pdf::content::ContentPoint>& v, const velloria::pdf::content::ContentPoint& p) {
  for (const auto& q : v) {
    if (q.entryIndex == p.entryIndex && q.stringIndex == p.stringIndex && q.glyphIndex == p.glyphIndex) return true;
  }
  return false;
}

struct Totals {
  size_t lines = 0, words = 0;
  float box[4] = {FLT_MAX, FLT_MAX, -FLT_MAX, -FLT_MAX};
};

// Adds up a subtree recursively. A leaf takes its counts from its block and its box from the map;
// a group merges the results of its children.
Totals Sum(const textextract::StructureElement* e, std::map<const textextract::StructureElement*, LeafInfo>& leaves) {
  Totals t;
  if (e->isLeaf()) {
    if (e->block()) t.lines = e->block()->lineStarts.size(), t.words = e->block()->wordStarts.size();
    // Looked up with find so that no entry is created. A leaf without visible characters keeps the
    // inside-out box but still has its line and word counts.
    auto it = leaves.find(e);
    if (it != leaves.end()) std::copy(it->second.box, it->second.box + 4, t.box);
    return t;
  }
  for (const auto* c : e->children()) {
    const Totals s = Sum(c, leaves);
    t.lines += s.lines, t.words += s.words;
    // An empty child leaves these bounds as they are: its minimum is FLT_MAX and its maximum
    // -FLT_MAX, so neither can win.
    t.box[0] = std::min(t.box[0], s.box[0]), t.box[1] = std::min(t.box[1], s.box[1]);
    t.box[2] = std::max(t.box[2], s.box[2]), t.box[3] = std::max(t.box[3], s.box[3]);
  }
  return t;
}

// Appends the line of e and then its subtree to out. Sum walks the subtree again at each level, so
// the work grows with the number of elements times their depth.
void Print(const textextract::StructureElement* e, int depth, std::map<const textextract::StructureElement*, LeafInfo>& leaves,
           std::string& out) {
  const auto& a = e->attributes();
  const Totals t = Sum(e, leaves);
  char buf[256];
  std::string box = "-";
  // The region takes precedence over the summed bounds. A single character gives equal minimum and
  // maximum, for example 72 and 72, and passes the <= test; the inside-out empty box does not. The
  // pointer refers to a or t, which both outlive its use.
  const float* b = a.region ? a.region->data() : (t.box[0] <= t.box[2] ? t.box : nullptr);
  if (b) {
    std::snprintf(buf, sizeof buf, "%.1f %.1f %.1f %.1f", static_cast<double>(b[0]), static_cast<double>(b[1]),
                  static_cast<double>(b[2]), static_cast<double>(b[3]));
    // Copied out of buf because the next snprintf writes to buf while it reads the box text.
    box = buf;
  }
  out.append(static_cast<size_t>(depth) * 2, ' ');
  std::snprintf(buf, sizeof buf, "%d %s %s box %s dir %.2f %.2f lines %zu words %zu", e->ordinal(), KindName(a.kind),
                RoleName(a.role), box.c_str(), static_cast<double>(a.direction[0]), static_cast<double>(a.direction[1]),
                t.lines, t.words);
  out += buf;
  if (e->isLeaf()) {
    out += " \"";
    auto it = leaves.find(e);
    if (it != leaves.end()) {
      const std::u32string& s = it->second.text;
      // Double quotes become single ones so that the text cannot end its own quoted field early.
      // The limit of 60 counts code points, not the UTF-8 bytes appended.
      for (size_t i = 0; i < s.size() && i < 60; ++i) AppendUtf8(out, Printable(s[i] == U'"' ? U'\'' : s[i]));
    }
    out += '"';
  }
  out += '\n';
  for (const auto* c : e->children()) Print(c, depth + 1, leaves, out);
}

int Run(const std::vector<std::string>& argv) {
  Args args(argv, DocumentOptions({"--page"}), {});
  if (!args.ok()) return UsageError("structure", args.error());
  std::string password_error;
  const std::optional<std::string> password = GivenPassword(args, password_error);
  if (!password_error.empty()) return UsageError("structure", password_error);
  const auto& pos = args.positional();
  if (pos.size() != 1) return UsageError("structure", "expected FILE");
  const std::optional<std::string> pageArg = args.value("--page");
  if (!pageArg) return UsageError("structure", "--page N is required");
  char* endp = nullptr;
  // strtol stops at the first character it cannot use, so "3x" leaves endp on the x and is refused
  // below. An empty argument leaves endp on the terminator and needs its own test. The upper bound
  // keeps the later cast to int32_t in range.
  const long page = std::strtol(pageArg->c_str(), &endp, 10);
  if (pageArg->empty() || *endp != '\0' || page < 1 || page > INT32_MAX)
    return UsageError("structure", "--page takes a page number from 1");
  const std::string& path = pos[0];

  // The engine and the thread store are declared before the document, so they are destroyed after
  // it.
  EngineScope engine;
  velloria::ThreadLocalStoreScope threadStore;
  OpenedDocument doc = OpenDocument(path);
  if (!doc.store) return Fail("structure", doc.exit_code, doc.message);
  if (int rc = UnlockDocument(*doc.store, "structure", path, password); rc != kExitOk) return rc;
  try {
    // Passed to the page count, which can replace it; if the count fails without setting a code,
    // corrupt data is what gets reported.
    int32_t code = velloria::kVellorRuntimeCorruptDataErr;
    const int32_t pages = CountPagesRepairingIfNeeded(doc, path, "structure", password, code);
    // Tested ahead of the general negative result, and returns without printing a further message
    // here.
    if (pages == kUnlockFailed) return kExitFailed;
    if (pages < 0) return Fail("structure", kExitFailed, path + ": " + DescribeEngineError(code));
    const int32_t count = DrawablePageCount(*doc.store, pages);
    if (count < 1) return Fail("structure", kExitFailed, path + ": the document has no pages");
    if (page > count)
      return Fail("structure", kExitFailed,
                  path + ": page " + std::to_string(page) + " does not exist (" + std::to_string(count) + " pages)");
    // Users count pages from 1, the engine from 0: --page 1 becomes index 0.
    const int32_t index = static_cast<int32_t>(page - 1);
    render::DocumentCaches caches(*doc.store);
    textextract::PageStructureCache cache;
    textextract::TextExtractionSettings settings;
    // The settings hold plain pointers, so caches and cache must stay alive for as long as the
    // settings are used.
    settings.caches = &caches;
    settings.structures = &cache;
    const std::shared_ptr<const textextract::PageStructure> structure = textextract::GetPageStructure(settings, index);

    // The leaf texts: the consumer's characters of visible runs, each in the leaf that holds it.
    std::map<const textextract::StructureElement*, LeafInfo> leaves;
    std::vector<textextract::ExtractedChar> chars;
    try {
      textextract::ExtractPageText(caches, index, {}, chars);
    } catch (const velloria::error& e) {
      // Running out of memory ends the command. Another extraction error is dropped: the tree is
      // still printed, with whatever characters were collected before it.
      if (e.code == velloria::kVellorRuntimeOutOfMemoryErr) throw;
    }
    for (const auto& c : chars) {
      // Invisible characters add neither text nor bounds, so a leaf made up of them gets no map
      // entry and prints "" as its text.
      if (!c.visible) continue;
      textextract::StructureElement* leaf = structure->FindLeaf(c.position);
      if (!leaf) continue;
      LeafInfo& info = leaves[leaf];
      const textextract::TextBlock* block = leaf->block();
      // Adds one space between words. With "ab" in the text and c starting the next word, the
      // result is "ab c". The charIndex test keeps a glyph that stands for several characters from
      // getting a space before each of them. The empty test avoids a leading space and makes
      // back() valid; the last one avoids doubling a space already in the text.
      if (!info.text.empty() && c.position.charIndex == 0 && block &&
          (Contains(block->lineStarts, c.position) || Contains(block->wordStarts, c.position)) &&
          info.text.back() != U' ')
        info.text += U' ';
      info.text += static_cast<char32_t>(c.codePoint);
      // The bounds cover origins, not glyph shapes. Two characters at (72, 700) and (80, 700) give
      // 72 700 80 700, a box of zero height.
      info.box[0] = std::min(info.box[0], c.origin[0]), info.box[1] = std::min(info.box[1], c.origin[1]);
      info.box[2] = std::max(info.box[2], c.origin[0]), info.box[3] = std::max(info.box[3], c.origin[1]);
    }
    std::string out = std::string("fallback: ") + (structure->useFallback() ? "yes" : "no") + "\n";
    out += "orientation: " + (structure->orientation() ? std::to_string(*structure->orientation()) : "none") + "\n";
    // The whole report is built in memory before anything is written, so an engine error on the
    // way leaves standard output empty.
    if (structure->activeRoot()) Print(structure->activeRoot(), 0, leaves, out);
    std::fwrite(out.data(), 1, out.size(), stdout);
    std::fflush(stdout);
    return kExitOk;
  } catch (const velloria::error& e) {
    return Fail("structure", kExitFailed, path + ": " + DescribeEngineError(e));
  }
}

// A namespace-scope object, so its constructor runs during static initialisation and hands Run
// over along with the usage text.
CommandRegistrar reg({"structure", "print the inferred structure of a page", kUsage, Run});

}  // namespace
}  // namespace mira
