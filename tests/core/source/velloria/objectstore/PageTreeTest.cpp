// Page-tree access: counting, finding pages by index and back, inheritance, boxes, and trees
// whose kids lead back to an ancestor.
#include "StoreTestSupport.h"

#include "velloria/objectstore/Dictionary.h"
#include "velloria/objectstore/IndirectObject.h"
#include "velloria/objectstore/PageTree.h"
#include "velloria/runtime/Error.h"

#include <gtest/gtest.h>

namespace velloria::pdf::document {
namespace {

using store::testing::ErrorCode;
using store::testing::OpenBytes;
using store::testing::RawPdf;

// Objects 1 (catalog) and 2 (root /Pages) plus the given objects, with a table over all of them.
std::shared_ptr<store::Store> Tree(const std::string& root, std::map<int, std::string> objects) {
  objects[1] = "<< /Type /Catalog /Pages 2 0 R >>";
  objects[2] = root;
  return store::testing::OpenTableFile(objects, "/Size 100 /Root 1 0 R");
}

TEST(PageTree, IndicesInheritanceAndBoxes) {
  auto s = Tree("<< /Type /Pages /Kids [3 0 R 4 0 R 7 0 R] /Count 3 /Rotate -90 /MediaBox [0 0 200 300] >>",
                {{3, "<< /Type /Page /Parent 2 0 R /CropBox [10 10 1000 1000] >>"},
                 {4, "<< /Type /Pages /Parent 2 0 R /Kids [5 0 R 6 0 R] /Count 1 /Rotate 450 >>"},
                 {5, "<< /Type /Template /Parent 4 0 R >>"},
                 {6, "<< /Parent 4 0 R /MediaBox [50 60 10 20] >>"},
                 {7, "<< /Type /Page /Parent 2 0 R /Rotate 45 >>"}});
  EXPECT_EQ(GetPageCount(*s), 3);
  EXPECT_EQ(CountPageLeaves(*s), 3);
  EXPECT_EQ(FindPageReference(*s, 0).number, 3);
  EXPECT_EQ(FindPageReference(*s, 1).number, 6);  // the Template kid is skipped
  EXPECT_EQ(FindPageReference(*s, 2).number, 7);
  EXPECT_EQ(ErrorCode([&] { FindPageReference(*s, 3); }), kVellorRuntimeCorruptDataErr);

  PageBoxes b0 = GetPageBoxes(GetPageDictionary(*s, 0));
  EXPECT_EQ(b0.rotation, 270);
  EXPECT_EQ(b0.rect.x0, 10);
  EXPECT_EQ(b0.rect.x1, 200);
  EXPECT_EQ(b0.rect.y1, 300);
  PageBoxes b1 = GetPageBoxes(GetPageDictionary(*s, 1));
  EXPECT_EQ(b1.rotation, 90);
  EXPECT_EQ(b1.rect.x0, 10);
  EXPECT_EQ(b1.rect.y0, 20);
  EXPECT_EQ(b1.rect.x1, 50);
  EXPECT_EQ(ErrorCode([&] { GetPageBoxes(GetPageDictionary(*s, 2)); }), kVellorRuntimeCorruptDataErr);
  // A /Parent that is no dictionary ends the chain: a key not found by then takes its value (a
  // number is no box), whichever key reached it first.
  auto ended = Tree("<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                    {{3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] >>"},
                     {4, "<< /Type /Page /Parent 5 /MediaBox [0 0 100 100] /CropBox [0 0 50 50] /Rotate 90 >>"},
                     {6, "<< /Type /Page /Parent 5 /MediaBox [0 0 100 100] /Rotate 90 >>"}});
  EXPECT_EQ(GetPageBoxes(ended->ResolveReference({4, 0}).AsDictionary()).rect.x1, 50);
  EXPECT_EQ(ErrorCode([&] { GetPageBoxes(ended->ResolveReference({6, 0}).AsDictionary()); }),
            kVellorRuntimeCorruptDataErr);

  for (int i = 0; i < 3; ++i) EXPECT_EQ(GetPageIndex(*s, GetPageDictionary(*s, i)), i);

  std::vector<int> seen;
  ForEachPage(*s, 3, [&](int32_t index, const Dictionary& page) {
    seen.push_back(index * 100 + page.indirectObject()->number);
  });
  EXPECT_EQ(seen, (std::vector<int>{3, 106, 207}));
}

