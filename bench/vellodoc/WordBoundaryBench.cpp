// One tap on a word: getWordBoundary at the centre of every word `pdftotext -bbox` finds on the
// 20 corpus pages with the most text, beside `pdftotext -bbox` extracting the same page. The
// counters give the mean time of one tap (the page's text information already built, as after the
// first tap), the first tap of a page (which builds it), and the extraction of a page by
// pdftotext; the ratios are one tap / one extraction. The reflow variant taps spots along every
// line of the same pages laid out in a 360-unit column, where each tap walks the page's display
// list and places its glyphs through the layout.
#include "testkit/Corpus.h"
#include "testkit/Process.h"
#include "vellodoc/HeadlessHost.h"
#include "vellodoc/PDFDocument.h"
#include "vellodoc/PDFLocation.h"
#include "vellodoc/PDFProvider.h"
#include "vellodoc/PDFRenderer.h"
#include "velloria/pdf/reflow/ReflowLayout.h"
#include "zq/FileOperations.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

// One page to tap on. The file points into the corpus list, the page number counts from 0, and the
// centres stay empty until ReadCentres fills them.
struct TextPage {
  const mira::testkit::CorpusFile* file;
  int32_t page;
  size_t textBytes;
  std::vector<zq::DocPoint> centres;
};

// Finds name=" in the tag and reads the number after it; strtod stops at the closing quote. For
// xMin="72.5" it skips the 4 letters of the name and 2 more characters, and returns 72.5. A
// missing attribute gives 0.
double Attribute(const std::string& tag, const char* name) {
  const size_t at = tag.find(std::string(name) + "=\"");
  return at == std::string::npos ? 0 : std::strtod(tag.c_str() + at + std::char_traits<char>::length(name) + 2, nullptr);
}

// The unrotated text pages of the corpus (first three pages of each file), by their text size.
std::vector<TextPage> LargestTextPages(size_t count) {
  std::vector<TextPage> pages;
  for (const auto& f : mira::testkit::Corpus()) {
    // A fact that is absent or not a boolean counts as false, so the types are checked before get
    // is called.
    auto fact = [&](const char* key) { return f.facts.contains(key) && f.facts[key].is_boolean() && f.facts[key].get<bool>(); };
    const bool fonts = f.facts.contains("fonts") && f.facts["fonts"].is_number_integer() && f.facts["fonts"].get<int>() > 0;
    // Encrypted and broken files are passed over, and so are files whose facts do not list at
    // least one font.
    if (fact("encrypted") || fact("broken") || !fonts) continue;
    vellodoc::HeadlessClient client;
    auto* doc = static_cast<vellodoc::PDFDocument*>(client.createDocument());
    client.open(*doc, std::string(zqio::pathToFileURL(f.path.string()).view()));
    void* context = vellodoc::createEngineContext();
    if (doc->ready()) {
      // At most the first three pages are read: a file of two pages gives pages 0 and 1. One file
      // can therefore supply several of the chosen pages.
      for (int32_t p = 0; p < std::min(doc->getIntPageCount(), 3); ++p) {
        const zq::String text = doc->getPageText(p);
        if (!text.isNull()) pages.push_back({&f, p, text.view().size(), {}});
      }
    }
    vellodoc::destroyEngineContext(context);
    doc->release();
  }
  // Sorting has to come before the cut below, so that the pages dropped are those with the least
  // text.
  std::sort(pages.begin(), pages.end(), [](const TextPage& a, const TextPage& b) { return a.textBytes > b.textBytes; });
  if (pages.size() > count) pages.resize(count);
  return pages;
}

// The word centres of one page in its user space, from pdftotext's boxes (top-left of the crop box).
void ReadCentres(TextPage& page, double x0, double y1) {
  // pdftotext counts pages from 1, hence the + 1 on both ends of the range, and the final "-"
  // sends its output to stdout, where it is parsed below.
  const auto r = mira::testkit::RunProcess({"pdftotext", "-q", "-bbox", "-f", std::to_string(page.page + 1), "-l",
                                            std::to_string(page.page + 1), page.file->path.string(), "-"});
  // Each step moves one character past the last match, so the search finds the next word and ends
  // when none is left.
  for (size_t pos = 0; (pos = r.out.find("<word ", pos)) != std::string::npos; ++pos) {
    const std::string tag = r.out.substr(pos, r.out.find('>', pos) - pos);
    // pdftotext measures y downwards from the top, while user space runs upwards, so the middle of
    // the box is subtracted from the top edge y1. With x0 = 0 and y1 = 792, a box from (100, 72)
    // to (140, 84) gives the centre (120, 714).
    page.centres.push_back({x0 + (Attribute(tag, "xMin") + Attribute(tag, "xMax")) / 2,
                            y1 - (Attribute(tag, "yMin") + Attribute(tag, "yMax")) / 2, page.page});
  }
}

