// The outline read through the document layer: destination records of every kind from explicit
// arrays, named destinations and go-to actions; children by index with the cursor; chains that
// loop; and the page summary of the continuous layout.
#include "vellodoc/PDFOutline.h"

#include "NavigationFixture.h"
#include "vellodoc/PDFLocation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace vellodoc {
namespace {

using testing::NavigationDocument;
using testing::OpenedNavigation;

constexpr int kPages = 4;  // page i is object 3 + i; extra objects start at 7
// With four pages the page objects are 3 to 6, so this is 7. Tests that write object numbers by
// hand, such as "/Outlines 7 0 R", depend on that value and must change along with kPages.
constexpr int kFirstExtra = 3 + kPages;

// A document whose outline lists one top-level item per entry text (each without its /Title
// unless the text gives one), the items chained in order. The catalog also holds `catalogExtra`.
std::string OutlineDocument(const std::vector<std::string>& items, const std::string& catalogExtra = "",
                            const std::vector<std::string>& more = {}) {
  // Object numbers follow from position in `extra`: the root is 7, the items start at 8, and
  // `more` comes after them. Three items give /First 8 and /Last 10. Pushing anything ahead of the
  // root or between the items would shift every reference built here.
  const int root = kFirstExtra;
  const int first = root + 1;
  const int n = static_cast<int>(items.size());
  std::vector<std::string> extra;
  // An empty list yields a root with neither /First nor /Last, since both would point at objects
  // that do not exist.
  extra.push_back("<< /Type /Outlines " +
                  (n ? "/First " + std::to_string(first) + " 0 R /Last " + std::to_string(first + n - 1) + " 0 R"
                     : std::string()) +
                  " >>");
  for (int i = 0; i < n; ++i) {
    // The dictionary stays open here, so that every item but the last can still get its /Next
    // before the closing brackets.
    std::string body = "<< /Parent " + std::to_string(root) + " 0 R " + items[static_cast<size_t>(i)];
    if (i + 1 < n) body += " /Next " + std::to_string(first + i + 1) + " 0 R";
    extra.push_back(body + " >>");
  }
  for (const std::string& m : more) extra.push_back(m);
  return NavigationDocument(kPages, "/Outlines " + std::to_string(root) + " 0 R " + catalogExtra, extra);
}

// Owns one reference to an outline item and releases it at the end of the scope, also when an
// ASSERT leaves the test early. Copying is deleted because two holders would release the same
// reference twice. The downcast is unchecked, so pass only items that really are PDFTOCItem; null
// is accepted and stays null.
struct ItemHolder {
  explicit ItemHolder(zqdoc::TOCItem* i) : item(static_cast<PDFTOCItem*>(i)) {}
  ~ItemHolder() {
    if (item) item->release();
  }
  ItemHolder(const ItemHolder&) = delete;
  ItemHolder& operator=(const ItemHolder&) = delete;
  PDFTOCItem* operator->() const { return item; }
  PDFTOCItem* item;
};

TEST(PDFOutlineTest, DestinationsOfEveryKind) {
  // What one outline item must resolve to. The numbers are written for every row, but the loop
  // compares only those that the destination type uses. `warning` means exactly one report while
  // the destination is read; false means none.
  struct Row {
    const char* entries;  // of the outline item, after its /Title
    int32_t type;         // -2: no destination
    int32_t page;
    int32_t given;
    float left, top, right, bottom, zoom;
    bool warning;
  };
  // Kept apart from PDFDest::kInvalid: here no PDFDest comes back at all, while an invalid one is
  // returned with its type and page set but yields no location.
  constexpr int32_t kNoDest = -2;
  // Operands follow the PDF order, so /FitR 1 2 3 4 is left 1, bottom 2, right 3, top 4. For /XYZ,
  // a null operand, a zoom of 0 or a zoom that is no number counts as not given, without a
  // warning; a missing operand loses the destination. A page may also be a plain number, and 5 is
  // kept although the document has four pages. /Dest wins over /A unless it is null.
  const Row rows[] = {
      {"/Dest [3 0 R /XYZ null null null]", PDFDest::kXYZ, 0, PDFDest::kNone, 0, 0, 0, 0, 0, false},
      {"/Dest [4 0 R /XYZ 10 20 0]", PDFDest::kXYZ, 1, PDFDest::kLeftTop, 10, 20, 0, 0, 0, false},
      {"/Dest [3 0 R /XYZ 10 null 2]", PDFDest::kXYZ, 0, PDFDest::kLeftZoom, 10, 0, 0, 0, 2, false},
      {"/Dest [3 0 R /XYZ 10.5 20 3]", PDFDest::kXYZ, 0, PDFDest::kLeftTopZoom, 10.5f, 20, 0, 0, 3, false},
      {"/Dest [3 0 R /XYZ null 5 (x)]", PDFDest::kXYZ, 0, PDFDest::kTop, 0, 5, 0, 0, 0, false},
      {"/Dest [3 0 R /XYZ 1 2]", kNoDest, 0, 0, 0, 0, 0, 0, 0, true},
      {"/Dest [3 0 R /Fit]", PDFDest::kFit, 0, 0, 0, 0, 0, 0, 0, false},
      {"/Dest [3 0 R /FitB]", PDFDest::kFitB, 0, 0, 0, 0, 0, 0, 0, false},
      {"/Dest [3 0 R /FitH 700]", PDFDest::kFitH, 0, 0, 0, 700, 0, 0, 0, false},
      {"/Dest [3 0 R /FitV 7]", PDFDest::kFitV, 0, 0, 7, 0, 0, 0, 0, false},
      {"/Dest [3 0 R /FitBH 8]", PDFDest::kFitBH, 0, 0, 0, 8, 0, 0, 0, false},
      {"/Dest [3 0 R /FitBV 9]", PDFDest::kFitBV, 0, 0, 9, 0, 0, 0, 0, false},
      {"/Dest [6 0 R /FitR 1 2 3 4]", PDFDest::kFitR, 3, 0, 1, 4, 3, 2, 0, false},
      {"/Dest [3 0 R /FitR 1 2 3]", kNoDest, 0, 0, 0, 0, 0, 0, 0, true},
      {"/Dest [3 0 R /FitR 1 2 3 /x]", kNoDest, 0, 0, 0, 0, 0, 0, 0, true},
      {"/Dest [3 0 R /FitH null]", PDFDest::kFit, 0, 0, 0, 0, 0, 0, 0, false},
      {"/Dest [3 0 R /Foo null]", PDFDest::kFit, 0, 0, 0, 0, 0, 0, 0, false},
      {"/Dest [3 0 R /Foo 5]", kNoDest, 0, 0, 0, 0, 0, 0, 0, false},
      {"/Dest [3 0 R /FitH]", kNoDest, 0, 0, 0, 0, 0, 0, 0, true},
      {"/Dest [3 0 R /FitH /x]", kNoDest, 0, 0, 0, 0, 0, 0, 0, true},
      {"/Dest [3 0 R 7]", kNoDest, 0, 0, 0, 0, 0, 0, 0, true},
      {"/Dest []", kNoDest, 0, 0, 0, 0, 0, 0, 0, true},
      {"/Dest [(page) /Fit]", kNoDest, 0, 0, 0, 0, 0, 0, 0, true},
      {"/Dest [5 /Fit]", PDFDest::kFit, 5, 0, 0, 0, 0, 0, 0, false},
      {"/Dest [-1 /Fit]", PDFDest::kInvalid, -1, 0, 0, 0, 0, 0, 0, false},
      {"/Dest /Chap1", PDFDest::kFit, 1, 0, 0, 0, 0, 0, 0, false},
      {"/Dest /Chap2", PDFDest::kFitH, 2, 0, 0, 30, 0, 0, 0, false},
      {"/Dest /Chap3", kNoDest, 0, 0, 0, 0, 0, 0, 0, true},
      {"/Dest /Nowhere", kNoDest, 0, 0, 0, 0, 0, 0, 0, false},
      {"/Dest (sec)", PDFDest::kFit, 3, 0, 0, 0, 0, 0, 0, false},
      {"/Dest (sec-d)", PDFDest::kFitV, 2, 0, 11, 0, 0, 0, 0, false},
      {"/Dest (missing)", kNoDest, 0, 0, 0, 0, 0, 0, 0, false},
      {"/Dest << /D [3 0 R /Fit] >>", kNoDest, 0, 0, 0, 0, 0, 0, 0, false},
      {"/Dest null /A << /S /GoTo /D [4 0 R /Fit] >>", PDFDest::kFit, 1, 0, 0, 0, 0, 0, 0, false},
      {"/A << /S /GoTo /D /Chap1 >>", PDFDest::kFit, 1, 0, 0, 0, 0, 0, 0, false},
      {"/A << /S /GoTo >>", kNoDest, 0, 0, 0, 0, 0, 0, 0, true},
      {"/A << /S /URI /URI (http://example.org/) >>", kNoDest, 0, 0, 0, 0, 0, 0, 0, false},
      {"/A << /S (GoTo) /D [4 0 R /Fit] >>", kNoDest, 0, 0, 0, 0, 0, 0, 0, true},
      {"/Dest [5 0 R /Fit] /A << /S /GoTo /D [4 0 R /Fit] >>", PDFDest::kFit, 2, 0, 0, 0, 0, 0, 0, false},
      {"", kNoDest, 0, 0, 0, 0, 0, 0, 0, false},
  };
  std::vector<std::string> items;
  for (const Row& row : rows) items.push_back("/Title (t) " + std::string(row.entries));
  // The name tree root is the first object after the items: 40 rows occupy 8 to 47, so it is 48
  // and its only leaf 49. Computing it from the row count lets rows be added freely.
  const int names = kFirstExtra + 1 + static_cast<int>(items.size());
  // Names such as /Chap1 are looked up in the catalog's /Dests dictionary, strings such as (sec)
  // in the /Names tree; in both, an entry is an array or a dictionary with the array under /D.
  // /Chap3 has no /D and so warns. (missing) is the leaf's lower limit but has no entry, so the
  // limits alone cannot rule it out.
  OpenedNavigation o(OutlineDocument(
      items,
      "/Dests << /Chap1 [4 0 R /Fit] /Chap2 << /D [5 0 R /FitH 30] >> /Chap3 << /S /GoTo >> >> /Names << /Dests " +
          std::to_string(names) + " 0 R >>",
      {"<< /Kids [" + std::to_string(names + 1) + " 0 R] >>",
       "<< /Limits [(missing) (sec-d)] /Names [(sec) [6 0 R /Fit] (sec-d) << /D [5 0 R /FitV 11] >>] >>"}));
  ASSERT_TRUE(o.doc->ready());
  ItemHolder root(o.doc->getTOCRoot());
  ASSERT_TRUE(root.item);
  EXPECT_TRUE(root->getTitle().isNull());
  EXPECT_EQ(root->getLocation(), nullptr);
  // Asserted, since the loop below pairs child i with row i.
  ASSERT_EQ(root->getChildCount(), static_cast<int32_t>(std::size(rows)));
  for (size_t i = 0; i < std::size(rows); ++i) {
    const Row& row = rows[i];
    SCOPED_TRACE(row.entries);
    ItemHolder item(root->getChild(static_cast<int32_t>(i)));
    ASSERT_TRUE(item.item);
    EXPECT_EQ(std::string(item->getTitle().view()), "t");
    // Drops whatever opening the document or fetching the child reported, so that the count below
    // belongs to getDestination alone. For the same reason the reports are copied before
    // getLocation and copyDestination run.
    o.clearReports();
    std::shared_ptr<PDFDest> dest = item->getDestination();
    const std::vector<std::string> reports = o.reports();
    EXPECT_EQ(reports.size(), row.warning ? 1u : 0u);
    if (row.warning && !reports.empty()) {
      // rfind with position 0 can match only at the start, which makes this a prefix test; the
      // method name may stand anywhere in the text.
      EXPECT_EQ(reports[0].rfind("W_PDF_KZ3_", 0), 0u) << reports[0];
      EXPECT_NE(reports[0].find("PDFTOCItem::getDestination"), std::string::npos);
    }
    zqdoc::Location* location = item->getLocation();
    PDFDest copy;
    if (row.type == kNoDest) {
      EXPECT_FALSE(dest);
      EXPECT_EQ(location, nullptr);
      EXPECT_FALSE(item->copyDestination(copy));
      continue;
    }
    ASSERT_TRUE(dest);
    EXPECT_EQ(dest->type, row.type);
    EXPECT_EQ(dest->page, row.page);
    // The [-1 /Fit] row: the destination exists, but there is no page to go to, so neither a
    // location nor a copy is made.
    if (row.type == PDFDest::kInvalid) {
      EXPECT_EQ(location, nullptr);
      EXPECT_FALSE(item->copyDestination(copy));
      continue;
    }
    ASSERT_TRUE(location);
    EXPECT_EQ(location->getPagePosition(), row.page);
    EXPECT_EQ(static_cast<PDFLocation*>(location)->kind(), PDFLocation::kDestination);
    // The location came as a raw pointer with no holder, so it is released by hand after its last
    // use.
    location->release();
    ASSERT_TRUE(item->copyDestination(copy));
    // Equality leaves pages out, as DestinationEquality shows; the page was checked on `dest`
    // above.
    EXPECT_EQ(copy, *dest);
    if (row.type == PDFDest::kXYZ) {
      EXPECT_EQ(dest->given, row.given);
    }
    // Each coordinate is compared only for the types that carry it: /FitH 700 sets just the top,
    // /FitV 7 just the left, and /FitR all four sides.
    if (row.type == PDFDest::kXYZ || row.type == PDFDest::kFitV || row.type == PDFDest::kFitBV ||
        row.type == PDFDest::kFitR) {
      EXPECT_EQ(dest->left, row.left);
    }
    if (row.type == PDFDest::kXYZ || row.type == PDFDest::kFitH || row.type == PDFDest::kFitBH ||
        row.type == PDFDest::kFitR) {
      EXPECT_EQ(dest->top, row.top);
    }
    if (row.type == PDFDest::kFitR) {
      EXPECT_EQ(dest->right, row.right);
      EXPECT_EQ(dest->bottom, row.bottom);
    }
    if (row.type == PDFDest::kXYZ) {
      EXPECT_EQ(dest->zoom, row.zoom);
    }
  }
}

TEST(PDFOutlineTest, DestinationEquality) {
  PDFDest a, b;
  a.type = b.type = PDFDest::kXYZ;
  a.given = b.given = PDFDest::kLeft;
  a.left = b.left = 3;
  a.top = 1;
  b.top = 2;  // not given: not compared
  a.page = 1;
  b.page = 2;  // pages are not compared
  EXPECT_EQ(a, b);
  // The masks now differ, which is enough to make the two unequal although type and left still
  // agree.
  b.given = PDFDest::kLeftTop;
  EXPECT_NE(a, b);
  PDFDest h = a;
  h.type = PDFDest::kFitH;
  // NaN differs from itself, so this shows that a /FitH destination is compared by the value of
  // its top.
  h.top = std::nanf("");
  EXPECT_NE(h, h);
  PDFDest uri1, uri2;
  uri1.type = uri2.type = PDFDest::kURI;
  // One text is the start of the other, which a comparison ending at the shorter length would take
  // for equal.
  uri1.text = "a";
  uri2.text = "ab";
  EXPECT_NE(uri1, uri2);
  PDFDest odd;
  // A type that equality has no rule for is unequal even to itself.
  odd.type = 9;
  EXPECT_NE(odd, odd);
}

TEST(PDFOutlineTest, ChildrenByIndexAndNesting) {
  // The extra objects are numbered from 7 in list order: root 7, A 8, B 9, C 10, the child without
  // a title 11, D 12.
  const int root = kFirstExtra;
  // Items: A (with children C, D), B; a child without /Title between C and D.
  const std::vector<std::string> extra = {
      "<< /First 8 0 R /Last 9 0 R >>",
      "<< /Title (A) /Parent 7 0 R /Next 9 0 R /First 10 0 R /Dest [3 0 R /Fit] >>",
      "<< /Title <FEFF00C9007400E9> /Parent 7 0 R /Prev 8 0 R >>",
      "<< /Title (C) /Parent 8 0 R /Next 11 0 R >>",
      "<< /Parent 8 0 R /Next 12 0 R >>",
      "<< /Title (D) /Parent 8 0 R >>",
  };
  OpenedNavigation o(NavigationDocument(kPages, "/Outlines " + std::to_string(root) + " 0 R", extra));
  ItemHolder top(o.doc->getTOCRoot());
  ASSERT_TRUE(top.item);
  EXPECT_TRUE(top->hasChildren());
  EXPECT_EQ(top->getChildCount(), 2);
  // The last child is fetched first on purpose: it moves the cursor forward, so that asking for
  // child 0 afterwards has to go back.
  ItemHolder b(top->getChild(1));
  ASSERT_TRUE(b.item);
  // The title is UTF-16BE behind its FEFF mark; 00C9 0074 00E9 becomes the five UTF-8 bytes
  // expected here.
  EXPECT_EQ(std::string(b->getTitle().view()), "\xC3\x89t\xC3\xA9");
  EXPECT_FALSE(b->hasChildren());
  EXPECT_EQ(b->getChildCount(), 0);
  ItemHolder a(top->getChild(0));  // below the cursor: starts again at /First
  ASSERT_TRUE(a.item);
  EXPECT_EQ(std::string(a->getTitle().view()), "A");
  EXPECT_TRUE(a->hasChildren());
  // The child without a title is counted and keeps its index, so D is child 2 even though child 1
  // cannot be fetched.
  EXPECT_EQ(a->getChildCount(), 3);
  ItemHolder d(a->getChild(2));
  ASSERT_TRUE(d.item);
  EXPECT_EQ(std::string(d->getTitle().view()), "D");
  o.clearReports();
  EXPECT_EQ(a->getChild(1), nullptr);  // no /Title
  EXPECT_TRUE(o.hostSaw("PDFTOCItem::getChild"));
  ItemHolder c(a->getChild(0));
  ASSERT_TRUE(c.item);
  EXPECT_EQ(std::string(c->getTitle().view()), "C");
  EXPECT_EQ(a->getChild(3), nullptr);
  EXPECT_EQ(a->getChild(-1), nullptr);
  // A failed fetch and two indexes out of range came before this; none of them may leave the
  // cursor where D is no longer found.
  ItemHolder again(a->getChild(2));
  ASSERT_TRUE(again.item);
  EXPECT_EQ(std::string(again->getTitle().view()), "D");
}

TEST(PDFOutlineTest, ChainsThatLoopEnd) {
  // Top level A -> B -> A ...; B's children C -> C (its own /Next).
  const std::vector<std::string> extra = {
      "<< /First 8 0 R >>",
      "<< /Title (A) /Next 9 0 R >>",
      "<< /Title (B) /Next 8 0 R /First 10 0 R >>",
      "<< /Title (C) /Next 10 0 R >>",
  };
  OpenedNavigation o(NavigationDocument(kPages, "/Outlines 7 0 R", extra));
  ItemHolder top(o.doc->getTOCRoot());
  ASSERT_TRUE(top.item);
  // The walk is 8, 9 and then 8 again; the count ends when an item comes back, so each is counted
  // once. Index 2 is therefore past the end and does not wrap round to A.
  EXPECT_EQ(top->getChildCount(), 2);
  EXPECT_EQ(top->getChild(2), nullptr);
  ItemHolder b(top->getChild(1));
  ASSERT_TRUE(b.item);
  // C is its own /Next, the shortest possible loop, and still counts as one child.
  EXPECT_EQ(b->getChildCount(), 1);
  EXPECT_EQ(b->getChild(1), nullptr);
  EXPECT_EQ(b->getChild(-5), nullptr);
  ItemHolder c(b->getChild(0));
  ASSERT_TRUE(c.item);
  EXPECT_EQ(std::string(c->getTitle().view()), "C");
}

TEST(PDFOutlineTest, NoOutline) {
  OpenedNavigation o(NavigationDocument(kPages, ""));
  ASSERT_TRUE(o.doc->ready());
  EXPECT_EQ(o.doc->getTOCRoot(), nullptr);
  // /Outlines is an integer here, not a dictionary, and is treated like a missing outline.
  OpenedNavigation wrong(NavigationDocument(kPages, "/Outlines 5"));
  EXPECT_EQ(wrong.doc->getTOCRoot(), nullptr);
  EXPECT_TRUE(o.reports().empty());
  EXPECT_TRUE(o.doc->answerTrue());
  o.doc->ensureEngineContext();
}

TEST(PDFOutlineTest, ScrollablePageSummary) {
  {
    // A document that is not open has no pages to sum.
    HeadlessClient client;
    auto* doc = static_cast<PDFDocument*>(client.createDocument());
    doc->calculateScrollablePageModeInfo();
    EXPECT_TRUE(doc->pageHeightSums().empty());
    EXPECT_EQ(doc->getTOCRoot(), nullptr);
    doc->release();
  }
  {
    // Objects are numbered from 1 in the order they are added, so the catalog is 1, the page tree
    // 2 and the pages 3 onwards; Build(1) names the catalog as root.
    mira::testkit::PdfBuilder builder;
    builder.Add("<< /Type /Catalog /Pages 2 0 R >>");
    builder.Add("<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 /MediaBox [0 0 612 792] >>");
    builder.Add("<< /Type /Page /Parent 2 0 R >>");
    builder.Add("<< /Type /Page /Parent 2 0 R /Rotate -270 >>");
    builder.Add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 400] /CropBox [0 0 200 900] >>");
    OpenedNavigation o(builder.Build(1));
    o.doc->calculateScrollablePageModeInfo();
    // A turn of -270 equals one of 90, so the second page lies on its side, 792 wide and 612 high,
    // and is the widest.
    EXPECT_EQ(o.doc->widestPageWidth(), 792);
    // Entry i is the height of pages 0 to i together: 792, 1404, 1804. The last page adds 400 and
    // not 900 because its crop box is cut to its media box.
    EXPECT_EQ(o.doc->pageHeightSums(), (std::vector<double>{792, 792 + 612, 792 + 612 + 400}));
  }
  {
    mira::testkit::PdfBuilder builder;
    builder.Add("<< /Type /Catalog /Pages 2 0 R >>");
    builder.Add("<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>");
    builder.Add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] >>");
    // This page has no /MediaBox, neither its own nor an inherited one, and its rotation is not a
    // multiple of 90.
    builder.Add("<< /Type /Page /Parent 2 0 R /Rotate 45 >>");
    OpenedNavigation o(builder.Build(1));
    o.doc->calculateScrollablePageModeInfo();
    EXPECT_TRUE(o.hostSaw("PDFDocument::calculateScrollablePageModeInfo"));
    // The page that cannot be read takes a letter page's place; the other keeps its own height, as
    // in the renderer's page sizes.
    EXPECT_EQ(o.doc->widestPageWidth(), 612);
    EXPECT_EQ(o.doc->pageHeightSums(), (std::vector<double>{100, 892}));
  }
}

}  // namespace
}  // namespace vellodoc
