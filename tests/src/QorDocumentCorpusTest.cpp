// The corpus opened as the reader opens documents: on the document thread through
// QorDocument::open with the manifest's password given by the loader. Page counts and page
// geometry against pdfinfo, password retries, the permission table against qpdf, and single-page
// paints against `mira render`.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <sstream>

#include "ReaderDocumentSupport.h"
#include "talvoreader/QorMemorySurface.h"
#include "talvoreader/QorRendererClient.h"
#include "testkit/Corpus.h"
#include "testkit/Process.h"
#include "testkit/ScratchDir.h"
#include "vellodoc/PDFRenderer.h"

namespace talvoreader::testing {

MIRA_DEFINE_SHARED_TEST_APP(TestApp)

namespace {

using mira::testkit::Corpus;
using mira::testkit::CorpusFile;

bool Fact(const CorpusFile& f, const char* key) {
  const auto it = f.facts.find(key);
  return it != f.facts.end() && it->is_boolean() && it->get<bool>();
}

// Pages checked against pdfinfo per file at most.
constexpr int kGeometryPages = 100;

// Sanitizer builds open a fixed subset of the corpus: every eighth file.
constexpr size_t kSanitizerStride = 8;

class QorDocumentCorpusTest : public ReaderClockTest {
 protected:
  void SetUp() override {
    if (Corpus().empty()) GTEST_SKIP() << "corpus absent";
    ReaderClockTest::SetUp();
    (void)kSharedTestAppEnvironment;
  }
  void TearDown() override {
    DestroyDocument(doc);
    ReaderClockTest::TearDown();
  }
  QorDocument& open(const CorpusFile& f, TestLoader& loader) {
    DestroyDocument(doc);
    doc = std::make_unique<QorDocument>(f.path.string(), &loader);
    OpenDocument(*doc);
    return *doc;
  }
  std::unique_ptr<QorDocument> doc;
};

struct PdfinfoPage {
  double box[4] = {0, 0, 0, 0};
  int rotation = -1;
};

// pdfinfo's crop boxes (clipped to the media box) and rotations of the first pages.
std::map<int, PdfinfoPage> PdfinfoBoxes(const CorpusFile& f, int pages) {
  std::vector<std::string> argv = {"pdfinfo", "-box", "-f", "1", "-l", std::to_string(pages)};
  if (!f.password().empty()) argv.insert(argv.end(), {"-upw", f.password()});
  argv.push_back(f.path.string());
  const auto r = mira::testkit::RunProcess(argv, 120);
  std::map<int, PdfinfoPage> out;
  std::istringstream in(r.out);
  std::string line;
  while (std::getline(in, line)) {
    int page = 0;
    char what[32] = {};
    double a, b, c, d;
    if (std::sscanf(line.c_str(), "Page %d CropBox: %lf %lf %lf %lf", &page, &a, &b, &c, &d) == 5) {
      out[page - 1].box[0] = a;
      out[page - 1].box[1] = b;
      out[page - 1].box[2] = c;
      out[page - 1].box[3] = d;
    } else if (std::sscanf(line.c_str(), "Page %d rot: %d", &page, &out[page > 0 ? page - 1 : 0].rotation) == 2) {
    } else if (std::sscanf(line.c_str(), "Page %d %31s", &page, what) == 2) {
    }
  }
  return out;
}

TEST_F(QorDocumentCorpusTest, EveryFileLoadsWithItsPagesAndGeometryOrFailsReported) {
  const bool havePdfinfo = mira::testkit::HaveTool("pdfinfo");
  int loaded = 0, failed = 0;
  for (const CorpusFile* file : mira::testkit::ReferenceSample(kSanitizerStride)) {
    const CorpusFile& f = *file;
    SCOPED_TRACE(f.rel);
    TestLoader loader({f.password()});
    QorDocument& d = open(f, loader);
    if (d.getLoadState() != kLoadStateLoaded) {
      ++failed;
      EXPECT_EQ(d.getLoadState(), kLoadStateFailed);
      ASSERT_NE(d.getRendererClient(), nullptr);
      EXPECT_FALSE(d.getRendererClient()->reportedErrors().empty()) << "a failed open reports its error";
      continue;
    }
    ++loaded;
    int32_t pages = 0;
    OnDocumentThread([&] { pages = d.GetNumPages(); });
    const auto& byTool = f.facts.value("pages_by_tool", nlohmann::json::object());
    const bool agreed = byTool.contains("pdfinfo") && byTool.contains("mutool") && byTool["pdfinfo"].is_number() &&
                        byTool["pdfinfo"] == byTool["mutool"];
    if (agreed) {
      EXPECT_EQ(pages, byTool["pdfinfo"].get<int>());
    }
    if (!havePdfinfo || f.expected_pages() < 1) continue;
    const double *w = nullptr, *h = nullptr;
    const QorPageGeometry* g = nullptr;
    bool us = false, ug = false;
    QorRendererClient* c = d.getRendererClient();
    c->getPagesGeometry(&w, &h, us, &g, ug);
    ASSERT_NE(g, nullptr);
    const int checked = std::min(pages, kGeometryPages);
    const std::map<int, PdfinfoPage> expected = PdfinfoBoxes(f, checked);
    int mismatches = 0;
    for (int p = 0; p < checked; ++p) {
      auto it = expected.find(p);
      if (it == expected.end() || it->second.rotation < 0) continue;
      // An empty box from pdfinfo means the page has none it can use; the engine then shows its
      // standard page instead.
      const double* b = it->second.box;
      if (b[2] - b[0] <= 0 || b[3] - b[1] <= 0) continue;
      const QorPageGeometry& mine = g[ug ? 0 : p];
      const double* box = it->second.box;
      const bool same = std::fabs(mine.x0 - box[0]) <= 0.01 && std::fabs(mine.y0 - box[1]) <= 0.01 &&
                        std::fabs(mine.x1 - box[2]) <= 0.01 && std::fabs(mine.y1 - box[3]) <= 0.01 &&
                        mine.rotation == it->second.rotation;
      if (!same && ++mismatches <= 2) {
        ADD_FAILURE() << "page " << p + 1 << ": " << mine.x0 << " " << mine.y0 << " " << mine.x1 << " " << mine.y1
                      << " rot " << mine.rotation << " against pdfinfo " << box[0] << " " << box[1] << " " << box[2]
                      << " " << box[3] << " rot " << it->second.rotation;
      }
    }
    // Uniform flags are exact: a uniform document really has one geometry.
    if (ug && checked > 1) {
      for (int p = 1; p < checked; ++p) {
        auto a = expected.find(0), b = expected.find(p);
        if (a == expected.end() || b == expected.end()) continue;
        EXPECT_EQ(a->second.rotation, b->second.rotation) << "page " << p + 1;
      }
    }
  }
  std::printf("corpus: %d loaded, %d failed to load\n", loaded, failed);
  EXPECT_GT(loaded, 0);
}

// The permissions qpdf reports, as (object, operation) -> permitted.
struct QpdfAnswer {
  std::map<std::pair<int, int>, bool> cells;
  bool ownerPassword = false;
};
QpdfAnswer QpdfPermissions(const CorpusFile& f, const std::string& password) {
  const auto r = mira::testkit::RunProcess({"qpdf", "--show-encryption", "--password=" + password, f.path.string()});
  std::map<std::string, bool> said;
  std::istringstream in(r.out);
  std::string line;
  while (std::getline(in, line)) {
    const size_t colon = line.find(": ");
    if (colon == std::string::npos) continue;
    const std::string value = line.substr(colon + 2);
    if (value == "allowed" || value == "not allowed") said[line.substr(0, colon)] = value == "allowed";
  }
  QpdfAnswer answer;
  answer.ownerPassword = r.out.find("Supplied password is owner password") != std::string::npos;
  auto& out = answer.cells;
  if (said.empty()) return answer;
  const bool other = said["modify other"], annotations = said["modify annotations"], forms = said["modify forms"];
  out[{0, 2}] = other;
  out[{0, 3}] = said["extract for any purpose"];
  out[{0, 4}] = said["print high resolution"];
  out[{0, 5}] = said["print low resolution"];
  for (int op = 0; op <= 2; ++op) {
    out[{1, op}] = annotations;
    out[{2, op}] = other && annotations;
  }
  out[{2, 6}] = forms || annotations;
  return answer;
}

// Files with a user password: wrong answers are asked again and the fourth request reports error
// 9 without asking; the right answer opens, and the permission table is the application's policy
// combined with what qpdf reports. The engine does not write encrypted files, so it refuses every
// change to one (modifying, comments, form fields) whatever the file permits.
TEST_F(QorDocumentCorpusTest, UserPasswords) {
  const bool haveQpdf = mira::testkit::HaveTool("qpdf");
  int files = 0;
  for (const CorpusFile& f : Corpus()) {
    const std::string user = f.facts.value("user_password", nlohmann::json("")).is_string()
                                 ? f.facts["user_password"].get<std::string>()
                                 : std::string();
    if (!Fact(f, "encrypted") || user.empty()) continue;
    SCOPED_TRACE(f.rel);
    TestLoader right({"not-it", user});
    {
      QorDocument& d = open(f, right);
      ASSERT_EQ(d.getLoadState(), kLoadStateLoaded);
      // (Error texts carry the file's URL, which may hold the password's letters by chance.)
      if (f.rel.find(user) == std::string::npos) {
        for (const auto& e : d.getRendererClient()->reportedErrors())
          EXPECT_EQ(e.text.find(user), std::string::npos) << "a password shows in an error text: " << e.text;
      }
      const auto qpdf = haveQpdf ? QpdfPermissions(f, user) : QpdfAnswer{};
      // A password that is also the owner's opens with the owner's rights in qpdf, while the engine
      // keeps the user's: such files are left out of the comparison.
      if (!qpdf.ownerPassword) {
        for (const auto& [cell, allowed] : qpdf.cells) {
          const bool policy = QorApp::Get().isOperationAllowedForPath(d.getFilePath(), cell.first, cell.second);
          const bool change = cell.first != 0 || cell.second == 2;
          EXPECT_EQ(QorApp::Get().isOperationPermitted(&d, cell.first, cell.second, false),
                    policy && allowed && !change)
              << "object " << cell.first << " operation " << cell.second;
        }
      }
    }
    // Files whose document opens without a password (only their attachments are encrypted) stop
    // here.
    if (right.requests == 0) continue;
    ++files;
    EXPECT_EQ(right.requests, 2);
    {
      TestLoader wrong({"not-it-1", "not-it-2", "not-it-3"});
      QorDocument& d = open(f, wrong);
      EXPECT_EQ(wrong.requests, 3);
      EXPECT_EQ(d.getLoadState(), kLoadStateFailed);
      ASSERT_NE(d.getRendererClient(), nullptr);
      EXPECT_EQ(d.getRendererClient()->passwordAttempts(), 4);
      bool error9 = false;
      for (const auto& e : d.getRendererClient()->reportedErrors()) {
        error9 |= e.code == 9;
        EXPECT_EQ(e.text.find("not-it"), std::string::npos) << "a password shows in an error text";
      }
      EXPECT_TRUE(error9);
    }
    {
      TestLoader cancelled;  // declines at once
      QorDocument& d = open(f, cancelled);
      EXPECT_EQ(cancelled.requests, 1);
      EXPECT_EQ(d.getLoadState(), kLoadStateFailed);
      EXPECT_EQ(cancelled.log, (std::vector<std::string>{"failed"}));
    }
  }
  std::printf("files asking for a user password: %d\n", files);
  EXPECT_GT(files, 0);
}

// Single-page paints of whole pages equal `mira render` at the same resolution, byte for byte.
TEST_F(QorDocumentCorpusTest, SinglePagePaintsEqualMiraRender) {
  // Fifty files in the optimised run; a sanitizer run, there for memory safety, draws twelve.
  const int kFiles = mira::testkit::SanitizerBuild() ? 12 : 50;
  constexpr int kMaxPages = 4;
  // Zoom 1: the page at the screen's resolution.
  const double dpi = sharedApp().getScreenDPI();
  const double zoom = 1.0;
  if (!std::filesystem::exists(mira::testkit::MiraPath())) GTEST_SKIP() << "mira not built";
  mira::testkit::ScratchDir dir("mira-qordocument-paint-");
  int files = 0;
  for (const CorpusFile& f : Corpus()) {
    if (files >= kFiles) break;
    if (f.expected_pages() < 1 || Fact(f, "broken") || !f.facts.value("size", nlohmann::json(0)).is_number() || f.facts["size"].get<double>() > 2000000) continue;
    TestLoader loader({f.password()});
    QorDocument& d = open(f, loader);
    if (d.getLoadState() != kLoadStateLoaded) continue;
    SCOPED_TRACE(f.rel);
    ++files;
    const int pages = std::min(f.expected_pages(), kMaxPages);
    const std::string out = (dir.path / "p%d.ppm").string();
    std::vector<std::string> argv = {mira::testkit::MiraPath(), "render", f.path.string(), "--pages",
                                     "1-" + std::to_string(pages), "--dpi", std::to_string(zoom * dpi),
                                     "--no-annotations", "--threads", "1", "--force", "-o", out};
    if (!f.password().empty()) argv.insert(argv.begin() + 2, {"--password", f.password()});
    mira::testkit::RunProcess(argv, 300);
    OnDocumentThread([&] { d.SetViewMode(kViewModeSinglePage); });
    for (int p = 0; p < pages; ++p) {
      const std::string ppm = mira::testkit::ReadFileBytes(dir.path / ("p" + std::to_string(p + 1) + ".ppm"));
      int w = 0, h = 0, maxval = 0, consumed = 0;
      if (std::sscanf(ppm.c_str(), "P6 %d %d %d%n", &w, &h, &maxval, &consumed) != 3 || w < 1 || h < 1) {
        ADD_FAILURE() << "page " << p + 1 << ": mira render wrote no image";
        continue;
      }
      const size_t offset = static_cast<size_t>(consumed) + 1;
      ASSERT_EQ(ppm.size(), offset + static_cast<size_t>(w) * h * 3);
      // The screen is the page's whole pixels at this zoom, so the page starts on the first pixel
      // (a larger screen centres it). The reader's page ends at its size rounded to the nearest
      // pixel, where the image rounds up: the comparison covers the reader's page.
      QorMemorySurface surface(w, h);
      bool ok = false;
      int32_t pageW = w, pageH = h;
      OnDocumentThread([&] {
        double pw = 0, ph = 0;
        auto* renderer = dynamic_cast<vellodoc::PDFRenderer*>(d.GetRenderer());
        ASSERT_NE(renderer, nullptr);
        renderer->getPageSize(&pw, &ph, p);
        const double s = d.getRendererClient()->scale();
        d.SetScreenSize(QorSize{static_cast<int32_t>(std::floor(pw * zoom * s)),
                                static_cast<int32_t>(std::floor(ph * zoom * s))});
        pageW = std::min(w, static_cast<int32_t>(std::round(pw * zoom * s)));
        pageH = std::min(h, static_cast<int32_t>(std::round(ph * zoom * s)));
        ok = d.paintRect(&surface, QorRect{0, 0, w, h}, zoom, QorPoint{0, 0}, p);
      });
      EXPECT_TRUE(ok) << "page " << p + 1;
      size_t differing = 0;
      int minX = w, minY = h, maxX = -1, maxY = -1;
      for (int y = 0; y < pageH; ++y) {
        for (int x = 0; x < pageW; ++x) {
          const size_t i = static_cast<size_t>(y) * w + x;
          const uint8_t* mine = surface.pixels().data() + i * 4;
          const auto* theirs = reinterpret_cast<const uint8_t*>(ppm.data()) + offset + i * 3;
          if (mine[2] == theirs[0] && mine[1] == theirs[1] && mine[0] == theirs[2]) continue;
          ++differing;
          minX = std::min(minX, x);
          minY = std::min(minY, y);
          maxX = std::max(maxX, x);
          maxY = std::max(maxY, y);
        }
      }
      EXPECT_EQ(differing, 0u) << "page " << p + 1 << " (" << w << "x" << h << "), differing in " << minX << ","
                               << minY << " - " << maxX << "," << maxY;
    }
  }
  EXPECT_GT(files, 0);
}

// Documents whose names hold what file URLs escape open under those names with their pages.
TEST_F(QorDocumentCorpusTest, RenamedCopiesOpenWithTheirPages) {
  const std::vector<std::string> names = {
      "with space.pdf", "100%41.pdf", "a#b.pdf", "what?.pdf", "r\xc3\xa9sum\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac.pdf",
      "all %20# ?\xc3\xa9.pdf",
  };
  mira::testkit::ScratchDir dir("mira-qordocument-names-");
  constexpr int kFiles = 8;
  int checked = 0;
  for (const CorpusFile* file : mira::testkit::ReferenceSample(kSanitizerStride)) {
    if (checked == kFiles) break;
    const CorpusFile& f = *file;
    const int expected = f.expected_pages();
    if (expected < 1 || !f.password().empty() || std::filesystem::file_size(f.path) > (1u << 20)) continue;
    TestLoader loader;
    if (open(f, loader).getLoadState() != kLoadStateLoaded) continue;
    SCOPED_TRACE(f.rel);
    ++checked;
    for (const std::string& name : names) {
      SCOPED_TRACE(name);
      const std::filesystem::path copy = dir.path / name;
      std::filesystem::copy_file(f.path, copy, std::filesystem::copy_options::overwrite_existing);
      DestroyDocument(doc);
      TestLoader copyLoader;
      doc = std::make_unique<QorDocument>(copy.string(), &copyLoader);
      OpenDocument(*doc);
      ASSERT_EQ(doc->getLoadState(), kLoadStateLoaded);
      int32_t pages = 0;
      OnDocumentThread([&] { pages = doc->GetNumPages(); });
      EXPECT_EQ(pages, expected);
    }
  }
  EXPECT_GT(checked, 0);
}

}  // namespace
}  // namespace talvoreader::testing
