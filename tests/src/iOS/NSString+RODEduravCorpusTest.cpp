// The file digest of every corpus file against md5sum.
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "talvoreader/iOS/NSString+RODEdurav.h"
#include "testkit/Corpus.h"
#include "testkit/Process.h"

namespace talvoreader::testing {
namespace {

using mira::testkit::Corpus;

// md5sum serves as an independent reference, so the digests are checked on real files and not only
// on constants. Without a corpus or the tool the test skips rather than fails.
TEST(NSStringRODEdurav, EveryCorpusFileDigestsAsMd5sumDoes) {
  if (Corpus().empty()) GTEST_SKIP() << "corpus absent";
  if (!mira::testkit::HaveTool("md5sum")) GTEST_SKIP() << "md5sum absent";
  // md5sum over batches of files; its lines are "<digest>  <path>".
  constexpr size_t kBatch = 100;
  size_t compared = 0;
  for (size_t start = 0; start < Corpus().size(); start += kBatch) {
    std::vector<std::string> argv = {"md5sum"};
    // The last batch is cut at the corpus size: 250 files run as 0 to 99, 100 to 199 and 200 to
    // 249.
    const size_t end = std::min(Corpus().size(), start + kBatch);
    for (size_t i = start; i < end; ++i) argv.push_back(Corpus()[i].path.string());
    const auto r = mira::testkit::RunProcess(argv, 120);
    std::map<std::string, std::string> expected;
    std::istringstream in(r.out);
    std::string line;
    while (std::getline(in, line)) {
      // The digest is 32 hex digits and two separator characters follow, so the path starts at 34.
      // A line with no path is ignored.
      if (line.size() > 34) expected[line.substr(34)] = line.substr(0, 32);
    }
    for (size_t i = start; i < end; ++i) {
      const std::string path = Corpus()[i].path.string();
      const auto it = expected.find(path);
      // Stops the test here, because the next check dereferences the iterator.
      ASSERT_NE(it, expected.end()) << Corpus()[i].rel;
      EXPECT_EQ(md5StringForFileWithPath(path), it->second) << Corpus()[i].rel;
      ++compared;
    }
  }
  EXPECT_EQ(compared, Corpus().size());
}

}  // namespace
}  // namespace talvoreader::testing
