// mira find: the occurrences of a text in the document, asked of the document layer. Without --from
// every page of the range is searched by find-all (in parallel on the worker pool) and the matches
// come page by page in reading order; with --from find-next is asked again and again from that page,
// forward or backward, wrapping around the document once. One line per match, "page N: TEXT" (the
// match's text as the document gives it), and a last line "matches: COUNT".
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
#include "LayerDocument.h"
#include "OpenDocument.h"
#include "OutputFile.h"
#include "RenderOutput.h"
#include "PdfText.h"
#include "vellodoc/PDFDocument.h"
#include "vellodoc/PDFLocation.h"
#include "vellodoc/PDFTextSearch.h"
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
  // Stepwise decoder: the lead byte gives the length n and the first payload bits, each
  // continuation byte adds six more, and the finished code point is checked before it is stored.
  // An empty string gives an empty vector, not nullopt, so Run can tell an empty pattern from a
  // malformed one.
  std::vector<uint32_t> units;
  for (size_t i = 0; i < s.size();) {
    const auto b = static_cast<unsigned char>(s[i]);
    uint32_t cp = 0;
    size_t n = 0;
    // The high bits of the lead byte choose the length. A stray continuation byte such as 0x80
    // matches none of the four patterns and ends the decoding with nullopt.
    if (b < 0x80) cp = b, n = 1;
    else if ((b & 0xE0) == 0xC0) cp = b & 0x1F, n = 2;
    else if ((b & 0xF0) == 0xE0) cp = b & 0x0F, n = 3;
    else if ((b & 0xF8) == 0xF0) cp = b & 0x07, n = 4;
    else return std::nullopt;
    // A sequence cut off at the end of the string is refused here, before the loop below would
    // index past the last byte.
    if (i + n > s.size()) return std::nullopt;
    for (size_t k = 1; k < n; ++k) {
      const auto c = static_cast<unsigned char>(s[i + k]);
      if ((c & 0xC0) != 0x80) return std::nullopt;
      cp = (cp << 6) | (c & 0x3F);
    }
    // Indexed by sequence length, this is the smallest code point that needs that many bytes. It
    // refuses overlong forms: C0 80 decodes to 0 with n = 2, and 0 is below 0x80. Encoded
    // surrogates and values above 0x10FFFF are refused by the same test.
    static const uint32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < kMin[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return std::nullopt;
    if (cp > 0xFFFF) {
      // Code points beyond 16 bits become a surrogate pair. For U+1F600 the offset is 0xF600: its
      // upper ten bits, 0x3D, give D83D and its lower ten, 0x200, give DE00.
      units.push_back(0xD800 + ((cp - 0x10000) >> 10));
      units.push_back(0xDC00 + ((cp - 0x10000) & 0x3FF));
    } else {
      units.push_back(cp);
    }
    i += n;
  }
  return units;
}

// The page is stored from 0 and printed from 1, while the other indices print as stored. Page 2,
// entry 5, string 0, glyph 7, character 0 of 1 on the leading side prints as "3 5 0 7 0/1 before".
std::string Position(const content::ContentPoint& p) {
  char buf[128];
  std::snprintf(buf, sizeof buf, "%ld %" PRIu32 " %" PRIu32 " %" PRIu32 " %u/%u %s", static_cast<long>(p.page) + 1,
                p.entryIndex, p.stringIndex, p.glyphIndex, static_cast<unsigned>(p.charIndex),
                static_cast<unsigned>(p.charCount), p.isAfter ? "after" : "before");
  return buf;
}

