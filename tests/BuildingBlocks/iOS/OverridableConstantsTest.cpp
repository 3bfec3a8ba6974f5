/*
 * Builds a sample constants class from a macro list and checks how values stored in user defaults
 * override its compiled values. A fixture points the constants at a fresh defaults store for each
 * test, and BBPrefs reads and writes that same store. Tests write a key made of class name and
 * constant name, then read through the typed accessor, which falls back to the compiled value when
 * the stored kind does not fit. The last test repeats such reads on several threads during writes.
 */
#include "BuildingBlocks/iOS/OverridableConstants.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

#include "BuildingBlocks/iOS/BBPrefs.h"
#include "BuildingBlocks/iOS/Categories/NSUserDefaults+BuildingBlocks.h"
#include "platform/defaults/UserDefaults.h"
#include "testkit/ScratchDir.h"

using mira::platform::Color;
using mira::platform::Data;
using mira::platform::Date;
using mira::platform::Point;
using mira::platform::Rect;
using mira::platform::Size;
using mira::platform::UserDefaults;
using mira::platform::Value;

// Each row gives a kind, a name and the arguments of the compiled default; colours, rectangles,
// sizes and points take several. The notification row has no default argument because its value is
// built from the names. The same list feeds both the declaration and the definitions, so the two
// cannot drift apart.
#define SAMPLE_CONSTANTS(X)                              \
  X(float, rowHeight, 44.5f)                             \
  X(double, fadeDuration, 0.25)                          \
  X(integer, maxRows, 7)                                 \
  X(unsigned, maxItems, 9u)                              \
  X(color, tintColor, 0.0, 0.5, 1.0, 1.0)                \
  X(string, fileName, "default.png")                     \
  X(notification, notificationForceDismissModals)        \
  X(rect, popoverFrame, 1, 2, 3, 4)                      \
  X(size, popoverSize, 320, 480)                         \
  X(point, anchor, 5, 6)

BB_DECLARE_CONSTANTS(SampleConstants, SAMPLE_CONSTANTS);
BB_DEFINE_CONSTANTS_CLASS(SampleConstants)
#define BB_CONSTANTS_CLASS SampleConstants
SAMPLE_CONSTANTS(BB_CONSTANT_DEFINITION)
#undef BB_CONSTANTS_CLASS

namespace {

// Gives each test its own store, installed for the process while the fixture lives. Two fixtures
// alive at once would replace each other's store.
class ConstantsTest : public ::testing::Test {
 protected:
  ConstantsTest() : dir_("mira-constants-"), defaults_((dir_.path / "defaults.json").string()) {
    bb::SetConstantsDefaults(&defaults_);
  }
  // The store is unhooked before the members are destroyed; otherwise the constants would keep a
  // pointer to a dead object.
  ~ConstantsTest() override { bb::SetConstantsDefaults(nullptr); }

