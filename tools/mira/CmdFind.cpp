// mira find: the occurrences of a text in the document. Without --from every page of the range is
// searched (in parallel on the worker pool) and the matches come page by page in reading order;
// with --from the search runs find-next from that page, forward or backward, wrapping around the
// document once. One line per match, "page N: TEXT" (the match as text copy gives it), and a last
// line "matches: COUNT".
#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "Command.h"
#include "DocumentSecurity.h"
#include "FindHighlight.h"
#include "OpenDocument.h"
#include "OutputFile.h"
#include "RenderOutput.h"
#include "PdfText.h"
#include "velloria/objectstore/Store.h"
#include "velloria/pdf/render/DocumentCaches.h"
#include "velloria/pdf/textextract/AllOccurrenceSearcher.h"
#include "velloria/pdf/textextract/PageStructureCache.h"
#include "velloria/pdf/textextract/Searcher.h"
#include "velloria/pdf/textextract/TextCopy.h"
#include "velloria/pdf/textextract/TextMatcher.h"
#include "velloria/runtime/ApplicationContext.h"
#include "velloria/runtime/Error.h"
#include "velloria/runtime/ThreadLocalStore.h"

namespace mira {
namespace {

namespace content = velloria::pdf::content;
namespace render = velloria::pdf::render;
namespace textextract = velloria::pdf::textextract;

const char kUsage[] =
    "mira find [--password PW|--password-file F] FILE PATTERN [--case] [--words] [--diacritics]\n"
    "          [--pages A-B] [--from PAGE [--backwards]] [--positions] [--boxes]\n"
    "          [--highlight OUT.png [--dpi D]]\n"
    "  Prints the occurrences of PATTERN, one line per match: \"page N: TEXT\", then \"matches: COUNT\".\n"
    "  Case is ignored unless --case is given; --words matches whole words only; --diacritics\n"
    "  also ignores the accents of Latin letters.\n"
    "  --pages A-B      searches these pages only (all by default)\n"
    "  --from PAGE      finds one match after another from the start of PAGE to the end of the\n"
    "                   document, then from its start back to PAGE (--backwards: from the end of PAGE\n"
    "                   towards the start, then from the end of the document back to PAGE)\n"
    "  --positions      adds the match's start and end: \"start P E S G C/N before|after end ...\"\n"
    "                   (page from 1; entry, string, glyph and character from 0)\n"
    "  --boxes          after each match line, one line \"  quad X1 Y1 X2 Y2 X3 Y3 X4 Y4\" per\n"
    "                   quadrilateral of the match, in page space\n"
    "  --highlight OUT.png  draws every page that has a match (at --dpi D, 72 by default) with the\n"
    "                   matches marked in yellow and writes it to OUT (%d: the page number, needed\n"
    "                   when more than one page has matches); one line \"highlight: FILE\" per page";

// UTF-8 to UTF-16 units, one per integer; nullopt when the text is not UTF-8.
std::optional<std::vector<uint32_t>> Utf16Units(const std::string& s) {
  std::vector<uint32_t> units;
  for (size_t i = 0; i < s.size();) {
    const auto b = static_cast<unsigned char>(s[i]);
    uint32_t cp = 0;
    size_t n = 0;
    if (b < 0x80) cp = b, n = 1;
    else if ((b & 0xE0) == 0xC0) cp = b & 0x1F, n = 2;
    else if ((b & 0xF0) == 0xE0) cp = b & 0x0F, n = 3;
    else if ((b & 0xF8) == 0xF0) cp = b & 0x07, n = 4;
    else return std::nullopt;
    if (i + n > s.size()) return std::nullopt;
    for (size_t k = 1; k < n; ++k) {
      const auto c = static_cast<unsigned char>(s[i + k]);
      if ((c & 0xC0) != 0x80) return std::nullopt;
      cp = (cp << 6) | (c & 0x3F);
    }
    static const uint32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < kMin[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return std::nullopt;
    if (cp > 0xFFFF) {
      units.push_back(0xD800 + ((cp - 0x10000) >> 10));
      units.push_back(0xDC00 + ((cp - 0x10000) & 0x3FF));
    } else {
      units.push_back(cp);
    }
    i += n;
  }
  return units;
}

// The copied text of a match as one line of UTF-8.
class LineSink final : public textextract::TextCopyClient {
 public:
  void AppendUnit(char16_t u) override {
    if (high_) {
      const uint32_t h = high_;
      high_ = 0;
      if (u >= 0xDC00 && u <= 0xDFFF) {
        AppendUtf8(text, 0x10000 + ((h - 0xD800) << 10) + (u - 0xDC00u));
        return;
      }
      text += '?';
    }
    if (u >= 0xD800 && u <= 0xDBFF) high_ = u;
    else if (u >= 0xDC00 && u <= 0xDFFF) text += '?';
    else AppendUtf8(text, Printable(u));
  }
  std::string Take() {
    if (high_) text += '?';
    high_ = 0;
    std::string out;
    out.swap(text);
    return out;
  }
  std::string text;

 private:
  uint32_t high_ = 0;
};

std::string Position(const content::ContentPoint& p) {
  char buf[128];
  std::snprintf(buf, sizeof buf, "%ld %" PRIu32 " %" PRIu32 " %" PRIu32 " %u/%u %s", static_cast<long>(p.page) + 1,
                p.entryIndex, p.stringIndex, p.glyphIndex, static_cast<unsigned>(p.charIndex),
                static_cast<unsigned>(p.charCount), p.isAfter ? "after" : "before");
  return buf;
}

content::ContentPoint PageStart(int32_t page) {
  content::ContentPoint p;
  p.page = page;
  return p;
}

int Run(const std::vector<std::string>& argv) {
  Args args(argv, {"--password", "--password-file", "--pages", "--from", "--highlight", "--dpi"},
            {"--case", "--words", "--diacritics", "--backwards", "--positions", "--boxes"});
  if (!args.ok()) return UsageError("find", args.error());
  std::string password_error;
  const std::optional<std::string> password = GivenPassword(args, password_error);
  if (!password_error.empty()) return UsageError("find", password_error);
  const auto& pos = args.positional();
  if (pos.size() != 2) return UsageError("find", "expected FILE PATTERN");
  const std::string& path = pos[0];
  const std::optional<std::vector<uint32_t>> pattern = Utf16Units(pos[1]);
  if (!pattern) return UsageError("find", "the pattern is not UTF-8 text");
  const bool matchCase = args.flag("--case"), words = args.flag("--words"), diacritics = args.flag("--diacritics");
  // A pattern that folds to nothing (empty, or soft hyphens only) finds nothing anywhere.
  if (pattern->empty() ||
      textextract::TextMatcher(pattern->data(), pattern->data() + pattern->size(), !matchCase, words, 0, diacritics)
              .length() == 0)
    return UsageError("find", "the pattern is empty");
  if (args.value("--pages") && args.value("--from")) return UsageError("find", "give --pages or --from, not both");
  if (args.flag("--backwards") && !args.value("--from")) return UsageError("find", "--backwards needs --from");
  long first = 1, last = INT32_MAX, from = 0;
  const bool range = args.value("--pages").has_value();
  if (auto r = args.value("--pages")) {
    const size_t dash = r->find('-');
    if (dash == std::string::npos || !ParseLong(r->substr(0, dash), 1, INT32_MAX, first) ||
        !ParseLong(r->substr(dash + 1), 1, INT32_MAX, last) || last < first)
      return UsageError("find", "--pages takes a range A-B with 1 <= A <= B");
  }
  if (auto f = args.value("--from")) {
    if (!ParseLong(*f, 1, INT32_MAX, from)) return UsageError("find", "--from takes a page number from 1");
  }
  const bool backwards = args.flag("--backwards"), positions = args.flag("--positions");
  const bool boxes = args.flag("--boxes");
  const std::optional<std::string> highlight = args.value("--highlight");
  double dpi = 72.0;
  if (highlight) {
    if (highlight->size() < 4 || highlight->compare(highlight->size() - 4, 4, ".png") != 0)
      return UsageError("find", "--highlight takes an OUT.png");
    if (std::string why; !OutputMayBeReplaced(OutputPathForPage(*highlight, 1), false, why))
      return Fail("find", kExitFailed, "cannot write: " + why);
  }
  if (auto d = args.value("--dpi")) {
    if (!highlight) return UsageError("find", "--dpi needs --highlight");
    char* end = nullptr;
    dpi = std::strtod(d->c_str(), &end);
    if (d->empty() || *end != '\0' || !(dpi >= 1.0 && dpi <= 2400.0))
      return UsageError("find", "--dpi takes a resolution from 1 to 2400");
  }

  EngineScope engine;
  velloria::ThreadLocalStoreScope threadStore;
  OpenedDocument doc = OpenDocument(path);
  if (!doc.store) return Fail("find", doc.exit_code, doc.message);
  if (int rc = UnlockDocument(*doc.store, "find", path, password); rc != kExitOk) return rc;
  try {
    int32_t code = velloria::kVellorRuntimeCorruptDataErr;
    const int32_t pages = CountPagesRepairingIfNeeded(doc, path, "find", password, code);
    if (pages == kUnlockFailed) return kExitFailed;
    if (pages < 0) return Fail("find", kExitFailed, path + ": " + DescribeEngineError(code));
    const int32_t count = DrawablePageCount(*doc.store, pages);
    if (count < 1) return Fail("find", kExitFailed, path + ": the document has no pages");
    const long firstAsked = from ? from : first;
    if (firstAsked > count)
      return Fail("find", kExitFailed, path + ": page " + std::to_string(firstAsked) + " does not exist (" +
                                          std::to_string(count) + " pages)");
    if (last > count) {
      if (range)
        std::fprintf(stderr, "mira find: %s: pages %ld-%ld do not exist (%d pages)\n", path.c_str(),
                     std::max<long>(first, count + 1L), last, count);
      last = count;
    }

    render::DocumentCaches caches(*doc.store);
    textextract::PageStructureCache structures;
    textextract::TextExtractionSettings settings;
    settings.caches = &caches;
    settings.structures = &structures;
    auto* context = &velloria::SharedApplicationContext();
    long matches = 0;
    textextract::TextInfoCache textInfos;
    std::map<int32_t, std::vector<MatchQuad>> marked;  // --highlight: page to quadrilaterals
    auto print = [&](const content::ContentRange& m) {
      LineSink sink;
      textextract::CopyText(settings, count, m, sink);
      std::string line = "page " + std::to_string(m.start.page + 1) + ": " + sink.Take();
      if (positions) line += "\tstart " + Position(m.start) + " end " + Position(m.end);
      line += '\n';
      if (boxes || highlight) {
        const std::vector<MatchQuad> quads = MatchQuads(settings, textInfos, m);
        if (boxes)
          for (const MatchQuad& q : quads) line += QuadLine(q);
        if (highlight) {
          std::vector<MatchQuad>& page = marked[m.start.page];
          page.insert(page.end(), quads.begin(), quads.end());
        }
      }
      std::fwrite(line.data(), 1, line.size(), stdout);
      ++matches;
    };
    // Draws the marked pages once the matches are printed; false after a failure it reported.
    auto drawMarked = [&]() {
      if (!highlight || marked.empty()) return true;
      if (marked.size() > 1 && highlight->find("%d") == std::string::npos) {
        Fail("find", kExitFailed, "--highlight OUT must hold %d when more than one page has matches");
        return false;
      }
      return WriteHighlightedPages(doc.store, path, marked, *highlight, dpi);
    };

    const uint32_t* text = pattern->data();
    const uint32_t* textEnd = text + pattern->size();
    if (!from) {
      textextract::FindAllClient client;
      textextract::AllOccurrenceSearcher<textextract::FindAllClient> searcher(
          context, &client, settings, PageStart(static_cast<int32_t>(first - 1)),
          textextract::DocumentEnd(static_cast<int32_t>(last)), text, textEnd, matchCase, words, 0, diacritics);
      std::optional<velloria::error> failure;
      try {
        searcher.Run();
      } catch (const velloria::error& e) {
        failure = e;
      }
      for (const auto& [page, list] : client.results)
        for (const content::ContentRange& m : list) print(m);
      std::printf("matches: %ld\n", matches);
      std::fflush(stdout);
      if (failure) return Fail("find", kExitFailed, path + ": " + DescribeEngineError(failure->code));
      return drawMarked() ? kExitOk : kExitFailed;
    }

    const int32_t startPage = static_cast<int32_t>(from - 1);
    const content::ContentPoint start =
        backwards ? textextract::DocumentEnd(startPage + 1) : PageStart(startPage);
    // Once wrapped, a match that reaches past the starting point ends the search: every match is
    // visited once.
    const content::ContentRange limit = backwards ? content::ContentRange{start, textextract::DocumentEnd(pages)}
                                                  : content::ContentRange{PageStart(0), start};
    textextract::FindNextClient client(context);
    client.wrap = true;
    client.backward = backwards;
    client.limit = &limit;
    textextract::Searcher<textextract::FindNextClient> searcher(context, &client, settings, start, text, textEnd,
                                                                 matchCase, words, backwards, 0, diacritics);
    searcher.StartOrResume();
    for (;;) {
      while (!client.done.load()) client.event.Wait();
      if (client.failed) {
        std::printf("matches: %ld\n", matches);
        std::fflush(stdout);
        return Fail("find", kExitFailed, path + ": " + DescribeEngineError(client.error.code));
      }
      if (!client.result) break;
      print(*client.result);
      client.Reset();
      searcher.StartOrResume();
    }
    std::printf("matches: %ld\n", matches);
    std::fflush(stdout);
    return drawMarked() ? kExitOk : kExitFailed;
  } catch (const velloria::error& e) {
    return Fail("find", kExitFailed, path + ": " + DescribeEngineError(e.code));
  }
}

CommandRegistrar reg({"find", "find the occurrences of a text", kUsage, Run});

}  // namespace
}  // namespace mira
