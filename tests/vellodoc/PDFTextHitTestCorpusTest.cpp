// Text hit testing on the corpus, against the words `pdftotext -bbox` finds: a word test at each
// word's centre gives that word, and a text hit test there answers a position inside it.
#include "OpenedDocument.h"
#include "vellodoc/HeadlessHost.h"
#include "vellodoc/PDFDocument.h"
#include "vellodoc/PDFLocation.h"
#include "vellodoc/PDFProvider.h"
#include "vellodoc/PDFRenderer.h"
#include "vellodoc/RangeInfoInterface.h"
#include "vellodoc/PDFTextSearch.h"

#include "testkit/Corpus.h"
#include "velloria/objectstore/PageTree.h"
#include "velloria/objectstore/Store.h"
#include "testkit/Process.h"
#include "zq/FileOperations.h"
#include "zq/Vector.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace vellodoc {
namespace {

using mira::testkit::Corpus;
using mira::testkit::CorpusFile;

struct ReferenceWord {
  double x0, y0, x1, y1;  // pdftotext's box: points from the top-left of the shown crop box
  std::string text;
};

std::string DecodeEntities(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '&') {
      out += s[i];
      continue;
    }
    static const std::pair<const char*, char> kEntities[] = {{"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}};
    bool done = false;
    for (const auto& [name, c] : kEntities) {
      if (s.compare(i, std::char_traits<char>::length(name), name) == 0) {
        out += c;
        i += std::char_traits<char>::length(name) - 1;
        done = true;
        break;
      }
    }
    if (!done) out += '&';
  }
  return out;
}

double Attribute(const std::string& line, const char* name) {
  const size_t at = line.find(std::string(name) + "=\"");
  return at == std::string::npos ? 0 : std::strtod(line.c_str() + at + std::char_traits<char>::length(name) + 2, nullptr);
}

// The words of one page and the page size pdftotext measured them in.
std::vector<ReferenceWord> ReferenceWords(const std::string& path, int page, double& width, double& height) {
  const auto r = mira::testkit::RunProcess(
      {"pdftotext", "-q", "-bbox", "-f", std::to_string(page + 1), "-l", std::to_string(page + 1), path, "-"}, 60);
  std::vector<ReferenceWord> words;
  if (r.exit_code != 0) return words;
  const size_t pageTag = r.out.find("<page ");
  if (pageTag == std::string::npos) return words;
  const std::string tag = r.out.substr(pageTag, r.out.find('>', pageTag) - pageTag);
  width = Attribute(tag, "width");
  height = Attribute(tag, "height");
  size_t pos = 0;
  while ((pos = r.out.find("<word ", pos)) != std::string::npos) {
    const size_t close = r.out.find('>', pos);
    const size_t end = r.out.find("</word>", close);
    if (close == std::string::npos || end == std::string::npos) break;
    const std::string tag = r.out.substr(pos, close - pos);
    words.push_back({Attribute(tag, "xMin"), Attribute(tag, "yMin"), Attribute(tag, "xMax"), Attribute(tag, "yMax"),
                     DecodeEntities(r.out.substr(close + 1, end - close - 1))});
    pos = end;
  }
  return words;
}

bool IsWordByte(char c) { return std::isalnum(static_cast<unsigned char>(c)) || (c & 0x80) != 0 || c == '\''; }

// The word without the punctuation pdftotext keeps at its ends.
std::string Trimmed(const std::string& w) {
  size_t a = 0, b = w.size();
  while (a < b && !IsWordByte(w[a])) ++a;
  while (b > a && !IsWordByte(w[b - 1])) --b;
  return w.substr(a, b - a);
}

// A plain word: ASCII letters and digits only, so that both tools spell it alike.
bool PlainWord(const std::string& w) {
  if (w.size() < 2) return false;
  for (char c : w)
    if (!std::isalnum(static_cast<unsigned char>(c))) return false;
  return true;
}

TEST(PDFTextHitTestCorpusTest, WordsAtTheirCentres) {
  if (Corpus().empty()) GTEST_SKIP() << "corpus not available";
  if (!mira::testkit::HaveTool("pdftotext")) GTEST_SKIP() << "pdftotext not installed";
  // The optimised run checks agreement on 200 pages; a sanitizer run, there for memory safety, on 20
  // (each page's every word is hit-tested, seconds a page under the sanitizer).
  const int kPageBudget = mira::testkit::SanitizerBuild() ? 20 : 200;
  int pages = 0;
  long words = 0, wordHits = 0, positionHits = 0, matches = 0, covered = 0, placed = 0, endsAfter = 0;
  std::vector<std::string> misses, lowIoU, lateEnds;
  for (const CorpusFile& f : Corpus()) {
    if (pages >= kPageBudget) break;
    if (!testing::HasText(f)) continue;
    const testing::CorpusDocument opened(f);
    PDFDocument* doc = opened.doc;
    HeadlessRendererClient rendererClient;
    if (doc->ready()) {
      auto* renderer = static_cast<PDFRenderer*>(doc->createRenderer(&rendererClient));
      const int32_t count = std::min(doc->getIntPageCount(), 2);
      for (int32_t p = 0; p < count && pages < kPageBudget; ++p) {
        double width = 0, height = 0, x0 = 0, y0 = 0, x1 = 0, y1 = 0;
        int rotation = 0;
        renderer->getPageGeometry(&width, &height, p, &x0, &y0, &x1, &y1, &rotation);
        if (rotation != 0) continue;  // pdftotext's boxes are in the shown page
        // pdftotext also reads the text of comments and fields, which is no page text.
        try {
          if (velloria::pdf::document::GetPageDictionary(*doc->store(), p).Has("Annots")) continue;
        } catch (...) {
          continue;
        }
        double referenceWidth = 0, referenceHeight = 0;
        std::vector<ReferenceWord> reference = ReferenceWords(f.path.string(), p, referenceWidth, referenceHeight);
        // Only pages both tools measure in the same box.
        if (std::fabs(referenceWidth - (x1 - x0)) > 0.5 || std::fabs(referenceHeight - (y1 - y0)) > 0.5) continue;
        int checked = 0;
        for (const ReferenceWord& w : reference) {
          const std::string want = Trimmed(w.text);
          if (!PlainWord(want) || want != w.text) continue;
          ++checked;
          ++words;
          zq::DocPoint centre{x0 + (w.x0 + w.x1) / 2, y0 + (y1 - y0) - (w.y0 + w.y1) / 2, p};
          zqdoc::Location* start = nullptr;
          zqdoc::Location* end = nullptr;
          const WordBoundaryResult r = renderer->getWordBoundary(centre, 2, &start, &end, 1, 1);
          const std::string got = r.success ? std::string(doc->getText(start, end).view()) : std::string("(none)");
          if (got == want) {
            ++wordHits;
          } else if (misses.size() < 40) {
            misses.push_back(f.rel + " p" + std::to_string(p + 1) + " '" + want + "' got '" + got + "'");
          }
          // The character under the centre lies inside the word.
          const FloatMatrix m = renderer->getPageToDeviceMatrix(p, renderer->currentPage(), renderer->navigationMatrix(),
                                                                nullptr, true);
          const double dx = m.a * centre.x + m.c * centre.y + m.e, dy = m.b * centre.x + m.d * centre.y + m.f;
          zqdoc::Location* at = nullptr;
          if (r.success && renderer->hitTest(p, static_cast<float>(dx), static_cast<float>(dy), 2, &at) == 1 && at) {
            bool comparable = false;
            if (at->compare(start, &comparable) >= 0 && comparable && at->compare(end, &comparable) <= 0) ++positionHits;
            at->release();
          }
        }
        if (checked > 0) ++pages;
        // Find-all matches of words that stand once on the page: their range's quadrilaterals
        // against pdftotext's box, and the end of the page after them.
        std::map<std::string, int> seen;
        for (const ReferenceWord& w : reference) ++seen[w.text];
        int sampled = 0;
        for (const ReferenceWord& w : reference) {
          if (sampled >= 5 || seen[w.text] != 1 || w.text.size() < 4 || !PlainWord(w.text)) continue;
          zqdoc::LocationPairs pairs;
          doc->findText(p, 1, kFindWholeWords | kFindMatchCase, w.text, &pairs);
          if (pairs.size() == 1) {
            ++sampled;
            ++matches;
            zqdoc::RangeInfo* range = renderer->getRangeInfo(pairs[0].first, pairs[0].second);
            double lx = 1e30, ly = 1e30, hx = -1e30, hy = -1e30;
            const int boxes = range ? range->getBoxCount(p) : 0;
            for (int i = 0; i < boxes; ++i) {
              vqt::Vector quad(0, 10);
              range->getQuadpoints(p, i, &quad);
              for (size_t k = 0; k + 1 < quad.length(); k += 2) {
                const double x = quad.get(k).toFloat(), y = quad.get(k + 1).toFloat();
                lx = std::min(lx, x), hx = std::max(hx, x), ly = std::min(ly, y), hy = std::max(hy, y);
              }
            }
            if (range) range->release();
            const double rx0 = x0 + w.x0, rx1 = x0 + w.x1, ry0 = y1 - w.y1, ry1 = y1 - w.y0;
            const double ix = std::max(0.0, std::min(hx, rx1) - std::max(lx, rx0));
            const double iy = std::max(0.0, std::min(hy, ry1) - std::max(ly, ry0));
            const double inter = ix * iy;
            const double uni = (hx - lx) * (hy - ly) + (rx1 - rx0) * (ry1 - ry0) - inter;
            const double iou = boxes > 0 && uni > 0 ? inter / uni : 0;
            if (iou >= 0.8) ++covered;
            // Line boxes reach from the font's descent to its ascent, pdftotext's are its own
            // height: the width must agree and the line box hold pdftotext's middle.
            const double xUnion = std::max(hx, rx1) - std::min(lx, rx0);
            const double xIoU = boxes > 0 && xUnion > 0 ? std::max(0.0, std::min(hx, rx1) - std::max(lx, rx0)) / xUnion : 0;
            const double middle = (ry0 + ry1) / 2;
            if (xIoU >= 0.8 && ly <= middle && middle <= hy) ++placed;
            else if (lowIoU.size() < 20) lowIoU.push_back(f.rel + " '" + w.text + "' " + std::to_string(xIoU));
            if (zqdoc::Location* pageEnd = doc->getPageEnd(p)) {
              bool comparable = false;
              // The page's last word ends where the page does.
              if (pageEnd->compare(pairs[0].second, &comparable) >= 0 && comparable) {
                ++endsAfter;
              } else if (lateEnds.size() < 10) {
                const auto* e = static_cast<PDFLocation*>(pageEnd);
                const auto* m = static_cast<PDFLocation*>(pairs[0].second);
                auto show = [](const velloria::pdf::content::ContentPoint& c) {
                  return std::to_string(c.page) + "/" + std::to_string(c.entryIndex) + "/" + std::to_string(c.stringIndex) +
                         "/" + std::to_string(c.glyphIndex) + "/" + std::to_string(c.charIndex) + "/" +
                         std::to_string(c.isAfter) + "/" + std::to_string(c.charCount);
                };
                lateEnds.push_back(f.rel + " '" + w.text + "' end " + show(e->contentPoint()) + " kind " +
                                   std::to_string(e->kind()) + " match " + show(m->contentPoint()));
              }
              pageEnd->release();
            }
          }
          for (auto& [a, b] : pairs) a->release(), b->release();
        }
      }
      renderer->release();
    }
  }
  if (words == 0) GTEST_SKIP() << "no text pages";
  std::printf("word test: %ld of %ld words on %d pages; text hit inside the word: %ld\n", wordHits, words, pages,
              positionHits);
  EXPECT_GE(static_cast<double>(wordHits), 0.98 * static_cast<double>(words)) << ::testing::PrintToString(misses);
  EXPECT_GE(static_cast<double>(positionHits), 0.98 * static_cast<double>(wordHits));
  std::printf("find-all matches: %ld, boxes with IoU >= 0.8: %ld, with the width's IoU >= 0.8 over the middle: %ld, "
              "page end not before the match: %ld\n",
              matches, covered, placed, endsAfter);
  EXPECT_GE(static_cast<double>(placed), 0.95 * static_cast<double>(matches)) << ::testing::PrintToString(lowIoU);
  EXPECT_EQ(endsAfter, matches) << ::testing::PrintToString(lateEnds);
}

}  // namespace
}  // namespace vellodoc