  // The order of these two members matters: the directory must exist before the store is given a
  // path in it, and it is destroyed after the store.
  mira::testkit::ScratchDir dir_;
  UserDefaults defaults_;
};

// Every kind read through its accessor, as one text for the table below.
std::string Read(const std::string& constant) {
  // std::to_string prints six decimals, which is why 0.25 appears as "0.250000" in the table.
  auto color = [](const Color& c) {
    return std::to_string(c.red) + " " + std::to_string(c.green) + " " + std::to_string(c.blue) + " " +
           std::to_string(c.alpha);
  };
  // The int casts cut off fractions, so a stored y of 2.5 reads as 2 in the expected text.
  auto rect = [](const Rect& r) {
    return std::to_string(int(r.origin.x)) + " " + std::to_string(int(r.origin.y)) + " " +
           std::to_string(int(r.size.width)) + " " + std::to_string(int(r.size.height));
  };
  if (constant == "rowHeight") return std::to_string(SampleConstants::rowHeight());
  if (constant == "fadeDuration") return std::to_string(SampleConstants::fadeDuration());
  if (constant == "maxRows") return std::to_string(SampleConstants::maxRows());
  if (constant == "maxItems") return std::to_string(SampleConstants::maxItems());
  if (constant == "tintColor") return color(SampleConstants::tintColor());
  if (constant == "fileName") return SampleConstants::fileName();
  if (constant == "notificationForceDismissModals") return SampleConstants::notificationForceDismissModals();
  if (constant == "popoverFrame") return rect(SampleConstants::popoverFrame());
  if (constant == "popoverSize") {
    const Size s = SampleConstants::popoverSize();
    return std::to_string(int(s.width)) + " " + std::to_string(int(s.height));
  }
  if (constant == "anchor") {
    const Point p = SampleConstants::anchor();
    return std::to_string(int(p.x)) + " " + std::to_string(int(p.y));
  }
  // No row expects this text, so a misspelt constant name in the table fails instead of passing
  // unnoticed.
  return "?";
}

Data Bytes(std::initializer_list<uint8_t> b) { return Data(std::vector<uint8_t>(b)); }

// Each row stores one value and reads the constant back as text. Numbers convert within their
// kind, so 2.7 becomes 2 for an integer, while the text "2" is refused and leaves 7. A
// notification override replaces only the part after the class name: "Renamed" gives
// "SampleConstantsRenamed". One that already carries the class name is refused, so the prefix is
// never doubled.
TEST_F(ConstantsTest, OverridesOfEveryKind) {
  const Data red12 = [] {
    Data full = NSUserDefaults_BuildingBlocks::colorData(Color::rgba(1, 0, 0, 1));
    // A full colour takes 16 bytes, four for each component. Keeping the first 12 drops exactly
    // the alpha.
    return Data(std::vector<uint8_t>(full.bytes().begin(), full.bytes().begin() + 12));
  }();
  struct Case {
    const char* constant;
    Value stored;  // null: no override
    std::string expected;
  } cases[] = {
      // No override: the compiled defaults; a notification name is class name plus constant name.
      {"rowHeight", {}, "44.500000"},
      {"fadeDuration", {}, "0.250000"},
      {"maxRows", {}, "7"},
      {"maxItems", {}, "9"},
      {"tintColor", {}, "0.000000 0.500000 1.000000 1.000000"},
      {"fileName", {}, "default.png"},
      {"notificationForceDismissModals", {}, "SampleConstantsnotificationForceDismissModals"},
      {"popoverFrame", {}, "1 2 3 4"},
      {"popoverSize", {}, "320 480"},
      {"anchor", {}, "5 6"},
      // Overrides of the right kind.
      {"rowHeight", Value(0), "0.000000"},
      {"fadeDuration", Value(1.5), "1.500000"},
      {"maxRows", Value(2.7), "2"},
      {"maxRows", Value(-3), "-3"},
      {"maxItems", Value(12), "12"},
      {"maxItems", Value(true), "1"},
      {"tintColor", Value(NSUserDefaults_BuildingBlocks::colorData(Color::rgba(0.25, 0.5, 0.75, 1))),
       "0.250000 0.500000 0.750000 1.000000"},
      // Twelve bytes reach red, green and blue: a transparent colour.
      {"tintColor", Value(red12), "1.000000 0.000000 0.000000 0.000000"},
      {"tintColor", Value(Bytes({})), "0.000000 0.000000 0.000000 0.000000"},
      // NaN, infinity and 2.0 from a damaged file are brought into range.
      {"tintColor", Value(Bytes({0, 0, 0xC0, 0x7F, 0, 0, 0x80, 0x7F, 0, 0, 0, 0x40, 0, 0, 0x80, 0x3F})),
       "0.000000 0.000000 1.000000 1.000000"},
      {"fileName", Value(""), ""},
      {"fileName", Value("other.png"), "other.png"},
      {"notificationForceDismissModals", Value("Renamed"), "SampleConstantsRenamed"},
      {"notificationForceDismissModals", Value(""), "SampleConstants"},
      {"popoverFrame", Value("{{10, 20}, {30, 40}}"), "10 20 30 40"},
      {"popoverFrame", Value("not a rectangle"), "0 0 0 0"},
      {"popoverSize", Value("{100, 200}"), "100 200"},
      {"anchor", Value("{-1, 2.5}"), "-1 2"},
      {"anchor", Value("{+7,1e1}"), "7 10"},
      {"anchor", Value("{1, 2, 3}"), "0 0"},
      {"anchor", Value("{nan, inf}"), "0 0"},
      // Overrides of the wrong kind are never used.
      {"rowHeight", Value("3"), "44.500000"},
      {"maxRows", Value("2"), "7"},
      {"maxItems", Value(Bytes({1})), "9"},
      {"fadeDuration", Value(Date(5)), "0.250000"},
      {"tintColor", Value("red"), "0.000000 0.500000 1.000000 1.000000"},
      {"fileName", Value(5), "default.png"},
      {"notificationForceDismissModals", Value(5), "SampleConstantsnotificationForceDismissModals"},
      {"notificationForceDismissModals", Value("SampleConstantsTwice"), "SampleConstantsnotificationForceDismissModals"},
      {"popoverFrame", Value(5), "1 2 3 4"},
      {"popoverSize", Value(Bytes({1, 2})), "320 480"},
      {"anchor", Value(true), "5 6"},
  };
  for (const Case& c : cases) {
    // The key is the two names joined without a separator, such as "SampleConstantsmaxRows".
    const std::string key = std::string("SampleConstants") + c.constant;
    defaults_.setObject(key, c.stored);
    EXPECT_EQ(Read(c.constant), c.expected) << c.constant << " stored " << int(c.stored.kind());
    // Removing the key keeps an override from reaching later rows that read the same constant.
    defaults_.removeObjectForKey(key);
  }
}

// Reads two wrongly typed constants three times each, so a report on every read would show up as a
// count of three.
TEST_F(ConstantsTest, AWrongKindIsReportedOncePerKey) {
  defaults_.setObject("SampleConstantsfileName", Value(42));
  defaults_.setObject("SampleConstantsanchor", Value(42));
  ::testing::internal::CaptureStderr();
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(SampleConstants::fileName(), "default.png");
    EXPECT_EQ(SampleConstants::anchor(), (Point{5, 6}));
  }
  const std::string log = ::testing::internal::GetCapturedStderr();
  auto count = [&](const std::string& what) {
    size_t n = 0;
    // Searching on from one past the last match counts each occurrence once and ends when find
    // answers npos.
    for (size_t at = log.find(what); at != std::string::npos; at = log.find(what, at + 1)) ++n;
    return n;
  };
  // The test above may have reported these keys already in this process.
  EXPECT_LE(count("SampleConstantsfileName "), 1u);
  // The trailing space in the search text makes the key match as a whole word, not as the start of
  // a longer one.
  EXPECT_LE(count("SampleConstantsanchor "), 1u);
  EXPECT_EQ(log.find("42"), std::string::npos);  // the stored value stays out of the log
}

