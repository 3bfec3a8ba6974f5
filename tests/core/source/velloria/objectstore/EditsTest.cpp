/*
 * Checks edits made to dictionaries held in an in-memory store: placing a popup annotation's
 * /Rect, replacing a stream's data, and copying that data out. The tests add objects as PDF text,
 * fetch them as dictionaries, call the edit and look at the changed entries or the container's
 * stream fields. Order matters for the heap copy, which has data to take only after SetStreamData
 * has run.
 */
#include <gtest/gtest.h>

#include <string>

#include "ObjectTestUtil.h"
#include "velloria/io/DataStore.h"
#include "velloria/objectstore/Annotations.h"
#include "velloria/objectstore/StreamEdit.h"
#include "velloria/runtime/Error.h"
#include "testkit/EngineError.h"

namespace velloria::pdf::store {
namespace {

using testing::Describe;

// The popup is 180 by 120 and starts at the page edge that the rotation makes the right-hand one.
// For the annotation {100, 200, 150, 250} on a 612-wide page, x runs 612 to 792 and y from 250 -
// 120 = 130 to 250. At /Rotate 90 it hangs from the top edge instead: 842 - 120 = 722. At 45 no
// edge applies, and it starts at the annotation's own right side, 150.
TEST(Edits, PopupSitsAtThePagesOwnEdge) {
  struct Case {
    const char* page;
    const char* parent;  // object 2, the page's /Parent
    const char* expected;
  };
  const Case cases[] = {
      {"<</Parent 2 0 R>>", "<<>>", "[r612 r130 r792 r250]"},
      {"<</Parent 2 0 R /MediaBox [0 0 612 792] /Rotate 0>>", "<<>>", "[r612 r130 r792 r250]"},
      {"<</Parent 2 0 R /MediaBox [0 0 595 842]>>", "<<>>", "[r595 r130 r775 r250]"},
      {"<</Parent 2 0 R>>", "<</MediaBox [0 0 595 842] /Rotate 90>>", "[r150 r722 r330 r842]"},
      {"<</Parent 2 0 R /MediaBox [100 100 700 900] /Rotate 180>>", "<<>>", "[r100 r130 r280 r250]"},
      {"<</Parent 2 0 R /MediaBox [100 100 700 900] /Rotate 270>>", "<<>>", "[r150 r-20 r330 r100]"},
      {"<</Parent 2 0 R /Rotate 45>>", "<<>>", "[r150 r130 r330 r250]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.page);
    testing::TestStore store;
    store.Add(1, c.page);
    store.Add(2, c.parent);
    store.Add(3, "<</Type /Annot /Subtype /Popup>>");
    Dictionary popup = store.Get(3).AsDictionary();
    document::SetPopupRect(store.Get(1).AsDictionary(), popup, {100, 200, 150, 250});
    EXPECT_EQ(Describe(popup.Get("Rect")), c.expected);
  }
  // /Rotate must be an integer: the real 90.0 is reported as corrupt data, not rounded.
  testing::TestStore store;
  store.Add(1, "<</Rotate 90.0>>");
  store.Add(3, "<<>>");
  Dictionary popup = store.Get(3).AsDictionary();
  EXPECT_EQ(mira::testkit::ErrorCode([&] { document::SetPopupRect(store.Get(1).AsDictionary(), popup, {0, 0, 1, 1}); }),
            kVellorRuntimeCorruptDataErr);
}

TEST(Edits, SetStreamDataReplacesDataAndLength) {
  testing::TestStore store;
  store.Add(1, "<</Length 9 0 R /Filter /FlateDecode>>\nstream\nxxxx");
  store.Add(9, "4");
  Dictionary stream = store.Get(1).AsDictionary();
  EXPECT_NE(stream.container().streamDataOffset, 0);
  const std::string data = "hello";
  SetStreamData(stream, reinterpret_cast<const uint8_t*>(data.data()), data.size());
  // Offset 0 means the data no longer comes from the file; streamDataStore now holds it.
  EXPECT_EQ(stream.container().streamDataOffset, 0);
  EXPECT_EQ(stream.container().sourceObjectStream, -1);
  EXPECT_EQ(stream.container().identity, 101);
  ASSERT_TRUE(stream.container().streamDataStore);
  EXPECT_EQ(stream.container().streamDataStore->GetLength(), 5u);
  EXPECT_TRUE(stream.IsStream());
  EXPECT_EQ(Describe(stream.Get("Length")), "5");
  EXPECT_EQ(Describe(store.Get(9)), "4");  // the shared length object is left alone
  ASSERT_EQ(store.modified.size(), 1u);
  EXPECT_EQ(store.modified[0]->number, 1);

  // A null pointer is accepted when the size is 0.
  SetStreamData(stream, nullptr, 0);
  EXPECT_EQ(Describe(stream.Get("Length")), "0");
}

// A heap copy of a stream's data held in memory stays as it was when the stream gets new data; a
// stream whose data is still in the file has none to copy.
TEST(Edits, CopyToHeapDataStoreTakesTheDataHeldInMemory) {
  testing::TestStore store;
  store.Add(1, "<< /Length 4 >>");
  Dictionary stream = store.Get(1).AsDictionary();
  EXPECT_THROW(CopyToHeapDataStore(stream), velloria::error);
  const std::string data = "held bytes";
  SetStreamData(stream, reinterpret_cast<const uint8_t*>(data.data()), data.size());
  const data_io::DataStoreRef copy = CopyToHeapDataStore(stream);
  // Replacing the stream's data after the copy shows that the two share nothing: the copy must
  // still have its 10 bytes.
  SetStreamData(stream, reinterpret_cast<const uint8_t*>("x"), 1);
  ASSERT_EQ(copy->GetLength(), data.size());
  const data_io::DataBlockRef block = copy->GetBlock(0);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(block->data), block->size), data);
  EXPECT_NE(copy, stream.container().streamDataStore);
}

}  // namespace
}  // namespace velloria::pdf::store
