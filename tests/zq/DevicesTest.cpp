#include "zq/Devices.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>

#include "StreamTestSupport.h"
#include "zq/DocumentProviders.h"
#include "zq/FileOperations.h"
#include "zq/Geometry.h"

namespace zqdev {
namespace {

using zqio::testing::RecordingClient;
using zqio::testing::ScratchFolder;

// Writes each notification down as a short text, so that a test can compare the kind, the
// partition index and the order in one go.
class RecordingDeviceListener : public DeviceListener {
 public:
  void deviceChanged(uint32_t, uint32_t) override { events.push_back("changed"); }
  void partitionAdded(uint32_t, uint32_t, uint32_t index, zqio::Partition*) override {
    events.push_back("added " + std::to_string(index));
  }
  void partitionRemoved(uint32_t, uint32_t, uint32_t index, zqio::Partition*) override {
    events.push_back("removed " + std::to_string(index));
  }
  std::vector<std::string> events;
};

// Creates and registers one listener on first use and never deletes it, because the manager keeps
// being able to call it after a test has ended. Its events pile up across tests, so a test clears
// them first.
RecordingDeviceListener& listener() {
  static RecordingDeviceListener* const l = [] {
    auto* r = new RecordingDeviceListener;
    DeviceManager::getDeviceManager().addListener(r);
    return r;
  }();
  return *l;
}

TEST(Devices, TheLocalProviderAndItsFixedPartition) {
  registerLocalDeviceProvider();
  // The second call must add nothing; getProvider(1) below is null for that reason.
  registerLocalDeviceProvider();
  DeviceManager& m = DeviceManager::getDeviceManager();
  DeviceProvider* local = m.getProvider(0);
  ASSERT_NE(local, nullptr);
  EXPECT_EQ(local->getIdentifier().view(), "primary");
  EXPECT_EQ(m.getProvider(1), nullptr);
  EXPECT_EQ(local->getDevice(1), nullptr);
  Device* device = local->getDevice(0);
  ASSERT_NE(device, nullptr);
  EXPECT_FALSE(device->getDeviceName().isNull());
  zqio::Partition* fixed = device->getPartition(0);
  ASSERT_NE(fixed, nullptr);
  EXPECT_EQ(fixed->getRootURL().view(), "file:///");
  EXPECT_EQ(fixed->getPartitionType().view(), "Fixed");
  EXPECT_EQ(fixed->getPartitionName().view(), "");
  // The lookup goes by interface name: its own name gives the same object back, an unknown one
  // gives null.
  EXPECT_EQ(fixed->getOptionalInterface("zqio::Partition"), fixed);
  EXPECT_EQ(fixed->getOptionalInterface("other"), nullptr);
  const std::string docs(fixed->getDocumentFolderURL().view());
  EXPECT_EQ(docs.substr(0, 8), "file:///");
  EXPECT_EQ(docs.substr(docs.size() - 5), "/Mira");
  // Set globally, then read back through the device.
  zq::setClientInfo("product", "mira");
  EXPECT_EQ(device->getClientInfo("product").view(), "mira");
}

TEST(Devices, FindingThePartitionOfAURL) {
  registerLocalDeviceProvider();
  Device* device = DeviceManager::getDeviceManager().getProvider(0)->getDevice(0);
  ASSERT_TRUE(DeviceManager::getDeviceManager().mountPartition("file:///media/stick", "stick", "Removable"));
  EXPECT_FALSE(DeviceManager::getDeviceManager().mountPartition("smb://server/share", "share", "Removable"));
  struct Case {
    const char* url;
    bool found;
  };
  for (const Case& c : {Case{"file:///home/a.pdf", true}, Case{"file:///media/stick/a.pdf", true},
                        Case{"data:,x", false}, Case{"http://x/a.pdf", false}, Case{"", false},
                        Case{"file://localhost/a.pdf", false}}) {
    zqio::Partition* p = findPartitionForURL(c.url);
    EXPECT_EQ(p, c.found ? device->getPartition(0) : nullptr) << c.url;
  }
  // A volume left mounted would shift the indexes that the next test expects to start at 1.
  EXPECT_TRUE(MacDeviceProvider::instance().unmount("file:///media/stick"));
}

TEST(Devices, MountingAndRemovingRenumbers) {
  registerLocalDeviceProvider();
  RecordingDeviceListener& events = listener();
  events.events.clear();
  MacDevice& device = MacDevice::instance();
  DeviceManager& m = DeviceManager::getDeviceManager();
  for (const char* root : {"file:///v/a", "file:///v/b", "file:///v/c"}) ASSERT_TRUE(m.mountPartition(root, "x", "Removable"));
  // The fixed root is 0 and volumes are numbered in mounting order, so b is 2.
  EXPECT_EQ(device.getPartition(2)->getDocumentFolderURL().view(), "file:///v/b/Mira");
  // The fixed root cannot be unmounted, and the refusal sends no event.
  EXPECT_FALSE(MacDeviceProvider::instance().unmount("file:///"));
  EXPECT_EQ(device.getPartition(0)->getRootURL().view(), "file:///");
  // Removing index 2 moves c down from 3 to 2, both in the lookup and in its own getIndex().
  EXPECT_TRUE(MacDeviceProvider::instance().unmount("file:///v/b"));
  EXPECT_EQ(device.getPartition(2)->getRootURL().view(), "file:///v/c");
  EXPECT_EQ(device.getPartition(2)->getIndex(), 2u);
  EXPECT_EQ(device.getPartition(4), nullptr);
  EXPECT_TRUE(MacDeviceProvider::instance().unmount("file:///v/a"));
  EXPECT_TRUE(MacDeviceProvider::instance().unmount("file:///v/c"));
  EXPECT_FALSE(MacDeviceProvider::instance().unmount("file:///v/c"));
  device.announceChange();
  // Removals report the index at that moment: b goes as 2, a as 1, and c, moved down once more,
  // also as 1. The failed second removal of c adds nothing. The comparison comes before the real
  // volumes are mounted, as those could add events of their own.
  EXPECT_EQ(events.events, (std::vector<std::string>{"added 1", "added 2", "added 3", "removed 2", "removed 1",
                                                     "removed 1", "changed"}));
  mountRemovableVolumes();  // whatever this machine has mounted, it must not disturb the fixed root
  EXPECT_EQ(device.getPartition(0)->getRootURL().view(), "file:///");
}

TEST(Devices, ReadingThroughThePartition) {
  registerLocalDeviceProvider();
  ScratchFolder dir;
  // The space and the plus sign test that the name survives the trip through a URL and back. The
  // temporary stream closes at the end of the statement, so the bytes are on disk before they are
  // read.
  std::ofstream(dir.path() / "a b+c.pdf") << "%PDF-1.4";
  const zq::String folder = zqio::pathToFileURL(dir.path().string());
  zqio::Partition* p = findPartitionForURL(folder);
  ASSERT_NE(p, nullptr);

  RecordingClient listing;
  zqio::Stream* s = p->readFile(folder, &listing, 3);
  ASSERT_NE(s, nullptr);
  s->requestInfo();
  // A folder reads as text, one line for each entry, with the name, a space and the MIME type.
  s->requestBytes(0, 1000);
  EXPECT_EQ(listing.properties, std::vector<std::string>{"Content-Type=application/x-folder"});
  EXPECT_EQ(listing.all(), "a b+c.pdf application/pdf\n");
  s->release();

  RecordingClient file;
  s = p->readFile(zqio::pathToFileURL((dir.path() / "a b+c.pdf").string()), &file, 3);
  ASSERT_NE(s, nullptr);
  // Asking for 1000 bytes of an 8-byte file delivers just the 8.
  s->requestBytes(0, 1000);
  EXPECT_EQ(file.all(), "%PDF-1.4");
  s->release();

  RecordingClient missing;
  // A missing file gives both a null stream and an error to the client, so there is nothing to
  // release.
  EXPECT_EQ(p->readFile(zqio::pathToFileURL((dir.path() / "none.pdf").string()), &missing, 3), nullptr);
  EXPECT_EQ(missing.errors, std::vector<std::string>{"E_IO_CANNOT_OPEN"});
}

// Stands in for a real provider by returning the address of a tag byte as the document. Such a
// pointer may only be compared, never dereferenced.
class FakeProvider : public zqdoc::DocumentProvider {
 public:
  FakeProvider(const char* type, int tag) : type_(type), tag_(tag) {}
  zqdoc::Document* createDocument(zqdoc::DocumentClient*, const zq::String& mimeType) override {
    return mimeType.view() == type_ ? reinterpret_cast<zqdoc::Document*>(&tags_[tag_]) : nullptr;
  }
  static zqdoc::Document* tagged(int tag) { return reinterpret_cast<zqdoc::Document*>(&tags_[tag]); }