TEST_F(ConstantsTest, ColourFormatRoundTripsAndNilRemovesTheKey) {
  const Color c = Color::rgba(0.1, 0.2, 0.3, 0.4);
  NSUserDefaults_BuildingBlocks::setColor(defaults_, c, "SampleConstantstintColor");
  const Value storedValue = defaults_.objectForKey("SampleConstantstintColor");
  const Data* stored = storedValue.asData();
  ASSERT_TRUE(stored);
  ASSERT_EQ(stored->length(), 16u);
  // Little-endian float 0.1f first.
  EXPECT_EQ(std::vector<uint8_t>(stored->bytes().begin(), stored->bytes().begin() + 4),
            (std::vector<uint8_t>{0xCD, 0xCC, 0xCC, 0x3D}));
  auto back = NSUserDefaults_BuildingBlocks::colorForKey(defaults_, "SampleConstantstintColor");
  ASSERT_TRUE(back);
  // Components are stored as 32-bit floats, so 0.1 does not come back as the same double; the
  // comparison is made in float precision.
  EXPECT_FLOAT_EQ(float(back->red), 0.1f);
  EXPECT_FLOAT_EQ(float(back->alpha), 0.4f);
  // The accessor reads the bytes the helper wrote, which ties both to one colour format.
  EXPECT_FLOAT_EQ(float(SampleConstants::tintColor().blue), 0.3f);

  // A null Value deletes the key instead of storing a null, so the helper answers nothing and the
  // constant returns to its compiled colour.
  NSUserDefaults_BuildingBlocks::setMaybeNilObject(defaults_, Value(), "SampleConstantstintColor");
  EXPECT_FALSE(defaults_.HasKey("SampleConstantstintColor"));
  EXPECT_FALSE(NSUserDefaults_BuildingBlocks::colorForKey(defaults_, "SampleConstantstintColor"));
  EXPECT_EQ(SampleConstants::tintColor(), Color::rgba(0, 0.5, 1, 1));
}

