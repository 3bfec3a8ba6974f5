// Cloud file metadata: the store's metadata objects parsed member by member with kind checks, the
// seven-key archive, copying, equality and the root and directory placeholders.
#include "Services/SVCobaltfenFileMetadata.h"

#include <gtest/gtest.h>

#include <cmath>

#include "Services/SVBookmarkUtils.h"
#include "Services/SVServices.h"

namespace {

using mira::platform::Data;
using mira::platform::Date;
using mira::platform::KeyedArchiver;
using mira::platform::KeyedUnarchiver;
using mira::platform::Ref;
using mira::platform::Value;

// Compared with == in the loop below to choose the check, so no row can expect the real instant
// one second before 1970.
constexpr double kNow = -1;  // the expected date is "within a moment of the parse"

// Runs each row through initWithAttributes and compares the getters. A member of the wrong kind
// counts as absent: a size of "12" gives 0 and an id of 5 gives the empty string, while the number
// 2.0 is taken as 2. A size of -4 gives 0, and so does the 99 of a folder. The text
// 2014-12-11T16:02:51 names no zone and is read as UTC, which makes 1418313771.
TEST(SVCobaltfenFileMetadataTest, ParsesTheStoresMetadataObjects) {
  const std::string folderType = SVCobaltfenFileMetadata::folderMimeType();
  const struct {
    const char* what;
    Value::Dictionary attributes;
    std::string id, name;
    std::optional<std::string> parent;
    bool folder;
    uint64_t size;
    int32_t lastPage;
    double date;  // seconds since 1970, or kNow
    std::optional<std::string> bookmarks;
  } cases[] = {
      {"file",
       {{"id", "A1"}, {"name", "x.pdf"}, {"content_type", "application/pdf"}, {"size", 1234},
        {"modified", "2014-12-11T16:02:51"}, {"last_pagenum", 7}},
       "A1", "x.pdf", std::nullopt, false, 1234, 7, 1418313771, std::nullopt},
      {"folder with a size",
       {{"id", "F"}, {"content_type", folderType}, {"size", 99}, {"parent_id", "P"}, {"bookmarks", "[1]"}},
       "F", "", "P", true, 0, -1, kNow, "[1]"},
      {"texts where numbers belong",
       {{"id", "B"}, {"size", "12"}, {"last_pagenum", "3"}, {"modified", ""}},
       "B", "", std::nullopt, false, 0, -1, kNow, std::nullopt},
      {"numbers where texts belong",
       {{"id", 5}, {"name", 6}, {"parent_id", 7}, {"content_type", 8}, {"bookmarks", 9}, {"modified", 10}, {"size", 2.0}},
       "", "", std::nullopt, false, 2, -1, kNow, std::nullopt},
      {"another date form", {{"modified", "11/12/2014 16:02"}, {"size", -4}}, "", "", std::nullopt, false, 0, -1, kNow,
       std::nullopt},
      {"nothing", {}, "", "", std::nullopt, false, 0, -1, kNow, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Taken before the parse so that a fallback date can be bracketed: it must lie neither before
    // this instant nor after the second reading of the clock.
    const Date before = Date::now();
    auto m = SVCobaltfenFileMetadata::initWithAttributes(c.attributes);
    EXPECT_EQ(m->assetID(), c.id);
    EXPECT_EQ(m->name(), c.name);
    EXPECT_EQ(m->parentID(), c.parent);
    EXPECT_EQ(m->isFolder(), c.folder);
    EXPECT_EQ(m->size(), c.size);
    EXPECT_EQ(m->lastPageNum(), c.lastPage);
    EXPECT_EQ(m->userBookmarksJSONString(), c.bookmarks);
    EXPECT_FALSE(m->isShared());
    if (c.date == kNow) {
      EXPECT_GE(m->modifiedDate(), before);
      EXPECT_LE(m->modifiedDate(), Date::now());
    } else {
      EXPECT_EQ(m->modifiedDate().timeIntervalSince1970(), c.date);
    }
  }
}

TEST(SVCobaltfenFileMetadataTest, TheArchiveKeepsSevenPropertiesAndDropsBookmarksAndSharing) {
  SVCobaltfenFileMetadata::registerForKeyedUnarchiving();
  // The values sit at edges: the half second must survive in the date, and 1u << 31 is 2147483648,
  // one more than a signed 32-bit integer holds. Bookmarks and sharing are set so that their
  // absence afterwards means something.
  auto m = SVCobaltfenFileMetadata::initWithAssetID("A1", std::string("P"), std::string("x.pdf"), Date(1418313771.5),
                                                    1u << 31, false, 7, std::string("[1]"), true);
  auto back = mira::platform::cast<SVCobaltfenFileMetadata>(
      KeyedUnarchiver::unarchivedObjectWithData(KeyedArchiver::archivedDataWithRootObject(*m)));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->assetID(), "A1");
  EXPECT_EQ(back->parentID(), "P");
  EXPECT_EQ(back->name(), "x.pdf");
  EXPECT_EQ(back->modifiedDate(), m->modifiedDate());
  EXPECT_EQ(back->size(), 1u << 31);
  EXPECT_FALSE(back->isFolder());
  EXPECT_EQ(back->lastPageNum(), 7);
  EXPECT_FALSE(back->userBookmarksJSONString());
  EXPECT_FALSE(back->isShared());

  // Keys missing or of another kind: no parent, size 0, last page 0 (not -1).
  const std::string bare = R"({"$archive":1,"root":{"$class":"SVCobaltfenFileMetadata","id":"Z","size":"9",)"
                           R"("isFolder":1,"last_pagenum":4294967296}})";
  // In this handwritten archive the size is text, isFolder is a number and 4294967296 is 2 to the
  // 32nd, too large for int32_t; they come back as 0, false and 0. A parse of store attributes
  // gives -1 for a page it cannot read.
  auto b = mira::platform::cast<SVCobaltfenFileMetadata>(
      KeyedUnarchiver::unarchivedObjectWithData(Data(bare.data(), bare.size())));
  ASSERT_TRUE(b);
  EXPECT_EQ(b->assetID(), "Z");
  EXPECT_FALSE(b->parentID());
  EXPECT_EQ(b->size(), 0u);
  EXPECT_FALSE(b->isFolder());
  EXPECT_EQ(b->lastPageNum(), 0);
}

// Shares only the base class with the metadata, so isEqual gets a real object of a foreign type.
class OtherObject : public mira::platform::Object {};

TEST(SVCobaltfenFileMetadataTest, CopiesEqualityRootAndDirectories) {
  auto m = SVCobaltfenFileMetadata::initWithAssetID("A1", std::string("P"), std::string("x.pdf"), Date(5), 10, false, 3,
                                                    std::string("[]"), true);
  // A copy is a new object with the same ID, name, date, size and last page; parent, bookmarks and
  // sharing flag are not carried over.
  auto copy = m->copy();
  EXPECT_NE(copy.get(), m.get());
  EXPECT_EQ(copy->assetID(), "A1");
  EXPECT_EQ(copy->name(), "x.pdf");
  EXPECT_EQ(copy->modifiedDate(), Date(5));
  EXPECT_EQ(copy->size(), 10u);
  EXPECT_EQ(copy->lastPageNum(), 3);
  EXPECT_FALSE(copy->parentID());
  EXPECT_FALSE(copy->userBookmarksJSONString());
  EXPECT_FALSE(copy->isShared());

  // Equality rests on the asset ID: this object differs from m in name, date, size and page and is
  // still equal, while the next one has m's name under another ID and is not.
  auto renamed = SVCobaltfenFileMetadata::initWithAssetID("A1", {}, std::string("y.pdf"), {}, 0, false, -1, {}, false);
  auto other = SVCobaltfenFileMetadata::initWithAssetID("A2", {}, std::string("x.pdf"), {}, 0, false, -1, {}, false);
  OtherObject stranger;
  EXPECT_TRUE(m->isEqual(renamed.get()));
  EXPECT_FALSE(m->isEqual(other.get()));
  EXPECT_FALSE(m->isEqual(&stranger));
  EXPECT_FALSE(m->isEqual(nullptr));

  auto root = SVCobaltfenFileMetadata::initAsRoot();
  EXPECT_EQ(root->assetID(), SVServicesManager::cobaltFenPlaceholderRootID());
  EXPECT_EQ(root->name(), "Skelderhub");
  EXPECT_TRUE(root->isFolder());
  EXPECT_EQ(root->size(), 0u);
  EXPECT_EQ(root->lastPageNum(), -1);
  EXPECT_FALSE(root->parentID());
  EXPECT_EQ(root->userBookmarksJSONString(), SVBookmarkUtils().emptyUserBookmarkString());

  // With or without the trailing slash the name is the last component, Reports, while the ID keeps
  // the path as given, so the two spellings yield different IDs.
  for (const std::string path : {"/docs/Reports", "/docs/Reports/"}) {
    auto d = SVCobaltfenFileMetadata::initWithDirectoryPath(path);
    EXPECT_EQ(d->assetID(), path);
    EXPECT_EQ(d->name(), "Reports");
    EXPECT_TRUE(d->isFolder());
    EXPECT_EQ(d->lastPageNum(), -1);
    EXPECT_FALSE(d->parentID());
  }
}

}  // namespace
