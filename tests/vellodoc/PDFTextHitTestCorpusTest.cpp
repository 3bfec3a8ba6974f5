// Text hit testing on the corpus, against the words `pdftotext -bbox` finds: a word test at each
// word's centre gives that word, and a text hit test there answers a position inside it.
#include "vellodoc/HeadlessHost.h"
#include "vellodoc/PDFDocument.h"
#include "vellodoc/PDFLocation.h"
#include "vellodoc/PDFProvider.h"
#include "vellodoc/PDFRenderer.h"

#include "testkit/Corpus.h"
#include "velloria/objectstore/PageTree.h"
#include "velloria/objectstore/Store.h"
#include "testkit/Process.h"
#include "zq/FileOperations.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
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
  constexpr int kPageBudget = 200;
  int pages = 0;
  long words = 0, wordHits = 0, positionHits = 0;
  std::vector<std::string> misses;
  for (const CorpusFile& f : Corpus()) {
    if (pages >= kPageBudget) break;
    auto fact = [&](const char* key) { return f.facts.contains(key) && f.facts[key].is_boolean() && f.facts[key].get<bool>(); };
    const bool fonts = f.facts.contains("fonts") && f.facts["fonts"].is_number_integer() && f.facts["fonts"].get<int>() > 0;
    if (fact("encrypted") || fact("broken") || !fonts) continue;
    HeadlessClient client;
    auto* doc = static_cast<PDFDocument*>(client.createDocument());
    client.open(*doc, std::string(zqio::pathToFileURL(f.path.string()).view()));
    void* context = createEngineContext();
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
      }
      renderer->release();
    }
    destroyEngineContext(context);
    doc->release();
  }
  if (words == 0) GTEST_SKIP() << "no text pages";
  std::printf("word test: %ld of %ld words on %d pages; text hit inside the word: %ld\n", wordHits, words, pages,
              positionHits);
  EXPECT_GE(static_cast<double>(wordHits), 0.98 * static_cast<double>(words)) << ::testing::PrintToString(misses);
  EXPECT_GE(static_cast<double>(positionHits), 0.98 * static_cast<double>(wordHits));
}

}  // namespace
}  // namespace vellodoc
