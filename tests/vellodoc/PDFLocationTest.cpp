// Locations and bookmark texts: parsing and escaping, the order of the five kinds, page positions
// and the bookmarks of page and end locations read back.
#include "vellodoc/PDFLocation.h"

#include "NavigationFixture.h"
#include "velloria/runtime/Error.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

namespace vellodoc {
namespace {

using testing::NavigationDocument;
using testing::OpenedNavigation;

// Tests how locations are written as bookmarks, read back, compared and derived from page
// positions. Each LocationHolder takes over one reference from a make or get function and releases
// it at the end of its scope; declared after the opened document, it goes before the document
// does. It accepts null, but the arrow operator does not check, so tests assert the pointer before
// using it. Parsing and escaping are tested first on plain strings, then through a document, where
// a failure becomes a null location and a message at the client.
struct LocationHolder {
  // The downcast is unchecked, so only objects that really are PDFLocation may be passed in.
  explicit LocationHolder(zqdoc::Location* l) : location(static_cast<PDFLocation*>(l)) {}
  ~LocationHolder() {
    if (location) location->release();
  }
  // A copy would release the same reference twice.
  LocationHolder(const LocationHolder&) = delete;
  LocationHolder& operator=(const LocationHolder&) = delete;
  PDFLocation* operator->() const { return location; }
  PDFLocation* location;
};

TEST(PDFLocationTest, BookmarkParsing) {
  struct Row {
    const char* text;
    bool valid;
    bool content;
    // Compared only for valid rows; the 0 in refused rows has no meaning.
    int32_t page;
  };
  // Two fields make a page bookmark and eight a text position; seven are refused. The first field
  // may be anything, even empty, an empty page reads as 0, and text after the closing bracket is
  // ignored. Page bookmarks go up to 2147483646, text positions only up to page 99999999. The
  // three indices take the full unsigned 32-bit range, the character stops at 255, the after flag
  // at 1 and the count at 31.
  const Row rows[] = {
      {"#pdfloc(1a2b,0)", true, false, 0},
      {"#pdfloc(x,3)trailing", true, false, 3},
      {"#pdfloc(x,3", false, false, 0},
      {"#pdfloc(x,)", true, false, 0},
      {"#pdfloc(,5)", true, false, 5},
      {"#pdfloc(5)", false, false, 0},
      {"#pdfloc(a,-1)", false, false, 0},
      {"#pdfloc(a, +7)", true, false, 7},
      {"#pdfloc(a,2147483646)", true, false, 2147483646},
      {"#pdfloc(a,2147483647)", false, false, 0},
      {"#pdfloc(a,99999999999999999999999)", false, false, 0},
      {"#pdfloc(0,2,1,2,3,255,1,31)", true, true, 2},
      {"#pdfloc(0,2,1,2,3,256,1,31)", false, false, 0},
      {"#pdfloc(0,2,1,2,3,255,2,31)", false, false, 0},
      {"#pdfloc(0,2,1,2,3,255,1,32)", false, false, 0},
      {"#pdfloc(0,100000000,1,2,3,4,0,0)", false, false, 0},
      {"#pdfloc(0,99999999,1,2,3,4,0,0)x", true, true, 99999999},
      {"#pdfloc(0,2,1,2,3,4,0)", false, false, 0},
      {"#pdfloc(0,2,1,2,3,4,0,0", false, false, 0},
      {"#pdfloc(0,2,1,-2,3,4,0,0)", false, false, 0},
      {"#pdfloc(0,4,4294967295,4294967295,4294967295,0,1,0)", true, true, 4},
      {"#pdfloc(0,4,4294967296,0,0,0,1,0)", false, false, 0},
      {"#pdfloc", false, false, 0},
      {"pdfloc(0,1)", false, false, 0},
      {"", false, false, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    std::optional<ParsedBookmark> parsed = parseBookmark(row.text);
    ASSERT_EQ(parsed.has_value(), row.valid);
    // After the assertion above, an empty result here is a refusal the row expected.
    if (!parsed) continue;
    EXPECT_EQ(parsed->content, row.content);
    EXPECT_EQ(parsed->page, row.page);
    if (parsed->content) {
      // The page is kept both in the bookmark and in its point, and the two must agree.
      EXPECT_EQ(parsed->point.page, row.page);
    }
  }
  // The fields differ from one another except for the leading 0, the page and the flag, so swapped
  // indices would be noticed.
  std::optional<ParsedBookmark> p = parseBookmark("#pdfloc(0,2,1,2,3,255,1,31)");
  ASSERT_TRUE(p);
  EXPECT_EQ(p->point.entryIndex, 1u);
  EXPECT_EQ(p->point.stringIndex, 2u);
  EXPECT_EQ(p->point.glyphIndex, 3u);
  EXPECT_EQ(p->point.charIndex, 255);
  EXPECT_EQ(p->point.isAfter, 1);
  EXPECT_EQ(p->point.charCount, 31);
  // The text ends at a NUL, as a C string does.
  EXPECT_TRUE(parseBookmark(std::string_view("#pdfloc(0,1)\0junk", 17)));
  // Here the NUL cuts the text to "#pdfloc(0", which has neither a second field nor a closing
  // bracket.
  EXPECT_FALSE(parseBookmark(std::string_view("#pdfloc(0\0,1)", 13)));
}

TEST(PDFLocationTest, EscapingForMessages) {
  char out[128];
  // The result counts the terminating NUL: nine characters give 10.
  EXPECT_EQ(escapeForMessage("a b#c", out, sizeof out), 10u);
  EXPECT_STREQ(out, "a%20b%23c");
  // The byte 0xff must come out as %FF, so bytes are treated as unsigned. The tilde passes through
  // unchanged.
  escapeForMessage("%&+;?@~\x7f\xff\t", out, sizeof out);
  EXPECT_STREQ(out, "%25%26%2B%3B%3F%40~%7F%FF%09");
  // Plain bytes fill the buffer up to its last place; an escape that would start in one of the
  // last three places is the layer's own failure.
  const std::string plain(200, 'x');
  // Plain text that is too long is cut without an error: 127 of the 200 characters and the NUL
  // fill the buffer.
  EXPECT_EQ(escapeForMessage(plain, out, sizeof out), 128u);
  EXPECT_EQ(std::strlen(out), 127u);
  // The escape would start at index 125 and take 125 to 127, leaving no place for the NUL.
  const std::string late = std::string(125, 'x') + " ";
  try {
    escapeForMessage(late, out, sizeof out);
    ADD_FAILURE() << "no error";
  } catch (const velloria::error& e) {
    EXPECT_TRUE(e.Is("VelloDoc", 5));
  }
  // One character fewer fits exactly: 124 + 3 characters and the NUL make 128.
  EXPECT_EQ(escapeForMessage(std::string(124, 'x') + " ", out, sizeof out), 128u);
}

TEST(PDFLocationTest, OrderAcrossKinds) {
  OpenedNavigation o(NavigationDocument(3, ""));
  ASSERT_TRUE(o.doc->ready());
  PDFDocument* d = o.doc;
  // Zeroed so that the two points differ in entryIndex alone.
  velloria::pdf::content::ContentPoint a{}, b{};
  a.page = b.page = 1;
  a.entryIndex = 3;
  b.entryIndex = 4;
  // Two locations will hold this very record and a third a copy of it, which separates identity
  // from equal values.
  auto shared = std::make_shared<PDFDest>();
  shared->type = PDFDest::kFit;
  shared->page = 1;
  auto nan = std::make_shared<PDFDest>();
  nan->type = PDFDest::kFitH;
  // NaN is unequal to itself, so this record does not match even when both locations hold the same
  // one. Neither a shared record nor equal values are enough alone to make destinations
  // comparable.
  nan->top = std::nanf("");
  nan->page = 1;
  LocationHolder page1(PDFLocation::makePage(d, 1)), page1b(PDFLocation::makePage(d, 1)),
      page2(PDFLocation::makePage(d, 2)), contentA(PDFLocation::makeContent(d, a)),
      contentB(PDFLocation::makeContent(d, b)), start(PDFLocation::makeLink(d, 1, 5, false)),
      end(PDFLocation::makeLink(d, 1, 5, true)), start6(PDFLocation::makeLink(d, 1, 6, false)),
      dest(PDFLocation::makeDestination(d, shared)), dest2(PDFLocation::makeDestination(d, shared)),
      other(PDFLocation::makeDestination(d, std::make_shared<PDFDest>(*shared))),
      nanDest(PDFLocation::makeDestination(d, nan)), nanDest2(PDFLocation::makeDestination(d, nan)),
      empty(PDFLocation::makeDestination(d, nullptr)), empty2(PDFLocation::makeDestination(d, nullptr)),
      theEnd(PDFLocation::makeEnd(d, 3));
  velloria::pdf::content::ContentPoint last{};
  // Pages count from 0, so this is the last of three; the high entry index puts the point behind
  // any text a test page could have.
  last.page = 2;
  last.entryIndex = 1000000;
  last.isAfter = 1;
  LocationHolder lastText(PDFLocation::makeContent(d, last));
  struct Row {
    const char* name;
    PDFLocation* left;
    PDFLocation* right;
    int32_t result;
    // A result of 0 means equal only when this is true; otherwise the two have no order.
    bool comparable;
  };
  // The page decides first, and on the same page a page location comes before text and links.
  // Links go by index, then start before end, so the end of link 5 precedes the start of link 6.
  // Text and links on one page have no order. The side matters between links and destinations: a
  // link on the left gives 1, a destination on the left gives no answer.
  const Row rows[] = {
      {"page against later page", page1.location, page2.location, -1, true},
      {"later page against text of an earlier page", page2.location, contentA.location, 1, true},
      {"two page locations", page1.location, page1b.location, 0, true},
      {"page before text", page1.location, contentA.location, -1, true},
      {"text after page", contentA.location, page1.location, 1, true},
      {"text in order", contentA.location, contentB.location, -1, true},
      {"text reversed", contentB.location, contentA.location, 1, true},
      {"same text", contentA.location, contentA.location, 0, true},
      {"text against link", contentA.location, start.location, 0, false},
      {"link against text", start.location, contentA.location, 0, false},
      {"link after page", start.location, page1.location, 1, true},
      {"link start before its end", start.location, end.location, -1, true},
      {"link end after its start", end.location, start.location, 1, true},
      {"links by index", end.location, start6.location, -1, true},
      {"link against destination", start.location, dest.location, 1, true},
      {"destination against link", dest.location, start.location, 0, false},
      {"same destination record", dest.location, dest2.location, 0, true},
      {"equal but separate records", dest.location, other.location, 0, false},
      {"record with a NaN", nanDest.location, nanDest2.location, 0, false},
      {"no record", empty.location, empty2.location, 0, true},
      {"end after the last page's text", theEnd.location, lastText.location, 1, true},
      {"last page's text before the end", lastText.location, theEnd.location, -1, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Reset for every row, so an answer left over from the previous row cannot pass.
    bool comparable = false;
    EXPECT_EQ(row.left->compare(row.right, &comparable), row.result);
    EXPECT_EQ(comparable, row.comparable);
    // The second argument may be null, and the result stays the same.
    EXPECT_EQ(row.left->compare(row.right, nullptr), row.result);
  }
}

TEST(PDFLocationTest, DocumentOperations) {
  OpenedNavigation o(NavigationDocument(3, ""));
  ASSERT_TRUE(o.doc->ready());
  PDFDocument* d = o.doc;
  const std::string length = [&] {
    char text[16];
    // A bookmark's first field is the low 16 bits of the stream length in lowercase hex without
    // padding; a length of 70000 (0x11170) gives "1170".
    std::snprintf(text, sizeof text, "%x", d->streamLength() & 0xFFFFu);
    return std::string(text);
  }();
  EXPECT_EQ(d->getPageCount(), 3.0);

  LocationHolder begin(d->getBeginning());
  ASSERT_TRUE(begin.location);
  EXPECT_EQ(begin->kind(), PDFLocation::kPage);
  EXPECT_EQ(std::string(begin->getBookmark().view()), "#pdfloc(" + length + ",0)");

  // The end is written as a text position on the last page, with all three indices at the 32-bit
  // maximum and the after flag set. That sorts it behind any real text without knowing how much
  // there is.
  LocationHolder end(d->getEnd());
  ASSERT_TRUE(end.location);
  EXPECT_EQ(std::string(end->getBookmark().view()),
            "#pdfloc(" + length + ",2,4294967295,4294967295,4294967295,0,1,0)");
  // The end's bookmark reads back to the end.
  LocationHolder endBack(d->getLocationFromBookmark(end->getBookmark()));
  ASSERT_TRUE(endBack.location);
  bool comparable = false;
  EXPECT_EQ(endBack->compare(end.location, &comparable), 0);
  EXPECT_TRUE(comparable);

  // A foreign length field is skipped; the bookmark written back carries this document's.
  LocationHolder foreign(d->getLocationFromBookmark("#pdfloc(1a2b,0)"));
  ASSERT_TRUE(foreign.location);
  EXPECT_EQ(std::string(foreign->getBookmark().view()), "#pdfloc(" + length + ",0)");

  struct Row {
    double position;
    int32_t page;
    int32_t kind;
    const char* warning;  // "" for none
  };
  // Fractions are dropped toward zero, so 1.9 is page 1 and -0.5 is page 0 without a warning. From
  // -1 down the position is reported and becomes page 0. At the page count and beyond it is
  // reported and becomes the end, and 1e300 is clamped to 2147483647 in the message. NaN quietly
  // gives page 0.
  const Row rows[] = {
      {0.0, 0, PDFLocation::kPage, ""},
      {1.9, 1, PDFLocation::kPage, ""},
      {-0.5, 0, PDFLocation::kPage, ""},
      {-1.0, 0, PDFLocation::kPage, "Negative position, -1"},
      {3.0, 2, PDFLocation::kContent, "Position beyond end of document, 3, document length 3"},
      {1e300, 2, PDFLocation::kContent, "Position beyond end of document, 2147483647"},
      {std::nan(""), 0, PDFLocation::kPage, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.position);
    // The client keeps the messages of earlier rows, so only the growth counts.
    const size_t before = o.client.errors().size();
    LocationHolder l(d->getLocationFromPagePosition(row.position));
    ASSERT_TRUE(l.location);
    EXPECT_EQ(l->page(), row.page);
    EXPECT_EQ(l->kind(), row.kind);
    // The position read back is the whole page number, and the end of the document answers 2, not
    // 3.
    EXPECT_EQ(l->getPagePosition(), static_cast<double>(row.page));
    if (*row.warning) {
      // Must hold before back() is read, or an older message could be taken for this one.
      ASSERT_EQ(o.client.errors().size(), before + 1);
      EXPECT_NE(o.client.errors().back().find("W_PDF_POSITION_INVALID"), std::string::npos);
      EXPECT_NE(o.client.errors().back().find(row.warning), std::string::npos) << o.client.errors().back();
    } else {
      EXPECT_EQ(o.client.errors().size(), before);
    }
  }
  // Every page's bookmark reads back to an equal location.
  for (int i = 0; i < 3; ++i) {
    LocationHolder l(d->getLocationFromPagePosition(i));
    LocationHolder back(d->getLocationFromBookmark(l->getBookmark()));
    ASSERT_TRUE(back.location);
    EXPECT_EQ(back->compare(l.location, nullptr), 0);
  }
  // A page without text ends at its page location.
  LocationHolder pageEnd(d->getPageEnd(1.5));
  ASSERT_TRUE(pageEnd.location);
  EXPECT_EQ(pageEnd->kind(), PDFLocation::kPage);
  EXPECT_EQ(pageEnd->page(), 1);
}

TEST(PDFLocationTest, InvalidBookmarksAreReportedEscaped) {
  OpenedNavigation o(NavigationDocument(1, ""));
  ASSERT_TRUE(o.doc->ready());
  // A single field is not enough for a bookmark, so this is refused whatever it contains.
  EXPECT_EQ(o.doc->getLocationFromBookmark("#pdfloc(a b#c)"), nullptr);
  ASSERT_FALSE(o.client.errors().empty());
  EXPECT_NE(o.client.errors().back().find("W_PDF_BKMK_INVALID"), std::string::npos);
  // The hash and the spaces are escaped in the message, while the brackets stay as they are.
  EXPECT_NE(o.client.errors().back().find("%23pdfloc(a%20b%23c)"), std::string::npos) << o.client.errors().back();
  EXPECT_EQ(o.doc->getLocationFromBookmark(zq::String()), nullptr);
  EXPECT_NE(o.client.errors().back().find("W_PDF_BKMK_INVALID"), std::string::npos);
  // A text whose escaped form does not fit the message is the operation's own failure.
  EXPECT_EQ(o.doc->getLocationFromBookmark(zq::String(std::string(300, ' '))), nullptr);
  EXPECT_NE(o.client.errors().back().find("PDFDocument::getLocationFromBookmark"), std::string::npos);
}

TEST(PDFLocationTest, DocumentNotReadyAnswersNothing) {
  HeadlessClient client;
  // Created but never given any PDF data, so it is not ready.
  auto* doc = static_cast<PDFDocument*>(client.createDocument());
  EXPECT_EQ(doc->getBeginning(), nullptr);
  EXPECT_EQ(doc->getEnd(), nullptr);
  // The text is well formed, so null comes from the document's state and not from parsing.
  EXPECT_EQ(doc->getLocationFromBookmark("#pdfloc(0,0)"), nullptr);
  EXPECT_EQ(doc->getLocationFromPagePosition(0), nullptr);
  EXPECT_EQ(doc->getPageEnd(0), nullptr);
  EXPECT_EQ(doc->getPageCount(), 0.0);
  // Asking too early is not an error: no call above leaves a message.
  EXPECT_TRUE(client.errors().empty());
  doc->release();
}

}  // namespace
}  // namespace vellodoc