// Options are checked before the document is opened, and whatever depends on the page count is
// checked after. The search then collects its matches in `found`, and printing and drawing work
// from that list.
int Run(const std::vector<std::string>& argv) {
  Args args(argv, DocumentOptions({"--pages", "--from", "--highlight", "--dpi"}),
            {"--case", "--words", "--diacritics", "--backwards", "--positions", "--boxes"});
  if (!args.ok()) return UsageError("find", args.error());
  std::string password_error;
  const std::optional<std::string> password = GivenPassword(args, password_error);
  if (!password_error.empty()) return UsageError("find", password_error);
  const auto& pos = args.positional();
  if (pos.size() != 2) return UsageError("find", "expected FILE PATTERN");
  const std::string& path = pos[0];
  // The UTF-16 units serve to validate the pattern and to detect one that folds to nothing. The
  // search itself receives the original UTF-8 argument.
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
  // These defaults cover the whole document: `last` is lowered to the real page count once that is
  // known. A `from` of 0 means the option was not given, since page numbers start at 1.
  long first = 1, last = INT32_MAX, from = 0;
  const bool range = args.value("--pages").has_value();
  if (auto r = args.value("--pages")) {
    // The first dash splits the range, so 3-7 gives first = 3 and last = 7. A single page has to
    // be written as 3-3, because a value without a dash is refused.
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
    // The length test has to come first: with fewer than four characters, size() - 4 would wrap
    // around to a huge position and compare would throw.
    if (highlight->size() < 4 || highlight->compare(highlight->size() - 4, 4, ".png") != 0)
      return UsageError("find", "--highlight takes an OUT.png");
    // Just the name for page 1 can be tested at this point. The names for the remaining pages are
    // compared with the input once the page count is known.
    if (std::string why = OutputIsInput(OutputPathForPage(*highlight, 1), path); !why.empty())
      return Fail("find", kExitUsage, why);
    if (std::string why; !OutputMayBeReplaced(OutputPathForPage(*highlight, 1), false, why))
      return Fail("find", kExitFailed, "cannot write: " + why);
  }
  if (auto d = args.value("--dpi")) {
    if (!highlight) return UsageError("find", "--dpi needs --highlight");
    char* end = nullptr;
    dpi = std::strtod(d->c_str(), &end);
    // The range test is written as a negation so that NaN, which strtod accepts, fails it too. The
    // test on `end` refuses trailing text such as "150dpi".
    if (d->empty() || *end != '\0' || !(dpi >= 1.0 && dpi <= 2400.0))
      return UsageError("find", "--dpi takes a resolution from 1 to 2400");
  }

  LayerDocument doc("find", path, password);
  if (!doc.ok()) return doc.exit_code();
  auto& document = static_cast<vellodoc::PDFDocument&>(doc.document());
  try {
    const int32_t count = document.getIntPageCount();
    if (count < 1) return Fail("find", kExitFailed, path + ": the document has no pages");
    if (highlight) {
      if (std::string why = PageOutputIsInput(*highlight, 1, count, path); !why.empty())
        return Fail("find", kExitUsage, why);
    }
    const long firstAsked = from ? from : first;
    if (firstAsked > count)
      return Fail("find", kExitFailed, path + ": page " + std::to_string(firstAsked) + " does not exist (" +
                                          std::to_string(count) + " pages)");
    // With --pages 8-20 on a 12-page document the message names pages 13-20 and the search covers
    // 8 to 12. Without --pages the INT32_MAX default is lowered silently.
    if (last > count) {
      if (range)
        std::fprintf(stderr, "mira find: %s: pages %ld-%ld do not exist (%d pages)\n", path.c_str(),
                     std::max<long>(first, count + 1L), last, count);
      last = count;
    }

    const textextract::TextExtractionSettings settings = document.textSettings();
    long matches = 0;
    // Shared by the quadrilateral lookups of all matches in this run.
    textextract::TextInfoCache textInfos;
    // The map keeps pages in ascending order, even when --from found them in another order.
    std::map<int32_t, std::vector<MatchQuad>> marked;  // --highlight: page to quadrilaterals
    // The matches found, printed together once the search is over: the texts of a page's matches
    // are read back in one reading of that page.
    std::vector<content::ContentRange> found;
    // Texts are paired with matches by index, so the list must stay unchanged between the request
    // and the loop. Emptying it at the end keeps a later call from printing or counting a match
    // twice.
    auto printFound = [&]() {
      const std::vector<zq::String> texts = document.getTextsInternal(found);
      for (size_t i = 0; i < found.size(); ++i) {
        const content::ContentRange& m = found[i];
        std::string line = "page " + std::to_string(m.start.page + 1) + ": ";
        for (char c : texts[i].view()) line += static_cast<char>(Printable(static_cast<unsigned char>(c)));
        if (positions) line += "\tstart " + Position(m.start) + " end " + Position(m.end);
        line += '\n';
        if (boxes || highlight) {
          const std::vector<MatchQuad> quads = MatchQuads(settings, textInfos, m);
          if (boxes)
            for (const MatchQuad& q : quads) line += QuadLine(q);
          if (highlight) {
            // Quadrilaterals are filed under the page on which the match starts.
            std::vector<MatchQuad>& page = marked[m.start.page];
            page.insert(page.end(), quads.begin(), quads.end());
          }
        }
        std::fwrite(line.data(), 1, line.size(), stdout);
        ++matches;
      }
      found.clear();
    };
    // Draws the marked pages once the matches are printed; false after a failure it reported.
    auto drawMarked = [&]() {
      // Having nothing to draw counts as success, and no image is written.
      if (!highlight || marked.empty()) return true;
      // Without %d the pages would all map to the same file name. A single marked page needs no
      // placeholder, so this can be decided only after the search.
      if (marked.size() > 1 && highlight->find("%d") == std::string::npos) {
        Fail("find", kExitFailed, "--highlight OUT must hold %d when more than one page has matches");
        return false;
      }
      // The document keeps its store for as long as this command runs.
      const std::shared_ptr<velloria::pdf::store::Store> store(std::shared_ptr<void>(), document.store());
      // `store` is built on an empty owner: it points at the document's store but holds no
      // reference, so its destruction frees nothing.
      return WriteHighlightedPages(store, path, marked, *highlight, dpi);
    };
    // A search the document reported as failed: its reports, then the command's failure.
    auto failed = [&](const std::vector<std::string>& reports) {
      // Matches found before the failure are still printed and counted, and the flush puts them
      // out ahead of the failure message. No highlight image is drawn on this path.
      printFound();
      std::printf("matches: %ld\n", matches);
      std::fflush(stdout);
      std::string why = reports.empty() ? std::string("the search failed") : reports.back();
      return Fail("find", kExitFailed, path + ": " + why);
    };

    uint32_t flags = 0;
    if (matchCase) flags |= vellodoc::kFindMatchCase;
    if (words) flags |= vellodoc::kFindWholeWords;
    if (diacritics) flags |= vellodoc::kFindFoldDiacritics;
    const zq::String text(pos[1]);
    // Reports gathered so far are discarded, so that those read after the search can be taken as
    // its own.
    doc.takeReports();
    if (!from) {
      zqdoc::LocationPairs pairs;
      // The arguments are a start page from 0 and a page count: --pages 3-7 passes 2 and 5.
      document.findText(static_cast<int>(first - 1), static_cast<int>(last - first + 1), flags, text, &pairs);
      for (auto& [a, b] : pairs)
        found.push_back({static_cast<vellodoc::PDFLocation*>(a)->contentPoint(),
                         static_cast<vellodoc::PDFLocation*>(b)->contentPoint()});
      // The content points must be taken out of the locations before this release. The vector
      // keeps its size, so the test for an empty result below still holds.
      for (auto& [a, b] : pairs) a->release(), b->release();
      // A report counts as failure only if there are no matches; otherwise the matches are printed
      // and the command goes on normally.
      if (const auto reports = doc.takeReports(); !reports.empty() && pairs.empty()) return failed(reports);
      printFound();
      std::printf("matches: %ld\n", matches);
      std::fflush(stdout);
      return drawMarked() ? kExitOk : kExitFailed;
    }

    // Find-next from PAGE, one match after another: each search starts where the last match ended
    // (backwards: began) and may wrap around the document; once it has wrapped, a match that reaches
    // past the starting point ends the listing, so every match is visited once.
    flags |= vellodoc::kFindWrap;
    if (backwards) flags |= vellodoc::kFindBackwards;
    const int32_t startPage = static_cast<int32_t>(from - 1);
    const content::ContentPoint origin =
        backwards ? vellodoc::pageEndPoint(startPage) : vellodoc::pageStartPoint(startPage);
    // The loop owns this reference, and every way out of it releases the cursor first.
    zqdoc::Location* cursor = vellodoc::PDFLocation::makeContent(&document, origin);
    bool wrapped = false;
    std::optional<content::ContentRange> previous;
    for (;;) {
      zqdoc::Location *a = nullptr, *b = nullptr;
      if (!document.findText(cursor, cursor, flags, text, &a, &b)) {
        cursor->release();
        if (const auto reports = doc.takeReports(); !reports.empty()) return failed(reports);
        break;
      }
      const content::ContentPoint at = static_cast<vellodoc::PDFLocation*>(cursor)->contentPoint();
      const content::ContentRange m{static_cast<vellodoc::PDFLocation*>(a)->contentPoint(),
                                    static_cast<vellodoc::PDFLocation*>(b)->contentPoint()};
      // Going forward, a match that starts before the cursor shows that the search went around.
      // With --from 5 and matches on pages 2, 5 and 8, the order is 5, 8, 2: page 2 sets `wrapped`
      // but ends before the origin, so it is kept. Page 5 then comes up again, reaches past the
      // origin and ends the loop.
      if (backwards ? at < m.end : m.start < at) wrapped = true;
      const bool pastOrigin = backwards ? m.start < origin : origin < m.end;
      // The comparison with `previous` covers a sole match lying before the origin: it comes up
      // again at once without ever reaching past the starting point.
      if ((wrapped && pastOrigin) || (previous && *previous == m)) {
        a->release();
        b->release();
        cursor->release();
        break;
      }
      found.push_back(m);
      previous = m;
      // Ownership moves here: the old cursor is released, the location at the far end of the match
      // in search direction becomes the new one, and the other is released.
      cursor->release();
      cursor = backwards ? a : b;
      (backwards ? b : a)->release();
    }
    printFound();
    std::printf("matches: %ld\n", matches);
    std::fflush(stdout);
    // A drawing failure changes the exit code, although the matches and their count are already
    // printed.
    return drawMarked() ? kExitOk : kExitFailed;
  } catch (const velloria::error& e) {
    return Fail("find", kExitFailed, path + ": " + DescribeEngineError(e));
  }
}

CommandRegistrar reg({"find", "find the occurrences of a text", kUsage, Run});

}  // namespace
}  // namespace mira