TEST_F(ConstantsTest, PrefsObserverIsToldOnceAroundTheWrite) {
  BBPrefs& prefs = BBPrefs::shared();
  defaults_.setObject("tobrelStyleSinglePageMode", Value("YES"));
  EXPECT_FALSE(prefs.get_tobrelStyleSinglePageMode());  // a string is no number: the default

  std::vector<std::pair<Value, Value>> told;
  // The observer gets the raw stored values: the old one is the string "YES", although the typed
  // getter answered false for it.
  const uint64_t token = prefs.observe("tobrelStyleSinglePageMode",
                                       [&](const Value& old, const Value& now) { told.emplace_back(old, now); });
  prefs.set_tobrelStyleSinglePageMode(true);
  // The callback captures a local vector by reference while the prefs object is shared, so the
  // observation has to end before this test returns.
  prefs.removeObservation(token);

  EXPECT_TRUE(prefs.get_tobrelStyleSinglePageMode());
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(told[0].first, Value("YES"));
  EXPECT_EQ(told[0].second, Value(true));
}

TEST_F(ConstantsTest, PrefsTypedReadsAnswerTheirDefaultsForOtherKinds) {
  BBPrefs& prefs = BBPrefs::shared();
  defaults_.setObject("k", Value("text"));
  EXPECT_EQ(prefs.integerForKey("k", 4), 4);
  EXPECT_FALSE(prefs.dataForKey("k"));
  EXPECT_FALSE(prefs.dateForKey("k"));
  EXPECT_EQ(prefs.stringForKey("k", "d"), "text");
  // Writing a date changes the kind under the key, so the string read that worked before now
  // answers its default "d".
  prefs.setValueForKey("k", Value(Date(100)));
  EXPECT_EQ(prefs.dateForKey("k"), Date(100));
  EXPECT_EQ(prefs.stringForKey("k", "d"), "d");
  prefs.setValueForKey("k", Value());
  EXPECT_FALSE(defaults_.HasKey("k"));
}

// Eight readers while a writer changes overrides: each read answers the default or an override,
// never anything torn (run under ThreadSanitizer in the tsan build).
TEST_F(ConstantsTest, ReadersAndAWriterRunTogether) {
  std::atomic<bool> stop{false};
  std::atomic<int> bad{0};
  std::vector<std::thread> readers;
  for (int t = 0; t < 8; ++t) {
    readers.emplace_back([&] {
      while (!stop.load()) {
        const int32_t rows = SampleConstants::maxRows();
        // Valid answers are the compiled 7 or an override from 100 to 199, since the writer stores
        // 100 + i % 100.
        if (rows != 7 && (rows < 100 || rows >= 200)) ++bad;
        const std::string name = SampleConstants::notificationForceDismissModals();
        if (name.rfind("SampleConstants", 0) != 0) ++bad;
        const Color c = SampleConstants::tintColor();
        // The compiled colour and every override have alpha 1, so any other alpha means a damaged
        // read.
        if (c.alpha != 1) ++bad;
      }
    });
  }
  for (int i = 0; i < 2000; ++i) {
    defaults_.setObject("SampleConstantsmaxRows", Value(100 + i % 100));
    defaults_.setObject("SampleConstantsnotificationForceDismissModals", Value("n" + std::to_string(i)));
    NSUserDefaults_BuildingBlocks::setColor(defaults_, Color::rgba(i % 2, 0, 0, 1), "SampleConstantstintColor");
    // Every third round drops the override, so readers also meet the change between stored and
    // compiled values.
    if (i % 3 == 0) defaults_.removeObjectForKey("SampleConstantsmaxRows");
  }
  // The flag must be set before joining, as the readers loop until they see it. The count is
  // checked once all of them have ended.
  stop = true;
  for (auto& t : readers) t.join();
  EXPECT_EQ(bad.load(), 0);
}

}  // namespace
