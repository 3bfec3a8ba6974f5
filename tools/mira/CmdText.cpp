// mira text: the text of pages. In reading order (the default) each page's text comes from the
// document layer, copied leaf by leaf through its structure, with inferred word spaces and line-end
// hyphens dropped, and ended by a form feed; --paragraphs ends each paragraph with a line feed. With --order content the
// characters of visible runs come in content order, one line per text-show entry and a form feed
// after each page; --chars prints one line per character with its content position, code point
// and glyph origin.
#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "Command.h"
#include "OutputFile.h"
#include "DocumentSecurity.h"
#include "LayerDocument.h"
#include "OpenDocument.h"
#include "PdfText.h"
#include "TextReflow.h"
#include "vellodoc/PDFContentIterator.h"
#include "vellodoc/PDFDocument.h"
#include "velloria/objectstore/Store.h"
#include "velloria/pdf/render/DocumentCaches.h"
#include "velloria/pdf/textextract/PageStructureCache.h"
#include "velloria/pdf/textextract/PageTextCollector.h"
#include "velloria/pdf/textextract/TextCopy.h"
#include "velloria/runtime/Error.h"
#include "velloria/runtime/ThreadLocalStore.h"

namespace mira {
namespace {

namespace render = velloria::pdf::render;
namespace textextract = velloria::pdf::textextract;

const char kUsage[] =
    "mira text [--password PW|--password-file F] FILE [--page N|--pages A-B] [--order reading|content]\n"
    "          [--paragraphs] [--chars] [--units] [-o OUT.txt]\n"
    "mira text [--password PW|--password-file F] FILE --page N --reflow WIDTH [--screen HEIGHT] [--records]\n"
    "  Prints the text of the pages (all by default) as the engine extracts it.\n"
    "  --order reading  (default) the text in reading order, words separated by spaces, a form feed\n"
    "                   after each page\n"
    "  --paragraphs     in reading order, a line feed after each paragraph\n"
    "  --units          in reading order, the document's content units one per line: words and\n"
    "                   single other characters, white space and ! , . : ; ? dropped\n"
    "  -o OUT.txt       writes the text to OUT.txt\n"
    "  --order content  the characters of visible runs in content order: one line per text-show\n"
    "                   entry, a form feed after each page\n"
    "  --chars          one line per character: PAGE ENTRY STRING GLYPH CHAR/COUNT U+CODE X Y\n"
    "                   (page from 1, the rest of the content position from 0; the glyph origin\n"
    "                   in page space, points)\n"
    "  --reflow WIDTH   the page laid out again in a column WIDTH units wide: total-height:, screens:\n"
    "                   and fallback: lines, then one line per reflowed line: TOP HEIGHT OFFSET TEXT\n"
    "  --screen HEIGHT  with --reflow, divides the column into screens (a form feed between screens)\n"
    "  --records        with --reflow, adds each render record and each link's reflowed rectangles";



void PrintPage(const std::vector<textextract::ExtractedChar>& chars, long pageNumber, bool perChar, std::string& out) {
  if (perChar) {
    char buf[160];
    for (const auto& c : chars) {
      if (!c.visible) continue;
      const auto& p = c.position;
      std::snprintf(buf, sizeof buf, "%ld %" PRIu32 " %" PRIu32 " %" PRIu32 " %u/%u U+%04" PRIX32 " %.2f %.2f\n",
                    pageNumber, p.entryIndex, p.stringIndex, p.glyphIndex, static_cast<unsigned>(p.charIndex),
                    static_cast<unsigned>(p.charCount), c.codePoint, static_cast<double>(c.origin[0]),
                    static_cast<double>(c.origin[1]));
      out += buf;
    }
  } else {
    bool open = false;
    uint32_t entry = 0;
    for (const auto& c : chars) {
      if (!c.visible) continue;
      if (open && c.position.entryIndex != entry) out += '\n';
      open = true;
      entry = c.position.entryIndex;
      AppendUtf8(out, Printable(c.codePoint));
    }
    if (open) out += '\n';
  }
  out += '\f';
}

// The reading-order text as UTF-8: unpaired surrogates become U+003F; a paragraph ends in a line
// feed with --paragraphs.
class TextSink final : public textextract::TextCopyClient {
 public:
  TextSink(bool paragraphs, std::string& out, bool toStdout) : paragraphs_(paragraphs), out_(out), toStdout_(toStdout) {}
  void AppendUnit(char16_t u) override {
    // The space inferred between two paragraphs is replaced by the line feed.
    if (atBreak_ && u == 0x20) return;
    atBreak_ = false;
    if (high_) {
      const uint32_t h = high_;
      high_ = 0;
      if (u >= 0xDC00 && u <= 0xDFFF) {
        AppendUtf8(out_, 0x10000 + ((h - 0xD800) << 10) + (u - 0xDC00));
        return;
      }
      out_ += '?';
    }
    if (u >= 0xD800 && u <= 0xDBFF) {
      high_ = u;
    } else if (u >= 0xDC00 && u <= 0xDFFF) {
      out_ += '?';
    } else {
      AppendUtf8(out_, u);
    }
    wrote_ = true;
  }
  void LeafEnded(bool closesGroup) override {
    FlushHigh();
    if (paragraphs_ && closesGroup && wrote_) out_ += '\n', atBreak_ = true;
    wrote_ = false;
  }
  void PageEnded(int32_t) override {
    FlushHigh();
    if (!paragraphs_ && !out_.empty() && out_.back() != '\f') out_ += '\n';
    out_ += '\f';
    atBreak_ = true;
    if (toStdout_) {
      std::fwrite(out_.data(), 1, out_.size(), stdout);
      out_.clear();
    }
  }

