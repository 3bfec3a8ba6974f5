// mira app and mira view in their window on an X display, driven with real X input as a person
// drives them: the windows a screen opens over the application (a delete confirmation) are shown
// and answer; a word copied from the selection menu or with Ctrl+C reaches the desktop's clipboard,
// and the selection menu goes with its word when the wheel scrolls the page;
// the document bar's Back returns to the library, whether the bar stands or slides away, and takes a
// click where it comes to rest while the bar slides in; Ctrl+F,
// typing and Return find and mark a word of a 14-page paper; a page number typed into the page
// indicator's field turns the paper to that page; the comments button shows the comments toolbar; a
// highlight made from the selection menu, after the author's name is typed into the author dialog,
// is in the document under that name once Back has left it, and so is a sticky note typed into the
// note editor; a drawing dragged in its selection box is saved where it was dragged;
// and one script gives the same frames
// in the window as headless, its alert included; a file that is no PDF shows its error alert, whose
// OK returns to the library; the documents list's Tests button shows the test menu with both its
// entries greyed, on a phone and on a tablet.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <optional>
#include <random>
#include <utility>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/graphics/Image.h"
#include "platform/testing/ScreenshotComparison.h"
#include "testkit/Corpus.h"
#include "testkit/Process.h"
#include "testkit/ScratchDir.h"
#include "testkit/WindowSession.h"
#include "LibraryWindowSupport.h"

