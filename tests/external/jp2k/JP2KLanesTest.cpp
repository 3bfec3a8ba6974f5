// Decoding split over the host's task runner: the same samples for any number of lanes, with the
// lanes on real threads; and the grouped wavelet synthesis against one line at a time.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <random>
#include <thread>
#include <type_traits>

#include "JP2KFixtures.h"
#include "JP2KTestHost.h"
#include "jp2k/source/dec/JP2KWavelet.h"

namespace {

// A runner that gives every index but the first its own thread.
struct ThreadRunner {
  // Counts runs, not tasks, and lets the test prove that the decoder really went through the
  // runner.
  std::atomic<int> calls{0};
  static void Run(void* host, int32_t count, JP2KTaskBody body, void* arg) {
    static_cast<ThreadRunner*>(host)->calls.fetch_add(1);
    std::vector<std::thread> threads;
    // Captures by value, since i changes while the threads are already running.
    for (int32_t i = 1; i < count; ++i) threads.emplace_back([=] { body(arg, i); });
    body(arg, 0);
    // All shares must be finished before returning, because the caller may then drop what arg
    // points to.
    for (auto& t : threads) t.join();
  }
};

std::vector<uint8_t> Picture(int w, int h, int channels) {
  std::vector<uint8_t> px(static_cast<size_t>(w) * h * channels);
  // The fixed seed gives the same picture on every run. One number is drawn per sample, so
  // changing the loop order would change the picture.
  std::mt19937 rng(7);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < channels; ++c)
        px[(static_cast<size_t>(y) * w + x) * channels + c] =
            static_cast<uint8_t>((x * 3 + y * (c + 1) + ((x / 9 + y / 7) % 3) * 50 + rng() % 13) & 0xFF);
  return px;
}

TEST(JP2KLanesTest, SamplesDoNotDependOnTheLanes) {
  if (!mira::testkit::HaveTool("opj_compress")) GTEST_SKIP() << "opj_compress not installed";
  struct Case {
    const char* name;
    int resolutions;
    std::vector<std::string> options;
  };
  const Case cases[] = {
      {"reversible", 5, {}},
      {"irreversible", 6, {"-I"}},
      {"irreversible tiles, odd origin, small blocks", 4, {"-I", "-t", "96,80", "-d", "3,5", "-b", "16,16"}},
      {"vertically causal layers", 4, {"-M", "8", "-r", "20,5,1"}},
  };
  const std::vector<uint8_t> px = Picture(211, 157, 3);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<uint8_t> bytes = jp2ktest::MakeCodestream(211, 157, 3, px, c.resolutions, c.options);
    ASSERT_FALSE(bytes.empty());
    // Level -1 asks for full resolution and -3 leaves out two wavelet levels, which each case has
    // enough resolutions for.
    for (int level : {-1, -3}) {
      const jp2ktest::Decoded alone = jp2ktest::DecodeBytes(bytes, level);
      ASSERT_EQ(alone.code, 0);
      for (int32_t lanes : {2, 3, 8}) {
        SCOPED_TRACE(lanes);
        ThreadRunner host;
        const JP2KTaskRunner runner{ThreadRunner::Run, &host, lanes};
        JP2KSetTaskRunner(&runner);
        const jp2ktest::Decoded split = jp2ktest::DecodeBytes(bytes, level);
        // Cleared before the assertion, since a failing ASSERT leaves the test at once and the
        // runner would still refer to the local host.
        JP2KSetTaskRunner(nullptr);
        ASSERT_EQ(split.code, 0);
        // Without this, the comparison would also pass if the decoder ignored the runner and
        // worked alone both times.
        EXPECT_GT(host.calls.load(), 0);
        EXPECT_EQ(split.width, alone.width);
        EXPECT_EQ(split.height, alone.height);
        EXPECT_TRUE(split.pixels == alone.pixels);
      }
    }
  }
}

