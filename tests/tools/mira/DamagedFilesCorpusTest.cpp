// Damaged and unusual corpus files that other readers show: `mira info` and `mira render` open
// them as the references do, and every corpus file a reference opens is drawn by `mira render`
// unless it is listed below with the reason it is not.
#include "testkit/Corpus.h"
#include "testkit/Process.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <map>
#include <mutex>
#include <thread>
#include <unistd.h>

namespace mira::testkit {
namespace {

namespace fs = std::filesystem;

const CorpusFile* Find(const std::string& rel) {
  for (const CorpusFile& f : Corpus())
    if (f.rel == rel) return &f;
  return nullptr;
}

fs::path TempDir(const char* name) {
  fs::path d = fs::temp_directory_path() / (std::string(name) + std::to_string(::getpid()));
  fs::create_directories(d);
  return d;
}

std::vector<std::string> PasswordArgs(const CorpusFile& f) {
  const std::string pw = f.password();
  return pw.empty() ? std::vector<std::string>{} : std::vector<std::string>{"--password", pw};
}

TEST(DamagedFilesCorpus, OpenAndDrawAsTheReferencesDo) {
  if (Corpus().empty()) GTEST_SKIP() << "corpus absent";
  struct Case {
    const char* file;
    const char* cause;
    const char* pages;  // the `mira info` line
  };
  const Case cases[] = {
      {"qpdf/pages-is-page.pdf", "the catalog's /Pages is the page itself", "pages: 1\n"},
      {"qpdf/direct-pages.pdf", "page dictionaries written straight into /Kids", "pages: 2\n"},
      {"qpdf/deep-pages.pdf", "the tree ends in a node that is its own kid: the page object is found by search",
       "pages: 1\n"},
      {"qpdf/append-xref-loop.pdf", "the newest section's /Prev is itself: rebuilt by scanning", "pages: 30\n"},
      {"qpdf/indirect-r-arg.pdf", "a stray reference in the catalog", "pages: 1\n"},
  };
  const fs::path dir = TempDir("mira-damaged-");
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + ": " + c.cause);
    const CorpusFile* f = Find(c.file);
    if (!f) continue;
    auto r = RunProcess({MiraPath(), "info", f->path.string()});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.out.find(c.pages), std::string::npos) << r.out;
    r = RunProcess({MiraPath(), "render", f->path.string(), "--all", "--dpi", "9", "-o", (dir / "p%d.ppm").string()});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(fs::exists(dir / "p1.ppm"));
  }
  fs::remove_all(dir);
}

// Files a reference opens (mutool draws them, or pdfinfo reads them) that `mira render` still
// refuses, with the reason. A file that starts to draw must leave this table.
const std::map<std::string, std::string>& KnownRefusals() {
  static const std::map<std::string, std::string> known = {
      {"qpdf/fuzz-16214.pdf",
       "the catalog is a dictionary with a bare reference where a key belongs; read only once dictionaries "
       "pass over stray tokens"},
      {"pdfjs/issue9105_other.pdf", "pdfinfo reads the header; no reference draws a page"},
      {"pdfjs/poppler-742-0-fuzzed.pdf", "pdfinfo reads the header; no reference draws a page"},
      {"pdfjs/poppler-937-0-fuzzed.pdf", "pdfinfo reads the header; no reference draws a page"},
  };
  return known;
}

TEST(DamagedFilesCorpus, EveryFileAReferenceOpensIsDrawn) {
  if (Corpus().empty()) GTEST_SKIP() << "corpus absent";
  std::vector<const CorpusFile*> files;
  for (const CorpusFile& f : Corpus())
    if (f.facts.value("mutool_ok", false) || f.facts.value("pdfinfo_ok", false)) files.push_back(&f);
  const fs::path dir = TempDir("mira-opens-");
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
  fs::remove_all(dir);
  for (const auto& [rel, why] : refused)
    EXPECT_TRUE(KnownRefusals().count(rel)) << rel << " is refused, exit " << why;
  for (const auto& [rel, why] : KnownRefusals()) {
    if (Find(rel)) {
      EXPECT_TRUE(refused.count(rel)) << rel << " now draws: take it out of the table";
    }
  }
  std::printf("files a reference opens: %zu, refused by mira render: %zu (all listed with their reason)\n",
              files.size(), refused.size());
}

}  // namespace
}  // namespace mira::testkit
