// Damaged and unusual corpus files that other readers show: `mira info` and `mira render` open
// them as the references do, and every corpus file a reference opens is drawn by `mira render`
// unless it is listed below with the reason it is not.
#include "testkit/Corpus.h"
#include "testkit/Process.h"
#include "testkit/ScratchDir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <filesystem>
#include <map>
#include <mutex>
#include <thread>

namespace mira::testkit {
namespace {

namespace fs = std::filesystem;

// A corpus file the tests below name, and why it is among them.
struct Case {
  const char* file;
  const char* cause;
};

// `check` run on each case whose file the corpus holds, under a trace naming the file and its cause.
template <class C, size_t N, class Check>
void ForEachCase(const C (&cases)[N], Check check) {
  for (const C& c : cases) {
    SCOPED_TRACE(std::string(c.file) + ": " + c.cause);
    if (const CorpusFile* f = CorpusFileNamed(c.file)) check(c, *f);
  }
}

std::vector<std::string> PasswordArgs(const CorpusFile& f) {
  const std::string pw = f.password();
  return pw.empty() ? std::vector<std::string>{} : std::vector<std::string>{"--password", pw};
}

TEST(DamagedFilesCorpus, OpenAndDrawAsTheReferencesDo) {
  if (Corpus().empty()) GTEST_SKIP() << "corpus absent";
  struct PagesCase {
    const char* file;
    const char* cause;
    const char* pages;  // the `mira info` line
  };
  const PagesCase cases[] = {
      {"qpdf/pages-is-page.pdf", "the catalog's /Pages is the page itself", "pages: 1\n"},
      {"qpdf/direct-pages.pdf", "page dictionaries written straight into /Kids", "pages: 2\n"},
      {"qpdf/deep-pages.pdf", "the tree ends in a node that is its own kid: the page object is found by search",
       "pages: 1\n"},
      {"qpdf/append-xref-loop.pdf", "the newest section's /Prev is itself: rebuilt by scanning", "pages: 30\n"},
      {"qpdf/indirect-r-arg.pdf", "a stray reference in the catalog", "pages: 1\n"},
  };
  const ScratchDir dir("mira-damaged-");
  ForEachCase(cases, [&](const PagesCase& c, const CorpusFile& f) {
    auto r = RunProcess({MiraPath(), "info", f.path.string()});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.out.find(c.pages), std::string::npos) << r.out;
    r = RunProcess({MiraPath(), "render", f.path.string(), "--all", "--dpi", "9", "-o", (dir.path / "p%d.ppm").string()});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(fs::exists(dir.path / "p1.ppm"));
  });
}

TEST(DamagedFilesCorpus, EncryptedFilesOtherReadersOpenWithoutAPassword) {
  if (Corpus().empty()) GTEST_SKIP() << "corpus absent";
  const Case cases[] = {
      {"qpdf/enc-XI-R6,V5,U=attachment,encrypted-attachments.pdf", "only the attachments are encrypted"},
      {"qpdf/nontrivial-crypt-filter.pdf", "only the attachments are encrypted"},
      {"qpdf/unfilterable-with-crypt.pdf", "only the attachments are encrypted"},
      {"pdfjs/pr6531_2.pdf", "the empty password is the owner password"},
  };
  const ScratchDir dir("mira-nopassword-");
  ForEachCase(cases, [&](const Case&, const CorpusFile& f) {
    auto r = RunProcess({MiraPath(), "info", f.path.string()});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.out.find("encrypted: yes\n"), std::string::npos) << r.out;
    r = RunProcess({MiraPath(), "render", f.path.string(), "--dpi", "9", "-o", (dir.path / "e.ppm").string()});
    EXPECT_EQ(r.exit_code, 0) << r.err;
  });
}

// A gray PGM/PPM read into width, height and one gray byte per pixel; false when unreadable.
bool ReadGray(const fs::path& path, int& w, int& h, std::vector<uint8_t>& gray) {
  std::ifstream in(path, std::ios::binary);
  std::string magic;
  int maxval = 0;
  if (!(in >> magic >> w >> h >> maxval) || (magic != "P5" && magic != "P6") || w <= 0 || h <= 0) return false;
  in.get();
  const size_t channels = magic == "P6" ? 3 : 1;
  std::vector<uint8_t> raw(static_cast<size_t>(w) * static_cast<size_t>(h) * channels);
  if (!in.read(reinterpret_cast<char*>(raw.data()), static_cast<std::streamsize>(raw.size()))) return false;
  gray.resize(static_cast<size_t>(w) * static_cast<size_t>(h));
  for (size_t i = 0; i < gray.size(); ++i) {
    int sum = 0;
    for (size_t k = 0; k < channels; ++k) sum += raw[i * channels + k];
    gray[i] = static_cast<uint8_t>(sum / static_cast<int>(channels));
  }
  return true;
}

