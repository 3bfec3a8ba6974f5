// Scrolling a list of 10,000 documents on a tablet screen, one frame per step of 13 points (as a
// flick moves it): `layout` lays out the visible rows only (cells reused), `frame` also composites
// the screen. Counter `fps`: frames per second.
#include <benchmark/benchmark.h>

#include "platform/uikit/Screen.h"
#include "platform/uikit/TableView.h"
#include "platform/uikit/Window.h"

namespace {

using namespace mira::ui;
using mira::platform::make;

struct Documents : TableViewDataSource {
  int numberOfRowsInSection(TableView&, int) override { return 10000; }
  Ref<TableViewCell> cellForRowAtIndexPath(TableView& t, IndexPath ip) override {
    Ref<TableViewCell> c = t.dequeueReusableCellWithIdentifier("doc");
    if (!c) c = make<TableViewCell>(TableViewCellStyle::Subtitle, "doc");
    c->textLabel()->setText("Document " + std::to_string(ip.row) + ".pdf");
    c->detailTextLabel()->setText(std::to_string(ip.row % 97 + 1) + " pages");
    c->setAccessoryType(TableViewCellAccessoryType::DisclosureIndicator);
    return c;
  }
};

void BM_ScrollTenThousandRows(benchmark::State& state) {
  Screen::mainScreen().setProfile(mira::platform::DeviceProfile::tablet());
  auto window = make<Window>(Rect::make(0, 0, 1024, 768));
  auto table = make<TableView>(window->bounds());
  Documents docs;
  table->setDataSource(&docs);
  window->addSubview(table.get());
  table->reloadData();
  const bool composite = state.range(0) != 0;
  if (composite) window->snapshot();
  double y = 0;
  const double end = table->maximumContentOffset().y;
  for (auto _ : state) {
    y += 13;
    if (y > end) y = 0;
    table->setContentOffset({0, y});
    table->layoutIfNeeded();
    if (composite) benchmark::DoNotOptimize(window->snapshot());
  }
  state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["cells"] = double(table->visibleCells().size());
  table->setDataSource(nullptr);
}
BENCHMARK(BM_ScrollTenThousandRows)->Arg(0)->Arg(1)->ArgName("frame")->Unit(benchmark::kMicrosecond);

}  // namespace
