// Highlight geometry over the real corpus. On the text pages of the search sample (words of four
// letters or more that pdftotext and mutool both read on the page), and on every word of a few
// files with rotated or fractional text, each find-all match is highlighted in both modes:
// - the quadrilaterals cover the centres of the matched characters as `mutool draw -F stext`
//   places them, without marking much more than those characters;
// - the text-information mode and the mark-stream mode agree within half a point.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "SweepWords.h"
#include "TextUnitsSupport.h"
#include "TextDocumentSupport.h"
#include "testkit/Corpus.h"
#include "testkit/Process.h"
#include "velloria/io/FileDataStore.h"
#include "velloria/objectstore/PageTree.h"
#include "velloria/objectstore/Store.h"
#include "velloria/pdf/render/DocumentCaches.h"
#include "velloria/pdf/render/DrawPage.h"
#include "velloria/pdf/textextract/AllOccurrenceSearcher.h"
#include "velloria/pdf/textextract/CharacterClasses.h"
#include "velloria/pdf/textextract/HighlightMarkHandler.h"
#include "velloria/pdf/textextract/RestartableTextDLConsumer.h"
#include "velloria/pdf/textextract/Searcher.h"
#include "velloria/pdf/textextract/TextInfoCache.h"
#include "velloria/runtime/Error.h"
#include "velloria/runtime/ThreadLocalStore.h"

namespace velloria::pdf::textextract {
namespace {

using testing::Decode;
using testing::Utf8;

using mira::testkit::Corpus;
using mira::testkit::CorpusFile;
using mira::testkit::RunProcess;
using Quad = std::array<float, 8>;  // four corners, in the order of the path

constexpr int kPagesPerFile = 3;
constexpr size_t kWordsPerPage = 25;

// A page as mutool reads it: the folded characters with, for each, the quad of its source
// character (lines separated by a newline without a quad).
struct ReferencePage {
  std::u32string text;
  std::vector<int32_t> source;  // per folded character: index into quads, -1 for separators
  std::vector<Quad> quads;      // ul, ur, ll, lr as mutool gives them
};

std::string Attribute(const std::string& line, const char* name) {
  const std::string key = std::string(" ") + name + "=\"";
  const size_t at = line.find(key);
  if (at == std::string::npos) return {};
  const size_t begin = at + key.size();
  const size_t end = line.find('"', begin);
  return end == std::string::npos ? std::string() : line.substr(begin, end - begin);
}

std::u32string Unescape(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '&') {
      out += s[i];
      continue;
    }
    const size_t semi = s.find(';', i);
    if (semi == std::string::npos) break;
    const std::string e = s.substr(i + 1, semi - i - 1);
    if (e == "amp") out += '&';
    else if (e == "lt") out += '<';
    else if (e == "gt") out += '>';
    else if (e == "quot") out += '"';
    else if (e == "apos") out += '\'';
    else if (!e.empty() && e[0] == '#') {
      const uint32_t cp = static_cast<uint32_t>(e.size() > 1 && e[1] == 'x' ? std::stoul(e.substr(2), nullptr, 16)
                                                                              : std::stoul(e.substr(1)));
      out += Utf8(std::u32string(1, static_cast<char32_t>(cp)));
    }
    i = semi;
  }
  return Decode(out);
}

ReferencePage ParseStext(const std::string& xml) {
  ReferencePage page;
  size_t pos = 0;
  while (pos < xml.size()) {
    size_t eol = xml.find('\n', pos);
    if (eol == std::string::npos) eol = xml.size();
    const std::string line = xml.substr(pos, eol - pos);
    pos = eol + 1;
    if (line.rfind("<line ", 0) == 0) {
      page.text += U'\n';
      page.source.push_back(-1);
      continue;
    }
    if (line.rfind("<char ", 0) != 0) continue;
    Quad q{};
    if (std::sscanf(Attribute(line, "quad").c_str(), "%f %f %f %f %f %f %f %f", &q[0], &q[1], &q[2], &q[3], &q[4],
                    &q[5], &q[6], &q[7]) != 8)
      continue;
    const std::u32string folded = testing::SweepFold(Unescape(Attribute(line, "c")));
    const auto index = static_cast<int32_t>(page.quads.size());
    page.quads.push_back(q);
    for (char32_t c : folded) {
      page.text += c;
      page.source.push_back(index);
    }
  }
  return page;
}

float Area(const float* p, size_t n) {
  float a = 0;
  for (size_t i = 0; i < n; ++i) {
    const size_t j = (i + 1) % n;
    a += p[2 * i] * p[2 * j + 1] - p[2 * j] * p[2 * i + 1];
  }
  return std::fabs(a) / 2;
}