void BM_WordBoundaryPerTap(benchmark::State& state) {
  if (mira::testkit::Corpus().empty() || !mira::testkit::HaveTool("pdftotext")) {
    state.SkipWithError("corpus or pdftotext not found");
    return;
  }
  vellodoc::startHeadlessHost();
  // Not const, because the first iteration stores the word centres in these pages.
  std::vector<TextPage> pages = LargestTextPages(20);
  double firstTaps = 0, taps = 0, extraction = 0;
  size_t tapCount = 0;
  for (auto _ : state) {
    // The document is opened again for every page and iteration, so the first tap does not find
    // text information left over from an earlier round.
    for (TextPage& page : pages) {
      vellodoc::HeadlessClient client;
      auto* doc = static_cast<vellodoc::PDFDocument*>(client.createDocument());
      client.open(*doc, std::string(zqio::pathToFileURL(page.file->path.string()).view()));
      void* context = vellodoc::createEngineContext();
      vellodoc::HeadlessRendererClient rendererClient;
      auto* renderer = static_cast<vellodoc::PDFRenderer*>(doc->createRenderer(&rendererClient));
      double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
      int rotation = 0;
      renderer->getPageGeometry(nullptr, nullptr, page.page, &x0, &y0, &x1, &y1, &rotation);
      // Keeps both pdftotext runs out of the benchmark's own time. That time still includes
      // opening the document, which the tap counters leave out.
      state.PauseTiming();
      // Needs the box corner read just above. The centres are kept in the page, so the second
      // iteration does not read them again unless none were found.
      if (page.centres.empty()) ReadCentres(page, x0, y1);
      const auto e0 = Clock::now();
      // A separate run is timed, with its output sent to /dev/null, so that parsing the words does
      // not count as extraction.
      mira::testkit::RunProcess({"pdftotext", "-q", "-bbox", "-f", std::to_string(page.page + 1), "-l",
                                 std::to_string(page.page + 1), page.file->path.string(), "/dev/null"});
      extraction += Seconds(e0, Clock::now());
      state.ResumeTiming();
      zqdoc::Location* start = nullptr;
      zqdoc::Location* end = nullptr;
      const auto t0 = Clock::now();
      // The first tap is timed alone because it also builds the page's text information. A page
      // without words has no first tap.
      if (!page.centres.empty()) renderer->getWordBoundary(page.centres.front(), 2, &start, &end, 1, 1);
      const auto t1 = Clock::now();
      // Starts again with the first word, so every centre is tapped once with the text information
      // already built, and the number of these taps is exactly centres.size().
      for (const zq::DocPoint& c : page.centres) benchmark::DoNotOptimize(renderer->getWordBoundary(c, 2, &start, &end, 1, 1));
      const auto t2 = Clock::now();
      firstTaps += Seconds(t0, t1);
      taps += Seconds(t1, t2);
      tapCount += page.centres.size();
      renderer->release();
      vellodoc::destroyEngineContext(context);
      doc->release();
    }
  }
  const double n = static_cast<double>(state.iterations());
  // The mean over iterations and pages: 4 s for 2 iterations of 20 pages is 100 ms per page. The
  // max avoids dividing by zero if no page was chosen.
  const double perPage = extraction / n / static_cast<double>(std::max<size_t>(pages.size(), 1));
  // The tap count already runs over all iterations, so n does not come in here. Without any taps
  // the mean is 0.
  const double perTap = tapCount ? taps / static_cast<double>(tapCount) : 0;
  state.counters["pages"] = static_cast<double>(pages.size());
  state.counters["words"] = static_cast<double>(tapCount) / n;
  state.counters["tap_ms"] = perTap * 1e3;
  state.counters["first_tap_ms"] = firstTaps / n / static_cast<double>(std::max<size_t>(pages.size(), 1)) * 1e3;
  state.counters["pdftotext_page_ms"] = perPage * 1e3;
  if (perPage > 0) {
    state.counters["ratio_tap_vs_pdftotext"] = perTap / perPage;
    // The first-tap counter is in milliseconds, so the time per page is brought to the same unit
    // before dividing.
    state.counters["ratio_first_tap_vs_pdftotext"] = state.counters["first_tap_ms"] / (perPage * 1e3);
  }
}
BENCHMARK(BM_WordBoundaryPerTap)->Iterations(2)->Unit(benchmark::kMillisecond);

