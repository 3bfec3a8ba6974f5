/*
 * Compares the reported size of each corpus file with what stat gives, and expects the PDF type
 * for it. The type follows from the extension, so a corpus file with another extension would fail.
 */
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "BuildingBlocks/iOS/Categories/NSFileManager+BuildingBlocks.h"
#include "testkit/Corpus.h"

namespace {

TEST(FileSizeCorpusTest, EqualsStatForEveryFile) {
  const auto& corpus = mira::testkit::Corpus();
  if (corpus.empty()) GTEST_SKIP() << "no corpus";
  for (const auto& file : corpus) {
    struct stat st {};
    ASSERT_EQ(::stat(file.path.c_str(), &st), 0) << file.rel;
    EXPECT_EQ(NSFileManager_BuildingBlocks::fileSizeForPath(file.path.string()), uint64_t(st.st_size)) << file.rel;
    EXPECT_EQ(NSFileManager_BuildingBlocks::mimeTypeForPath(file.path.string()), "application/pdf") << file.rel;
  }
}

}  // namespace