// Whether (x, y) lies in the convex quadrilateral `q` (corners in path order), or within `slack`
// of its edges.
bool InQuad(const Quad& q, float x, float y, float slack) {
  float sign = 0;
  bool inside = true;
  for (int i = 0; i < 4; ++i) {
    const float x0 = q[2 * i], y0 = q[2 * i + 1], x1 = q[(2 * i + 2) % 8], y1 = q[(2 * i + 3) % 8];
    const float cross = (x1 - x0) * (y - y0) - (x - x0) * (y1 - y0);
    if (cross != 0) {
      if (sign == 0) sign = cross;
      else if ((cross > 0) != (sign > 0)) inside = false;
    }
  }
  if (inside) return true;
  for (int i = 0; i < 4; ++i) {
    const float x0 = q[2 * i], y0 = q[2 * i + 1], x1 = q[(2 * i + 2) % 8], y1 = q[(2 * i + 3) % 8];
    const float dx = x1 - x0, dy = y1 - y0, len2 = dx * dx + dy * dy;
    const float t = len2 > 0 ? std::clamp(((x - x0) * dx + (y - y0) * dy) / len2, 0.0f, 1.0f) : 0.0f;
    const float ex = x0 + t * dx - x, ey = y0 + t * dy - y;
    if (ex * ex + ey * ey <= slack * slack) return true;
  }
  return false;
}

struct Opened : testing::TextDocument {
  TextInfoCache textInfos;

  std::vector<ContentRange> FindAll(const std::u32string& word, int32_t page) {
    std::vector<uint32_t> u(word.begin(), word.end());
    FindAllClient client;
    ContentPoint start;
    start.page = page;
    AllOccurrenceSearcher<FindAllClient> searcher(nullptr, &client, settings, start, DocumentEnd(page + 1), u.data(),
                                                  u.data() + u.size(), false, false, 0, false);
    searcher.UseWorkerPool(false);
    searcher.Run();
    auto it = client.results.find(page);
    return it == client.results.end() ? std::vector<ContentRange>{} : it->second;
  }

  // Page space to mutool's space (top-left origin, y down, the page's rotation applied).
  render::Matrix ReferenceMatrix(int32_t page) {
    float box[4] = {0, 0, 612, 792};
    int32_t rotation = 0;
    render::GetPageBox(document::GetPageDictionary(*store, page), box, rotation);
    int32_t w = 0, h = 0;
    return render::PageMatrix(box, rotation, 1.0f, w, h);
  }
};

std::string Reference(const std::vector<std::string>& argv) {
  const auto r = RunProcess(argv, 60);
  return r.exit_code == 0 ? r.out : std::string();
}

std::vector<Quad> Mapped(const HighlightPath& path, const render::Matrix& m) {
  std::vector<Quad> out;
  for (const auto& q : path.Quads()) {
    Quad d;
    for (int k = 0; k < 4; ++k) render::MapPoint(m, q[2 * k], q[2 * k + 1], d[2 * k], d[2 * k + 1]);
    out.push_back(d);
  }
  return out;
}

bool Near(float a, float b) { return std::fabs(a - b) <= 0.5f; }

// Both modes' geometry of one match: the same quadrilaterals and carets within half a point.
std::string CompareModes(const HighlightPath& a, const HighlightPath& b) {
  const auto qa = a.Quads(), qb = b.Quads();
  if (qa.size() != qb.size())
    return std::to_string(qa.size()) + " quads from the text information, " + std::to_string(qb.size()) +
           " from the marks";
  for (size_t i = 0; i < qa.size(); ++i)
    for (int k = 0; k < 8; ++k)
      if (!Near(qa[i][k], qb[i][k])) {
        char buf[200];
        std::snprintf(buf, sizeof buf, "quad %zu: (%.2f %.2f)-(%.2f %.2f) against (%.2f %.2f)-(%.2f %.2f)", i, qa[i][0],
                      qa[i][1], qa[i][4], qa[i][5], qb[i][0], qb[i][1], qb[i][4], qb[i][5]);
        return buf;
      }
  auto caret = [](const HighlightPath& p, size_t begin, size_t end) {
    std::vector<float> v;
    for (size_t i = begin; i < end; ++i) v.push_back(p.points[i].x), v.push_back(p.points[i].y);
    return v;
  };
  const auto sa = caret(a, a.startCaretBegin, a.startCaretEnd), sb = caret(b, b.startCaretBegin, b.startCaretEnd);
  const auto ea = caret(a, a.endCaretBegin, a.endCaretEnd), eb = caret(b, b.endCaretBegin, b.endCaretEnd);
  if (sa.size() != sb.size() || ea.size() != eb.size()) return "carets differ";
  for (size_t i = 0; i < sa.size(); ++i)
    if (!Near(sa[i], sb[i])) return "start carets differ";
  for (size_t i = 0; i < ea.size(); ++i)
    if (!Near(ea[i], eb[i])) return "end carets differ";
  return {};
}

