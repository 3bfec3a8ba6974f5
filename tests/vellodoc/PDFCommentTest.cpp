// Comment objects on small documents built here: the property dictionary and its conversions
// (dates with zones, text strings, numbers of any kind), rectangles with the NoRotate rule, colours,
// stroke widths, replies (a cycle ends), the hit test, the per-page comment lists, sticky notes
// made, moved, recoloured and saved, deletion with popup and replies, the page annotation helpers
// and 3D model export.
#include "CommentValues.h"
#include "OpenedDocument.h"
#include "vellodoc/CommentAnnotations.h"
#include "vellodoc/HeadlessHost.h"
#include "vellodoc/PDF3DComment.h"
#include "vellodoc/PDFComment.h"
#include "vellodoc/PDFCommentManager.h"
#include "vellodoc/PDFDocument.h"
#include "vellodoc/PDFTextComment.h"
#include "velloria/objectstore/Array.h"
#include "velloria/objectstore/Dictionary.h"
#include "velloria/objectstore/PageTree.h"
#include "velloria/objectstore/StreamData.h"
#include "velloria/objectstore/Store.h"
#include "velloria/runtime/ApplicationContext.h"
#include "velloria/runtime/ContextLock.h"
#include "zq/Date.h"
#include "zq/Dict.h"
#include "zq/FileOperations.h"
#include "zq/String.h"
#include "zq/Vector.h"

#include "testkit/PdfBuilder.h"
#include "testkit/Process.h"
#include "testkit/ScratchDir.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace vellodoc {
namespace {

using mira::testkit::PdfBuilder;
using velloria::pdf::store::Array;
using velloria::pdf::store::Dictionary;
using velloria::pdf::store::Object;
using velloria::pdf::store::Rect;
namespace fs = std::filesystem;

using testing::K;
using testing::Numbers;

vqt::Dict RectProp(float l, float b, float r, float t) {
  vqt::Dict rect(4);
  rect.set(K(zqdoc::kPropLeft), vqt::Value::fromFloat(l));
  rect.set(K(zqdoc::kPropBottom), vqt::Value::fromFloat(b));
  rect.set(K(zqdoc::kPropRight), vqt::Value::fromFloat(r));
  rect.set(K(zqdoc::kPropTop), vqt::Value::fromFloat(t));
  return rect;
}

// Page 1 /Annots: link 4, note 5 (popup 6), highlight 7, null, ink 8, reply 9 to 5, reply 10 to 9,
// group reply 11 to 5, review state 12 on 5, replies 13 and 14 to each other. Page 2 (/Rotate 90):
// a NoRotate highlight 16 and a 24 x 30 note 17 with a border.
std::string CommentFile() {
  PdfBuilder b;
  const int catalog = b.Add("<< /Type /Catalog /Pages 2 0 R >>");
  b.Add("<< /Type /Pages /Kids [3 0 R 15 0 R] /Count 2 >>");
  b.Add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] "
        "/Annots [4 0 R 5 0 R 6 0 R 7 0 R null 8 0 R 9 0 R 10 0 R 11 0 R 12 0 R 13 0 R 14 0 R] >>");
  b.Add("<< /Type /Annot /Subtype /Link /Rect [0 0 10 10] >>");
  b.Add("<< /Type /Annot /Subtype /Text /Rect [120 700 100 680] /Contents (Note) /T <FEFF00C90076> "
        "/C [1 0 0 0.5] /CA 0.5 /F 4 /M (D:20130501080910+02'00) /CreationDate (D:2013) /Popup 6 0 R "
        "/Border [0 0 1] >>");
  b.Add("<< /Type /Annot /Subtype /Popup /Rect [0 0 1 1] /Parent 5 0 R >>");
  b.Add("<< /Type /Annot /Subtype /Highlight /Rect [10 10 20 20] /C [0 1 0] >>");
  b.Add("<< /Type /Annot /Subtype /Ink /Rect [30 30 40 40] /BS << /W 3 >> >>");
  b.Add("<< /Type /Annot /Subtype /Text /Rect [0 0 1 1] /IRT 5 0 R /RT /R >>");
  b.Add("<< /Type /Annot /Subtype /Text /Rect [0 0 1 1] /IRT 9 0 R >>");
  b.Add("<< /Type /Annot /Subtype /Text /Rect [0 0 1 1] /IRT 5 0 R /RT /Group >>");
  b.Add("<< /Type /Annot /Subtype /Text /Rect [0 0 1 1] /IRT 5 0 R /State (Accepted) >>");
  b.Add("<< /Type /Annot /Subtype /Text /Rect [0 0 1 1] /IRT 14 0 R >>");
  b.Add("<< /Type /Annot /Subtype /Text /Rect [0 0 1 1] /IRT 13 0 R >>");
  b.Add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Rotate 90 /Annots [16 0 R 17 0 R] >>");
  b.Add("<< /Type /Annot /Subtype /Highlight /Rect [0 0 1 1] /F 16 >>");
  b.Add("<< /Type /Annot /Subtype /Text /Rect [0 0 24 30] /AP << /N 18 0 R >> >>");
  b.AddStream("/Subtype /Form /BBox [0 0 24 30]", "0 0 1 rg 0 0 24 30 re f");
  return b.Build(catalog);
}