// Needs no pdftotext: the spots come from the reflowed lines themselves, and the centres of the
// pages stay unused.
void BM_ReflowedWordBoundaryPerTap(benchmark::State& state) {
  if (mira::testkit::Corpus().empty()) {
    state.SkipWithError("corpus not found");
    return;
  }
  vellodoc::startHeadlessHost();
  const std::vector<TextPage> pages = LargestTextPages(20);
  double layouts = 0, taps = 0;
  size_t tapCount = 0, reflowed = 0;
  for (auto _ : state) {
    for (const TextPage& page : pages) {
      vellodoc::HeadlessClient client;
      auto* doc = static_cast<vellodoc::PDFDocument*>(client.createDocument());
      client.open(*doc, std::string(zqio::pathToFileURL(page.file->path.string()).view()));
      void* context = vellodoc::createEngineContext();
      vellodoc::HeadlessRendererClient rendererClient;
      auto* renderer = static_cast<vellodoc::PDFRenderer*>(doc->createRenderer(&rendererClient));
      renderer->setScreenSize(360, 20000);
      // The layout time covers switching the paging mode and going to the page, but not opening
      // the document or setting the screen size.
      const auto l0 = Clock::now();
      renderer->setPagingMode(2);
      zqdoc::Location* target = vellodoc::PDFLocation::makePage(doc, page.page);
      renderer->navigateToLocation(target);
      // The location was made here, so it is released here once the renderer has navigated to it.
      target->release();
      layouts += Seconds(l0, Clock::now());
      // Taps are made only if the renderer arrived at the requested page and does not report
      // fitContent. Other pages are not counted as reflowed.
      if (renderer->currentPage() == page.page && !renderer->fitContent()) {
        ++reflowed;
        std::vector<zq::DocPoint> spots;
        for (const auto& line : renderer->reflowLayout()->lines()) {
          // A line whose left edge lies beyond its right has no width to tap on.
          if (line.left > line.right) continue;
          // Three spots per line, at a quarter, half and three quarters of its width: a line from
          // 20 to 340 is tapped at 100, 180 and 260. The height is half a line above top + offset,
          // so top 100, offset 12 and height 16 give 104.
          for (int k = 1; k < 4; ++k)
            spots.push_back({line.left + (line.right - line.left) * k / 4.0, line.top + line.offset - line.height / 2,
                             page.page});
        }
        zqdoc::Location* start = nullptr;
        zqdoc::Location* end = nullptr;
        // The clock starts after the spots have been collected, so only the taps are timed.
        const auto t0 = Clock::now();
        for (const zq::DocPoint& c : spots) benchmark::DoNotOptimize(renderer->getWordBoundary(c, 6, &start, &end, 1, 1));
        taps += Seconds(t0, Clock::now());
        tapCount += spots.size();
      }
      renderer->release();
      vellodoc::destroyEngineContext(context);
      doc->release();
    }
  }
  // Page and tap counts are given per iteration, so they stay comparable if the number of
  // iterations below is raised.
  const double n = static_cast<double>(state.iterations());
  state.counters["reflowed_pages"] = static_cast<double>(reflowed) / n;
  state.counters["taps"] = static_cast<double>(tapCount) / n;
  state.counters["tap_ms"] = tapCount ? taps / static_cast<double>(tapCount) * 1e3 : 0;
  state.counters["layout_page_ms"] = reflowed ? layouts / static_cast<double>(reflowed) * 1e3 : 0;
}
BENCHMARK(BM_ReflowedWordBoundaryPerTap)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
