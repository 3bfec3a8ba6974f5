// New objects, editable copies and the annotation edits built on them, on a real store.
#include <gtest/gtest.h>

#include <string>

#include "ObjectTestUtil.h"
#include "StoreTestSupport.h"
#include "testkit/PdfBuilder.h"
#include "velloria/objectstore/Annotations.h"
#include "velloria/objectstore/IndirectObject.h"
#include "velloria/objectstore/PageTree.h"
#include "velloria/runtime/Error.h"

namespace velloria::pdf::store {
namespace {

using testing::Describe;
using testing::ErrorCode;
using testing::OpenBytes;

// Catalog 1, pages 2, page 3 (no /Annots), page 4 (with a direct /Annots), and filler objects up
// to 41 so that the highest object number is 41.
std::string Document() {
  mira::testkit::PdfBuilder b;
  const int catalog = b.Add("<< /Type /Catalog /Pages 2 0 R >>");
  b.Add("<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>");
  b.Add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>");
  b.Add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [] >>");
  for (int n = 5; n <= 41; ++n) b.Add("<< /Filler true >>");
  return b.Build(catalog);
}

TEST(ObjectCreation, CreateDictionaryObjectTakesTheNextNumberAndIsAnEmptyStream) {
  auto store = OpenBytes(Document());
  ASSERT_EQ(store->highest_object_number(), 41);
  const Reference ref = store->CreateDictionaryObject();
  EXPECT_EQ(ref.number, 42);
  EXPECT_EQ(ref.generation, 0);
  EXPECT_EQ(store->highest_object_number(), 42);
  Object made = store->ResolveReference(ref);
  ASSERT_TRUE(made.IsStream());
  EXPECT_EQ(made.AsDictionary().GetInteger("Length", -1), 0);
  EXPECT_EQ(made.indirectObject()->changeKind, 1);
  EXPECT_EQ(store->modified_objects().size(), 1u);
}

// An editable copy replaces the object only for the writer: references still resolve to the
// object read from the file, the copy's edits mark nothing modified, and asking again gives the
// same copy. A handle that is not an object's root cannot be made editable.
TEST(ObjectCreation, EditableCopiesStandApartFromTheCache) {
  auto store = OpenBytes(Document());
  const Dictionary page = store->ResolveReference({3, 0}).AsDictionary();
  Dictionary editable = store->MakeEditableDictionary(page);
  editable.SetInteger("Rotate", 90);
  EXPECT_EQ(editable.indirectObject()->number, 3);
  EXPECT_TRUE(store->ResolveReference({3, 0}).AsDictionary().Get("Rotate").IsNull());
  EXPECT_TRUE(store->modified_objects().empty());
  ASSERT_EQ(store->replaced_objects().size(), 1u);
  EXPECT_EQ(store->MakeEditableDictionary(page).GetInteger("Rotate", 0), 90);
  EXPECT_EQ(store->replaced_objects().size(), 1u);

  EXPECT_EQ(ErrorCode([&] { store->MakeEditableArray(page.Get("MediaBox")); }), kVellorRuntimeUnsupportedErr);
  EXPECT_EQ(ErrorCode([&] { store->MakeEditableArray(page); }), kVellorRuntimeCorruptDataErr);

  // A detached copy: in no list, not in the cache.
  Object detached = store->CopyToNewIndirectObject(page.Get("MediaBox"));
  EXPECT_EQ(Describe(detached), "[0 0 612 792]");
  detached.AsArray().SetInteger(0, 5);
  EXPECT_EQ(Describe(page.Get("MediaBox")), "[0 0 612 792]");
  EXPECT_EQ(store->replaced_objects().size(), 1u);
  EXPECT_TRUE(store->modified_objects().empty());
  store->ClearReplacedObjects();
  EXPECT_TRUE(store->replaced_objects().empty());
}

// An annotation on a page without /Annots gets a new indirect /Annots array; on a page with one it
// is appended. Its popup sits at the page edge, refers to its parent and is listed on the page.
TEST(ObjectCreation, AnnotationsAndPopupsAreLinkedIntoThePage) {
  auto store = OpenBytes(Document());
  Dictionary text = document::CreateAnnotation(*store, 0, "Text");
  EXPECT_EQ(text.indirectObject()->number, 43);  // the /Annots array took 42
  EXPECT_TRUE(text.GetRequiredName("Type").Equals("Annot"));
  EXPECT_TRUE(text.GetRequiredName("Subtype").Equals("Text"));
  EXPECT_EQ(text.GetOptionalReference("P")->number, 3);
  Dictionary page = store->ResolveReference({3, 0}).AsDictionary();
  EXPECT_EQ(page.GetOptionalReference("Annots")->number, 42);
  EXPECT_EQ(Describe(page.Get("Annots")), "[43 0 R]");

  Array rect = text.GetOrCreateArray("Rect");
  for (int v : {100, 200, 150, 250}) rect.SetInteger(rect.Count(), v);
  Dictionary popup = document::CreatePopupAnnotation(*store, text);
  EXPECT_EQ(popup.indirectObject()->number, 44);
  EXPECT_EQ(Describe(popup.Get("Rect")), "[r612 r130 r792 r250]");
  EXPECT_TRUE(popup.GetRequiredName("Subtype").Equals("Popup"));
  EXPECT_EQ(Describe(popup.Get("Open")), "false");
  EXPECT_EQ(popup.GetInteger("F", 0), 28);
  EXPECT_EQ(popup.GetOptionalReference("Parent")->number, 43);
  EXPECT_EQ(text.GetOptionalReference("Popup")->number, 44);
  EXPECT_EQ(Describe(page.Get("Annots")), "[43 0 R 44 0 R]");

  Dictionary second = document::CreateAnnotation(*store, 1, "Square");
  EXPECT_EQ(second.indirectObject()->number, 45);
  EXPECT_EQ(Describe(store->ResolveReference({4, 0}).AsDictionary().Get("Annots")), "[45 0 R]");

  // A parent without /P, and a page index past the last page.
  Dictionary orphan = store->ResolveReference({5, 0}).AsDictionary();
  EXPECT_EQ(ErrorCode([&] { document::CreatePopupAnnotation(*store, orphan); }), kVellorRuntimeCorruptDataErr);
  EXPECT_EQ(ErrorCode([&] { document::CreateAnnotation(*store, 2, "Text"); }), kVellorRuntimeCorruptDataErr);
}

}  // namespace
}  // namespace velloria::pdf::store
