// Page recovery: damaged page trees give the pages other readers find, in tree order, and a tree
// without usable pages gives the file's page objects.
#include "StoreTestSupport.h"

#include "velloria/objectstore/Dictionary.h"
#include "velloria/objectstore/PageRecovery.h"
#include "velloria/objectstore/PageTree.h"
#include "velloria/runtime/Error.h"

#include <gtest/gtest.h>

namespace velloria::pdf::document {
namespace {

using store::testing::ErrorCode;
using store::testing::OpenBytes;
using store::testing::RawPdf;

// A catalog (object 1) whose /Pages is `pages`, plus the given objects.
std::shared_ptr<store::Store> File(const std::string& pages, std::map<int, std::string> objects) {
  objects[1] = "<< /Type /Catalog /Pages " + pages + " >>";
  return store::testing::OpenTableFile(objects, "/Size 20 /Root 1 0 R");
}

// Each page carries its width as a mark: the list of marks in page order.
std::vector<int> Marks(store::Store& s) {
  std::vector<int> out;
  const size_t n = RecoverPages(s)->size();
  for (size_t i = 0; i < n; ++i) {
    Dictionary page = GetPageDictionary(s, static_cast<int32_t>(i));
    out.push_back(static_cast<int>(GetPageBoxes(page).rect.x1));
  }
  return out;
}

std::string Page(int mark) { return "<< /Type /Page /MediaBox [0 0 " + std::to_string(mark) + " 10] >>"; }

TEST(PageRecovery, DamagedTreesGiveThePagesInTreeOrder) {
  struct Case {
    const char* what;
    std::string pages;
    std::map<int, std::string> objects;
    std::vector<int> marks;
  };
  const Case cases[] = {
      {"sound tree", "2 0 R", {{2, "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>"}, {3, Page(1)}, {4, Page(2)}},
       {1, 2}},
      {"/Pages is the page itself", "3 0 R", {{3, Page(7)}}, {7}},
      {"direct page dictionaries in /Kids", "2 0 R",
       {{2, "<< /Type /Pages /Kids [" + Page(1) + " 3 0 R " + Page(2) + "] /Count 3 >>"}, {3, Page(5)}}, {1, 5, 2}},
      {"the node among its own kids", "2 0 R", {{2, "<< /Type /Pages /Kids [2 0 R 3 0 R] /Count 2 >>"}, {3, Page(4)}},
       {4}},
      {"kids that are no dictionaries", "2 0 R",
       {{2, "<< /Type /Pages /Kids [5 (x) 9 0 R 3 0 R null] /Count 5 >>"}, {3, Page(4)}}, {4}},
      {"/Count smaller than the pages", "2 0 R",
       {{2, "<< /Type /Pages /Kids [4 0 R 3 0 R] /Count 1 >>"},
        {4, "<< /Type /Pages /Kids [5 0 R 6 0 R] /Count 0 >>"},
        {5, Page(1)},
        {6, Page(2)},
        {3, Page(3)}},
       {1, 2, 3}},
      {"an endless chain of nodes: the file's page objects", "2 0 R",
       {{2, "<< /Type /Pages /Kids [4 0 R] /Count 1 >>"},
        {4, "<< /Type /Pages /Kids [4 0 R] /Count 1 /Parent 2 0 R >>"},
        {6, Page(6)},
        {3, Page(3)}},
       {3, 6}},
      {"/Pages not a dictionary", "(none)", {{3, Page(3)}}, {3}},
      {"a kid that is not there, /Count plausible: the file's page objects", "2 0 R",
       {{2, "<< /Type /Pages /Kids [9 0 R] /Count 1 >>"}, {3, Page(3)}}, {3}},
      // What other readers show: a root claiming more pages than the file has objects, whose kids
      // lead nowhere, is a document without pages; the page object it never reaches is not used.
      {"a kid that is not there, /Count beyond the objects: no page", "2 0 R",
       {{2, "<< /Type /Pages /Kids [9 0 R] /Count 213804087 >>"}, {3, Page(3)}}, {}},
  };
  for (const Case& c : cases) {
    // Asked before recovery has run, the count and the pages are the ones recovery gives.
    auto fresh = File(c.pages, c.objects);
    const int32_t count = GetRecoveredPageCount(*fresh);
    EXPECT_EQ(count, static_cast<int32_t>(c.marks.size())) << c.what;
    std::vector<int> marks;
    for (int32_t i = 0; i < count; ++i)
      marks.push_back(static_cast<int>(GetPageBoxes(GetPageDictionary(*fresh, i)).rect.x1));
    EXPECT_EQ(marks, c.marks) << c.what;

    auto s = File(c.pages, c.objects);
    EXPECT_EQ(Marks(*s), c.marks) << c.what;
    const int32_t past = static_cast<int32_t>(c.marks.size());
    EXPECT_EQ(ErrorCode([&] { GetPageDictionary(*s, past); }), kVellorRuntimeCorruptDataErr) << c.what;
  }
}

TEST(PageRecovery, ATreeThatHoldsByItsCountsIsNotRecovered) {
  // Two levels, a template skipped: the count and every page come from the nodes on the way.
  const std::map<int, std::string> sound{
      {2, "<< /Type /Pages /Kids [4 0 R 5 0 R 9 0 R] /Count 4 >>"},
      {4, "<< /Type /Pages /Kids [6 0 R 7 0 R] /Count 2 /Parent 2 0 R >>"},
      {5, "<< /Type /Pages /Kids [8 0 R 10 0 R] /Count 2 /Parent 2 0 R >>"},
      {6, Page(1)},
      {7, Page(2)},
      {8, Page(3)},
      {9, "<< /Type /Template >>"},
      {10, Page(4)}};
  auto s = File("2 0 R", sound);
  EXPECT_EQ(GetRecoveredPageCount(*s), 4);
  for (int i = 3; i >= 0; --i) EXPECT_EQ(GetPageBoxes(GetPageDictionary(*s, i)).rect.x1, i + 1);
  EXPECT_FALSE(s->recovered_pages());
  // Past the last page the descent fails and recovery, finding no more pages, has the last word.
  EXPECT_EQ(ErrorCode([&] { GetPageDictionary(*s, 4); }), kVellorRuntimeCorruptDataErr);

  // A node whose /Count is wrong, off the way to the last page: the count stands until a page
  // is looked for through that node, which then finds the pages by recovery.
  std::map<int, std::string> lying = sound;
  lying[2] = "<< /Type /Pages /Kids [4 0 R 5 0 R] /Count 5 >>";
  lying[4] = "<< /Type /Pages /Kids [6 0 R 7 0 R] /Count 3 /Parent 2 0 R >>";
  s = File("2 0 R", lying);
  EXPECT_EQ(GetRecoveredPageCount(*s), 5);
  EXPECT_EQ(GetPageBoxes(GetPageDictionary(*s, 4)).rect.x1, 4);
  EXPECT_FALSE(s->recovered_pages());
  EXPECT_EQ(GetPageBoxes(GetPageDictionary(*s, 1)).rect.x1, 2);
  EXPECT_TRUE(s->recovered_pages());
  EXPECT_EQ(GetRecoveredPageCount(*s), 4);
}

TEST(PageRecovery, AFileWithoutPagesGivesNone) {
  auto s = File("2 0 R", {{2, "<< /Type /Pages /Kids [] /Count 0 >>"}, {3, "<< /Type /Font >>"}});
  EXPECT_TRUE(RecoverPages(*s)->empty());
  EXPECT_EQ(ErrorCode([&] { GetPageDictionary(*s, 0); }), kVellorRuntimeCorruptDataErr);
}

}  // namespace
}  // namespace velloria::pdf::document
