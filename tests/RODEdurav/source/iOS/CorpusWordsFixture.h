// What the text selection's corpus sweeps share: the first page's words as the reference tool
// (pdftotext -bbox) boxes them, and a selection scene skipped without the corpus or one of the
// tools a sweep checks with, run on the tablet and the phone in turn (the screen's profile put back
// at the end), with pdftotext's page space (the crop box's top left, y down) mapped to the page.
#pragma once

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <regex>
#include <string>
#include <vector>

#include "TextSelectionFixture.h"
#include "platform/uikit/Screen.h"
#include "testkit/Corpus.h"
#include "testkit/Process.h"

namespace talvoreader::testing {

struct Word {
  double x0, y0, x1, y1;  // pdftotext: points from the crop box's top-left, y down
  std::string text;
};

inline std::string UnescapeXml(std::string s) {
  const std::pair<const char*, const char*> entities[] = {{"&amp;", "&"}, {"&lt;", "<"}, {"&gt;", ">"},
                                                           {"&quot;", "\""}, {"&apos;", "'"}};
  for (const auto& [from, to] : entities)
    for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + 1)) s.replace(at, strlen(from), to);
  return s;
}

// The words of the first page as the reference tool boxes them (the manifest's password given).
inline std::vector<Word> ReferenceWords(const mira::testkit::CorpusFile& f) {
  std::vector<std::string> argv = {"pdftotext", "-bbox", "-cropbox", "-f", "1", "-l", "1"};
  if (!f.password().empty()) argv.insert(argv.end(), {"-upw", f.password()});
  argv.insert(argv.end(), {f.path.string(), "-"});
  const auto r = mira::testkit::RunProcess(argv, 60);
  std::vector<Word> out;
  if (r.exit_code != 0) return out;
  static const std::regex word(
      R"re(<word xMin="([0-9.]+)" yMin="([0-9.]+)" xMax="([0-9.]+)" yMax="([0-9.]+)">([^<]*)</word>)re");
  for (auto it = std::sregex_iterator(r.out.begin(), r.out.end(), word); it != std::sregex_iterator(); ++it)
    out.push_back({std::stod((*it)[1]), std::stod((*it)[2]), std::stod((*it)[3]), std::stod((*it)[4]),
                   UnescapeXml((*it)[5])});
  return out;
}

// A word of three letters or digits or more, large enough to be pressed.
inline bool PlainWord(const Word& w) {
  if (w.text.size() < 3 || w.x1 - w.x0 < 6 || w.y1 - w.y0 < 5) return false;
  return std::all_of(w.text.begin(), w.text.end(), [](unsigned char c) { return std::isalnum(c); });
}

// The overlap of two boxes over their union.
inline double IoU(double ax0, double ay0, double ax1, double ay1, double bx0, double by0, double bx1, double by1) {
  const double ix = std::max(0.0, std::min(ax1, bx1) - std::max(ax0, bx0));
  const double iy = std::max(0.0, std::min(ay1, by1) - std::max(ay0, by0));
  const double inter = ix * iy;
  const double uni = (ax1 - ax0) * (ay1 - ay0) + (bx1 - bx0) * (by1 - by0) - inter;
  return uni > 0 ? inter / uni : 0;
}

class CorpusWordsFixture : public TextSelectionFixture {
 protected:
  explicit CorpusWordsFixture(std::initializer_list<const char*> tools) : tools_(tools) {}
  void SetUp() override {
    if (mira::testkit::Corpus().empty()) GTEST_SKIP() << "corpus absent";
    for (const char* tool : tools_)
      if (!mira::testkit::HaveTool(tool)) GTEST_SKIP() << "no " << tool;
    TextSelectionFixture::SetUp();
    previous_ = mira::ui::Screen::mainScreen().profile();
    ready_ = true;
  }
  void TearDown() override {
    if (!ready_) return;
    mira::ui::Screen::mainScreen().setProfile(previous_);
    TextSelectionFixture::TearDown();
  }
  // Whether SetUp went through (the sweep was not skipped).
  bool ready() const { return ready_; }

  // Runs `sweep(name, width, height)` with the screen as a tablet's, then as a phone's (the window
  // size in pixels), the trace naming the profile.
  template <class Sweep>
  void forEachScreenProfile(Sweep&& sweep) {
    const struct {
      const char* name;
      mira::platform::DeviceProfile profile;
    } profiles[] = {{"tablet", mira::platform::DeviceProfile::tablet()},
                    {"phone", mira::platform::DeviceProfile::phone()}};
    for (const auto& p : profiles) {
      SCOPED_TRACE(p.name);
      mira::ui::Screen::mainScreen().setProfile(p.profile);
      const double s = p.profile.scale;
      sweep(p.name, int32_t(p.profile.screenPoints.width * s), int32_t(p.profile.screenPoints.height * s));
    }
  }
  // A page point of the first page from pdftotext's space.
  zq::DocPoint pagePoint(double x, double y) {
    const QorPageGeometry g = sel->getPageGeometry(0);
    zq::DocPoint p;
    p.x = g.x0 + x;
    p.y = g.y1 - y;
    p.page = 0;
    return p;
  }

 private:
  std::vector<const char*> tools_;
  mira::platform::DeviceProfile previous_;
  bool ready_ = false;
};

}  // namespace talvoreader::testing