// Page 1 drawn by `mira render --gray` and by the references (`pdftoppm -gray -cropbox`, `mutool
// draw -c gray`) at `dpi`: the mean gray difference to the closer reference of the same size, or a
// negative value (with `why`) when no reference drawing of that size exists.
double DifferenceFromReferences(const CorpusFile& f, int dpi, std::string& why) {
  const ScratchDir scratch("mira-compare-");
  const fs::path& dir = scratch.path;
  const std::string d = std::to_string(dpi);
  std::vector<std::string> argv{MiraPath(), "render"};
  const auto pw = PasswordArgs(f);
  argv.insert(argv.end(), pw.begin(), pw.end());
  argv.insert(argv.end(), {f.path.string(), "--gray", "--dpi", d, "-o", (dir / "m.ppm").string()});
  auto r = RunProcess(argv);
  RunProcess({"pdftoppm", "-gray", "-cropbox", "-r", d, "-f", "1", "-l", "1", "-singlefile", f.path.string(),
              (dir / "p").string()});
  RunProcess({"mutool", "draw", "-q", "-c", "gray", "-r", d, "-o", (dir / "u.pgm").string(), f.path.string(), "1"});
  int mw = 0, mh = 0;
  std::vector<uint8_t> m;
  double best = -1;
  why = "mira drew nothing: " + r.err.substr(0, 200);
  if (ReadGray(dir / "m.ppm", mw, mh, m)) {
    why = "no reference drawing of " + std::to_string(mw) + "x" + std::to_string(mh);
    for (const char* ref : {"p.pgm", "u.pgm"}) {
      int w = 0, h = 0;
      std::vector<uint8_t> p;
      if (!ReadGray(dir / ref, w, h, p) || w != mw || h != mh) continue;
      double sum = 0;
      for (size_t i = 0; i < m.size(); ++i) sum += std::abs(int{m[i]} - int{p[i]});
      const double mean = sum / static_cast<double>(m.size());
      if (best < 0 || mean < best) best = mean;
    }
  }
  return best;
}

TEST(DamagedFilesCorpus, PagesDrawLikeAReference) {
  if (Corpus().empty() || !HaveTool("pdftoppm") || !HaveTool("mutool")) GTEST_SKIP() << "corpus or references absent";
  const Case cases[] = {
      {"pdfjs/issue11651.pdf", "text shown before any Tf is left out and the page goes on"},
      {"qpdf/name-pound-images.pdf", "image names with a # that escapes nothing"},
      {"qpdf/pages-is-page.pdf", "the catalog's /Pages is the page itself"},
      {"qpdf/direct-pages.pdf", "page dictionaries written straight into /Kids"},
      {"pdfjs/bug1947248_text.pdf", "/UserUnit 3 triples the page (as mutool draws it)"},
  };
  ForEachCase(cases, [](const Case&, const CorpusFile& f) {
    std::string why;
    const double mean = DifferenceFromReferences(f, 20, why);
    EXPECT_GE(mean, 0) << why;
    EXPECT_LT(mean, 2.0);
  });
}

// Files a reference opens (mutool draws them, or pdfinfo reads them) that `mira render` still
// refuses, with the reason. A file that starts to draw must leave this table.
const std::map<std::string, std::string>& KnownRefusals() {
  static const std::map<std::string, std::string> known = {
      {"qpdf/fuzz-16214.pdf",
       "the bare reference where a key belongs in the catalog is now passed over, but the catalog object is "
       "not found in the rebuilt cross-reference data"},
      {"pdfjs/issue9105_other.pdf", "pdfinfo reads the header; no reference draws a page"},
  };
  return known;
}

TEST(DamagedFilesCorpus, EveryFileAReferenceOpensIsDrawn) {
  if (Corpus().empty()) GTEST_SKIP() << "corpus absent";
  std::vector<const CorpusFile*> files;
  for (const CorpusFile& f : Corpus())
    if (InSweep(f) && (f.facts.value("mutool_ok", false) || f.facts.value("pdfinfo_ok", false))) files.push_back(&f);
  const ScratchDir scratch("mira-opens-");
  const fs::path& dir = scratch.path;
  std::mutex m;
  std::map<std::string, std::string> refused;
  std::atomic<size_t> next{0};
  std::vector<std::thread> workers;
  for (int t = 0; t < 4; ++t) {
    workers.emplace_back([&, t] {
      std::string name = std::to_string(t);
      name.append(".ppm");
      const std::string out = (dir / name).string();
      for (size_t i; (i = next++) < files.size();) {
        std::vector<std::string> argv{MiraPath(), "render"};
        const auto pw = PasswordArgs(*files[i]);
        argv.insert(argv.end(), pw.begin(), pw.end());
        argv.insert(argv.end(), {files[i]->path.string(), "--dpi", "4", "-o", out});
        auto r = RunProcess(argv, 120);
        if (r.exit_code != 0) {
          std::lock_guard<std::mutex> lock(m);
          std::string why = std::to_string(r.exit_code);
          why.append(": ").append(r.err, 0, 160);
          refused[files[i]->rel] = why;
        }
      }
    });
  }
  for (auto& w : workers) w.join();
  for (const auto& [rel, why] : refused)
    EXPECT_TRUE(KnownRefusals().count(rel)) << rel << " is refused, exit " << why;
  for (const auto& [rel, why] : KnownRefusals()) {
    if (const CorpusFile* f = CorpusFileNamed(rel); f && InSweep(*f)) {
      EXPECT_TRUE(refused.count(rel)) << rel << " now draws: take it out of the table";
    }
  }
  std::printf("files a reference opens: %zu, refused by mira render: %zu (all listed with their reason)\n",
              files.size(), refused.size());
}

}  // namespace
}  // namespace mira::testkit