TEST(PageTree, WideNodesAcrossManyElementChunks) {
  // A root with 30 leaves then an intermediate node (the last kid) holding 25 more: indexes,
  // reverse lookups and the walk agree over kids arrays far longer than one element chunk.
  std::map<int, std::string> objects;
  std::string rootKids, innerKids;
  for (int k = 0; k < 30; ++k) {
    objects[10 + k] = "<< /Type /Page /Parent 2 0 R >>";
    rootKids += std::to_string(10 + k) + " 0 R ";
  }
  for (int k = 0; k < 25; ++k) {
    objects[50 + k] = "<< /Type /Page /Parent 3 0 R >>";
    innerKids += std::to_string(50 + k) + " 0 R ";
  }
  objects[3] = "<< /Type /Pages /Parent 2 0 R /Kids [" + innerKids + "] /Count 25 >>";
  auto s = Tree("<< /Type /Pages /Kids [" + rootKids + "3 0 R] /Count 55 >>", objects);
  auto numberAt = [](int i) { return i < 30 ? 10 + i : 50 + i - 30; };
  for (int i = 0; i < 55; ++i) {
    EXPECT_EQ(FindPageReference(*s, i).number, numberAt(i)) << i;
    EXPECT_EQ(GetPageIndex(*s, GetPageDictionary(*s, i)), i);
  }
  std::vector<int> walked;
  ForEachPage(*s, 55, [&](int32_t index, const Dictionary& page) {
    EXPECT_EQ(page.indirectObject()->number, numberAt(index));
    walked.push_back(index);
  });
  EXPECT_EQ(walked.size(), 55u);
  EXPECT_EQ(ErrorCode([&] { FindPageReference(*s, 55); }), kVellorRuntimeCorruptDataErr);
}

TEST(PageTree, ANodeChangedAfterAWalkIsReadAgain) {
  // Walks remember the kids of the nodes they read; a change of any object forgets them.
  auto s = Tree("<< /Type /Pages /Kids [3 0 R 4 0 R 7 0 R] /Count 3 >>",
                {{3, "<< /Type /Page /Parent 2 0 R >>"},
                 {4, "<< /Type /Pages /Parent 2 0 R /Kids [5 0 R] /Count 1 >>"},
                 {5, "<< /Type /Page /Parent 4 0 R >>"},
                 {7, "<< /Type /Page /Parent 2 0 R >>"}});
  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(FindPageReference(*s, 0).number, 3);
    EXPECT_EQ(FindPageReference(*s, 1).number, 5);
    EXPECT_EQ(FindPageReference(*s, 2).number, 7);
  }
  // The intermediate node becomes a template: its page is no longer counted.
  s->ResolveReference({4, 0}).AsDictionary().SetName("Type", "Template");
  EXPECT_EQ(FindPageReference(*s, 1).number, 7);
  EXPECT_EQ(ErrorCode([&] { FindPageReference(*s, 2); }), kVellorRuntimeCorruptDataErr);
}

TEST(PageTree, FindsThePageOfAnAnnotation) {
  auto s = Tree("<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>",
                {{3, "<< /Type /Page /Parent 2 0 R /Annots [6 0 R] >>"},
                 {4, "<< /Type /Page /Parent 2 0 R /Annots [6 0 R 5 0 R] >>"},
                 {5, "<< /Type /Annot /Subtype /Text >>"},
                 {6, "<< /Type /Annot /Subtype /Link >>"},
                 {7, "<< /Type /Annot /Subtype /Square >>"}});
  EXPECT_EQ(FindAnnotationPage(*s, s->ResolveReference({5, 0}).AsDictionary()), 1);
  EXPECT_EQ(FindAnnotationPage(*s, s->ResolveReference({6, 0}).AsDictionary()), 0);
  EXPECT_EQ(FindAnnotationPage(*s, s->ResolveReference({7, 0}).AsDictionary()), -1);
}

// The page layout's walk: every page's box and rotation, and for the analysed page the Form
// XObjects of its resources (inherited ones included).
TEST(PageTree, GeometryWalkRecordsBoxesAndFormUse) {
  const std::string pages = "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R 6 0 R 7 0 R] /Count 5 /MediaBox [0 0 100 200] "
                            "/Resources << /XObject << /I 10 0 R /F 11 0 R >> >> >>";
  auto s = Tree(pages, {{3, "<< /Type /Page /Parent 2 0 R /Rotate 90 >>"},
                        {4, "<< /Type /Page /Parent 2 0 R /Resources << /XObject << /I 10 0 R >> >> >>"},
                        {5, "<< /Type /Page /Parent 2 0 R /Resources << /XObject << /E 12 0 R /F 11 0 R /G 13 0 R >> >> >>"},
                        {6, "<< /Type /Page /Parent 2 0 R /Resources << >> /CropBox [10 10 50 50] >>"},
                        {7, "<< /Type /Page /Parent 2 0 R /Resources << /XObject << /G 13 0 R /F 11 0 R >> >> >>"},
                        {10, "<< /Type /XObject /Subtype /Image /Width 1 /Height 1 >>"},
                        {11, "<< /Type /XObject /Subtype /Form /BBox [0 0 1 1] /Resources << >> >>"},
                        {12, "<< /Type /XObject /Subtype /Form /BBox [0 0 1 1] >>"},
                        {13, "<< /Type /XObject /Subtype /Form /BBox [0 0 1 1] /Resources << /ProcSet [/PDF] >> >>"}});
  const std::pair<bool, bool> kExpected[] = {
      {true, false},   // inherited: a Form whose resources are empty
      {false, false},  // an image only
      {true, true},    // a Form, then one with resources of its own
      {false, false},  // no XObjects
      {true, true},    // the first Form already has resources (past the count: not looked at)
  };
  for (int32_t k = 0; k < 5; ++k) {
    SCOPED_TRACE(k);
    std::vector<store::Rect> rects(5);
    std::vector<int32_t> rotations(5, -1);
    PageFormUse forms;
    PageGeometryFunctor op;
    op.rects = rects.data();
    op.rotations = rotations.data();
    op.count = 4;  // the fifth page has no entry
    op.forms = &forms;
    op.analysed = k;
    ForEachPage(*s, 5, op);
    EXPECT_EQ(rotations, (std::vector<int32_t>{90, 0, 0, 0, -1}));
    EXPECT_EQ(rects[0].y1, 200);
    EXPECT_EQ(rects[3].x0, 10);
    EXPECT_EQ(rects[3].x1, 50);
    if (k < 4) {
      ASSERT_EQ(forms.size(), 1u);
      EXPECT_EQ(forms.at(k), kExpected[k]);
    } else {
      EXPECT_TRUE(forms.empty());
    }
  }
}

