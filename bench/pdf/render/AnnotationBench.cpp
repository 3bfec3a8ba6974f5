// Drawing the annotations of a letter-size page at 72 dpi: 400 widgets whose appearances fill and
// stroke their rectangles (display lists cached after the first paint), and 400 note icons drawn
// by the built-in painter. Items are annotations.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "velloria/io/DataStore.h"
#include "velloria/objectstore/Store.h"
#include "velloria/pdf/render/AnnotationDrawing.h"
#include "velloria/pdf/render/DocumentCaches.h"
#include "velloria/pdf/render/DrawPage.h"
#include "velloria/runtime/ThreadLocalStore.h"

namespace vpr = velloria::pdf::render;

namespace {

// Builds a one-page PDF in memory and times how long its annotations take to paint into a pixel
// buffer. Each benchmark passes a lambda that writes one annotation dictionary; the file builder
// wraps the results in a complete PDF, and a shared runner opens it and repeats the drawing call.
// Building the file and opening the store happen before the timed loop. The annotation count also
// sets the items per iteration, so file and rate stay in step.
constexpr int kCount = 400;

// A one-page file whose page holds `kCount` annotations built by `annot(i, formNumber)`.
template <class F>
std::string Document(F&& annot) {
  // Entry i of this vector becomes object i + 1, so the literal references depend on the order of
  // the pushes: catalog 1, page tree 2, page 3, contents 4, form 5, annotations 6 to 405. An
  // object inserted before the annotations would shift every later number.
  std::vector<std::string> objects;
  objects.push_back("<< /Type /Catalog /Pages 2 0 R >>");
  std::string kids = "<< /Type /Pages /Kids [3 0 R] /Count 1 >>";
  objects.push_back(kids);
  std::string annots;
  for (int i = 0; i < kCount; ++i) annots += std::to_string(6 + i) + " 0 R ";
  objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Annots [" + annots + "] >>");
  objects.push_back("<< /Length 0 >>\nstream\n\nendstream");
  const std::string form = "0.9 0.9 1 rg 0 0 1 RG 0 0 100 20 re B 0 g 5 5 m 95 15 l S";
  objects.push_back("<< /Type /XObject /Subtype /Form /BBox [0 0 100 20] /Length " + std::to_string(form.size()) +
                    " >>\nstream\n" + form + "\nendstream");
  for (int i = 0; i < kCount; ++i) objects.push_back(annot(i, 5));
  std::string pdf = "%PDF-1.7\n";
  std::vector<size_t> offsets;
  for (size_t i = 0; i < objects.size(); ++i) {
    offsets.push_back(pdf.size());
    pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  const size_t xref = pdf.size();
  pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
  for (size_t o : offsets) {
    char line[24];
    // A cross-reference entry is exactly 20 bytes, counting the space before the newline; with the
    // terminating zero it takes 21 of the 24 bytes.
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", o);
    pdf += line;
  }
  pdf += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\n";
  return pdf;
}

// Lays annotations out in 20 columns, 28 units apart, and rows 37 units apart. For i = 399 the
// corner is x = 20 + 19 * 28 = 552, y = 20 + 19 * 37 = 723, so an 18 x 18 box ends at 570, 741,
// inside the 612 x 792 page. Boxes wider than 28 or taller than 37 would overlap.
std::string Rect(int i, int w, int h) {
  const int x = 20 + (i % 20) * 28, y = 20 + (i / 20) * 37;
  return "[" + std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(x + w) + " " +
         std::to_string(y + h) + "]";
}

void Run(benchmark::State& state, const std::string& pdf) {
  velloria::ThreadLocalStoreScope scope;
  auto store = std::make_shared<velloria::pdf::store::Store>(velloria::data_io::MakeMemoryStore(std::string_view(pdf)));
  vpr::DocumentRecord record(store);
  const float box[4] = {0, 0, 612, 792};
  int32_t w = 0, h = 0;
  const vpr::Matrix m = vpr::PageMatrix(box, 0, 1.0f, w, h);
  // PageMatrix has to run first, because it sets w and h. The buffer starts as opaque white and is
  // not cleared between iterations, so later paints land on earlier ones.
  std::vector<uint8_t> pixels(static_cast<size_t>(w) * h * 4, 255);
  for (auto _ : state) {
    vpr::DrawAnnotationsIntoPixels(nullptr, record, 0, m, pixels.data(), w, h, static_cast<uint32_t>(w) * 4, false,
                                   false);
  }
  state.SetItemsProcessed(state.iterations() * kCount);
}

void BM_WidgetAppearances(benchmark::State& state) {
  Run(state, Document([](int i, int form) {
        return "<< /Type /Annot /Subtype /Widget /Rect " + Rect(i, 26, 16) + " /AP << /N " + std::to_string(form) +
               " 0 R >> >>";
      }));
}
BENCHMARK(BM_WidgetAppearances)->Unit(benchmark::kMillisecond);

void BM_NoteIcons(benchmark::State& state) {
  Run(state, Document([](int i, int) { return "<< /Type /Annot /Subtype /Text /Rect " + Rect(i, 18, 18) + " >>"; }));
}
BENCHMARK(BM_NoteIcons)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