struct Opened : testing::OpenedBytes {
  explicit Opened(const std::string& bytes, const char* name = "c.pdf") : OpenedBytes(bytes, name) {}
  ~Opened() { comments.clear(); }
  Opened(const Opened&) = delete;
  Opened& operator=(const Opened&) = delete;
  PDFCommentManager& manager() { return *doc->commentManager(); }
  // The comments of a page (read on first use).
  const std::vector<std::shared_ptr<zqdoc::Comment>>& page(int32_t index) {
    manager().populatePDFCommentListFromDocument(index);
    return manager().commentsOfPage(index);
  }
  PDFComment& at(int32_t pageIndex, size_t i) { return dynamic_cast<PDFComment&>(*page(pageIndex).at(i)); }
  std::vector<std::string> reports() {
    std::vector<std::string> all;
    zq::ErrorList* list = doc->getErrorList();
    for (unsigned i = 0; i < list->getCount(); ++i) all.emplace_back(list->getItem(i).view());
    list->release();
    all.insert(all.end(), client.errors().begin(), client.errors().end());
    return all;
  }
  // Object numbers of a page's /Annots elements (0 for a direct or null element).
  std::vector<int> annots(int32_t pageIndex) {
    velloria::EngineLock lock(&velloria::SharedApplicationContext());
    std::vector<int> numbers;
    const Object a = velloria::pdf::document::GetPageDictionary(*doc->store(), pageIndex).Get("Annots");
    if (!a.IsArray()) return numbers;
    for (size_t i = 0; i < a.AsArray().Count(); ++i) {
      const Object e = a.AsArray().GetDirect(i);
      numbers.push_back(e.IsReference() ? static_cast<int>(e.ReferenceValue().number) : 0);
    }
    return numbers;
  }

  std::vector<std::shared_ptr<zqdoc::Comment>> comments;
};

std::string Text(const Object& o) { return o.IsString() ? std::string(o.StringValue()) : o.IsName() ? std::string(o.NameValue()) : "<none>"; }

float Num(const vqt::Dict& d, int id) {
  float n = -1;
  propertyNumber(d.get(K(id)), n);
  return n;
}
std::string Str(const vqt::Dict& d, int id) { return std::string(vqt::Value::toString(d.get(K(id))).view()); }

TEST(PDFCommentTest, DatesTextStringsAndNumbers) {
  const struct {
    const char* text;
    bool ok;
    int y, mo, d, h, mi, s;
  } kDates[] = {
      {"D:20130501080910Z00'00", true, 2013, 5, 1, 8, 9, 10},
      {"D:2013", true, 2013, 1, 1, 0, 0, 0},
      {"D:201", false, 0, 0, 0, 0, 0, 0},
      {"20130501", true, 2013, 5, 1, 0, 0, 0},
      {"D:20130501080910", true, 2013, 5, 1, 8, 9, 10},
      {"D:20130501080910+02'00'", true, 2013, 5, 1, 6, 9, 10},
      {"D:20130501003000-05'30'", true, 2013, 5, 1, 6, 0, 0},
      {"D:20130501Z", true, 2013, 5, 1, 0, 0, 0},
      {"D:2013xx01", true, 2013, 1, 1, 0, 0, 0},
      {"D:x013", false, 0, 0, 0, 0, 0, 0},
  };
  for (const auto& c : kDates) {
    int64_t ms = 0;
    ASSERT_EQ(readPDFDate(c.text, ms), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(ms, vqt::Date::fromFields(c.y, c.mo, c.d, c.h, c.mi, c.s, 0)) << c.text;
    }
  }
  EXPECT_EQ(formatCommentDate(vqt::Date::fromFields(2013, 5, 1, 8, 9, 10, 0)), "D:20130501080910Z00'00");

  EXPECT_EQ(toPDFTextString("abc"), (std::vector<uint8_t>{0x61, 0x62, 0x63}));
  EXPECT_EQ(toPDFTextString("\xC3\xA9"), (std::vector<uint8_t>{0xFE, 0xFF, 0x00, 0xE9}));
  EXPECT_EQ(toPDFTextString("\xF0\x9F\x98\x80"), (std::vector<uint8_t>{0xFE, 0xFF, 0xD8, 0x3D, 0xDE, 0x00}));

  float n = 0;
  EXPECT_TRUE(propertyNumber(vqt::Value::fromFloat(0.25f), n) && n == 0.25f);
  EXPECT_TRUE(propertyNumber(vqt::Value::fromInt(3), n) && n == 3.0f);
  EXPECT_TRUE(propertyNumber(vqt::Value::fromDouble(0.5), n) && n == 0.5f);
  EXPECT_TRUE(propertyNumber(vqt::Value::fromInt64(7), n) && n == 7.0f);
  EXPECT_FALSE(propertyNumber(vqt::String("1"), n));
  EXPECT_FALSE(propertyNumber(vqt::Value(), n));
}