TEST(PageTree, KidsLeadingBackToAnAncestorTerminate) {
  struct Case {
    const char* what;
    std::string root;
    std::map<int, std::string> objects;
    int32_t index_through_cycle;
  };
  const Case cases[] = {
      {"root is its own last kid", "<< /Type /Pages /Kids [3 0 R 2 0 R] /Count 5 >>",
       {{3, "<< /Type /Page /Parent 2 0 R >>"}}, 4},
      {"grandchild points at the root", "<< /Type /Pages /Kids [4 0 R] /Count 9 >>",
       {{4, "<< /Type /Pages /Parent 2 0 R /Kids [3 0 R 2 0 R] /Count 9 >>"}, {3, "<< /Type /Page >>"}}, 8},
      {"middle kid cycles", "<< /Type /Pages /Kids [4 0 R 3 0 R] /Count 9 >>",
       {{4, "<< /Type /Pages /Kids [4 0 R 3 0 R] /Count 8 >>"}, {3, "<< /Type /Page >>"}}, 0},
  };
  for (const Case& c : cases) {
    auto s = Tree(c.root, c.objects);
    const int32_t n = GetPageCount(*s);
    int visits = 0;
    const int code = ErrorCode([&] { ForEachPage(*s, n, [&](int32_t, const Dictionary&) { ++visits; }); });
    EXPECT_EQ(code, kVellorRuntimeCorruptDataErr) << c.what;
    EXPECT_LE(visits, 2) << c.what;
    EXPECT_EQ(ErrorCode([&] { FindPageReference(*s, c.index_through_cycle); }), kVellorRuntimeCorruptDataErr)
        << c.what;
    EXPECT_GE(CountPageLeaves(*s), 1) << c.what;
    EXPECT_LE(CountPageLeaves(*s), 2) << c.what;
  }
}

TEST(PageTree, InheritanceStopsAfter999Levels) {
  // A chain of dictionaries through /Parent, each a separate object, the top holding /Rotate 90.
  for (int depth : {998, 999, 1000}) {
    RawPdf f = RawPdf::EmptyDocument();
    std::vector<int> nums{1, 2};
    const int first = 10;
    for (int k = 0; k < depth; ++k) {
      const int n = first + k;
      f.Obj(n, k + 1 == depth ? "<< /Rotate 90 >>" : "<< /Parent " + std::to_string(n + 1) + " 0 R >>");
      nums.push_back(n);
    }
    const size_t x = f.Table(nums, "/Size 2000 /Root 1 0 R");
    f.StartXRef(x);
    auto s = OpenBytes(f.bytes);
    Object result;
    Dictionary node = s->ResolveReference({first, 0}).AsDictionary();
    const int code = ErrorCode([&] { GetInheritedAttribute(result, node, "Rotate", 0); });
    // The boxes climb the chain once for their three keys, within the same bound.
    PageBoxes boxes;
    const int boxesCode = ErrorCode([&] { boxes = GetPageBoxes(s->ResolveReference({first, 0}).AsDictionary()); });
    if (depth <= 999) {
      EXPECT_EQ(code, -1) << depth;
      EXPECT_EQ(result.IntegerValue(), 90) << depth;
      EXPECT_EQ(boxesCode, -1) << depth;
      EXPECT_EQ(boxes.rotation, 90) << depth;
    } else {
      EXPECT_EQ(code, kVellorRuntimeCorruptDataErr);
      EXPECT_EQ(boxesCode, kVellorRuntimeCorruptDataErr);
    }
  }
}

}  // namespace
}  // namespace velloria::pdf::document