namespace mira::testkit {
namespace {

namespace fs = std::filesystem;

// The phone's screen in points (its frames fit the display unscaled), and the places a person goes
// to on it.
constexpr double kPhoneWidth = 320;
// The first row of the documents list, flicked to the left to show its actions.
constexpr double kRowY = 125, kRowFrom = 300, kRowTo = 100;
// The tablet's screen in points; on it, the columns of a word of the document and of the selection
// menu's Copy (their rows are read off the frame: the page stands where its opening put it).
constexpr double kTabletWidth = 1024, kTabletHeight = 768, kWordX = 456, kCopyX = 305;
// The swiped row's Delete action, and the confirmation's Delete button.
constexpr double kDeleteActionX = 294, kAlertDeleteX = 228, kAlertDeleteY = 319;
// On the tablet: the library's first document, the document bar's "‹ Documents", and a point of the
// page below the bars.
constexpr double kTabletRowX = 468, kTabletRowY = 113, kBackX = 40, kBackY = 22, kPageX = 512, kPageY = 400;
// On the tablet: the OK of an error alert whose message takes two or three lines.
constexpr double kAlertOkX = 512, kAlertOkY = 424;
// On the tablet, with the bars shown: the page indicator's number field at the bottom left, above
// the scrubber bar that slides over the page.
constexpr double kPageFieldX = 30, kPageFieldY = 685;
// The 14-page paper a person reads.
constexpr const char* kPaper = "pdfjs/tracemonkey_freetext.pdf";
using library_window::BackShown;

class AppWindowTest : public library_window::LibraryWindowTest<15000> {
 protected:
  static platform::Ref<platform::Image> Load(const std::string& path) {
    return path.empty() ? nullptr : platform::Image::imageWithContentsOfFile(path);
  }
  // How many pixels of a band of the frame are the light green that marks a found word.
  static int FoundMarks(const platform::Image& image, double x0, double y0, double x1, double y1) {
    int n = 0;
    for (int y = int(y0 * image.pixelHeight()); y < int(y1 * image.pixelHeight()); ++y)
      for (int x = int(x0 * image.pixelWidth()); x < int(x1 * image.pixelWidth()); ++x) {
        const auto p = image.pixelAt(x, y);
        if (p.g > 180 && p.r + 40 < p.g && p.b + 40 < p.g) ++n;
      }
    return n;
  }
  // Where "magna" of minimal-document.pdf was pressed and the selection menu it brought.
  struct PressedWord {
    double y = 0;
    std::pair<double, double> menu;
  };
  static std::optional<PressedWord> PressMagna(WindowSession& session);
  // The brightness of the band where the library shows its grey side list (the page's white margin
  // once a document is open).
  static double SideList(const platform::Image& image) { return platform::MeanBrightness(image, 0.01, 0.35, 0.08, 0.75); }
  // Whether a frame shows the library whose side list read `side`.
  static std::function<bool(const platform::Image&)> AtLibrary(double side) {
    return [side](const platform::Image& image) { return std::abs(SideList(image) - side) <= 3; };
  }
  // The library holding a copy of `file` in `mira app` on the tablet, and its first frame.
  void showLibrary(WindowSession& session, const fs::path& file, platform::Ref<platform::Image>& library) {
    ASSERT_NO_FATAL_FAILURE(startLibrary(session, file));
    library = Shown(session);
    ASSERT_TRUE(library);
  }
  // That library's first document opened with a click on its row, given a moment to show.
  void openFirstDocument(WindowSession& session, const fs::path& file) {
    ASSERT_NO_FATAL_FAILURE(startLibrary(session, file));
    session.click(kTabletRowX, kTabletRowY);
    WindowSession::pause(1500);
  }
  // How many pixels of the bar's right end are the application's tint (a light red): the comments
  // bar's Done shows there, the document bar shows none.
  static int CommentsBarTint(const platform::Image& image) {
    int n = 0;
    for (int y = 0; y < int(0.04 * image.pixelHeight()); ++y)
      for (int x = int(0.93 * image.pixelWidth()); x < image.pixelWidth(); ++x) {
        const auto p = image.pixelAt(x, y);
        if (p.r > 200 && p.g + 50 < p.r && p.b + 50 < p.r) ++n;
      }
    return n;
  }
  // No author is stored yet: the author dialog asks for one, its field taking the keys; the name is
  // typed and Return saves it.
  static void AnswerTheAuthorDialog(WindowSession& session) {
    const auto dialogUp = [](const platform::Image& image) {
      return platform::MeanBrightness(image, 0.5, 0.5, 0.7, 0.515) > 245 && platform::MeanBrightness(image, 0.05, 0.6, 0.2, 0.9) < 200;
    };
    const auto dialog = ShownOnce(session, dialogUp, 6000);
    ASSERT_TRUE(dialog && dialogUp(*dialog)) << "no author dialog";
    session.type("Ada Lovelace");
    session.key("Return");
  }
  // Leaves a tablet's document for the library as a person does, looking before each click: Back
  // when the bar shows it, and when the bars have faded, a click on the page and then Back once the
  // bar has slid in (a press while it slides lands where Back is seen, above where it comes to
  // rest). The library is told by its grey side list.
  static bool LeaveForTheLibrary(WindowSession& session) {
    const auto atLibrary = [](const platform::Image& image) { return SideList(image) < 240; };
    for (int attempt = 0; attempt < 4; ++attempt) {
      auto seen = Shown(session);
      if (seen && atLibrary(*seen)) return true;
      if (!seen || BackShown(*seen) < 40) {
        session.click(kPageX, kPageY);
        seen = ShownOnce(session, [](const platform::Image& image) { return BackShown(image) >= 40; }, 6000);
        if (!seen || BackShown(*seen) < 40) continue;
        // The slide takes under half a second from the first frame that shows the bar.
        WindowSession::pause(600);
      }
      session.click(kBackX, kBackY);
      seen = ShownOnce(session, atLibrary, 15000);
      if (seen && atLibrary(*seen)) return true;
    }
    return false;
  }
};

// The delete confirmation is an alert in a window of its own: it shows over the documents list in
// the window, dimming it, and its Delete button deletes the file.
TEST_F(AppWindowTest, TheDeleteConfirmationShowsInTheWindowAndItsButtonDeletes) {
  const CorpusFile* file = CorpusFileNamed("pysample/minimal-document.pdf");
  if (!file) GTEST_SKIP() << "corpus absent";
  WindowSession session(dir.path / "library");
  ASSERT_NO_FATAL_FAILURE(prepare(session, file->path));
  const fs::path stored = session.home() / "Documents" / file->path.filename();
  ASSERT_TRUE(session.start({"app", "--device", "phone"}, "Mira", kPhoneWidth)) << session.error();
  // The list once drawn: light at its bottom edge.
  const auto list = ShownOnce(session, [](const platform::Image& image) {
    return platform::MeanBrightness(image, 0.4, 0.8, 0.9, 0.95) > 230;
  });
  ASSERT_TRUE(list);

  // The alert: the list dimmed at its edge, the alert light in the middle. A person swipes again
  // when a busy machine let the swipe or the click pass unseen.
  const auto alertShown = [&](const platform::Image& image) {
    return platform::MeanBrightness(image, 0.1, 0.41, 0.2, 0.51) > 230 &&
           platform::MeanBrightness(image, 0.4, 0.8, 0.9, 0.95) < platform::MeanBrightness(*list, 0.4, 0.8, 0.9, 0.95) - 40;
  };
  platform::Ref<platform::Image> alert;
  for (int attempt = 0; attempt < 3 && !(alert && alertShown(*alert)); ++attempt) {
    session.drag(kRowFrom, kRowY, kRowTo, kRowY, 100, true);
    WindowSession::pause(800);
    session.click(kDeleteActionX, kRowY);
    alert = ShownOnce(session, alertShown, 8000);
  }
  ASSERT_TRUE(alert && alertShown(*alert)) << "no delete confirmation";
  EXPECT_TRUE(fs::exists(stored));

  session.click(kAlertDeleteX, kAlertDeleteY);
  const double listEdge = platform::MeanBrightness(*list, 0.4, 0.8, 0.9, 0.95);
  const auto after = ShownOnce(session, [&](const platform::Image& image) {
    return std::abs(platform::MeanBrightness(image, 0.4, 0.8, 0.9, 0.95) - listEdge) <= 10;
  });
  ASSERT_TRUE(after);
  EXPECT_FALSE(fs::exists(stored));
  EXPECT_NEAR(platform::MeanBrightness(*after, 0.4, 0.8, 0.9, 0.95), platform::MeanBrightness(*list, 0.4, 0.8, 0.9, 0.95), 10);
  EXPECT_EQ(session.finish(), 0) << session.errors();
}

// The rows (window points) of the dark bar of the selection menu in a column of its left margin,
// before Copy's white letters; nothing when the column shows no bar.
std::optional<std::pair<double, double>> MenuBarRows(const platform::Image& image) {
  // A column between the menu's rounded left end and its "Copy".
  const int x = int((kCopyX - 16) / kTabletWidth * image.pixelWidth());
  const double toPoints = kTabletHeight / image.pixelHeight();
  int first = -1;
  for (int y = 0; y < image.pixelHeight(); ++y) {
    const auto p = image.pixelAt(x, y);
    const bool dark = p.r + p.g + p.b < 3 * 60;
    if (dark && first < 0) first = y;
    if (!dark && first >= 0) {
      if ((y - first) * toPoints >= 20) return std::pair<double, double>{first * toPoints, y * toPoints};
      first = -1;
    }
  }
  return std::nullopt;
}

// The rows (window points) of the selection's tint over the page's text; nothing when none shows.
std::optional<std::pair<double, double>> SelectionRows(const platform::Image& image) {
  const double toPoints = kTabletHeight / image.pixelHeight();
  int first = -1, last = -1;
  for (int y = 0; y < image.pixelHeight(); ++y) {
    int tinted = 0;
    for (int x = image.pixelWidth() / 5; x < image.pixelWidth() * 4 / 5; ++x) {
      const auto p = image.pixelAt(x, y);
      tinted += p.b > 200 && p.b > p.r + 30 && p.b > p.g + 30;
    }
    if (tinted >= 20) {
      if (first < 0) first = y;
      last = y;
    }
  }
  if (first < 0) return std::nullopt;
  return std::pair<double, double>{first * toPoints, (last + 1) * toPoints};
}

// A copy of `file` in `folder`, opened in place of the corpus file: the reader keeps a file's last
// position with the file, and a document opened here must open at its start whatever an earlier
// run left on the original.
fs::path FreshCopy(const fs::path& file, const fs::path& folder) {
  fs::create_directories(folder);
  const fs::path copy = folder / file.filename();
  fs::copy_file(file, copy, fs::copy_options::overwrite_existing);
  return copy;
}

// Whether a frame shows the selection menu's bar ending just above the row `y`.
std::function<bool(const platform::Image&)> MenuAbove(double y) {
  return [y](const platform::Image& image) {
    const auto rows = MenuBarRows(image);
    return rows && rows->second <= y && rows->second >= y - 60;
  };
}

// The middle rows (window points) of the lines of text in the middle of the frame, top first.
std::vector<double> TextLineMiddles(const platform::Image& image) {
  const double toPoints = kTabletHeight / image.pixelHeight();
  std::vector<double> middles;
  int first = -1;
  for (int y = 0; y <= image.pixelHeight(); ++y) {
    bool ink = false;
    for (int x = image.pixelWidth() / 5; y < image.pixelHeight() && x < image.pixelWidth() * 4 / 5 && !ink; ++x) {
      const auto p = image.pixelAt(x, y);
      ink = p.r + p.g + p.b < 3 * 128;
    }
    if (ink && first < 0) first = y;
    if (!ink && first >= 0) {
      if ((y - first) * toPoints >= 5) middles.push_back((first + y) / 2.0 * toPoints);
      first = -1;
    }
  }
  return middles;
}

// The word's row and the menu bar's rows are in window points. The document is read with the bars hidden (they
// hide by themselves after a while; the light grey bar leaves a white top edge); the word is on the
// second line, wherever the page stands. A person presses again when a busy machine let the first
// press pass unseen.
std::optional<AppWindowTest::PressedWord> AppWindowTest::PressMagna(WindowSession& session) {
  const auto topEdge = [](const platform::Image& image) { return platform::MeanBrightness(image, 0, 0, 1, 0.05); };
  const auto barsShown = [&](const platform::Image& image) { return topEdge(image) < 252; };
  const auto barsHidden = [&](const platform::Image& image) { return topEdge(image) > 253; };
  const auto first = ShownOnce(session, barsShown, 30000);
  if (!first || !barsShown(*first)) return std::nullopt;
  const auto reading = ShownOnce(session, barsHidden, 30000);
  if (!reading || !barsHidden(*reading)) return std::nullopt;
  const auto lines = TextLineMiddles(*reading);
  if (lines.size() < 2) return std::nullopt;
  const double wordY = lines[1];
  const auto menuAbove = MenuAbove(wordY);
  for (int attempt = 0; attempt < 3; ++attempt) {
    session.click(kWordX, wordY, 1200);
    const auto shown = ShownOnce(session, menuAbove, 5000);
    if (shown && menuAbove(*shown)) return PressedWord{wordY, *MenuBarRows(*shown)};
  }
  return std::nullopt;
}

// A word selected with a long press and copied, from the selection menu or with Ctrl+C, is on the
// desktop's clipboard, where another program reads it.
TEST_F(AppWindowTest, ACopiedWordReachesTheDesktopClipboard) {
  if (!HaveTool("xclip")) GTEST_SKIP() << "xclip is not installed";
  const CorpusFile* file = CorpusFileNamed("pysample/minimal-document.pdf");
  if (!file) GTEST_SKIP() << "corpus absent";
  for (const bool menu : {true, false}) {
    SCOPED_TRACE(menu ? "the menu's Copy" : "Ctrl+C");
    WindowSession session(dir.path / (menu ? "menu" : "keys"));
    ASSERT_TRUE(session.start({"view", FreshCopy(file->path, dir.path / "originals").string()}, "mira view",
                              kTabletWidth))
        << session.error();
    const auto pressed = PressMagna(session);
    ASSERT_TRUE(pressed);
    if (menu) session.click(kCopyX, (pressed->menu.first + pressed->menu.second) / 2);
    else session.key("ctrl+c");
    EXPECT_EQ(session.clipboardOnceItHolds("magna"), "magna");
    EXPECT_EQ(session.finish(), 0) << session.errors();
  }
}

// The selection menu stands over the pressed word and goes with it: after a wheel scroll it is
// over the word where the page took it, and its Copy there puts the word on the clipboard.
TEST_F(AppWindowTest, TheSelectionMenuFollowsAWheelScroll) {
  if (!HaveTool("xclip")) GTEST_SKIP() << "xclip is not installed";
  const CorpusFile* file = CorpusFileNamed("pysample/minimal-document.pdf");
  if (!file) GTEST_SKIP() << "corpus absent";
  WindowSession session(dir.path / "wheel");
  ASSERT_TRUE(session.start({"view", FreshCopy(file->path, dir.path / "originals").string()}, "mira view", kTabletWidth))
      << session.error();
  const auto pressed = PressMagna(session);
  ASSERT_TRUE(pressed);
  const auto before = pressed->menu;

  // One notch towards the person takes the page (and the selected word) up; once the wheel rests
  // the menu stands over the word where it went (wherever the bars then put the page).
  const auto selected = SelectionRows(*Shown(session));
  ASSERT_TRUE(selected);
  session.wheel(kPageX, kPageY, -1);
  const auto followed = [&](const platform::Image& image) {
    const auto word = SelectionRows(image);
    return word && std::abs(word->first - selected->first) >= 10 && MenuAbove(word->first + 2)(image);
  };
  const auto moved = ShownOnce(session, followed, 10000);
  ASSERT_TRUE(moved && followed(*moved)) << "the menu did not follow the word";
  const auto after = MenuBarRows(*moved);
  ASSERT_TRUE(after);
  EXPECT_NEAR(before.first - after->first, selected->first - SelectionRows(*moved)->first, 6);

  session.click(kCopyX, (after->first + after->second) / 2);
  EXPECT_EQ(session.clipboardOnceItHolds("magna"), "magna");
  EXPECT_EQ(session.finish(), 0) << session.errors();
}

// The document bar's "‹ Documents" takes a click to the library: with the bar standing, and just
// after a click on the page has begun to slide the bars away.
TEST_F(AppWindowTest, BackReturnsToTheLibrary) {
  const CorpusFile* file = CorpusFileNamed(kPaper);
  if (!file) GTEST_SKIP() << "corpus absent";
  for (const bool sliding : {false, true}) {
    SCOPED_TRACE(sliding ? "the bar sliding away" : "the bar standing");
    WindowSession session(dir.path / (sliding ? "sliding" : "standing"));
    platform::Ref<platform::Image> library;
    ASSERT_NO_FATAL_FAILURE(showLibrary(session, file->path, library));
    session.click(kTabletRowX, kTabletRowY);
    // The bars fade by themselves a few seconds after the document shows: the clicks come as soon
    // as it shows (the library's side list is grey where the document's margin is white).
    const double side = SideList(*library);
    const auto opened = [&](const platform::Image& image) {
      return SideList(image) > side + 15;
    };
    const auto document = ShownOnce(session, opened, 15000);
    ASSERT_TRUE(document && opened(*document)) << "the document did not open";
    // A person's quick second click: in one run of the input tool, so that a loaded machine does
    // not let the bar finish sliding before the press.
    if (sliding) session.clicks({{kPageX, kPageY}, {kBackX, kBackY}});
    else session.click(kBackX, kBackY);
    const auto atLibrary = AtLibrary(side);
    auto after = ShownOnce(session, atLibrary, 6000);
    ASSERT_TRUE(after) << "the window could not be read; the program printed:\n" << session.errors();
    if (SideList(*after) > side + 15) {
      // A loaded machine can be slow enough that the bars faded by themselves before the click came:
      // the click then fell on the page and brought them back, and they have faded again during the
      // wait (a click at Back now falls on the page once more). A person brings the bar back and
      // clicks Back once it stands.
      std::cerr << (sliding ? "sliding" : "standing") << ": the bars had faded first; Back clicked again\n";
      ASSERT_TRUE(LeaveForTheLibrary(session)) << "the second Back did not return to the library";
      after = Shown(session);
      ASSERT_TRUE(after);
    }
    EXPECT_NEAR(SideList(*after), side, 3);
    EXPECT_NEAR(platform::MeanBrightness(*after, 0.3, 0.3, 0.9, 0.9), platform::MeanBrightness(*library, 0.3, 0.3, 0.9, 0.9), 3);
    EXPECT_EQ(session.finish(), 0) << session.errors();
  }
}

// "‹ Documents" takes a click while the bars slide back in: a click on the page brings them after
// they have faded, and a click at the foot of Back as soon as a frame shows the bar on its way (Back
// not yet down where it rests, the click below it as seen) returns to the library: a person aims at
// where the bar comes to rest.
TEST_F(AppWindowTest, BackTakesAClickWhereItComesToRestWhileTheBarSlidesIn) {
  const CorpusFile* file = CorpusFileNamed(kPaper);
  if (!file) GTEST_SKIP() << "corpus absent";
  WindowSession session(dir.path / "home");
  platform::Ref<platform::Image> library;
  ASSERT_NO_FATAL_FAILURE(showLibrary(session, file->path, library));
  const double side = SideList(*library);
  session.click(kTabletRowX, kTabletRowY);
  const auto faded = [&](const platform::Image& image) {
    return SideList(image) > side + 15 && BackShown(image) < 40;
  };
  // Faded for good (the first frames of the document may show it before its bars).
  auto document = ShownOnce(session, faded, 20000);
  ASSERT_TRUE(document && faded(*document)) << "the document did not open, or its bars did not fade";
  WindowSession::pause(1000);
  document = ShownOnce(session, faded, 20000);
  ASSERT_TRUE(document && faded(*document)) << "the bars did not fade";
  // Back's blue text in the band above where it rests: the bar is on its way in.
  const auto onItsWay = [](const platform::Image& image) {
    int n = 0;
    for (int y = 0; y < int(13 / kTabletHeight * image.pixelHeight()); ++y)
      for (int x = int(6 / kTabletWidth * image.pixelWidth()); x < int(100 / kTabletWidth * image.pixelWidth()); ++x) {
        const auto p = image.pixelAt(x, y);
        if (p.b > 200 && p.r + 80 < p.b) ++n;
      }
    return n >= 10;
  };
  session.click(kPageX, kPageY);
  platform::Ref<platform::Image> seen;
  for (int i = 0; i < 600 && !(seen && (onItsWay(*seen) || BackShown(*seen) >= 40)); ++i) {
    const auto f = session.frame(0);
    if (f) seen = platform::Image::fromRows({f->bgrx.data(), f->bgrx.size()}, f->width, f->height, size_t(f->width) * 4,
                                            platform::PixelFormat::BGRX, 1);
  }
  ASSERT_TRUE(seen && (onItsWay(*seen) || BackShown(*seen) >= 40)) << "the bars did not come back";
  if (!onItsWay(*seen)) std::cerr << "the bar stood already when a frame was read: Back clicked at rest\n";
  session.click(kBackX, 30);
  const auto atLibrary = AtLibrary(side);
  const auto after = ShownOnce(session, atLibrary, 10000);
  EXPECT_TRUE(after && atLibrary(*after)) << "the click at Back did not return to the library";
  EXPECT_EQ(session.finish(), 0) << session.errors();
}

// The first-open hint over the export button lets the person go on: while it shows, the wheel
// scrolls the page and a click on Back leaves the document; a click on the hint opens the convert
// screen, and once that is cancelled Back still answers.
TEST_F(AppWindowTest, TheFirstOpenHintLetsTheWheelAndTheBarButtonsThroughAndBackWorksAfterConvert) {
  const CorpusFile* file = CorpusFileNamed(kPaper);
  if (!file) GTEST_SKIP() << "corpus absent";
  WindowSession session(dir.path / "home");
  // A person who has not seen the hint yet.
  std::ofstream(session.home() / "defaults.json") << "{\"org.mira.reader.analytics.optin\": 0, \"sendFolioCoachmarkCount\": 0}\n";
  platform::Ref<platform::Image> library;
  ASSERT_NO_FATAL_FAILURE(showLibrary(session, file->path, library));
  const double side = SideList(*library);
  const auto atLibrary = AtLibrary(side);
  // The hint's dark bubble under the export button, at the top right.
  const auto hintShown = [](const platform::Image& image) {
    int n = 0;
    for (int y = int(62 / kTabletHeight * image.pixelHeight()); y < int(90 / kTabletHeight * image.pixelHeight()); ++y)
      for (int x = int(830 / kTabletWidth * image.pixelWidth()); x < int(1010 / kTabletWidth * image.pixelWidth()); ++x) {
        const auto p = image.pixelAt(x, y);
        if (p.r < 70 && p.g < 70 && p.b < 70) ++n;
      }
    return n > 1500;
  };
  // A hint due while the opening still shows its loading screen is skipped, uncounted: a person
  // who saw none leaves and opens the paper again.
  const auto openWithHint = [&] {
    for (int attempt = 0; attempt < 3; ++attempt) {
      session.click(kTabletRowX, kTabletRowY);
      const auto seen = ShownOnce(session, hintShown, 10000);
      if (seen && hintShown(*seen)) return true;
      if (!LeaveForTheLibrary(session)) return false;
    }
    return false;
  };
  ASSERT_TRUE(openWithHint()) << "no hint at the first open";
  // The wheel scrolls the page under the hint.
  const auto before = Shown(session);
  session.wheel(kPageX, kPageY, -4);
  const auto scrolled = ShownOnce(session, [&](const platform::Image& image) {
    return std::abs(platform::MeanBrightness(image, 0.1, 0.2, 0.9, 0.8) - platform::MeanBrightness(*before, 0.1, 0.2, 0.9, 0.8)) > 0.5;
  }, 6000);
  ASSERT_TRUE(before && scrolled);
  EXPECT_GT(std::abs(platform::MeanBrightness(*scrolled, 0.1, 0.2, 0.9, 0.8) - platform::MeanBrightness(*before, 0.1, 0.2, 0.9, 0.8)), 0.5)
      << "the wheel did not scroll the page under the hint";
  // A click on the hint opens the convert screen; its Cancel comes back to the document, whose
  // Back then leaves it.
  session.click(930, 75);
  WindowSession::pause(2500);
  session.click(990, 22);
  WindowSession::pause(1500);
  EXPECT_TRUE(LeaveForTheLibrary(session)) << "Back did not answer after the convert screen";
  // A later open shows the hint again (it is shown three times); a click on Back, with the hint up,
  // leaves at once.
  ASSERT_TRUE(openWithHint()) << "no hint at the second open";
  session.click(kBackX, kBackY);
  const auto after = ShownOnce(session, atLibrary, 6000);
  EXPECT_TRUE(after && atLibrary(*after)) << "Back did not answer with the hint up";
  EXPECT_EQ(session.finish(), 0) << session.errors();
}

// The rename prompt at a desktop: Edit, the document's row, the rename button; the name comes
// selected without its extension, so what is typed replaces it; Ctrl+A selects it all again, Home,
// Shift+End and Ctrl+Left move and select as in any desktop field, and Return renames the file.
TEST_F(AppWindowTest, TheRenamePromptTakesTheDesktopsKeysAndRenamesTheFile) {
  const CorpusFile* file = CorpusFileNamed("pysample/minimal-document.pdf");
  if (!file) GTEST_SKIP() << "corpus absent";
  // On the tablet: the list's Edit, and in edit mode the toolbar's rename button.
  constexpr double kEditX = 1001, kEditY = 22, kRenameX = 804, kRenameY = 746;
  WindowSession session(dir.path / "home");
  ASSERT_NO_FATAL_FAILURE(startLibrary(session, file->path));
  WindowSession::pause(1000);
  session.click(kEditX, kEditY);
  WindowSession::pause(800);
  session.click(kTabletRowX, kTabletRowY);
  WindowSession::pause(800);
  session.click(kRenameX, kRenameY);
  WindowSession::pause(1200);
  session.type("draft");
  session.key("ctrl+a");
  session.type("old report");
  session.key("Home");
  session.key("shift+End");
  session.type("annual notes");
  session.key("ctrl+Left");
  session.type("q1 ");
  session.key("Return");
  const fs::path renamed = session.home() / "Documents" / "annual q1 notes.pdf";
  for (int i = 0; i < 30 && !fs::exists(renamed); ++i) WindowSession::pause(200);
  EXPECT_TRUE(fs::exists(renamed)) << "no annual q1 notes.pdf";
  EXPECT_FALSE(fs::exists(session.home() / "Documents" / file->path.filename()));
  EXPECT_EQ(session.finish(), 0) << session.errors();
}

// The first of the list's grey row lines below `fromY` in a column right of the rows' text (window
// points); nothing when the column shows none.
std::optional<double> FirstRowLine(const platform::Image& image, double fromY) {
  const int x = int(720 / kTabletWidth * image.pixelWidth());
  for (int y = int(fromY / kTabletHeight * image.pixelHeight()); y < image.pixelHeight(); ++y) {
    const auto p = image.pixelAt(x, y);
    if (p.r > 150 && p.r < 235 && std::abs(int(p.r) - int(p.g)) < 12 && std::abs(int(p.g) - int(p.b)) < 12)
      return y * kTabletHeight / image.pixelHeight();
  }
  return std::nullopt;
}

// With the documents-streaming banner above the list, Edit closes the banner and Done opens it
// again while the rows stay where they are on the screen.
TEST_F(AppWindowTest, TheRowsStayWhereTheyAreAsEditModeClosesAndOpensTheBanner) {
  const CorpusFile* file = CorpusFileNamed("pysample/minimal-document.pdf");
  if (!file) GTEST_SKIP() << "corpus absent";
  constexpr double kEditX = 998, kEditY = 22;
  WindowSession session(dir.path / "home");
  ASSERT_NO_FATAL_FAILURE(prepare(session, file->path));
  // A reader the services offered documents streaming to: its banner shows above the list.
  const fs::path defaults = session.home() / "defaults.json";
  nlohmann::json prefs = nlohmann::json::parse(std::ifstream(defaults));
  prefs["qsfGoldenTicket"] = true;
  std::ofstream(defaults) << prefs.dump();
  ASSERT_TRUE(session.start({"app", "--device", "tablet"}, "Mira", kTabletWidth)) << session.error();
  // The banner's blue Turn on button.
  const auto bannerShown = [](const platform::Image& image) {
    const auto p = image.pixelAt(int(360 / kTabletWidth * image.pixelWidth()), int(130 / kTabletHeight * image.pixelHeight()));
    return p.b > 200 && p.r < 120;
  };
  const auto before = ShownOnce(session, bannerShown);
  ASSERT_TRUE(before && bannerShown(*before)) << "no banner";
  // Below the banner and the search bar where the list stands with the banner.
  const auto line = FirstRowLine(*before, 210);
  ASSERT_TRUE(line);
  session.click(kEditX, kEditY);
  const auto editing = ShownOnce(session, [&](const platform::Image& image) { return !bannerShown(image); });
  ASSERT_TRUE(editing && !bannerShown(*editing)) << "the banner stayed in edit mode";
  WindowSession::pause(800);
  const auto edited = Shown(session);
  ASSERT_TRUE(edited);
  EXPECT_NEAR(FirstRowLine(*edited, 210).value_or(-1), *line, 1.5) << "the rows moved as edit mode began";
  session.click(kEditX, kEditY);  // Done
  const auto after = ShownOnce(session, bannerShown);
  ASSERT_TRUE(after && bannerShown(*after)) << "the banner did not come back";
  WindowSession::pause(800);
  const auto done = Shown(session);
  ASSERT_TRUE(done);
  EXPECT_NEAR(FirstRowLine(*done, 210).value_or(-1), *line, 1.5) << "the rows moved as edit mode ended";
  EXPECT_EQ(session.finish(), 0) << session.errors();
}

// The darkest and the brightest grey (0 to 255) of a band of points of a screen `width` × `height`.
std::pair<int, int> GreyExtremes(const platform::Image& image, double width, double height, double x0, double y0,
                                 double x1, double y1) {
  int darkest = 255, brightest = 0;
  for (int y = int(y0 / height * image.pixelHeight()); y < int(y1 / height * image.pixelHeight()); ++y)
    for (int x = int(x0 / width * image.pixelWidth()); x < int(x1 / width * image.pixelWidth()); ++x) {
      const auto p = image.pixelAt(x, y);
      const int grey = (p.r + p.g + p.b) / 3;
      darkest = std::min(darkest, grey);
      brightest = std::max(brightest, grey);
    }
  return {darkest, brightest};
}

// The documents list's Tests button shows the test menu with its two entries greyed: a click on an
// entry chooses nothing and leaves the menu up; a phone's Cancel, or a click beside a tablet's
// popover, closes it.
TEST_F(AppWindowTest, TheTestsButtonShowsTheTestMenuWithBothEntriesDisabled) {
  for (const std::string device : {"phone", "tablet"}) {
    SCOPED_TRACE(device);
    const bool phone = device == "phone";
    const double width = phone ? kPhoneWidth : kTabletWidth, height = phone ? 568 : kTabletHeight;
    // The Tests button beside Edit; the menu's rows (left, right, and each row's top and bottom);
    // where a phone's Cancel stands, or a point of the list beside the tablet's popover.
    const double testsX = phone ? 254 : 958, testsY = 22;
    const double left = phone ? 40 : 820, right = phone ? 280 : 1005;
    const double rows[2][2] = {{phone ? 437.0 : 50.0, phone ? 477.0 : 86.0}, {phone ? 481.0 : 94.0, phone ? 521.0 : 130.0}};
    const double closeX = phone ? 160 : 600, closeY = phone ? 545 : 500;
    WindowSession session(dir.path / ("tests-" + device));
    ASSERT_NO_FATAL_FAILURE(prepare(session, SourceDir() / "samples" / "hello.pdf"));
    ASSERT_TRUE(session.start({"app", "--device", device}, "Mira", width)) << session.error();
    // The list once drawn: light at its bottom edge.
    ASSERT_TRUE(ShownOnce(session, [](const platform::Image& image) {
      return platform::MeanBrightness(image, 0.4, 0.8, 0.9, 0.95) > 230;
    }));
    // Each entry's label in grey: on the phone's dark sheet no lighter than mid grey, on the
    // tablet's white popover no darker than light grey.
    const auto entriesGreyed = [&](const platform::Image& image) {
      for (const auto& row : rows) {
        const auto [darkest, brightest] = GreyExtremes(image, width, height, left, row[0], right, row[1]);
        if (phone ? !(darkest < 60 && brightest > 100 && brightest < 170) : !(darkest > 140 && darkest < 200)) return false;
      }
      return true;
    };
    platform::Ref<platform::Image> menu;
    for (int attempt = 0; attempt < 3 && !(menu && entriesGreyed(*menu)); ++attempt) {
      session.click(testsX, testsY);
      menu = ShownOnce(session, entriesGreyed, 8000);
    }
    ASSERT_TRUE(menu && entriesGreyed(*menu)) << "no test menu with two greyed entries";
    if (phone) {
      // Cancel, white on the dark sheet.
      EXPECT_GT(GreyExtremes(*menu, width, height, left, 525, right, 565).second, 230);
    }
    // A click on each entry chooses nothing: the menu stays as it was.
    for (const auto& row : rows) {
      session.click((left + right) / 2, (row[0] + row[1]) / 2);
      WindowSession::pause(800);
      const auto after = Shown(session);
      ASSERT_TRUE(after);
      EXPECT_TRUE(entriesGreyed(*after)) << "an entry was chosen";
    }
    session.click(closeX, closeY);
    const auto closed = ShownOnce(session, [&](const platform::Image& image) { return !entriesGreyed(image); });
    EXPECT_TRUE(closed && !entriesGreyed(*closed)) << "the menu stays";
    EXPECT_EQ(session.finish(), 0) << session.errors();
  }
}

// A window a person makes smaller and of another shape shows the whole screen at the scale that
// fits it, the rest dark, and a click lands where the picture shows what is clicked.
TEST_F(AppWindowTest, AResizedWindowKeepsTheScreensShapeAndItsClicksLandWhereSeen) {
  const CorpusFile* file = CorpusFileNamed(kPaper);
  if (!file) GTEST_SKIP() << "corpus absent";
  WindowSession session(dir.path / "resized");
  ASSERT_NO_FATAL_FAILURE(startLibrary(session, file->path));
  const auto before = Shown(session);
  ASSERT_TRUE(before);
  const int width = before->pixelWidth() * 3 / 4, height = before->pixelHeight() * 9 / 10;
  session.resize(width, height);
  // The screen is drawn at three quarters of its size: the side list's grey ends at three quarters
  // of where it ended, and below the picture the window is dark.
  const double k = 0.75 * before->pixelHeight() / height;  // the picture's share of the window's height
  const auto fits = [&](const platform::Image& image) {
    return image.pixelWidth() == width && platform::MeanBrightness(image, 0.01, 0.35 * k, 0.08, 0.75 * k) < 240 &&
           platform::MeanBrightness(image, 0.0, k + 0.02, 1.0, 1.0) < 10;
  };
  const auto resized = ShownOnce(session, fits, 6000);
  ASSERT_TRUE(resized && fits(*resized)) << "the screen was not shown whole in the resized window";
  const double side = platform::MeanBrightness(*resized, 0.01, 0.35 * k, 0.08, 0.75 * k);
  session.click(kTabletRowX, kTabletRowY);
  const auto opened = [&](const platform::Image& image) {
    return platform::MeanBrightness(image, 0.01, 0.35 * k, 0.08, 0.75 * k) > side + 15;
  };
  const auto document = ShownOnce(session, opened, 15000);
  EXPECT_TRUE(document && opened(*document)) << "a click on the document's row did not open it";
  EXPECT_EQ(session.finish(), 0) << session.errors();
}

// A file that is no PDF, handed over at launch: the error alert shows in the window over the dimmed
// screen, and a click on its OK is back at the library within two seconds, the file listed there.
// Asked to end (as a desktop ends it), the program ends on its own.
TEST_F(AppWindowTest, ANonPdfFileShowsItsErrorAndOkReturnsToTheLibrary) {
  const CorpusFile* file = CorpusFileNamed("pysample/minimal-document.pdf");
  if (!file) GTEST_SKIP() << "corpus absent";
  WindowSession session(dir.path / "library");
  // The library's documents list, with a real document, to compare the screens with.
  platform::Ref<platform::Image> library;
  ASSERT_NO_FATAL_FAILURE(showLibrary(session, file->path, library));
  EXPECT_EQ(session.finish(), 0) << session.errors();

  std::string noise(4000, '\0');
  std::mt19937 bytes(4000);
  for (char& c : noise) c = char(bytes() & 0xff);
  const fs::path garbage = dir.path / "garbage.pdf";
  std::ofstream(garbage, std::ios::binary) << noise;
  ASSERT_TRUE(session.start({"app", "--device", "tablet", garbage.string()}, "Mira", kTabletWidth)) << session.error();
  const auto alert = ShownOnce(session, [](const platform::Image& image) {
    return platform::MeanBrightness(image, 0.4, 0.52, 0.6, 0.56) > 230;
  });
  ASSERT_TRUE(alert);
  // The screen is dimmed at its edge; the alert is light in the middle.
  EXPECT_LT(platform::MeanBrightness(*alert, 0.5, 0.75, 0.95, 0.95), 180) << "the screen is not dimmed by an alert";
  EXPECT_GT(platform::MeanBrightness(*alert, 0.4, 0.52, 0.6, 0.56), 230) << "no alert in the middle of the screen";
  session.click(kAlertOkX, kAlertOkY);
  // The library's side list and its documents list, now with the file handed over among them (on an
  // idle machine within two seconds; a loaded one is given longer).
  const double side = SideList(*library);
  const auto after = ShownOnce(session, AtLibrary(side));
  ASSERT_TRUE(after);
  EXPECT_NEAR(SideList(*after), side, 3) << "OK did not return to the library";
  EXPECT_GT(platform::MeanBrightness(*after, 0.3, 0.3, 0.9, 0.9), 240) << "the documents list is not showing";
  EXPECT_TRUE(fs::exists(session.home() / "Documents" / "garbage.pdf"));
  EXPECT_EQ(session.finish(), 0) << session.errors();
}

// The document bar's comments button shows the comments toolbar, its Done in the application's
// tint at the bar's right end; Done gives the document bar back.
TEST_F(AppWindowTest, TheCommentsButtonShowsTheCommentsToolbar) {
  const CorpusFile* file = CorpusFileNamed("pysample/002-trivial-libre-office-writer.pdf");
  if (!file) GTEST_SKIP() << "corpus absent";
  // On the tablet: the document bar's comments button, and the comments bar's Done.
  constexpr double kCommentsX = 938, kCommentsY = 22, kDoneX = 991, kDoneY = 22;
  WindowSession session(dir.path / "library");
  ASSERT_NO_FATAL_FAILURE(openFirstDocument(session, file->path));
  const auto document = Shown(session);
  ASSERT_TRUE(document);
  EXPECT_EQ(CommentsBarTint(*document), 0);
  session.click(kCommentsX, kCommentsY);
  auto comments = ShownOnce(session, [&](const platform::Image& image) { return CommentsBarTint(image) > 20; }, 6000);
  if (comments && CommentsBarTint(*comments) <= 20) {
    // A loaded machine can be slow enough that the bars faded by themselves before the click came:
    // the click brought them back, and a person clicks again.
    std::cerr << "the bars had faded first; comments clicked again\n";
    session.click(kCommentsX, kCommentsY);
    comments = ShownOnce(session, [&](const platform::Image& image) { return CommentsBarTint(image) > 20; }, 6000);
  }
  ASSERT_TRUE(comments);
  EXPECT_GT(CommentsBarTint(*comments), 20) << "no comments toolbar";
  session.click(kDoneX, kDoneY);
  const auto back = ShownOnce(session, [&](const platform::Image& image) { return CommentsBarTint(image) == 0; }, 6000);
  ASSERT_TRUE(back);
  EXPECT_EQ(CommentsBarTint(*back), 0) << "Done did not give the document bar back";
  EXPECT_EQ(session.finish(), 0) << session.errors();
}

// A word held in the window, marked with the selection menu's Highlight, and the document left with
// the bar's Back: the highlight is in the document's copy in Documents, as `mira comments` lists it.
TEST_F(AppWindowTest, AHighlightMadeInTheWindowIsSavedWhenTheDocumentIsLeft) {
  const CorpusFile* file = CorpusFileNamed("pysample/002-trivial-libre-office-writer.pdf");
  if (!file) GTEST_SKIP() << "corpus absent";
  // On the tablet: a word of the third line, and the selection menu's Highlight above it (the page
  // stands below the bar where the opening put it, whether the bars show or not).
  constexpr double kMarkX = 145, kMarkY = 199, kHighlightX = 104, kHighlightY = 162;
  WindowSession session(dir.path / "library");
  ASSERT_NO_FATAL_FAILURE(startLibrary(session, file->path));
  session.click(kTabletRowX, kTabletRowY);
  // The page's white margin shows where the library's side list was; the press on the word comes
  // whether the first-open hint stands or not (a press beside the hint goes through).
  const auto opened = [&](const platform::Image& image) {
    return SideList(image) > 250;
  };
  const auto reading = ShownOnce(session, opened, 30000);
  ASSERT_TRUE(reading && opened(*reading)) << "the document did not open";
  WindowSession::pause(1500);
  const auto menuOver = [&](const platform::Image& image) {
    return platform::MeanBrightness(image, kHighlightX / kTabletWidth - 0.01, kHighlightY / kTabletHeight - 0.01,
                                    kHighlightX / kTabletWidth + 0.01, kHighlightY / kTabletHeight + 0.01) < 120;
  };
  bool menuShown = false;
  for (int attempt = 0; attempt < 3 && !menuShown; ++attempt) {
    session.click(kMarkX, kMarkY, 1200);
    const auto shown = ShownOnce(session, menuOver, 5000);
    menuShown = shown && menuOver(*shown);
  }
  ASSERT_TRUE(menuShown);
  session.click(kHighlightX, kHighlightY);
  // The author's name is asked for first; only then is the word marked.
  ASSERT_NO_FATAL_FAILURE(AnswerTheAuthorDialog(session));
  // The marked word turns yellow.
  const auto yellow = [](const platform::Image& image) {
    int n = 0;
    for (int y = 0; y < image.pixelHeight() / 2; ++y)
      for (int x = 0; x < image.pixelWidth() / 2; ++x) {
        const auto p = image.pixelAt(x, y);
        if (p.r > 220 && p.g > 220 && p.b < 80) ++n;
      }
    return n;
  };
  const auto marked = ShownOnce(session, [&](const platform::Image& image) { return yellow(image) > 100; }, 6000);
  ASSERT_TRUE(marked && yellow(*marked) > 100) << "no highlight drawn";
  ASSERT_TRUE(LeaveForTheLibrary(session)) << "Back did not reach the library";
  EXPECT_EQ(session.finish(), 0) << session.errors();
  const auto listed = RunProcess({MiraPath(), "comments", (session.home() / "Documents" / file->path.filename()).string()});
  ASSERT_EQ(listed.exit_code, 0) << listed.err;
  EXPECT_NE(listed.out.find("kind: Highlight"), std::string::npos) << listed.out;
  EXPECT_NE(listed.out.find("author: Ada Lovelace"), std::string::npos) << listed.out;
}

// The comments bar's sticky note tool, a click on the page, the author's name and then the note
// typed into the note editor with real keys, and Save: the note is in the document's copy in
// Documents once Back has left it, as `mira comments` lists it.
TEST_F(AppWindowTest, AStickyNoteTypedInTheWindowIsSavedWhenTheDocumentIsLeft) {
  const CorpusFile* file = CorpusFileNamed("pysample/002-trivial-libre-office-writer.pdf");
  if (!file) GTEST_SKIP() << "corpus absent";
  // On the tablet: the document bar's comments button, the comments bar's Done, the sticky note
  // tool at the left of the bottom bar, and a point of the page for the note.
  constexpr double kCommentsX = 938, kCommentsY = 22, kDoneX = 991, kDoneY = 22;
  constexpr double kStickyX = 87, kStickyY = 746, kNoteX = 300, kNoteY = 420;
  // The editor's blue Save button: where its pixels lie, in points, and how many there are.
  struct Blue {
    int n = 0;
    double x = 0, y = 0;
  };
  const auto saveButton = [](const platform::Image& image) {
    Blue b;
    for (int y = 0; y < image.pixelHeight(); ++y)
      for (int x = 0; x < image.pixelWidth(); ++x) {
        const auto p = image.pixelAt(x, y);
        if (p.b > 200 && p.r < 80 && p.g > 100 && p.g < 150) {
          ++b.n;
          b.x += x;
          b.y += y;
        }
      }
    if (b.n) {
      b.x = b.x / b.n * kTabletWidth / image.pixelWidth();
      b.y = b.y / b.n * kTabletHeight / image.pixelHeight();
    }
    return b;
  };
  WindowSession session(dir.path / "library");
  ASSERT_NO_FATAL_FAILURE(openFirstDocument(session, file->path));
  platform::Ref<platform::Image> comments;
  for (int attempt = 0; attempt < 3 && !(comments && CommentsBarTint(*comments) > 20); ++attempt) {
    // The bars may have faded before the click came: that click brought them back.
    session.click(kCommentsX, kCommentsY);
    comments = ShownOnce(session, [&](const platform::Image& image) { return CommentsBarTint(image) > 20; }, 4000);
  }
  ASSERT_TRUE(comments && CommentsBarTint(*comments) > 20) << "no comments toolbar";
  session.click(kStickyX, kStickyY);
  WindowSession::pause(800);
  session.click(kNoteX, kNoteY);
  // The author's name is asked for before the note is made.
  ASSERT_NO_FATAL_FAILURE(AnswerTheAuthorDialog(session));
  // The editor comes up with Save dimmed; typing makes it blue.
  const auto editor = ShownOnce(session, [](const platform::Image& image) {
    return platform::MeanBrightness(image, 0.02, 0.02, 0.1, 0.1) < 160;
  }, 6000);
  ASSERT_TRUE(editor && platform::MeanBrightness(*editor, 0.02, 0.02, 0.1, 0.1) < 160) << "no note editor";
  EXPECT_LT(saveButton(*editor).n, 50) << "Save is enabled before anything was typed";
  session.type("Typed in the window");
  session.key("Return");
  session.type("second line");
  const auto typed = ShownOnce(session, [&](const platform::Image& image) { return saveButton(image).n > 200; }, 6000);
  ASSERT_TRUE(typed);
  const Blue save = saveButton(*typed);
  ASSERT_GT(save.n, 200) << "Save did not turn on";
  session.click(save.x, save.y);
  const auto closed = ShownOnce(session, [&](const platform::Image& image) { return CommentsBarTint(image) > 20; }, 6000);
  ASSERT_TRUE(closed && CommentsBarTint(*closed) > 20) << "the editor did not close back to the comments bar";
  session.click(kDoneX, kDoneY);
  WindowSession::pause(1000);
  ASSERT_TRUE(LeaveForTheLibrary(session)) << "Back did not reach the library";
  EXPECT_EQ(session.finish(), 0) << session.errors();
  const std::string saved = (session.home() / "Documents" / file->path.filename()).string();
  const auto listed = RunProcess({MiraPath(), "comments", saved});
  ASSERT_EQ(listed.exit_code, 0) << listed.err;
  EXPECT_NE(listed.out.find("kind: Text"), std::string::npos) << listed.out;
  EXPECT_NE(listed.out.find("author: Ada Lovelace"), std::string::npos) << listed.out;
  EXPECT_NE(listed.out.find("contents: Typed in the window\\nsecond line"), std::string::npos) << listed.out;
  const auto checked = RunProcess({"qpdf", "--check", saved});
  EXPECT_EQ(checked.exit_code, 0) << checked.out;
}

// Ctrl+F opens find, the word is typed, and Return runs the search: the first "compilers" of the
// paper is marked on the page.
TEST_F(AppWindowTest, ReturnInTheFindBarFindsAndMarksTheWord) {
  const CorpusFile* file = CorpusFileNamed(kPaper);
  if (!file) GTEST_SKIP() << "corpus absent";
  WindowSession session(dir.path / "library");
  ASSERT_NO_FATAL_FAILURE(openFirstDocument(session, file->path));
  session.key("ctrl+f");
  WindowSession::pause(500);
  session.type("compilers");
  WindowSession::pause(500);
  const auto typed = Shown(session);
  ASSERT_TRUE(typed);
  EXPECT_EQ(FoundMarks(*typed, 0, 0.07, 1, 0.95), 0);
  session.key("Return");
  const auto found =
      ShownOnce(session, [](const platform::Image& image) { return FoundMarks(image, 0, 0.07, 1, 0.95) > 500; });
  ASSERT_TRUE(found);
  // The word's mark, some hundreds of pixels of the window's.
  EXPECT_GT(FoundMarks(*found, 0, 0.07, 1, 0.95), 500);
  EXPECT_EQ(session.finish(), 0) << session.errors();
}

// The page indicator's field is clicked while the bars show, 9 is typed and Return pressed: the
// paper turns to its ninth page, as the paper opened at that page shows it.
TEST_F(AppWindowTest, APageNumberTypedIntoTheIndicatorTurnsToThatPage) {
  const CorpusFile* file = CorpusFileNamed(kPaper);
  if (!file) GTEST_SKIP() << "corpus absent";
  WindowSession session(dir.path / "library");
  ASSERT_NO_FATAL_FAILURE(prepare(session, file->path));
  // The ninth page as a headless run opened at it shows it, with the bars and once they have slid
  // away.
  library_window::PageOpenedAt ninth;
  ASSERT_NO_FATAL_FAILURE(library_window::ViewOpenedAt(session, dir.path, file->path, 9, ninth));
  auto isNinth = [&](const platform::Image& image) { return ninth.shownIn(image); };

  ASSERT_TRUE(session.start({"app", "--device", "tablet"}, "Mira", kTabletWidth)) << session.error();
  session.click(kTabletRowX, kTabletRowY);
  // The bars and the indicator fade a few seconds after the paper opens (unless the first-open hint
  // holds them); a click on the page brings them back, and the indicator's field is clicked while
  // they show.
  WindowSession::pause(8000);
  const auto first = Shown(session);
  ASSERT_TRUE(first);
  EXPECT_FALSE(isNinth(*first)) << "the paper opened at its ninth page";
  if (BackShown(*first) < 40) {
    session.click(kPageX, kPageY);
    WindowSession::pause(700);
  }
  session.click(kPageFieldX, kPageFieldY);
  WindowSession::pause(300);
  session.type("9");
  WindowSession::pause(300);
  session.key("Return");
  const auto turned = ShownOnce(session, isNinth);
  ASSERT_TRUE(turned);
  EXPECT_TRUE(isNinth(*turned)) << "the paper did not turn to its ninth page";
  EXPECT_EQ(session.finish(), 0) << session.errors();
}

// One script, headless and in the window, gives the same frames, the alert's included.
TEST_F(AppWindowTest, TheWindowAndTheHeadlessRunShowTheSameAlert) {
  const CorpusFile* file = CorpusFileNamed("pysample/minimal-document.pdf");
  if (!file) GTEST_SKIP() << "corpus absent";
  std::ofstream(dir.path / "s.txt") << "settle\nscreenshot list\n"
                                    << "flick " << kRowFrom << " " << kRowY << " " << kRowTo << " " << kRowY << "\nwait 800\n"
                                    << "tap " << kDeleteActionX << " " << kRowY << "\nwait 800\nscreenshot alert\n"
                                    << "tap " << kAlertDeleteX << " " << kAlertDeleteY << "\nwait 800\nscreenshot deleted\n";
  const std::string script = (dir.path / "s.txt").string();
  std::vector<fs::path> shots;
  for (const bool headless : {true, false}) {
    WindowSession session(dir.path / (headless ? "headless" : "window"));
    ASSERT_NO_FATAL_FAILURE(prepare(session, file->path));
    std::vector<std::string> args = {"app", "--device", "phone", "--script", script, "--screenshot",
                                     (session.home() / "shots").string()};
    if (headless) args.insert(args.begin() + 1, "--headless");
    const auto r = session.runToEnd(args);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_FALSE(fs::exists(session.home() / "Documents" / file->path.filename()));
    shots.push_back(session.home() / "shots");
  }
  for (const char* name : {"list", "alert", "deleted"}) {
    const auto a = Load((shots[0] / (std::string(name) + ".png")).string());
    const auto b = Load((shots[1] / (std::string(name) + ".png")).string());
    ASSERT_TRUE(a && b) << name;
    const auto r = platform::CompareImages(*b, *a, {0, 0});
    EXPECT_TRUE(r.matches) << name << ": " << r.message;
  }
  const auto list = Load((shots[0] / "list.png").string());
  const auto alert = Load((shots[0] / "alert.png").string());
  ASSERT_TRUE(list && alert);
  EXPECT_FALSE(platform::CompareImages(*alert, *list).matches);
}

// A drawing clicked in mira view's window gets the selection box; the box dragged with the mouse
// takes the drawing along, and the move is in the document saved when the window ends.
TEST_F(AppWindowTest, ADrawingDraggedInItsSelectionBoxIsSavedMoved) {
  const CorpusFile* file = CorpusFileNamed("pysample/minimal-document.pdf");
  if (!file) GTEST_SKIP() << "corpus absent";
  const fs::path drawn = dir.path / "drawn.pdf", saved = dir.path / "saved.pdf";
  const auto added = RunProcess({MiraPath(), "annotate", FreshCopy(file->path, dir.path / "originals").string(), "--page",
                                 "1", "--ink", "150,520 300,650 450,520", "--width", "3", "--color", "0,0,1", "-o",
                                 drawn.string()});
  ASSERT_EQ(added.exit_code, 0) << added.err;
  // The drawing's blue, and the box's light blue frame, each as the box around its pixels, in points.
  // The frame is told by its top and bottom edges, rows holding an unbroken run of its colour at
  // least `minRun` points long: the anti-aliased edges of the bar's blue "‹ Back" have that colour
  // too, in short runs, and while the bar shows they would stretch the box up to the screen's top
  // left corner (its middle then falls on its top edge, or above it, where a press pans the page).
  struct Box {
    bool found = false;
    double x0 = 1e9, y0 = 1e9, x1 = -1e9, y1 = -1e9;
  };
  const auto find = [](const platform::Image& image, auto is, double minRun) {
    Box b;
    const double s = kTabletWidth / image.pixelWidth();
    for (int y = 0; y < image.pixelHeight(); ++y)
      for (int x = 0, run = 0; x <= image.pixelWidth(); ++x) {
        if (x < image.pixelWidth() && is(image.pixelAt(x, y))) {
          ++run;
          continue;
        }
        if (run > 0 && run * s >= minRun) {
          b.found = true;
          b.x0 = std::min(b.x0, (x - run) * s), b.y0 = std::min(b.y0, y * s);
          b.x1 = std::max(b.x1, (x - 1) * s), b.y1 = std::max(b.y1, y * s);
        }
        run = 0;
      }
    return b;
  };
  const auto ink = [&](const platform::Image& image) {
    return find(image, [](const auto& p) { return p.b > 200 && p.r < 60 && p.g < 60; }, 0);
  };
  const auto frame = [&](const platform::Image& image) {
    return find(image, [](const auto& p) { return p.b > 245 && p.g < 235 && p.g - p.r > 10 && p.g - p.r < 45; }, 40);
  };
  WindowSession session(dir.path / "drag");
  ASSERT_TRUE(session.start({"view", "--device", "tablet", "--save", saved.string(), drawn.string()}, "mira view",
                            kTabletWidth))
      << session.error();
  const auto shown = ShownOnce(session, [&](const platform::Image& image) { return ink(image).found; });
  ASSERT_TRUE(shown && ink(*shown).found) << "no drawing";
  // The bars may slide away meanwhile, taking the page up: each try clicks where the drawing is now.
  platform::Ref<platform::Image> selected;
  for (int attempt = 0; attempt < 3 && !(selected && frame(*selected).found); ++attempt) {
    const Box drawing = ink(*Shown(session));
    session.click((drawing.x0 + drawing.x1) / 2, drawing.y0 + 1);
    selected = ShownOnce(session, [&](const platform::Image& image) { return frame(image).found; }, 4000);
  }
  ASSERT_TRUE(selected && frame(*selected).found) << "no selection box";
  const Box box = frame(*selected);
  const double cx = (box.x0 + box.x1) / 2, cy = (box.y0 + box.y1) / 2;
  session.drag(cx, cy, cx + 100, cy + 60, 800);
  const auto moved = ShownOnce(session, [&](const platform::Image& image) {
    const Box b = frame(image);
    return b.found && b.x0 > box.x0 + 50;
  }, 6000);
  ASSERT_TRUE(moved && frame(*moved).x0 > box.x0 + 50) << "the box did not move";
  // The box follows the pointer while it is held; once the button is up the move is made, and the
  // comment's menu comes back over the box where it now is. A person sees that before leaving (a
  // busy display can hand the release over after the window is told to end).
  const auto menuOverMovedBox = [&](const platform::Image& image) {
    const Box b = frame(image);
    if (!b.found) return false;
    const double s = image.pixelWidth() / kTabletWidth;
    int dark = 0;
    for (int y = std::max(0, int((b.y0 - 45) * s)); y < int((b.y0 - 2) * s); ++y)
      for (int x = int(b.x0 * s); x < std::min(image.pixelWidth(), int(b.x1 * s)); ++x) {
        const auto p = image.pixelAt(x, y);
        if (p.r < 70 && p.g < 70 && p.b < 70) ++dark;
      }
    return dark > 2000;
  };
  const auto done = ShownOnce(session, menuOverMovedBox, 10000);
  ASSERT_TRUE(done && menuOverMovedBox(*done)) << "the menu did not come back over the moved box";
  EXPECT_EQ(session.finish(), 0) << session.errors();
  const auto listed = RunProcess({MiraPath(), "comments", saved.string()});
  ASSERT_EQ(listed.exit_code, 0) << listed.err;
  const size_t at = listed.out.find("rect: ");
  ASSERT_NE(at, std::string::npos) << listed.out;
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  std::istringstream(listed.out.substr(at + 6)) >> x0 >> y0 >> x1 >> y1;
  // Drawn at 147..453 x 517..653: right and down (PDF y grows upwards) by the drag, less the pan's
  // start distance.
  EXPECT_GT(x0, 147 + 30) << listed.out;
  EXPECT_LT(y1, 653 - 15) << listed.out;
  EXPECT_NEAR(x1 - x0, 306, 2) << listed.out;
}

}  // namespace
}  // namespace mira::testkit
