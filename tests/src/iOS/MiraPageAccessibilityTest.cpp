// The spoken page description: the shipped English template filled with a page's number, the page
// count and the page's words, in that order, with placeholders in the page's own text left alone.
#include "reader_ios_src/MiraPageAccessibility.h"

#include <gtest/gtest.h>

#include "platform/foundation/Bundle.h"
#include "strings/LocalizedString.h"
#include "testkit/Corpus.h"

namespace talvoreader::testing {
namespace {

TEST(MiraPageAccessibilityTest, TheShippedTemplateSaysNumberCountThenTheWords) {
  const auto bundle = mira::platform::Bundle::bundleWithPath(
      (mira::testkit::SourceDir() / "resources/app/RODEduravResources.bundle").string());
  ASSERT_TRUE(bundle);
  const std::string shipped = LocalizedStringFromBundle(*bundle, "IDS_PAGE_TEXT_ACCESSIBILITY_TEMPLATE");
  struct Row {
    std::string pageTemplate;
    int32_t page, count;
    std::string text, spoken;
  };
  const Row rows[] = {
      {shipped, 6, 12, "Chapter two begins", "Page 7 of 12: Chapter two begins"},
      {shipped, 0, 1, "", "Page 1 of 1: "},
      // The page's words are never read as placeholders.
      {shipped, 1, 3, "costs $PAGENUM$ and $PAGECOUNT$", "Page 2 of 3: costs $PAGENUM$ and $PAGECOUNT$"},
      {"$PAGECONTENT$ ($PAGENUM$/$PAGECOUNT$)", 2, 9, "Words", "Words (3/9)"},
  };
  for (const Row& r : rows) EXPECT_EQ(MiraPageAccessibility::fill(r.pageTemplate, r.page, r.count, r.text), r.spoken);
}

}  // namespace
}  // namespace talvoreader::testing