 private:
  void FlushHigh() {
    if (high_) out_ += '?';
    high_ = 0;
  }
  bool paragraphs_;
  std::string& out_;
  bool toStdout_;
  uint32_t high_ = 0;
  bool wrote_ = false;
  bool atBreak_ = false;
};

// Drops what page `n` (from 1) alone left cached once its text is out (each page is read once);
// only a saving, so a page tree that fails here fails the page's text nowhere.
void ReleasePageQuietly(render::DocumentCaches& caches, long n) {
  try {
    caches.ReleasePage(static_cast<int32_t>(n - 1));
  } catch (const velloria::error& e) {
    if (e.code == velloria::kVellorRuntimeOutOfMemoryErr) throw;
  }
}

// Writes `out` to `outPath` through a temporary file; false after reporting why it failed.
bool WriteText(const std::string& outPath, const std::string& out) {
  const std::string why = WriteFileThroughTemporary(outPath, out);
  if (why.empty()) return true;
  Fail("text", kExitFailed, outPath + ": cannot write: " + why);
  return false;
}

// The reading-order text of pages `first` to `last` (from 1) through the document layer: each
// page's text as the document gives it, a line feed after a page with text, a form feed after
// every page.
int RunReadingText(const std::string& path, const std::optional<std::string>& password, long first, long last,
                   bool range, const std::optional<std::string>& outPath, bool units) {
  LayerDocument doc("text", path, password);
  if (!doc.ok()) return doc.exit_code();
  auto& document = static_cast<vellodoc::PDFDocument&>(doc.document());
  const int32_t count = document.getIntPageCount();
  if (count < 1) return Fail("text", kExitFailed, path + ": the document has no pages");
  if (first > count)
    return Fail("text", kExitFailed, path + ": page " + std::to_string(first) + " does not exist (" +
                                        std::to_string(count) + " pages)");
  if (last > count) {
    if (range)
      std::fprintf(stderr, "mira text: %s: pages %ld-%ld do not exist (%d pages)\n", path.c_str(),
                   std::max<long>(first, count + 1L), last, count);
    last = count;
  }
  // Extraction goes ahead when copying is refused, as other readers do; the refusal is reported.
  if (velloria::pdf::store::Store* store = document.store();
      store && IsEncrypted(*store) && store->CheckPermission(0, 3, 0) == 0)
    std::fprintf(stderr, "mira text: copy: not permitted\n");
  doc.takeReports();
  std::string out;
  bool failed = false;
  if (units) {
    zqdoc::Location* start = document.getLocationFromPagePosition(static_cast<double>(first - 1));
    zqdoc::ContentIterator* it = start ? document.getContentIterator(1, start) : nullptr;
    if (start) start->release();
    if (!it) return Fail("text", kExitFailed, path + ": the text cannot be read");
    const int flags = vellodoc::kUnitWords | vellodoc::kUnitDropSpaces | vellodoc::kUnitDropPunctuation;
    for (;;) {
      const zq::String unit = it->next(flags);
      if (unit.isNull() || unit.view().empty()) break;
      if (static_cast<vellodoc::PDFContentIterator*>(it)->position().page > last - 1) break;
      for (char c : unit.view()) out += static_cast<char>(Printable(static_cast<unsigned char>(c)));
      out += '\n';
      if (!outPath && out.size() > 65536) {
        std::fwrite(out.data(), 1, out.size(), stdout);
        out.clear();
      }
    }
    it->release();
    for (const std::string& r : doc.takeReports()) {
      std::fprintf(stderr, "mira text: %s: %s\n", path.c_str(), r.c_str());
      failed = true;
    }
    if (!outPath) {
      std::fwrite(out.data(), 1, out.size(), stdout);
      out.clear();
    }
  }
  for (long n = first; !units && n <= last; ++n) {
    const zq::String text = document.getPageText(static_cast<int>(n - 1));
    if (text.isNull()) {
      // A damaged page costs only its own text, as a page drawn empty does: the page stays in the
      // output (its form feed), and why it has no text is told in words.
      std::vector<std::string> reports = doc.takeReports();
      std::fprintf(stderr, "mira text: %s: page %ld: %s; its text was left out\n", path.c_str(), n,
                   reports.empty() ? "the page's text cannot be read" : reports.back().c_str());
    } else if (text.view().size() != 0) {
      out.append(text.view());
      out += '\n';
    }
    // Each page is read once: what it alone left cached goes now rather than waiting, cooling, among
    // every other page's for a purge (whose scans and scattered memory then cost more than the
    // text).
    document.releasePageCaches(static_cast<int>(n - 1));
    out += '\f';
    if (!outPath) {
      std::fwrite(out.data(), 1, out.size(), stdout);
      out.clear();
    }
  }
  if (outPath && !WriteText(*outPath, out)) return kExitFailed;
  std::fflush(stdout);
  return failed && first == last ? kExitFailed : kExitOk;
}

int Run(const std::vector<std::string>& argv) {
  Args args(argv, DocumentOptions({"--page", "--pages", "--order", "-o", "--reflow", "--screen"}),
            {"--chars", "--paragraphs", "--records", "--units"});
  if (!args.ok()) return UsageError("text", args.error());
  std::string password_error;
  const std::optional<std::string> password = GivenPassword(args, password_error);
  if (!password_error.empty()) return UsageError("text", password_error);
  const auto& pos = args.positional();
  if (pos.size() != 1) return UsageError("text", "expected FILE");
  const std::string order = args.value("--order").value_or("reading");
  if (order != "content" && order != "reading") return UsageError("text", "--order takes reading or content");
  const bool paragraphs = args.flag("--paragraphs");
  if (paragraphs && order != "reading") return UsageError("text", "--paragraphs needs --order reading");
  if (args.flag("--chars") && order != "content") return UsageError("text", "--chars needs --order content");
  const bool units = args.flag("--units");
  if (units && (args.value("--order") || paragraphs || args.value("--reflow")))
    return UsageError("text", "--units takes no --order, --paragraphs or --reflow");
  if (args.value("--page") && args.value("--pages")) return UsageError("text", "give --page or --pages, not both");
  ReflowOptions reflowOptions;
  const bool reflowing = args.value("--reflow").has_value();
  if (reflowing) {
    if (!ParseReflowWidth(*args.value("--reflow"), reflowOptions.width))
      return UsageError("text", "--reflow takes a column width of at least 20");
    if (!args.value("--page")) return UsageError("text", "--reflow needs --page N");
    if (args.value("--order") || paragraphs || args.flag("--chars"))
      return UsageError("text", "--reflow takes no --order, --paragraphs or --chars");
    if (auto h = args.value("--screen"); h && !ParseScreenHeight(*h, reflowOptions.screenHeight))
      return UsageError("text", "--screen takes a screen height");
    reflowOptions.records = args.flag("--records");
  } else if (args.value("--screen") || args.flag("--records")) {
    return UsageError("text", "--screen and --records need --reflow");
  }
  long first = 1, last = INT32_MAX;
  const bool range = args.value("--pages").has_value() || args.value("--page").has_value();
  if (auto n = args.value("--page")) {
    if (!ParseLong(*n, 1, INT32_MAX, first)) return UsageError("text", "--page takes a page number from 1");
    last = first;
  }
  if (auto r = args.value("--pages")) {
    const size_t dash = r->find('-');
    if (dash == std::string::npos || !ParseLong(r->substr(0, dash), 1, INT32_MAX, first) ||
        !ParseLong(r->substr(dash + 1), 1, INT32_MAX, last) || last < first)
      return UsageError("text", "--pages takes a range A-B with 1 <= A <= B");
  }
  const bool perChar = args.flag("--chars");
  const std::string& path = pos[0];
  const std::optional<std::string> outPath = args.value("-o");
  if (outPath) {
    if (std::string why = OutputIsInput(*outPath, path); !why.empty()) return Fail("text", kExitUsage, why);
    if (std::string why; !OutputMayBeReplaced(*outPath, false, why)) return Fail("text", kExitFailed, why);
  }

  if (!reflowing && order == "reading" && !paragraphs) return RunReadingText(path, password, first, last, range, outPath, units);

  EngineScope engine;
  velloria::ThreadLocalStoreScope threadStore;
  OpenedDocument doc = OpenDocument(path);
  if (!doc.store) return Fail("text", doc.exit_code, doc.message);
  if (int rc = UnlockDocument(*doc.store, "text", path, password); rc != kExitOk) return rc;
  try {
    int32_t code = velloria::kVellorRuntimeCorruptDataErr;
    const int32_t pages = CountPagesRepairingIfNeeded(doc, path, "text", password, code);
    if (pages == kUnlockFailed) return kExitFailed;
    if (pages < 0) return Fail("text", kExitFailed, path + ": " + DescribeEngineError(code));
    const int32_t count = DrawablePageCount(*doc.store, pages);
    if (count < 1) return Fail("text", kExitFailed, path + ": the document has no pages");
    if (first > count)
      return Fail("text", kExitFailed, path + ": page " + std::to_string(first) + " does not exist (" +
                                          std::to_string(count) + " pages)");
    if (last > count) {
      if (range)
        std::fprintf(stderr, "mira text: %s: pages %ld-%ld do not exist (%d pages)\n", path.c_str(),
                     std::max<long>(first, count + 1L), last, count);
      last = count;
    }
    render::DocumentCaches caches(*doc.store);
    std::string out;
    if (reflowing) {
      try {
        AppendReflowedPage(caches, static_cast<int>(first - 1), reflowOptions, out);
      } catch (const velloria::error& e) {
        if (e.code == velloria::kVellorRuntimeOutOfMemoryErr) throw;
        std::fprintf(stderr, "mira text: %s: page %ld: %s\n", path.c_str(), first, DescribeEngineError(e).c_str());
        return kExitFailed;
      }
      if (!outPath) {
        std::fwrite(out.data(), 1, out.size(), stdout);
        out.clear();
      }
    } else if (order == "reading") {
      // Extraction goes ahead when copying is refused, as other readers do; the refusal is reported.
      // Permissions come from the security handler: an unencrypted document permits everything.
      if (IsEncrypted(*doc.store) && doc.store->CheckPermission(0, 3, 0) == 0) std::fprintf(stderr, "mira text: copy: not permitted\n");
      textextract::PageStructureCache structures;
      textextract::TextExtractionSettings settings;
      settings.caches = &caches;
      settings.structures = &structures;
      TextSink sink(paragraphs, out, !outPath);
      for (long n = first; n <= last; ++n) {
        try {
          // One page at a time so that a damaged page costs only its own text.
          textextract::ExtractText(settings, count, static_cast<int32_t>(n - 1), static_cast<int32_t>(n - 1), sink);
        } catch (const velloria::error& e) {
          if (e.code == velloria::kVellorRuntimeOutOfMemoryErr) throw;
          // As a damaged page is drawn: what could be read of it is printed, the rest goes on.
          std::fprintf(stderr, "mira text: %s: page %ld: %s (the text that could be read was printed)\n", path.c_str(), n,
                       DescribeEngineError(e).c_str());
          sink.PageEnded(static_cast<int32_t>(n - 1));
        }
        structures.Purge();
        ReleasePageQuietly(caches, n);
      }
    }
    for (long n = first; order == "content" && n <= last; ++n) {
      std::vector<textextract::ExtractedChar> chars;
      try {
        textextract::ExtractPageText(caches, static_cast<int32_t>(n - 1), {}, chars);
      } catch (const velloria::error& e) {
        if (e.code == velloria::kVellorRuntimeOutOfMemoryErr) throw;
        // The text found before the damage is the page's text; the damage is reported.
        std::fprintf(stderr, "mira text: %s: page %ld: %s (the text that could be read was printed)\n", path.c_str(), n,
                     DescribeEngineError(e).c_str());
      }
      ReleasePageQuietly(caches, n);
      PrintPage(chars, n, perChar, out);
      if (!outPath) {
        std::fwrite(out.data(), 1, out.size(), stdout);
        out.clear();
      }
    }
    if (outPath && !WriteText(*outPath, out)) return kExitFailed;
    std::fflush(stdout);
    return kExitOk;
  } catch (const velloria::error& e) {
    return Fail("text", kExitFailed, path + ": " + DescribeEngineError(e));
  }
}

CommandRegistrar reg({"text", "print the text of pages", kUsage, Run});

}  // namespace
}  // namespace mira
