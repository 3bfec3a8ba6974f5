// Corpus strings round-trip byte for byte through UTF-8 → vqt::UTF16String → vqt::String::fromUTF16:
// every /Title, /Author, outline /Title and /URI text string of the corpus, as UTF-8 from qpdf.
#include <gtest/gtest.h>

#include <cstdio>

#include "CorpusTexts.h"
#include "zq/String.h"

namespace vqt {
namespace {

TEST(StringCorpus, TextStringsRoundTripThroughUTF16) {
  if (mira::testkit::Corpus().empty()) GTEST_SKIP() << "corpus absent";
  if (!mira::testkit::HaveTool("qpdf")) GTEST_SKIP() << "qpdf absent";
  size_t files = 0, strings = 0, nonAscii = 0, astral = 0;
  for (const auto* f : corpus::JsonFiles()) {
    const auto json = corpus::QpdfJson(*f);
    if (!json) continue;
    ++files;
    corpus::Texts texts;
    corpus::Collect(*json, texts);
    for (const std::string& s : texts.strings) {
      const UTF16String u(s.data(), s.size());
      const String back = u.toUTF8();
      ASSERT_EQ(back.view(), s) << f->rel;
      ++strings;
      for (unsigned char c : s) {
        if (c >= 0x80) {
          ++nonAscii;
          break;
        }
      }
      for (size_t i = 0; i < u.length(); ++i) {
        if (u.data()[i] >= 0xD800 && u.data()[i] <= 0xDBFF) {
          ++astral;
          break;
        }
      }
    }
  }
  std::printf("files %zu, strings %zu (non-ASCII %zu, with surrogate pairs %zu)\n", files, strings, nonAscii, astral);
  EXPECT_GT(files, mira::testkit::SweepShare(500));
  EXPECT_GT(strings, mira::testkit::SweepShare(1000));
  EXPECT_GT(nonAscii, mira::testkit::SweepShare(10));
}

}  // namespace
}  // namespace vqt