TEST(PDFCommentTest, PageListsKeepAnnotsOrderAndSkipBrokenElements) {
  Opened o(CommentFile());
  const auto& list = o.page(0);
  // The link and the popup make no comment; the null element costs only itself.
  std::vector<int> kinds;
  for (const auto& c : list) kinds.push_back(c->getSubtype());
  EXPECT_EQ(kinds, (std::vector<int>{0, 2, 6, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(o.reportsNaming("PDFCommentManager::populatePDFCommentListFromDocument"), 1u);
  const zqdoc::Comment* first = list[0].get();
  o.manager().populatePDFCommentListFromDocument(0);
  EXPECT_EQ(o.page(0)[0].get(), first);  // read once

  // Finding a comment by its annotation: only on pages already read.
  velloria::EngineLock lock(&velloria::SharedApplicationContext());
  const Object note17 = o.doc->store()->ResolveReference({17, 0});
  EXPECT_EQ(o.manager().getPDFComment(AnnotationHandle{note17.AsDictionary()}, 1), nullptr);
  EXPECT_EQ(o.manager().getPDFComment(o.at(0, 1).annotation(), 0).get(), list[1].get());

  // A page without /Annots that gets a comment counts as read with one comment.
  Opened plain(PdfBuilder::Pages({""}));
  plain.manager().populatePDFCommentListFromDocument(0);
  vqt::Dict props(4);
  props.set(K(zqdoc::kPropRect), RectProp(10, 10, 20, 20));
  const auto made = plain.doc->createComment(props);
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(plain.manager().commentsOfPage(0).size(), 1u);
  EXPECT_EQ(plain.annots(0).size(), 2u);  // the note and its popup
}

TEST(PDFCommentTest, ReadingProperties) {
  Opened o(CommentFile());
  PDFComment& note = o.at(0, 0);
  vqt::Dict p(16);
  note.getProperties(p);
  const vqt::Dict rect = vqt::Dict::cast(p.get(K(zqdoc::kPropRect)));
  ASSERT_FALSE(rect.isNull());
  EXPECT_EQ(std::vector<float>({Num(rect, 26), Num(rect, 27), Num(rect, 28), Num(rect, 29)}),
            std::vector<float>({100, 680, 120, 700}));
  EXPECT_EQ(Str(p, zqdoc::kPropContents), "Note");
  EXPECT_EQ(Str(p, zqdoc::kPropAuthor), "\xC3\x89v");
  EXPECT_EQ(Num(p, zqdoc::kPropRed), 1);
  EXPECT_EQ(Num(p, zqdoc::kPropGreen), 0);
  EXPECT_EQ(p.get(K(zqdoc::kPropFlags)).toInt(), 4);
  // The zone is applied: 08:09:10 at +02:00 is 06:09:10 universal time.
  EXPECT_EQ(Str(p, zqdoc::kPropModDate), "5/1/2013");
  EXPECT_EQ(vqt::Date::cast(p.get(K(zqdoc::kPropModDateValue))).milliseconds(),
            vqt::Date::fromFields(2013, 5, 1, 6, 9, 10, 0));
  for (int id : {zqdoc::kPropOpacity, zqdoc::kPropCreationDate, zqdoc::kPropStrokeWidth}) note.getProperty(p, id);
  EXPECT_EQ(Num(p, zqdoc::kPropOpacity), 0.5f);
  EXPECT_EQ(Str(p, zqdoc::kPropCreationDate), "1/1/2013");
  EXPECT_EQ(Num(p, zqdoc::kPropStrokeWidth), 1);

  // Ids without a reader change nothing; /C absent reads as black; /BS /W is the stroke width.
  vqt::Dict q(4);
  o.at(0, 2).getProperty(q, 4);
  o.at(0, 2).getProperty(q, zqdoc::kPropPage);
  EXPECT_EQ(q.count(), 0u);
  o.at(0, 2).getProperty(q, zqdoc::kPropColor);
  o.at(0, 2).getProperty(q, zqdoc::kPropStrokeWidth);
  EXPECT_EQ(std::vector<float>({Num(q, 33), Num(q, 34), Num(q, 35), Num(q, 11)}), std::vector<float>({0, 0, 0, 3}));
}

TEST(PDFCommentTest, WritingPropertiesChecksKindsAndStampsOnlyWhenAsked) {
  Opened o(CommentFile());
  PDFComment& hl = o.at(0, 1);
  velloria::EngineLock lock(&velloria::SharedApplicationContext());
  Dictionary d = hl.dictionary();

  // Colour with two components: nothing written, /M untouched.
  vqt::Dict two(2);
  two.set(K(33), vqt::Value::fromFloat(0.5f));
  two.set(K(34), vqt::Value::fromFloat(0.5f));
  hl.setProperty(two, zqdoc::kPropColor, 0);
  EXPECT_EQ(Numbers(d.Get("C")), (std::vector<float>{0, 1, 0}));
  EXPECT_TRUE(d.Get("M").IsNull());

  // A date text with its zone, written in universal time; an absent date writes nothing.
  vqt::Dict date(1);
  date.set(K(zqdoc::kPropModDate), vqt::String("2013-05-01T10:09:10+02:00"));
  hl.setProperty(date, zqdoc::kPropModDate, 0);
  EXPECT_EQ(Text(d.Get("M")), "D:20130501080910Z00'00");
  vqt::Dict none(1);
  hl.setProperty(none, zqdoc::kPropCreationDate, 0);
  EXPECT_TRUE(d.Get("CreationDate").IsNull());

  // Numbers of every kind are taken; text in a number property is refused with a warning.
  const struct {
    vqt::Value value;
    float expected;
  } kOpacities[] = {{vqt::Value::fromInt(1), 1}, {vqt::Value::fromDouble(0.25), 0.25f}, {vqt::String("0.5"), 0.25f}};
  for (const auto& c : kOpacities) {
    vqt::Dict p(1);
    p.set(K(zqdoc::kPropOpacity), c.value);
    hl.setProperty(p, zqdoc::kPropOpacity, 0);
    EXPECT_EQ(d.GetNumber("CA", -1), c.expected);
  }
  EXPECT_EQ(o.reportsNaming("PDFComment::setOpacity"), 1u);

  // Text as PDF text strings; flags as integers.
  vqt::Dict t(2);
  t.set(K(zqdoc::kPropAuthor), vqt::String("\xC3\xA9"));
  t.set(K(zqdoc::kPropFlags), vqt::Value::fromInt(6));
  hl.setProperty(t, zqdoc::kPropAuthor, 0);
  hl.setProperty(t, zqdoc::kPropFlags, 0);
  EXPECT_EQ(Text(d.Get("T")), std::string("\xFE\xFF\x00\xE9", 4));
  EXPECT_EQ(d.GetInteger("F", 0), 6);

  // Regenerate 1 stamps /M with the current time whatever the id.
  vqt::Dict unused(1);
  hl.setProperty(unused, zqdoc::kPropFontSize, 1);
  int64_t stamped = 0;
  ASSERT_TRUE(readPDFDate(Text(d.Get("M")), stamped));
  EXPECT_GT(stamped, vqt::Date::fromFields(2020, 1, 1, 0, 0, 0, 0));

  // A four-component /C keeps its fourth element.
  vqt::Dict rgb(3);
  for (int id : {33, 34, 35}) rgb.set(K(id), vqt::Value::fromFloat(0.5f));
  o.at(0, 0).setColor(rgb, 1);
  EXPECT_EQ(Numbers(o.at(0, 0).dictionary().Get("C")), (std::vector<float>{0.5f, 0.5f, 0.5f, 0.5f}));
}

TEST(PDFCommentTest, RectanglesAndStrokeWidths) {
  Opened o(CommentFile());
  velloria::EngineLock lock(&velloria::SharedApplicationContext());
  // Each row sets a rectangle on a comment, in order (a row sees what the rows before it left).
  const struct {
    const char* name;
    int page, index;
    float l, b, r, t;
    std::vector<float> stored;
  } rows[] = {
      {"all zero: unchanged", 0, 1, 0, 0, 0, 0, {10, 10, 20, 20}},
      {"inverted: normalised", 0, 1, 50, 60, 40, 30, {40, 30, 50, 60}},
      // NoRotate on a page turned by 90 degrees: the rectangle turned back about its bottom-left.
      {"no-rotate on a turned page", 1, 0, 100, 100, 120, 130, {100, 80, 130, 100}},
      // A note moves to the new top-left corner and keeps its size; an empty rectangle moves nothing.
      {"a note keeps its size", 1, 1, 10, 0, 11, 50, {10, 20, 34, 50}},
      {"an empty rectangle moves no note", 1, 1, 10, 50, 10, 60, {10, 20, 34, 50}},
  };
  vqt::Dict p(1);
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    PDFComment& comment = o.at(row.page, row.index);
    p.set(K(zqdoc::kPropRect), RectProp(row.l, row.b, row.r, row.t));
    comment.setProperty(p, zqdoc::kPropRect, 0);
    EXPECT_EQ(Numbers(comment.dictionary().Get("Rect")), row.stored);
  }

  // Stroke width: /Border without create, a new /BS object with it.
  vqt::Dict w(1);
  w.set(K(zqdoc::kPropStrokeWidth), vqt::Value::fromFloat(2));
  PDFComment& bordered = o.at(0, 0);
  bordered.setStrokeWidth(w, 0);
  EXPECT_EQ(Numbers(bordered.dictionary().Get("Border")), (std::vector<float>{0, 0, 2}));
  w.set(K(zqdoc::kPropStrokeWidth), vqt::Value::fromFloat(4));
  bordered.setStrokeWidth(w, 1);
  EXPECT_EQ(Numbers(bordered.dictionary().Get("Border")), (std::vector<float>{0, 0, 2}));
  EXPECT_TRUE(bordered.dictionary().GetOptionalReference("BS").has_value());
  EXPECT_EQ(bordered.dictionary().GetRequiredDictionary("BS").GetNumber("W", 0), 4);
}

TEST(PDFCommentTest, RepliesHitTestAndSubtype) {
  Opened o(CommentFile());
  const auto& list = o.page(0);
  // list: 5 note, 7, 8, 9 reply, 10 reply to 9, 11 group, 12 state, 13 and 14 a cycle.
  const std::vector<bool> simple = {false, false, false, true, true, false, false, true, true};
  for (size_t i = 0; i < list.size(); ++i)
    EXPECT_EQ(dynamic_cast<PDFComment&>(*list[i]).isCommentSimpleReply(), simple[i]) << i;
  std::vector<std::shared_ptr<zqdoc::Comment>> replies;
  o.manager().collectReplies(list[0].get(), replies);
  ASSERT_EQ(replies.size(), 2u);  // the reply and the reply to it; the cycle ends without a hang
  EXPECT_EQ(replies[0].get(), list[3].get());
  EXPECT_EQ(replies[1].get(), list[4].get());
  vqt::Dict props(1);
  o.manager().getRepliesProperties(list[0].get(), props);
  EXPECT_EQ(props.count(), 2u);

  // The base test: 5 / zoom of tolerance, strict; a reply is never hit. (The highlight's own test
  // also needs /QuadPoints, which it lacks.)
  PDFComment& hl = o.at(0, 1);  // [10 10 20 20]
  EXPECT_TRUE(hl.PDFComment::hitTest({22.4, 15}, 2));
  EXPECT_FALSE(hl.PDFComment::hitTest({22.5, 15}, 2));
  EXPECT_FALSE(hl.hitTest({15, 15}, 2));
  EXPECT_FALSE(o.at(0, 3).hitTest({0.5, 0.5}, 1));

  // No /Subtype: kind 8 and a warning.
  {
    velloria::EngineLock lock(&velloria::SharedApplicationContext());
    hl.dictionary().Remove("Subtype");
  }
  EXPECT_EQ(hl.getSubtype(), zqdoc::kCommentOther);
  EXPECT_EQ(o.reportsNaming("PDFComment::getSubtye"), 1u);
}

TEST(PDFCommentTest, LongReplyChainsBelongToTheirFirstComment) {
  // Note 4, then 600 replies each answering the one before, then two replies answering each other.
  constexpr int kChain = 600;
  PdfBuilder b;
  const int catalog = b.Add("<< /Type /Catalog /Pages 2 0 R >>");
  b.Add("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  std::string annots;
  for (int n = 4; n < 4 + kChain + 3; ++n) annots += std::to_string(n) + " 0 R ";
  b.Add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [" + annots + "] >>");
  b.Add("<< /Type /Annot /Subtype /Text /Rect [0 0 18 18] >>");
  for (int n = 5; n < 5 + kChain; ++n)
    b.Add("<< /Type /Annot /Subtype /Text /Rect [0 0 18 18] /IRT " + std::to_string(n - 1) + " 0 R >>");
  const int loop = 5 + kChain;
  b.Add("<< /Type /Annot /Subtype /Text /Rect [0 0 18 18] /IRT " + std::to_string(loop + 1) + " 0 R >>");
  b.Add("<< /Type /Annot /Subtype /Text /Rect [0 0 18 18] /IRT " + std::to_string(loop) + " 0 R >>");
  Opened o(b.Build(catalog));
  const auto& list = o.page(0);
  ASSERT_EQ(list.size(), static_cast<size_t>(kChain + 3));
  std::vector<std::shared_ptr<zqdoc::Comment>> replies;
  o.manager().collectReplies(list[0].get(), replies);
  EXPECT_EQ(replies.size(), static_cast<size_t>(kChain));
  replies.clear();
  o.manager().collectReplies(list[kChain + 1].get(), replies);
  EXPECT_TRUE(replies.empty());
  // Deleting the first comment takes the whole chain and leaves the loop.
  ASSERT_NE(o.doc->deleteComment(list[0].get()), nullptr);
  EXPECT_EQ(o.annots(0), (std::vector<int>{loop, loop + 1}));
}

TEST(PDFCommentTest, NewNoteIsSetUpSavedAndReadBack) {
  Opened o(CommentFile());
  vqt::Dict props(8);
  props.set(K(zqdoc::kPropPage), vqt::Value::fromInt(0));
  props.set(K(zqdoc::kPropRect), RectProp(100, 500, 300, 700));
  props.set(K(zqdoc::kPropContents), vqt::String("caf\xC3\xA9"));
  props.set(K(zqdoc::kPropAuthor), vqt::String("Ann"));
  props.set(K(zqdoc::kPropOpacity), vqt::Value::fromFloat(0.75f));
  const auto note = o.doc->createComment(props);
  ASSERT_NE(note, nullptr);
  const std::vector<int> before = o.annots(0);
  {
    velloria::EngineLock lock(&velloria::SharedApplicationContext());
    Dictionary d = dynamic_cast<PDFComment&>(*note).dictionary();
    EXPECT_EQ(Numbers(d.Get("Rect")), (std::vector<float>{100, 682, 118, 700}));  // 18 x 18 at the corner
    EXPECT_EQ(d.GetInteger("F", 0), 28);
    EXPECT_EQ(Text(d.Get("IT")), "Text");
    EXPECT_EQ(Text(d.Get("Name")), "Comment");
    EXPECT_EQ(d.GetNumber("CA", 0), 0.75f);
    // No colour given: the icon is the yellow one, 928 bytes before encoding.
    const Dictionary icon = d.GetRequiredDictionary("AP").GetRequiredDictionary("N");
    const std::vector<uint8_t> data = velloria::pdf::store::ReadStreamData(icon, 4096);
    EXPECT_EQ(data.size(), 928u);
    EXPECT_EQ(icon.GetInteger("Length", 0), 928);
    EXPECT_EQ(Text(icon.Get("Filter")), "FlateDecode");
    EXPECT_EQ(Numbers(icon.Get("BBox")), (std::vector<float>{0, 0, 18, 18}));
    // The popup follows the note in /Annots.
    const Dictionary popup = d.GetRequiredDictionary("Popup");
    EXPECT_EQ(popup.GetInteger("F", 0), 28);
    EXPECT_EQ(Text(popup.Get("Subtype")), "Popup");
  }
  ASSERT_GE(before.size(), 2u);

  // Recolouring with regeneration rewrites this code's icon; a producer's appearance stays.
  vqt::Dict blue(3);
  blue.set(K(33), vqt::Value::fromFloat(0));
  blue.set(K(34), vqt::Value::fromFloat(0));
  blue.set(K(35), vqt::Value::fromFloat(1));
  note->setProperty(blue, zqdoc::kPropColor, 1);
  PDFComment& foreign = o.at(1, 1);
  foreign.setProperty(blue, zqdoc::kPropColor, 1);
  {
    velloria::EngineLock lock(&velloria::SharedApplicationContext());
    const Dictionary icon = dynamic_cast<PDFComment&>(*note).dictionary().GetRequiredDictionary("AP").GetRequiredDictionary("N");
    const std::vector<uint8_t> data = velloria::pdf::store::ReadStreamData(icon, 4096);
    const std::string text(data.begin(), data.end());
    EXPECT_NE(text.find("0 0 1 rg"), std::string::npos);
    EXPECT_TRUE(PDFTextComment::isNoteIconContent(text));
    const Dictionary kept = foreign.dictionary().GetRequiredDictionary("AP").GetRequiredDictionary("N");
    const std::vector<uint8_t> keptData = velloria::pdf::store::ReadStreamData(kept, 4096);
    EXPECT_EQ(std::string(keptData.begin(), keptData.end()), "0 0 1 rg 0 0 24 30 re f");
  }

  // Saved and opened again: the original bytes lead the file and the note reads the same.
  const fs::path out = o.dir.path / "out.pdf";
  ASSERT_TRUE(o.doc->saveAsPDF(out.string().c_str()));
  const std::string original = mira::testkit::ReadFileBytes(o.file);
  const std::string saved = mira::testkit::ReadFileBytes(out);
  EXPECT_EQ(saved.compare(0, original.size(), original), 0);
  if (mira::testkit::HaveTool("qpdf")) {
    const auto r = mira::testkit::RunProcess({"qpdf", "--check", out.string()});
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  }
  Opened again(saved, "again.pdf");
  const auto& list = again.page(0);
  ASSERT_EQ(list.size(), 10u);
  vqt::Dict p(16);
  list.back()->getProperties(p);
  EXPECT_EQ(Str(p, zqdoc::kPropContents), "caf\xC3\xA9");
  EXPECT_EQ(Str(p, zqdoc::kPropAuthor), "Ann");
  EXPECT_EQ(Num(p, zqdoc::kPropBlue), 1);
  EXPECT_EQ(again.annots(0).size(), before.size());
}

TEST(PDFCommentTest, DeletingRemovesPopupAndRepliesAndKeepsOrder) {
  Opened o(CommentFile());
  const auto note = o.page(0)[0];
  o.doc->beginEditComment(note.get());
  EXPECT_EQ(o.doc->deleteComment(note.get()).get(), note.get());
  EXPECT_EQ(o.manager().editingComment, nullptr);
  // Note 5, its popup 6 and replies 9 and 10 are gone; the rest keep their order.
  EXPECT_EQ(o.annots(0), (std::vector<int>{4, 7, 0, 8, 11, 12, 13, 14}));
  EXPECT_EQ(o.manager().commentsOfPage(0).size(), 6u);
}

TEST(PDFCommentTest, PageAnnotationHelpersAndUtilities) {
  PdfBuilder b;
  const int catalog = b.Add("<< /Type /Catalog /Pages 2 0 R >>");
  b.Add("<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>");
  b.Add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [5 0 R 6 0 R 5 0 R] >>");
  b.Add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>");
  b.Add("<< /Type /Annot /Subtype /Highlight /Rect [0 0 10 10] >>");
  b.Add("<< /Type /Annot /Subtype /FreeText /Rect [10 0 20 10] >>");
  Opened o(b.Build(catalog));
  velloria::EngineLock lock(&velloria::SharedApplicationContext());
  velloria::pdf::store::Store& store = *o.doc->store();
  const AnnotationHandle five{store.ResolveReference({5, 0}).AsDictionary()};
  const AnnotationHandle six{store.ResolveReference({6, 0}).AsDictionary()};
  EXPECT_EQ(findAnnotationIndex(five, store, 0), 0);  // listed twice: the first listing
  EXPECT_EQ(findAnnotationIndex(six, store, 0), 1);
  EXPECT_EQ(findAnnotationIndex(five, store, 1), -1);
  removeAnnotationAt(store, 1, 0);  // no /Annots: nothing
  EXPECT_EQ(findAnnotationIndex(five, store, 1), -1);

  // Shown: a highlight without appearance; not a free text without one. Touching edges do not count.
  EXPECT_TRUE(isShownComment(five.dictionary));
  EXPECT_FALSE(isShownComment(six.dictionary));
  EXPECT_TRUE(isCommentInRect(five.dictionary, Rect{5, 5, 15, 15}));
  EXPECT_FALSE(isCommentInRect(five.dictionary, Rect{10, 0, 20, 10}));
  EXPECT_FALSE(isCommentInRect(five.dictionary, Rect{5, 5, 5, 15}));

  vqt::Vector pieces(0, 10);
  splitString("a..b.", pieces, ".");
  ASSERT_EQ(pieces.length(), 2u);
  EXPECT_EQ(std::string(vqt::Value::toString(pieces.get(0)).view()), "a");
  EXPECT_EQ(std::string(vqt::Value::toString(pieces.get(1)).view()), "b");
  splitString("", pieces, ".");
  EXPECT_EQ(pieces.length(), 0u);
  reportGenericError(o.doc, nullptr, "PDFField::test", kWarning);
  EXPECT_EQ(o.reportsNaming("PDFField::test"), 1u);
}

// A host folder of temporary files kept in memory, stopping after `stopAfter` pieces.
struct RecordingSink final : TempFileSink {
  void create(const std::string& name) override {
    names.push_back(name);
    pieces.clear();
  }
  void append(const uint8_t*, size_t count) override { pieces.push_back(count); }
  bool shouldContinue() override { return asked++ < stopAfter; }
  std::vector<std::string> names;
  std::vector<size_t> pieces;
  int asked = 0;
  int stopAfter = 1 << 30;
};

std::string ModelFile(const std::string& format, size_t bytes, bool with3DD = true) {
  PdfBuilder b;
  const int catalog = b.Add("<< /Type /Catalog /Pages 2 0 R >>");
  b.Add("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  b.Add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [4 0 R] >>");
  b.Add(with3DD ? "<< /Type /Annot /Subtype /3D /Rect [0 0 100 100] /3DD 5 0 R /AP << /N 6 0 R >> >>"
                : "<< /Type /Annot /Subtype /3D /Rect [0 0 100 100] >>");
  b.AddStream("/Type /3D /Subtype /" + format, std::string(bytes, 'm'));
  b.AddStream("/Subtype /Form /BBox [0 0 1 1]", "");
  return b.Build(catalog);
}

TEST(PDFCommentTest, ModelsExportInPiecesToTheHostsTemporaryFile) {
  const struct {
    const char* format;
    const char* prefix;  // null: none
    int counter;
    const char* name;    // null: no file
    const char* marker;
  } kCases[] = {
      {"U3D", nullptr, 3, "temp3D3.u3d", "3D"},
      {"PRC", "abc", 0, "abc$temp3D.prc", "3D"},
      {"u3d", nullptr, 1, nullptr, ""},
      {"PRC", "../up", 0, nullptr, "3D"},
      {"PRC", "a/b", 0, nullptr, "3D"},
  };
  for (const auto& c : kCases) {
    Opened o(ModelFile(c.format, 5000));
    RecordingSink sink;
    o.client.setTempFileSink(&sink);
    auto& model = dynamic_cast<PDF3DComment&>(o.at(0, 0));
    vqt::Dict p(8);
    model.getProperties(p);
    EXPECT_EQ(Str(p, zqdoc::kProp3DMarker), c.marker) << c.format;
    const zq::String name = model.exportDataToTempFile(zq::String("3DD"), c.prefix ? zq::String(c.prefix) : zq::String(),
                                                       c.counter);
    if (!c.name) {
      EXPECT_TRUE(name.isNull()) << c.format << " " << (c.prefix ? c.prefix : "");
      EXPECT_TRUE(sink.names.empty());
      continue;
    }
    EXPECT_EQ(std::string(name.view()), c.name);
    ASSERT_EQ(sink.names, std::vector<std::string>{c.name});
    size_t total = 0;
    for (size_t i = 0; i + 1 < sink.pieces.size(); ++i) {
      EXPECT_GT(sink.pieces[i], 0u);
      EXPECT_LE(sink.pieces[i], PDF3DComment::kPieceSize);
      total += sink.pieces[i];
    }
    EXPECT_EQ(total, 5000u);
    EXPECT_EQ(sink.pieces.back(), 0u);
    // Applying properties never touches the stored appearance.
    velloria::EngineLock lock(&velloria::SharedApplicationContext());
    vqt::Dict none(1);
    model.generateAppearance(none);
    EXPECT_EQ(model.dictionary().GetRequiredDictionary("AP").GetOptionalReference("N")->number, 6u);
  }

  // A stop before the first piece: the file exists, empty, and no name comes back.
  Opened stopped(ModelFile("U3D", 5000));
  RecordingSink sink;
  sink.stopAfter = 0;
  stopped.client.setTempFileSink(&sink);
  EXPECT_TRUE(dynamic_cast<PDF3DComment&>(stopped.at(0, 0)).export3DFileDataToTempFile({}, 1).isNull());
  EXPECT_EQ(sink.names.size(), 1u);
  EXPECT_TRUE(sink.pieces.empty());
  // A null key exports nothing; a prefix too long for a file name is refused.
  EXPECT_TRUE(stopped.at(0, 0).exportDataToTempFile({}, {}, 1).isNull());
  EXPECT_TRUE(dynamic_cast<PDF3DComment&>(stopped.at(0, 0))
                  .export3DFileDataToTempFile(zq::String(std::string(300, 'p')), 1)
                  .isNull());

  // Without /3DD: a warning for the marker and an error for the export.
  Opened bare(ModelFile("U3D", 10, false));
  RecordingSink bareSink;
  bare.client.setTempFileSink(&bareSink);
  auto& model = dynamic_cast<PDF3DComment&>(bare.at(0, 0));
  vqt::Dict p(4);
  model.get3DSubtype(p);
  EXPECT_TRUE(p.get(K(zqdoc::kProp3DMarker)).isNull());
  EXPECT_TRUE(model.export3DFileDataToTempFile({}, 1).isNull());
  EXPECT_EQ(bare.reportsNaming("PDF3DComment::get3DSubtype"), 1u);
  EXPECT_EQ(bare.reportsNaming("PDF3DComment::export3DFileDataToTempFile"), 1u);
}

}  // namespace
}  // namespace vellodoc
