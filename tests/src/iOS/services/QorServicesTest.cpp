// The trimmed paths of the library's and the services' records, both ways.
#include "services_app/QorServices.h"

#include <gtest/gtest.h>

#include "BuildingBlocks/iOS/Categories/NSString+BuildingBlocks.h"

namespace {

// The first character of a trimmed path tells its folder: a leading slash means Documents, while a
// path under Application Support starts with that folder's own name.
TEST(QorServicesTest, TrimmedPathsBothWays) {
  const std::string documents = BBDocumentsDirectoryPath();
  const std::string support = BBApplicationSupportDirectoryPath();
  // The name and parent are taken from the real path, so the expectations hold wherever the folder
  // lies.
  const std::string supportName = NSString_NSPathUtilities_BuildingBlocks::pathComponents(support).back();
  const std::string supportParent = NSString_NSPathUtilities_BuildingBlocks::stringByDeletingLastPathComponent(support);
  struct Case {
    std::string full, trimmed;
  } cases[] = {
      {documents + "/a.pdf", "/a.pdf"},
      {documents + "/Sub/it's 100%_done é.pdf", "/Sub/it's 100%_done é.pdf"},
      {documents + "/Sub/../b.pdf", "/b.pdf"},
      {support + "/Cache/c.pdf", supportName + "/Cache/c.pdf"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.full);
    EXPECT_EQ(QorServices::trimmedPathFromFullPath(c.full), c.trimmed);
    // The way back gives the standardized path, not the original text: "/Sub/../b.pdf" under
    // Documents returns as "/b.pdf" there.
    EXPECT_EQ(QorServices::fullPathFromTrimmedPath(c.trimmed),
              NSString_NSPathUtilities_BuildingBlocks::stringByStandardizingPath(c.full));
  }
  // The folder name is already part of the trimmed path, so it is joined to the parent; joining it
  // to the folder would repeat the name.
  EXPECT_EQ(QorServices::fullPathFromTrimmedPath(supportName + "/x"), supportParent + "/" + supportName + "/x");
  EXPECT_EQ(QorServices::trimmedPathFromDocumentsFilePath(documents + "/x.pdf"), "/x.pdf");
  EXPECT_EQ(QorServices::documentsFilePathFromTrimmedPath("/x.pdf"), documents + "/x.pdf");
  // One component: standardized by both; nothing resolves an empty trimmed path.
  EXPECT_EQ(QorServices::trimmedPathFromFullPath("a.pdf"), "a.pdf");
  EXPECT_EQ(QorServices::trimmedPathFromDocumentsFilePath("a.pdf"), "a.pdf");
  // The result is an optional, and empty input yields no value instead of the Documents folder.
  EXPECT_FALSE(QorServices::fullPathFromTrimmedPath(""));
  // A path in neither folder keeps its standardized form.
  EXPECT_EQ(QorServices::trimmedPathFromFullPath("/srv/x/../y.pdf"), "/srv/y.pdf");
}

}  // namespace
