// The text-extraction consumer over the real corpus: pages of every file that opens are walked
// (within a work bound per file) without anything but engine errors coming out, and the characters
// of the first page match `pdftotext -raw` loosely (letters and digits as a multiset).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "../../objectstore/StoreTestSupport.h"
#include "TextDocumentSupport.h"
#include "testkit/Corpus.h"
#include "testkit/Process.h"
#include "velloria/io/FileDataStore.h"
#include "velloria/objectstore/PageTree.h"
#include "velloria/objectstore/Store.h"
#include "velloria/pdf/render/DocumentCaches.h"
#include "velloria/pdf/textextract/PageTextCollector.h"
#include "velloria/runtime/Error.h"
#include "velloria/runtime/ThreadLocalStore.h"

namespace velloria::pdf::textextract {
namespace {

using mira::testkit::Corpus;
using mira::testkit::CorpusFile;
using Clock = std::chrono::steady_clock;


// ASCII letters (case-folded) and digits: what both sides surely spell alike.
std::map<char, int> Letters(const std::string& utf8) {
  std::map<char, int> out;
  for (char c : utf8) {
    if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z')) ++out[c];
    if (c >= 'A' && c <= 'Z') ++out[static_cast<char>(c - 'A' + 'a')];
  }
  return out;
}

std::map<char, int> Letters(const std::vector<ExtractedChar>& chars) {
  std::string s;
  for (const auto& c : chars) {
    if (c.visible && c.codePoint < 0x80) s += static_cast<char>(c.codePoint);
  }
  return Letters(s);
}

double F1(const std::map<char, int>& a, const std::map<char, int>& b) {
  int na = 0, nb = 0, common = 0;
  for (auto [c, n] : a) na += n;
  for (auto [c, n] : b) nb += n;
  for (auto [c, n] : a) {
    auto it = b.find(c);
    if (it != b.end()) common += std::min(n, it->second);
  }
  if (na + nb == 0) return 1.0;
  return 2.0 * common / (na + nb);
}

TEST(TextExtractCorpus, EveryPageWalksAndTheFirstPageAgreesWithPdftotext) {
  if (Corpus().empty()) GTEST_SKIP() << "corpus not found";
  const bool compare = mira::testkit::HaveTool("pdftotext");
  constexpr auto kPerFile = std::chrono::milliseconds(100);
  int pages = 0, failedPages = 0, compared = 0, agreeing = 0;
  std::map<int, int> errorCodes;
  std::vector<std::string> disagreeing;
  // The reference first, while this process is small: forking it later, with the engine's caches
  // grown, costs far more than pdftotext itself.
  const std::vector<const CorpusFile*> sweep = mira::testkit::CorpusSweep();
  std::map<std::string, std::string> reference;
  if (compare) reference = testing::PdftotextFirstPages(sweep, true);
  const int files = testing::SweepPages(sweep, kPerFile, [&](const CorpusFile& f, testing::TextDocument& doc,
                                                             int32_t i) {
    render::DocumentCaches& caches = *doc.caches;
    std::vector<ExtractedChar> chars;
    ++pages;
    try {
      ExtractPageText(caches, i, {}, chars);
    } catch (const velloria::error& e) {
      ASSERT_NE(e.code, kVellorRuntimeOperationErr) << f.rel << " page " << i + 1;
      ++failedPages;
      ++errorCodes[e.code];
      return;
    } catch (const std::exception& e) {
      FAIL() << f.rel << " page " << i + 1 << ": " << e.what();
    }
    const auto found = i == 0 ? reference.find(f.rel) : reference.end();
    if (found == reference.end()) return;
    const auto ref = Letters(found->second);
    int n = 0;
    for (auto [c, k] : ref) n += k;
    if (n < 50) return;  // too little text to judge
    ++compared;
    const double f1 = F1(ref, Letters(chars));
    if (f1 >= 0.95) {
      ++agreeing;
    } else {
      disagreeing.push_back(f.rel + " (" + std::to_string(f1) + ")");
    }
  });
  if (::testing::Test::HasFatalFailure()) return;
  std::string summary;
  for (auto [code, n] : errorCodes) summary += " code " + std::to_string(code) + ": " + std::to_string(n);
  std::printf("files %d, pages %d, pages ending in an engine error %d (%s); first pages compared %d, agreeing %d\n",
              files, pages, failedPages, summary.c_str(), compared, agreeing);
  for (const auto& d : disagreeing) std::printf("  differs from pdftotext: %s\n", d.c_str());
  EXPECT_GT(files, static_cast<int>(mira::testkit::SweepShare(600)));
  EXPECT_LT(failedPages * 20, pages);
  if (compare) {
    EXPECT_GE(agreeing * 100, compared * 95) << "first pages agreeing with pdftotext -raw";
  }
}

}  // namespace
}  // namespace velloria::pdf::textextract
