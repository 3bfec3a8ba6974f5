// Partial results and cancellation while a page is drawn: the paint client's progress check runs
// at the end of every painted element, on a clock the test drives.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "PageTestFixtures.h"

namespace velloria::pdf::render {
namespace {

using pagetest::kSize;

// Three blue squares side by side, one painted element each.
constexpr const char* kThreeSquares = "0 0 1 rg 0 30 10 10 re f 10 30 10 10 re f 20 30 10 10 re f";

// A host whose clock moves `step` milliseconds at every reading, from an origin of 0.
struct ProgressHost final : PaintClient {
  ProgressHost(double step, bool wants, size_t continueChecks)
      : PaintClient([this] {
          const double t = now;
          now += this->step;
          return t;
        }),
        step(step),
        wants(wants),
        continueChecks(continueChecks) {}
  bool WantsPartialResult() override {
    ++asked;
    return wants;
  }
  void ShowPartialResult() override {
    // What was drawn so far is already in the host's pixels: count the blue squares.
    int squares = 0;
    for (int x = 5; x < 30; x += 10) {
      const uint8_t* p = &px[static_cast<size_t>((5 * kSize + x) * 4)];
      squares += p[0] == 255 && p[1] == 0 && p[2] == 0;
    }
    shown.push_back(squares);
  }
  bool MayContinue() override { return ++checks < continueChecks; }
  void DrawingFinished(const velloria::error* e) override {
    if (e) failure = *e;
  }

  double now = 0;
  double step;
  bool wants;
  size_t continueChecks;
  size_t checks = 0;
  int asked = 0;
  std::vector<int> shown;
  std::vector<uint8_t> px;
  std::optional<velloria::error> failure;
};

void DrawThreeSquares(ProgressHost& host) {
  ThreadLocalStoreScope scope;
  const std::string pdf = pagetest::Document(kThreeSquares, "");
  auto store = std::make_shared<store::Store>(data_io::MakeMemoryStore(std::string_view(pdf)));
  DocumentRecord record(store);
  host.px.assign(static_cast<size_t>(kSize) * kSize * 4, 255);
  const auto [m, w, h] = pagetest::PageAt(1.0f);
  DrawPageIntoPixels(&host, record, 0, m, host.px.data(), kSize, kSize, kSize * 4, false);
}

TEST(PaintProgress, PartialResultsComeAtMostEveryHalfSecondWhenTheHostWantsThem) {
  struct Case {
    double step;
    bool wants;
    int asked;
    std::vector<int> shown;  // blue squares in the host's pixels at each partial result
  } cases[] = {
      {400, true, 1, {3}},     // 400 ms after the first check: none; 800 ms after it: one
      {500, true, 1, {3}},     // exactly 500 ms is not yet over the interval
      {600, true, 2, {2, 3}},  // each element after the first ends 600 ms after the last result
      {600, false, 2, {}},     // the host is asked each time and never wants one
      {0, true, 0, {}},        // no time passes
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.step);
    ProgressHost host(c.step, c.wants, SIZE_MAX);
    DrawThreeSquares(host);
    EXPECT_FALSE(host.failure.has_value());
    EXPECT_EQ(host.checks, 3u);
    EXPECT_EQ(host.asked, c.asked);
    EXPECT_EQ(host.shown, c.shown);
  }
}

TEST(PaintProgress, HostThatStopsTheDrawingKeepsWhatWasDrawnAndIsToldOfTheCancellation) {
  ProgressHost host(0, false, 2);  // the second check answers "stop"
  DrawThreeSquares(host);
  ASSERT_TRUE(host.failure.has_value());
  EXPECT_STREQ(host.failure->domain, "VelloDoc");
  EXPECT_EQ(host.failure->code, 2);
  EXPECT_TRUE(host.failure->reported);
  EXPECT_EQ(host.checks, 2u);
  const auto blue = [&](int x) {
    const uint8_t* p = &host.px[static_cast<size_t>((5 * kSize + x) * 4)];
    return p[0] == 255 && p[1] == 0 && p[2] == 0;
  };
  EXPECT_TRUE(blue(5));
  EXPECT_TRUE(blue(15));
  EXPECT_FALSE(blue(25));
}

}  // namespace
}  // namespace velloria::pdf::render
