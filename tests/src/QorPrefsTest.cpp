/*
 * Checks the preference accessors against the defaults store beneath them, from both sides: raw
 * values are put in the store to see what the getters make of them, and the store is inspected
 * after the setters run. The store and the shared QorPrefs object outlast a single test, so the
 * fixture removes the keys it knows before and after each one. The QOR_PREFS_ macro lists supply
 * most key names, so a new boolean, integer, float or colour key is cleared and has its default
 * checked without an edit here.
 */
#include "talvoreader/QorPrefs.h"

#include <vector>

#include "ReaderTestSupport.h"
#include "platform/defaults/UserDefaults.h"

namespace talvoreader::testing {
namespace {

using mira::platform::UserDefaults;
using mira::platform::Value;

UserDefaults& store() { return UserDefaults::standardUserDefaults(); }

class QorPrefsTest : public ::testing::Test {
 protected:
  // Clearing beforehand too removes values left by a run that ended before its TearDown.
  void SetUp() override { clear(); }
  void TearDown() override { clear(); }
  static void clear() {
    for (const char* key : kKeys) store().removeObjectForKey(key);
  }
  // Each list entry becomes its name as a string. The variadic part swallows the defaults, whose
  // number differs: one for a boolean, four for a colour. The names at the end are added by hand.
  static constexpr const char* kKeys[] = {
#define QOR_KEY(key, ...) #key,
      QOR_PREFS_BOOL_KEYS(QOR_KEY) QOR_PREFS_INTEGER_KEYS(QOR_KEY) QOR_PREFS_FLOAT_KEYS(QOR_KEY)
          QOR_PREFS_COLOR_KEYS(QOR_KEY) QOR_PREFS_OBJECT_KEYS(QOR_KEY)
#undef QOR_KEY
      "commentAuthor", "kDidFirstLaunchScenario", "InkSignaturePlist", "InkSignatureBoundingBoxPList"};
};

// Defaults for a missing key and for a value of the wrong kind, then a value written and read back.
TEST_F(QorPrefsTest, EveryKeyAnswersItsDefaultUntilWritten) {
  QorPrefs& p = QorPrefs::shared();
  // Three passes: a null Value leaves the key missing, then a text, then three bytes of data. The
  // text YES must not turn a boolean whose default is false into true.
  for (const Value& wrong : {Value(), Value("YES"), Value(mira::platform::Data("abc", 3))}) {
// The if covers only the write; the check runs in every pass, the first one with the key absent.
#define CHECK_BOOL(key, def)                             \
  if (!wrong.isNull()) store().setObject(#key, wrong);   \
  EXPECT_EQ(p.get_##key(), def) << #key;
    QOR_PREFS_BOOL_KEYS(CHECK_BOOL)
#undef CHECK_BOOL
#define CHECK_INTEGER(key, def)                          \
  if (!wrong.isNull()) store().setObject(#key, wrong);   \
  EXPECT_EQ(p.get_##key(), def) << #key;
    QOR_PREFS_INTEGER_KEYS(CHECK_INTEGER)
#undef CHECK_INTEGER
#define CHECK_FLOAT(key, def)                            \
  if (!wrong.isNull()) store().setObject(#key, wrong);   \
  EXPECT_EQ(p.get_##key(), def) << #key;
    QOR_PREFS_FLOAT_KEYS(CHECK_FLOAT)
#undef CHECK_FLOAT
#define CHECK_COLOR(key, r, g, b, a)                     \
  if (!wrong.isNull()) store().setObject(#key, wrong);   \
  EXPECT_EQ(p.get_##key(), (QorColor{r, g, b, a})) << #key;
    QOR_PREFS_COLOR_KEYS(CHECK_COLOR)
#undef CHECK_COLOR
    store().setObject("signatureInkList", wrong.isNull() ? Value() : Value(42));
    EXPECT_FALSE(p.get_signatureInkList());
    // Uses 42 and not the loop's value, because a text would be a proper locale.
    store().setObject("exportLocale", wrong.isNull() ? Value() : Value(42));
    EXPECT_EQ(p.get_exportLocale(), "en-us");
    store().setObject("activateQSFReminderTimeStamp", wrong);
    EXPECT_FALSE(p.get_activateQSFReminderTimeStamp());
  }
  // These writes replace the wrong-kind data left by the last pass. The fractions used are exact
  // in binary, so comparing floats for equality holds.
  p.set_nightMode(true);
  p.set_pdfViewMode(5);
  p.set_inkStrokeWidth(7.5f);
  const QorColor c{0.25f, 0.5f, 0.75f, 0.125f};
  p.set_inkColor(c);
  p.set_signatureInkList(Value::Array{Value(1), Value("two")});
  p.set_exportLocale(std::string("fr-fr"));
  EXPECT_TRUE(p.get_nightMode());
  EXPECT_EQ(p.get_pdfViewMode(), 5);
  EXPECT_EQ(p.get_inkStrokeWidth(), 7.5f);
  EXPECT_EQ(p.get_inkColor(), c);
  ASSERT_TRUE(p.get_signatureInkList());
  EXPECT_EQ(p.get_signatureInkList()->size(), 2u);
  EXPECT_EQ(p.get_exportLocale(), "fr-fr");
  // A colour is 16 bytes of data; a shorter block is no colour.
  ASSERT_TRUE(store().dataForKey("inkColor"));
  EXPECT_EQ(store().dataForKey("inkColor")->length(), 16u);
  // Two bytes cannot fill four floats, so the getter falls back to the default, opaque red.
  store().setObject("inkColor", Value(mira::platform::Data("\x01\x02", 2)));
  EXPECT_EQ(p.get_inkColor(), (QorColor{1, 0, 0, 1}));
  // Setting an object key to nothing removes it.
  p.set_signatureInkList(std::nullopt);
  p.set_exportLocale(std::nullopt);
  EXPECT_FALSE(store().HasKey("signatureInkList"));
  EXPECT_FALSE(store().HasKey("exportLocale"));
  // With the key gone the getter answers its default again, not an empty optional.
  EXPECT_EQ(p.get_exportLocale(), "en-us");
}

TEST_F(QorPrefsTest, SettersPostWillAndDidChange) {
  QorPrefs& p = QorPrefs::shared();
  std::vector<std::pair<Value, Value>> seen;
  // The callback writes to a local vector, so the observation must be removed before the test
  // returns.
  const uint64_t token = p.observe("nightMode", [&](const Value& o, const Value& n) { seen.emplace_back(o, n); });
  p.set_nightMode(true);
  p.set_nightMode(false);
  p.removeObservation(token);
  ASSERT_EQ(seen.size(), 2u);
  // The key was missing before the first write, so the old value is null and not the default.
  EXPECT_TRUE(seen[0].first.isNull());
  EXPECT_EQ(seen[0].second.asBool(), true);
  EXPECT_EQ(seen[1].second.asBool(), false);
}

TEST_F(QorPrefsTest, CommentAuthorIsTrimmedAndStoredBack) {
  QorPrefs& p = QorPrefs::shared();
  EXPECT_FALSE(p.get_commentAuthor());
  // Written before the observer is registered, so this change is not counted.
  store().setObject("commentAuthor", Value(" \tAda Lovelace \t "));
  int changes = 0;
  const uint64_t token = p.observe("commentAuthor", [&](const Value&, const Value&) { ++changes; });
  // The getter itself writes the trimmed name back, which is the one change the observer sees.
  EXPECT_EQ(p.get_commentAuthor(), "Ada Lovelace");
  EXPECT_EQ(store().stringForKey("commentAuthor"), "Ada Lovelace");
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(p.get_commentAuthor(), "Ada Lovelace");
  EXPECT_EQ(changes, 1) << "an already trimmed name is not written again";
  p.removeObservation(token);
  p.set_commentAuthor(std::nullopt);
  EXPECT_FALSE(store().HasKey("commentAuthor"));
}

TEST_F(QorPrefsTest, MigrationMovesOldKeysOnce) {
  store().setObject("kDidFirstLaunchScenario", Value(true));
  // The old list has one element and the new key's list two, so the size tells which survived.
  store().setObject("InkSignaturePlist", Value(Value::Array{Value(1)}));
  store().setObject("signatureInkList", Value(Value::Array{Value(9), Value(9)}));
  // The second run finds no old keys and must leave the migrated values alone, not clear them.
  for (int run = 0; run < 2; ++run) {
    QorPrefs::updatePreviousVersionKeys();
    EXPECT_TRUE(QorPrefs::shared().get_didFirstLaunchScenario());
    ASSERT_TRUE(QorPrefs::shared().get_signatureInkList());
    EXPECT_EQ(QorPrefs::shared().get_signatureInkList()->size(), 1u) << "the old value replaces the new key's";
    // No old bounding box was stored, so migration must not create one.
    EXPECT_FALSE(QorPrefs::shared().get_signatureBoundingBox());
    EXPECT_FALSE(store().HasKey("kDidFirstLaunchScenario"));
    EXPECT_FALSE(store().HasKey("InkSignaturePlist"));
    EXPECT_FALSE(store().HasKey("InkSignatureBoundingBoxPList"));
  }
}

}  // namespace
}  // namespace talvoreader::testing
