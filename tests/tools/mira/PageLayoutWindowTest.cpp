// Where mira app puts the pages in its window, seen as a person sees them (real X input on an X
// display): in a document of pages of mixed widths a narrower page stands in the middle of the
// screen after a jump to it, with the same grey band on either side; a page shorter than the screen
// opens centred on the whole screen, under the bars that slide over it, and stays there when the
// wheel turns; the page number field, once a typed number has turned the page, stands where it stood
// and takes the next number.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/graphics/Image.h"
#include "platform/testing/ScreenshotComparison.h"
#include "testkit/Corpus.h"
#include "testkit/ScratchDir.h"
#include "testkit/WindowSession.h"
#include "LibraryWindowSupport.h"

namespace mira::testkit {
namespace {
namespace page_layout {

namespace fs = std::filesystem;

constexpr double kTabletWidth = 1024, kPhoneWidth = 320, kPhoneHeight = 568;
using library_window::BackShown;
// On the tablet, with the bars shown: the page indicator's number field at the bottom left, and a
// point of the page clear of it and of the bars.
constexpr double kPageFieldX = 30, kPageFieldY = 685, kPageX = 512, kPageY = 400;
// The first document of the library: on the tablet's list beside the sources, and on the phone's.
constexpr double kTabletRowX = 468, kTabletRowY = 113, kPhoneRowX = 160, kPhoneRowY = 125;

class PageLayoutWindowTest : public library_window::LibraryWindowTest<20000> {};

bool Grey(const platform::Image::RGBA8& p) {
  return std::abs(p.r - 192) <= 3 && std::abs(p.g - 192) <= 3 && std::abs(p.b - 192) <= 3;
}
bool Paper(const platform::Image::RGBA8& p) { return p.r >= 254 && p.g >= 254 && p.b >= 254; }

// The grey background's width (pixels) from the left and from the right edge along the row `y`
// (a fraction of the height).
std::pair<int, int> SideBands(const platform::Image& image, double y) {
  const int row = int(y * image.pixelHeight());
  int left = 0, right = 0;
  while (left < image.pixelWidth() && Grey(image.pixelAt(left, row))) ++left;
  while (right < image.pixelWidth() && Grey(image.pixelAt(image.pixelWidth() - 1 - right, row))) ++right;
  return {left, right};
}

// The first and last row (points) of the longest run of the page's white paper down the column
// `x` (points); nothing when the column shows no paper.
std::optional<std::pair<double, double>> PaperRows(const platform::Image& image, double x, double pointsWide) {
  const double toPoints = pointsWide / image.pixelWidth();
  const int column = int(x / toPoints);
  int best = -1, bestLength = 0;
  for (int y = 0, start = -1; y <= image.pixelHeight(); ++y) {
    if (y < image.pixelHeight() && Paper(image.pixelAt(column, y))) {
      if (start < 0) start = y;
      continue;
    }
    if (start >= 0 && y - start > bestLength) best = start, bestLength = y - start;
    start = -1;
  }
  if (best < 0 || bestLength < 50) return std::nullopt;
  return std::pair<double, double>{best * toPoints, (best + bestLength) * toPoints};
}

// A document whose second page is 912 points wide and whose others are 612: End takes it to its
// last page, narrower than the screen at the zoom that fits the widest, which stands in the middle
// with equal grey bands on either side.
TEST_F(PageLayoutWindowTest, ANarrowerPageStandsInTheMiddleAfterAJump) {
  const CorpusFile* file = CorpusFileNamed("pdfjs/issue19971.pdf");
  if (!file) GTEST_SKIP() << "corpus absent";
  WindowSession session(dir.path / "library");
  ASSERT_NO_FATAL_FAILURE(startLibrary(session, file->path));
  // A band across the middle of the screen, clear of the bars, the indicator and the first-open
  // hint: grey on both sides of a narrower page.
  const auto centred = [](const platform::Image& image) {
    const auto [left, right] = SideBands(image, 0.5);
    return left > image.pixelWidth() / 10 && std::abs(left - right) <= 2;
  };
  session.click(kTabletRowX, kTabletRowY);
  const auto opened = ShownOnce(session, centred);
  ASSERT_TRUE(opened);
  EXPECT_TRUE(centred(*opened)) << "first page: bands " << SideBands(*opened, 0.5).first << " and "
                                << SideBands(*opened, 0.5).second;
  session.key("End");
  // The last page's text differs from the first's: its band is looked at once the page has turned.
  const auto turned = ShownOnce(session, [&](const platform::Image& image) {
    return platform::MeanBrightness(image, 0.2, 0.3, 0.8, 0.7) != platform::MeanBrightness(*opened, 0.2, 0.3, 0.8, 0.7) &&
           centred(image);
  });
  ASSERT_TRUE(turned);
  const auto [left, right] = SideBands(*turned, 0.5);
  EXPECT_GT(left, turned->pixelWidth() / 10);
  EXPECT_NEAR(left, right, 2) << "the last page is not in the middle";
  EXPECT_EQ(session.finish(), 0) << session.errors();
}

// On the phone a letter page is shorter than the screen: it opens centred on the whole screen, the
// bars over it, and a turn of the wheel leaves it there.
TEST_F(PageLayoutWindowTest, AShortPageOpensCentredWhereTheWheelLeavesIt) {
  const CorpusFile* file = CorpusFileNamed("pysample/minimal-document.pdf");
  if (!file) GTEST_SKIP() << "corpus absent";
  WindowSession session(dir.path / "library");
  ASSERT_NO_FATAL_FAILURE(startLibrary(session, file->path, "phone"));
  session.click(kPhoneRowX, kPhoneRowY);
  const auto paper = [](const platform::Image& image) { return PaperRows(image, 5, kPhoneWidth); };
  // The document slides in over the list: the page is read once two frames half a second apart
  // show it in one place.
  std::pair<double, double> seen{-1, -1};
  const auto opened = ShownOnce(session, [&](const platform::Image& image) {
    const auto rows = paper(image).value_or(std::pair<double, double>{-1, -1});
    const bool still = rows.first >= 0 && std::abs(rows.first - seen.first) < 0.5 && std::abs(rows.second - seen.second) < 0.5;
    seen = rows;
    return still;
  });
  ASSERT_TRUE(opened && paper(*opened)) << "no page";
  const auto [top, bottom] = *paper(*opened);
  EXPECT_NEAR(top, kPhoneHeight - bottom, 1.5) << "the page opened at " << top << " to " << bottom;
  session.wheel(kPhoneWidth / 2, kPhoneHeight / 2, -1);
  WindowSession::pause(1500);
  const auto after = Shown(session);
  ASSERT_TRUE(after && paper(*after));
  EXPECT_NEAR(paper(*after)->first, top, 1) << "the wheel moved the page";
  EXPECT_EQ(session.finish(), 0) << session.errors();
}

// 3 is typed into the page field and Return pressed; once the bars have faded, a click on the page
// brings them back, and a click where the field stood before takes 5, which turns the document to
// its fifth page (as the viewer opened at that page shows it).
TEST_F(PageLayoutWindowTest, ThePageFieldTakesTheNextNumberWhereItTookTheFirst) {
  const CorpusFile* file = CorpusFileNamed("pdfjs/issue19971.pdf");
  if (!file) GTEST_SKIP() << "corpus absent";
  WindowSession session(dir.path / "library");
  ASSERT_NO_FATAL_FAILURE(prepare(session, file->path));
  library_window::PageOpenedAt fifth;
  ASSERT_NO_FATAL_FAILURE(library_window::ViewOpenedAt(session, dir.path, file->path, 5, fifth));
  const auto isFifth = [&](const platform::Image& image) { return fifth.shownIn(image); };
  const auto barsShown = [](const platform::Image& image) { return BackShown(image) >= 40; };
  const auto barsHidden = [](const platform::Image& image) { return BackShown(image) < 5; };
  // A click on the page indicator's number field, `number` typed into it, and Return.
  const auto typeIntoThePageField = [&](const char* number) {
    session.click(kPageFieldX, kPageFieldY);
    WindowSession::pause(300);
    session.type(number);
    session.key("Return");
  };

  ASSERT_TRUE(session.start({"app", "--device", "tablet"}, "Mira", kTabletWidth)) << session.error();
  session.click(kTabletRowX, kTabletRowY);
  const auto opened = ShownOnce(session, barsShown);
  ASSERT_TRUE(opened && barsShown(*opened)) << "no document bar";
  // The first-open hint holds the bars: a click on the page puts it away, and the bars with it.
  session.click(kPageX, kPageY);
  WindowSession::pause(700);
  auto seen = Shown(session);
  if (!seen || !barsShown(*seen)) {
    session.click(kPageX, kPageY);
    seen = ShownOnce(session, barsShown, 6000);
    ASSERT_TRUE(seen && barsShown(*seen)) << "the bars did not come back";
    WindowSession::pause(600);
  }
  typeIntoThePageField("3");
  const auto faded = ShownOnce(session, barsHidden);
  ASSERT_TRUE(faded && barsHidden(*faded)) << "the bars did not fade";
  session.click(kPageX, kPageY);
  const auto back = ShownOnce(session, barsShown, 6000);
  ASSERT_TRUE(back && barsShown(*back)) << "the bars did not come back";
  // The slide takes under half a second from the first frame that shows the bar.
  WindowSession::pause(600);
  typeIntoThePageField("5");
  const auto turned = ShownOnce(session, isFifth);
  ASSERT_TRUE(turned);
  EXPECT_TRUE(isFifth(*turned)) << "the second number did not turn the document to its fifth page";
  EXPECT_EQ(session.finish(), 0) << session.errors();
}

}  // namespace page_layout
}  // namespace
}  // namespace mira::testkit
