// Rendering events: once per document, messages by kind, error message format.
#include <gtest/gtest.h>

#include <string>

#include "velloria/pdf/render/RenderingEventLog.h"

namespace velloria::pdf::render {
namespace {

TEST(RenderingEventLogTest, EachEventOncePerDocument) {
  RenderingEventLog log("file:///a.pdf");
  EXPECT_TRUE(log.ReportEvent(0, 1, 2, 1));
  EXPECT_FALSE(log.ReportEvent(0, 1, 2, 2));  // another page of the same document
  EXPECT_FALSE(log.ReportEvent(1, 4, 1, 1));  // recorded without a message
  EXPECT_TRUE(log.Reported(1, 4, 1));
  EXPECT_TRUE(log.ReportEvent(0, 3, 0, 3));
  EXPECT_TRUE(log.ReportEvent(0, 3, 4, 3));
  ASSERT_EQ(log.errors().size(), 3u);
  EXPECT_EQ(log.errors()[0], "E_PDF_KZ3_RENDERING_EVENT file:///a.pdf Page 1 0, 1, 2");
  EXPECT_EQ(log.errors()[1], "M_PDF_KZ3_RENDERING_EVENT file:///a.pdf Page 3 0, 3, 0");
  EXPECT_EQ(log.errors()[2], "E_PDF_KZ3_RENDERING_EVENT file:///a.pdf Page 3 0, 3, 4");
}

TEST(RenderingEventLogTest, MessageFormat) {
  EXPECT_EQ(FormatErrorMessage("u", "C", 10000000, "d"), "C u d");
  const std::string longUrl(600, 'x');
  const std::string m = FormatErrorMessage(longUrl, "C", 1, "d");
  EXPECT_EQ(m.size(), 511u);
  EXPECT_EQ(m.substr(0, 2), "C ");
}

}  // namespace
}  // namespace velloria::pdf::render