// One line at a time, the lifting as it is written down: symmetric extension, then the steps.
template <class T>
void ReferenceSynth(T* s, size_t step, int32_t n, int32_t u0) {
  // Edge values that a lifting step cannot update spoil at most one more position inward per step.
  // After four steps that is index 3 at most, short of the line's start at 6.
  constexpr int kPad = 6;
  if (n <= 0) return;
  const int par = u0 & 1;
  // A single sample has no neighbours to lift from: at an even position it stays as it is, at an
  // odd one it is halved. Returning here also keeps the period below from being zero.
  if (n == 1) {
    if (par) s[0] = s[0] / 2;
    return;
  }
  // The line holds its low coefficients first, then the high ones. An odd origin starts with a
  // high one, so of five samples three are low at an even origin and two at an odd one.
  const int32_t lowCount = par ? n / 2 : (n + 1) / 2;
  std::vector<T> X(static_cast<size_t>(n) + 2 * kPad);
  for (int32_t k = 0; k < n; ++k) {
    const bool even = ((k + par) & 1) == 0;
    // Interleaves the two halves. For n = 5 the source indices are 0, 3, 1, 4, 2 at an even origin
    // and 2, 0, 3, 1, 4 at an odd one.
    X[kPad + k] = s[static_cast<size_t>(even ? (k + par) / 2 - par : lowCount + (k + par - 1) / 2) * step];
  }
  // Mirrors about the end samples without repeating them: with n = 5 the period is 8, -1 maps to 1
  // and 5 to 3. The modulo is needed because the padding can be longer than a short line.
  const int32_t period = 2 * (n - 1);
  auto reflect = [&](int32_t k) {
    k %= period;
    if (k < 0) k += period;
    return k >= n ? period - k : k;
  };
  for (int32_t k = -kPad; k < 0; ++k) X[kPad + k] = X[kPad + reflect(k)];
  for (int32_t k = n; k < n + kPad; ++k) X[kPad + k] = X[kPad + reflect(k)];
  const int32_t N = n + 2 * kPad;
  const int evenJ = (kPad + par) & 1;
  // The first index of each parity that has a left neighbour; the loops stop before N - 1 so that
  // a right one exists too.
  const int32_t e0 = evenJ == 0 ? 2 : 1, o0 = evenJ == 0 ? 1 : 2;
  if constexpr (std::is_same_v<T, int32_t>) {
    // Even positions must be finished first, as the odd ones are rebuilt from their new values.
    for (int32_t j = e0; j < N - 1; j += 2) X[j] -= (X[j - 1] + X[j + 1] + 2) >> 2;
    for (int32_t j = o0; j < N - 1; j += 2) X[j] += (X[j - 1] + X[j + 1]) >> 1;
  } else {
    constexpr float kK = 1.230174104914001f;
    for (int32_t j = 0; j < N; ++j) X[j] *= ((j & 1) == evenJ) ? kK : 1.0f / kK;
    const float steps[4] = {0.443506852043971f, 0.882911075530934f, -0.052980118572961f, -1.586134342059924f};
    // Steps alternate between even and odd positions, each using the results of the last. The test
    // compares bits, so regrouping this arithmetic could fail it through rounding alone.
    for (int i = 0; i < 4; ++i)
      for (int32_t j = i % 2 == 0 ? e0 : o0; j < N - 1; j += 2) X[j] -= steps[i] * (X[j - 1] + X[j + 1]);
  }
  for (int32_t k = 0; k < n; ++k) s[static_cast<size_t>(k) * step] = X[kPad + k];
}

template <class T>
void CheckGroupedSynthesis() {
  jp2ktest::InstallHost();
  std::mt19937 rng(3);
  JP2KWaveletScratch scratch;
  // Covers lines of length one, short lines that the mirroring crosses more than once, and all
  // four pairings of even and odd origins.
  for (int32_t w : {1, 2, 3, 4, 5, 7, 9, 12, 17, 33})
    for (int32_t h : {1, 2, 3, 5, 8, 11, 19})
      for (auto [x0, y0] : {std::pair{0, 0}, {1, 0}, {0, 1}, {3, 5}}) {
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h) + " at " + std::to_string(x0) + "," +
                     std::to_string(y0));
        // Three spare samples end each row. The final comparison includes them, so a write past
        // the row's width shows up.
        const int32_t stride = w + 3;
        std::vector<T> grouped(static_cast<size_t>(stride) * h);
        // Values span -250 to 250, in quarter steps for float and cut to whole numbers for
        // integers.
        for (T& v : grouped) v = static_cast<T>(static_cast<int32_t>(rng() % 2001) - 1000) / T{4};
        std::vector<T> plain = grouped;
        const JP2KRect rr{x0, y0, x0 + w, y0 + h};
        // One scratch serves rows and columns, so it is sized for the longer of the two.
        scratch.Reserve(std::max(w, h), std::is_same_v<T, float>);
        // Rows and columns in two shares each, as lanes would take them.
        JP2KSynthRows(grouped.data(), stride, rr, 0, h / 2, scratch);
        // With h = 1 the first share is empty and this one takes the only row.
        JP2KSynthRows(grouped.data(), stride, rr, h / 2, h, scratch);
        // A picture no wider than one group leaves the second share empty.
        const int32_t split = std::min(w, kJP2KWaveletLanes);
        JP2KSynthColumns(grouped.data(), stride, rr, 0, split, scratch);
        JP2KSynthColumns(grouped.data(), stride, rr, split, w, scratch);
        // Rows come before columns here too, since integer rounding makes the result depend on the
        // order.
        for (int32_t y = 0; y < h; ++y) ReferenceSynth(plain.data() + static_cast<size_t>(y) * stride, 1, w, x0);
        for (int32_t x = 0; x < w; ++x) ReferenceSynth(plain.data() + x, static_cast<size_t>(stride), h, y0);
        EXPECT_EQ(std::memcmp(grouped.data(), plain.data(), grouped.size() * sizeof(T)), 0);
      }
}

TEST(JP2KWaveletTest, GroupedSynthesisMatchesOneLineAtATime) {
  CheckGroupedSynthesis<int32_t>();
  CheckGroupedSynthesis<float>();
}

}  // namespace