 private:
  // A view that does not own its text, so the type passed in must outlive the provider; the string
  // literals used here do.
  std::string_view type_;
  int tag_;
  static inline char tags_[4];
};

TEST(DocumentProviders, NewestProviderFirst) {
  // Holds only while no provider is registered in the process, so it has to come first.
  EXPECT_EQ(zqdoc::createDocument(nullptr, "application/pdf"), nullptr);
  // Static because the providers stay registered after the test returns.
  static FakeProvider older("application/pdf", 1);
  static FakeProvider newer("application/pdf", 2);
  static FakeProvider epub("application/epub+zip", 3);
  zqdoc::registerDocumentProvider(&older);
  EXPECT_EQ(zqdoc::createDocument(nullptr, "text/html"), nullptr);
  EXPECT_EQ(zqdoc::createDocument(nullptr, "application/pdf"), FakeProvider::tagged(1));
  zqdoc::registerDocumentProvider(&newer);
  zqdoc::registerDocumentProvider(&epub);
  // The EPUB provider is newest but returns null for a PDF, so the search moves on and reaches the
  // newer PDF provider before the older one.
  EXPECT_EQ(zqdoc::createDocument(nullptr, "application/pdf"), FakeProvider::tagged(2));
  EXPECT_EQ(zqdoc::createDocument(nullptr, "application/epub+zip"), FakeProvider::tagged(3));
}

TEST(Geometry, RoundingOfPointsSizesAndRectangles) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct PointCase {
    double x, y;
    // Halves round away from zero, 2.5 to 3 and -2.5 to -3; NaN becomes 0, and values beyond the
    // int32 range stop at its ends.
    int32_t ix, iy;
  };
  for (const PointCase& c : {PointCase{2.5, -2.5, 3, -3}, PointCase{0.49, -0.49, 0, 0}, PointCase{1.5, -1.4, 2, -1},
                             PointCase{nan, 3e10, 0, INT32_MAX}, PointCase{-inf, inf, INT32_MIN, INT32_MAX},
                             PointCase{2147483646.6, -2147483647.6, INT32_MAX, INT32_MIN}}) {
    const zq::IntegralPoint p(zq::RealPoint{c.x, c.y});
    EXPECT_EQ(p.x, c.ix) << c.x;
    EXPECT_EQ(p.y, c.iy) << c.y;
    const zq::IntegralSize s(zq::RealSize{c.x, c.y});
    EXPECT_EQ(s.width, c.ix);
    EXPECT_EQ(s.height, c.iy);
  }
  struct RectCase {
    zq::RealRect r;
    // Left and top round down, right and bottom round up, and only then are reversed edges
    // swapped. Left 10.2 and right 3.1 become 10 and 4, hence 4 to 10; swapping first would give 3
    // to 11.
    int32_t l, t, rr, b;
  };
  for (const RectCase& c : {RectCase{{10.2, 5.7, 3.1, 8.0}, 4, 5, 10, 8}, RectCase{{-1.5, -1.5, 1.5, 1.5}, -2, -2, 2, 2},
                            RectCase{{nan, nan, 5e12, -5e12}, 0, INT32_MIN, INT32_MAX, 0}}) {
    const zq::IntegralRect r(c.r);
    EXPECT_EQ(r.left, c.l);
    EXPECT_EQ(r.top, c.t);
    EXPECT_EQ(r.right, c.rr);
    EXPECT_EQ(r.bottom, c.b);
  }
}

}  // namespace
}  // namespace zqdev