struct Tally {
  size_t matches = 0, covered = 0, compared = 0;
  std::vector<std::string> failures, modeDifferences;
};

// Checks every match of the words of page `page` (all of them, or a sample of kWordsPerPage).
void CheckPage(Opened& doc, const CorpusFile& f, int32_t page, bool allWords, Tally& tally) {
  const std::string n = std::to_string(page + 1);
  std::vector<std::string> poppler = {"pdftotext", "-q", "-enc", "UTF-8", "-f", n, "-l", n};
  std::vector<std::string> mupdf = {"mutool", "draw", "-q", "-F", "stext", "-o", "-"};
  if (!f.password().empty()) {
    poppler.insert(poppler.end(), {"-upw", f.password()});
    mupdf.insert(mupdf.end(), {"-p", f.password()});
  }
  poppler.insert(poppler.end(), {f.path.string(), "-"});
  mupdf.insert(mupdf.end(), {f.path.string(), n});
  const std::set<std::u32string> a = testing::SweepWords(testing::SweepFold(Decode(Reference(poppler))));
  // A sampled page of fewer than 20 words in pdftotext's reading is no text page whatever mutool
  // reads: mutool is not asked then (on a Type 3 font that draws itself it runs for half a minute
  // until its memory bound stops it).
  if (!allWords && a.size() < 20) return;
  const ReferencePage ref = ParseStext(Reference(mupdf));
  const std::set<std::u32string> b = testing::SweepWords(ref.text);
  std::vector<std::u32string> both;
  std::set_intersection(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(both));
  if (!allWords && (a.size() < 20 || b.size() < 20 || both.size() * 10 < std::max(a.size(), b.size()) * 8)) return;
  std::shared_ptr<const PageStructure> structure;
  std::shared_ptr<const TextInfoNode> node;
  std::unique_ptr<RestartableTextDLConsumer> marks;
  render::Matrix toReference;
  try {
    structure = GetPageStructure(doc.settings, page);
    node = GetTextInfo(doc.textInfos, doc.settings, page);
    marks = std::make_unique<RestartableTextDLConsumer>(doc.settings, page, FoldSwitches{}, *structure, true);
    toReference = doc.ReferenceMatrix(page);
  } catch (const velloria::error&) {
    return;
  }
  // Inline images reach the mark stream only.
  const bool inlineImages = std::any_of(marks->marks().begin(), marks->marks().end(),
                                        [](const PageMark& m) { return m.kind == PageMark::kInlineImage; });
  const size_t step = allWords ? 1 : std::max<size_t>(1, both.size() / kWordsPerPage);
  for (size_t w = 0; w < both.size(); w += step) {
    const std::u32string& word = both[w];
    std::vector<ContentRange> matches;
    try {
      matches = doc.FindAll(word, page);
    } catch (const velloria::error&) {
      continue;
    }
    // The reference's occurrences of the word: the quads of their characters.
    std::vector<std::vector<int32_t>> occurrences;
    for (size_t at = ref.text.find(word); at != std::u32string::npos; at = ref.text.find(word, at + 1)) {
      std::vector<int32_t> chars;
      for (size_t k = at; k < at + word.size(); ++k)
        if (ref.source[k] >= 0 && (chars.empty() || chars.back() != ref.source[k])) chars.push_back(ref.source[k]);
      occurrences.push_back(chars);
    }
    for (const ContentRange& m : matches) {
      const std::string where = f.rel + " p" + n + " '" + Utf8(word) + "'";
      HighlightPath fromInfo, fromMarks;
      ComputeHighlightFromTextInfo(fromInfo, *structure, *node, m, false);
      ComputeHighlightFromMarks(fromMarks, *structure, *marks, page, m, false);
      if (!inlineImages) {
        ++tally.compared;
        const std::string diff = CompareModes(fromInfo, fromMarks);
        if (!diff.empty()) tally.modeDifferences.push_back(where + ": " + diff);
      }
      if (occurrences.empty()) continue;  // the reference reads the page differently
      const std::vector<Quad> quads = Mapped(fromInfo, toReference);
      float cx = 0, cy = 0;
      for (const Quad& q : quads)
        for (int k = 0; k < 4; ++k) cx += q[2 * k] / (4 * quads.size()), cy += q[2 * k + 1] / (4 * quads.size());
      // The occurrence nearest to the marks is the one matched.
      const std::vector<int32_t>* best = nullptr;
      float bestDistance = 0;
      for (const auto& occ : occurrences) {
        float ox = 0, oy = 0;
        for (int32_t c : occ) {
          const Quad& q = ref.quads[static_cast<size_t>(c)];
          ox += (q[0] + q[2] + q[4] + q[6]) / (4 * occ.size()), oy += (q[1] + q[3] + q[5] + q[7]) / (4 * occ.size());
        }
        const float d = std::hypot(ox - cx, oy - cy);
        if (!best || d < bestDistance) best = &occ, bestDistance = d;
      }
      ++tally.matches;
      bool contained = !quads.empty();
      float charArea = 0;
      for (int32_t c : *best) {
        const Quad& q = ref.quads[static_cast<size_t>(c)];
        const float ring[8] = {q[0], q[1], q[2], q[3], q[6], q[7], q[4], q[5]};
        charArea += Area(ring, 4);
        const float x = (q[0] + q[2] + q[4] + q[6]) / 4, y = (q[1] + q[3] + q[5] + q[7]) / 4;
        contained = contained && std::any_of(quads.begin(), quads.end(),
                                             [&](const Quad& mq) { return InQuad(mq, x, y, 0.25f); });
      }
      float area = 0;
      for (const Quad& q : quads) area += Area(q.data(), 4);
      if (contained && area <= 2.5f * charArea) {
        ++tally.covered;
      } else {
        char buf[96];
        std::snprintf(buf, sizeof buf, ": %s, area %.1f against %.1f", contained ? "centres covered" : "centre missed",
                      area, charArea);
        tally.failures.push_back(where + buf);
      }
    }
  }
}

