// Generating and saving 1,000 free-text appearances (half Latin, half Japanese) on a corpus page,
// in process through the document layer, against `qpdf --flatten-annotations=all` of the saved
// result. Counters: both times and the ratio ours / qpdf.
#include "vellodoc/CommentInterface.h"
#include "vellodoc/FreeTextLayout.h"
#include "vellodoc/HeadlessHost.h"
#include "vellodoc/PDFDocument.h"
#include "velloria/runtime/ApplicationContext.h"
#include "velloria/runtime/ContextLock.h"
#include "zq/Dict.h"
#include "zq/FileOperations.h"
#include "zq/String.h"

#include "testkit/Corpus.h"
#include "testkit/Process.h"
#include "testkit/ScratchDir.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kComments = 1000;

double Seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

// The property dictionaries are keyed by values, not plain integers, so each property id is
// wrapped before it is used as a key.
vqt::Value K(int id) { return vqt::Value::fromInt(id); }

// Opens the source afresh on each call, so comments from an earlier round do not pile up. The
// result is false if a comment could not be created or the save failed, and the document is
// released either way.
bool AddAndSave(const fs::path& source, const fs::path& out) {
  vellodoc::HeadlessClient client;
  auto* doc = static_cast<vellodoc::PDFDocument*>(client.createDocument());
  client.open(*doc, std::string(zqio::pathToFileURL(source.string()).view()));
  bool ok = true;
  {
    // The engine lock covers only the creation of the comments. The inner scope ends it before the
    // document is saved and released.
    velloria::EngineLock lock(&velloria::SharedApplicationContext());
    // The first comment that cannot be created ends the loop through ok.
    for (int i = 0; i < kComments && ok; ++i) {
      // Odd numbers get the Latin text and even ones the Japanese, 500 of each. The number makes
      // every text different.
      const std::string text = i % 2 ? "Free text number " + std::to_string(i)
                                     : "\u65e5\u672c\u8a9e\u306e\u30b3\u30e1\u30f3\u30c8 " + std::to_string(i);
      vqt::Dict p(16);
      p.set(K(zqdoc::kPropKind), vqt::Value::fromInt(zqdoc::kCommentFreeText));
      p.set(K(zqdoc::kPropPage), vqt::Value::fromInt(0));
      vqt::Dict rect(4);
      // The boxes fill 60 rows, each 11 high, and then start again at the bottom: i = 59 gives 699
      // and i = 60 gives 50 again. A thousand comments therefore lie 16 or 17 deep in each row.
      const float y = static_cast<float>(50 + (i % 60) * 11);
      rect.set(K(zqdoc::kPropLeft), vqt::Value::fromFloat(50));
      rect.set(K(zqdoc::kPropBottom), vqt::Value::fromFloat(y));
      rect.set(K(zqdoc::kPropRight), vqt::Value::fromFloat(300));
      rect.set(K(zqdoc::kPropTop), vqt::Value::fromFloat(y + 11));
      p.set(K(zqdoc::kPropRect), rect);
      p.set(K(zqdoc::kPropContents), vqt::String::fromView(text));
      p.set(K(zqdoc::kPropFontName), vqt::String("Helvetica"));
      p.set(K(zqdoc::kPropFontSize), vqt::Value::fromFloat(9));
      // The width 250 is the box's right edge minus its left, 300 - 50, and 9 is the font size set
      // above. Change them together, or the layout no longer fits the properties stored beside it.
      vellodoc::putFreeTextLayout(vellodoc::layoutFreeText(text, 250, 9), p);
      ok = doc->createComment(p) != nullptr;
    }
  }
  // After a failed comment the short circuit skips the save.
  ok = ok && doc->saveAsPDF(out.string().c_str());
  doc->release();
  return ok;
}

void BM_FreeTextAppearances(benchmark::State& state) {
  const auto corpus = mira::testkit::CorpusDir();
  // This check also protects the dereference of corpus below.
  if (!corpus || !mira::testkit::HaveTool("qpdf")) {
    state.SkipWithError("corpus or qpdf missing");
    return;
  }
  const fs::path source = *corpus / "pdfjs" / "tracemonkey_freetext.pdf";
  mira::testkit::ScratchDir dir("bench-vellodoc-freetext-");
  const fs::path out = dir.path / "out.pdf", flat = dir.path / "flat.pdf";
  double ours = 0, qpdf = 0;
  int n = 0;
  for (auto _ : state) {
    ++n;
    // The time measured for our side includes opening the source, besides generating and saving.
    auto t0 = Clock::now();
    if (!AddAndSave(source, out)) {
      // Returning here also leaves out the counters, so a failed run reports no times or ratio.
      state.SkipWithError("a free text could not be added");
      return;
    }
    auto t1 = Clock::now();
    ours += Seconds(t0, t1);
    t0 = Clock::now();
    // Reads the file that AddAndSave has just written, so it has to come second. Timing is not
    // paused, so the benchmark's own time holds both sides and only the counters tell them apart.
    mira::testkit::RunProcess({"qpdf", "--flatten-annotations=all", out.string(), flat.string()}, 300);
    t1 = Clock::now();
    qpdf += Seconds(t0, t1);
  }
  state.counters["comments"] = kComments;
  state.counters["mira_generate_save_s"] = ours / n;
  state.counters["qpdf_flatten_s"] = qpdf / n;
  if (qpdf > 0) state.counters["ratio_vs_qpdf"] = ours / qpdf;
}

}  // namespace

BENCHMARK(BM_FreeTextAppearances)->Unit(benchmark::kMillisecond)->Iterations(3);