bool HaveReferences() { return mira::testkit::HaveTool("pdftotext") && mira::testkit::HaveTool("mutool"); }

void Report(const Tally& t) {
  std::printf("matches %zu, covered %zu; modes compared %zu, differing %zu\n", t.matches, t.covered, t.compared,
              t.modeDifferences.size());
  for (const std::string& s : t.failures) std::printf("  not covered: %s\n", s.c_str());
  for (const std::string& s : t.modeDifferences) std::printf("  modes: %s\n", s.c_str());
}

TEST(HighlightCorpusTest, SearchSampleMatchesCoverTheReferenceCharacters) {
  if (Corpus().empty()) GTEST_SKIP() << "corpus absent";
  if (!HaveReferences()) GTEST_SKIP() << "no reference tools";
  Tally tally;
  for (const CorpusFile* file : mira::testkit::ReferenceSample(4)) {
    const CorpusFile& f = *file;
    if (f.has_family("struct:broken") || f.has_family("tools:unopenable")) continue;
    Opened doc;
    if (!doc.Open(f)) continue;
    for (int32_t page = 0; page < std::min(doc.pages, kPagesPerFile); ++page) CheckPage(doc, f, page, false, tally);
  }
  Report(tally);
  if (tally.matches == 0) GTEST_SKIP() << "no text pages";
  // A share of the whole corpus; a sanitizer build's sample is too small for it.
  if (!mira::testkit::SanitizerBuild()) {
    EXPECT_GE(static_cast<double>(tally.covered), 0.95 * static_cast<double>(tally.matches));
  }
  EXPECT_TRUE(tally.modeDifferences.empty());
}

TEST(HighlightCorpusTest, RotatedAndFractionalTextMatchesCoverTheReferenceCharacters) {
  if (Corpus().empty()) GTEST_SKIP() << "corpus absent";
  if (!HaveReferences()) GTEST_SKIP() << "no reference tools";
  Tally tally;
  for (const CorpusFile& f : Corpus()) {
    const std::string name = f.path.filename().string();
    if (name != "fraction-highlight.pdf" && name != "hello_world_rotated.pdf" && name != "rotated.pdf") continue;
    Opened doc;
    if (!doc.Open(f)) continue;
    for (int32_t page = 0; page < doc.pages; ++page) CheckPage(doc, f, page, true, tally);
  }
  Report(tally);
  if (tally.matches == 0) GTEST_SKIP() << "files absent";
  EXPECT_GE(static_cast<double>(tally.covered), 0.95 * static_cast<double>(tally.matches));
  EXPECT_TRUE(tally.modeDifferences.empty());
}

}  // namespace
}  // namespace velloria::pdf::textextract
