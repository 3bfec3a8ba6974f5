// The analytics bridge in one process without the application: the key tables against the texts
// they must send (a table written out by hand, not read from the data file), their overrides, the
// wrapper's visitor id, common properties and screen size, and the front end's event filter,
// consent reconciliation and document-open value.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "BuildingBlocks/iOS/MiraFileBrowserProtocol.h"
#include "Services/QorServicesManager.h"
#include "Services/SVCobaltfenCacheEntry.h"
#include "Services/SVCobaltfenCacheManager.h"
#include "Services/SVServices.h"
#include "analytics/UsageMeter.h"
#include "analytics_bridge/QorAnalyticsReader.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/foundation/Application.h"
#include "platform/foundation/DeviceProfile.h"
#include "platform/uikit/Screen.h"
#include "strings/LocalizedString.h"
#include "talvoreader/QorPrefs.h"
#include "testkit/ScratchDir.h"

namespace {

namespace fs = std::filesystem;
using mira::platform::UserDefaults;
using mira::platform::Value;

// The caches folder, the preferences and the data folder in a scratch folder, before any use.
mira::testkit::ScratchDir& Scratch() {
  // The lambda runs once, at the first call, and the pointer is not deleted here, so the folder
  // object stays usable while other statics are being destroyed.
  static auto* dir = [] {
    auto* d = mira::testkit::ScratchDir::LastingToExit("mira-bridge-");
    ::setenv("XDG_CACHE_HOME", (d->path / "caches").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (d->path / "data").c_str(), 1);
    ::setenv("MIRA_DEFAULTS_FILE", (d->path / "defaults.json").c_str(), 1);
    return d;
  }();
  return *dir;
}
// Initialised before main runs, and the comma expression is there for its call: the three
// environment variables are set before a test body first touches the preferences or the caches.
// The value itself is not read.
const bool kScratch = (Scratch(), true);

// The process-wide store, shared by all the tests here. What a test writes stays for the next one
// unless it is removed again.
UserDefaults& Defaults() { return UserDefaults::Standard(); }
// Has to be the very key the front end stores the decision under, since the tests below both plant
// a state through it and read the result back.
const std::string kOptInKey = "org.mira.reader.analytics.optin";

// Every key of the three tables with the text it must carry, as the reports are keyed: written out
// in full (prefix included), so that a wrong prefix form or a typo in the data file shows here.
struct KeyRow {
  // One of "base", "reader" or "property", the names Generated takes. The same key may stand under
  // two tables with different texts: APP_NAME is empty in the base and "Mira" in the reader's.
  const char* table;
  // The bare name as the key lists spell it, without the get_ that the accessors of the first two
  // tables add.
  const char* key;
  // Compared byte for byte, so the blanks around the colon count. An empty text is an expectation
  // too: the base table has to know the key and answer nothing for it.
  const char* text;
};
// A new key in the data file needs a row here, and a removed one has to go, because the test
// compares the counts as well. A row entered twice also fails: the generated side is a map and
// holds the key once.
const KeyRow kKeys[] = {
    {"base", "PROP_TOTAL_PAGES", "prop1"},
    {"base", "PROP_DOCUMENT_TYPE", "prop2"},
    {"base", "PROP_DOCUMENT_SECURITY_TYPE", "prop3"},
    {"base", "PROP_DOCUMENT_HAS_UNIFORM_PAGESIZE_AND_GEOMETRY", "prop4"},
    {"base", "PROP_DOC_SIZE", "prop13"},
    {"base", "EVENT_KEY_PAGENAME", "pageName"},
    {"base", "DOC_HAS_UNIQUE_PAGESIZE_AND_GEOMETRY", "Unique"},
    {"base", "DOC_DOES_NOT_HAVE_UNIQUE_PAGESIZE_AND_GEOMETRY", "Not Unique"},
    {"base", "SECURITY_HANDLER_TYPE_NONE", "None"},
    {"base", "SECURITY_HANDLER_TYPE_STANDARD_NO_PASSWORD", "Standard : Password Not Required"},
    {"base", "SECURITY_HANDLER_TYPE_STANDARD_PASSWORD", "Standard : Password Required"},
    {"base", "SECURITY_HANDLER_TYPE_UNKNOWN", "UNKNOWN"},
    {"base", "DOCUMENT_TYPE_ACROFORM", "Acroform Document"},
    {"base", "DOCUMENT_TYPE_DYNAMIC_XFA", "Dynamic XFA Form Document"},
    {"base", "DOCUMENT_TYPE_STATIC_XFA", "Static XFA Form Document"},
    {"base", "DOCUMENT_TYPE_PORTFOLIO", "Portfolio Document"},
    {"base", "DOCUMENT_TYPE_STANDARD", "Standard Document"},
    {"base", "PLATFORM", "iOS"},
    {"base", "SIGNATURE_VIEW_LOADED", "iOS Signature View Loaded"},
    {"base", "PROP_CORE_DATA_SAVE_EXCEPTION", "prop31"},
    {"base", "EVENT_ITUNES_CORE_DATA_CRASH", "Pagewisp: iOS iTunes Core Data Crash"},
    {"base", "EVENT_DOCUMENT_OPENED", ""},
    {"base", "EVENT_TRACKING_DEVICE_INFO", ""},
    {"base", "APP_NAME", ""},
    {"reader", "PROP_QSF_DOC_OPEN", "prop15"},
    {"reader", "PROP_QSF_AUTO_UPLOAD_FILESIZE", "prop16"},
    {"reader", "PROP_QSF_DELAYED_QUEUE_SIZE", "prop17"},
    {"reader", "PROP_QSF_PROMOTION_TYPE", "prop18"},
    {"reader", "PROP_OPENIN_CRASH_FILE_PATH", "prop19"},
    {"reader", "PROP_SHARE_VIA_NATIVE_ACTIVITY", "prop32"},
    {"reader", "QSF_CLASS3_SAVE_TO_NBX_PROMOTION", "Pagewisp : iOS QSF Class3 Save to NBX Promotion"},
    {"reader", "QSF_CLASS1_SAVE_TO_NBX_PROMOTION", "Pagewisp : iOS QSF Class1 Save to NBX Promotion"},
    {"reader", "QSF_CLASS3_EDIT_PROMOTION", "Pagewisp : iOS QSF Class3 Edit Promotion"},
    {"reader", "DOC_OPEN_SIGNED_IN", "Signed In"},
    {"reader", "DOC_OPEN_SIGNED_OUT", "Signed Out"},
    {"reader", "DOC_OPEN_QSF_ON", "Auto Upload On"},
    {"reader", "DOC_OPEN_QSF_OFF", "Auto Upload Off"},
    {"reader", "DOC_OPEN_CLASS1", "Class 1"},
    {"reader", "DOC_OPEN_CLASS2", "Class 2"},
    {"reader", "DOC_OPEN_CLASS3", "Class 3"},
    {"reader", "DOC_OPENED_FROM_RECENTS", "Recents"},
    {"reader", "DOC_OPENED_FROM_DOCUMENTS", "Documents"},
    {"reader", "DOC_OPENED_FROM_SKELDER", "Skhub"},
    {"reader", "APP_NAME", "Mira"},
    {"reader", "SHARE_PDF_FILE", "PDF"},
    {"reader", "SHARE_NON_PDF_FILE", "Non PDF"},
    {"reader", "SHARE_FILE_URL", "File"},
    {"reader", "SHARE_LINK_URL", "Public Link"},
    {"reader", "EVENT_DOCUMENT_OPENED", "Pagewisp : Document Opened"},
    {"reader", "EVENT_TRACKING_DEVICE_INFO", "Pagewisp : Tracking Device Info"},
    {"reader", "EMAIL_DOC", "Pagewisp : iOS Email Document"},
    {"reader", "OPEN_IN", "Pagewisp : iOS Open In Document"},
    {"reader", "EMAIL_NON_PDF_DOC", "Pagewisp : iOS Email Non-PDF Document"},
    {"reader", "OPEN_IN_NON_PDF_DOC", "Pagewisp : iOS Open In Non-PDF Document"},
    {"reader", "VOICE_OVER_ON", "Pagewisp : iOS Voice Over ON"},
    {"reader", "SHARE_LOCAL_PDF_FILE_BUTTON_TAPPED", "Pagewisp: iOS Share Local PDF File Button Tapped"},
    {"reader", "SHARE_CLOUD_PDF_FILE_BUTTON_TAPPED", "Pagewisp: iOS Share Cloud PDF File Button Tapped"},
    {"reader", "SHARE_LOCAL_NON_PDF_FILE_BUTTON_TAPPED", "Pagewisp: iOS Share Local Non PDF File Button Tapped"},
    {"reader", "SHARE_CLOUD_NON_PDF_FILE_BUTTON_TAPPED", "Pagewisp: iOS Share Cloud Non PDF File Button Tapped"},
    {"reader", "SHARE_PDF_FILE_MENU_TAPPED", "Pagewisp: iOS Share PDF File Menu Tapped"},
    {"reader", "SHARE_NONPDF_FILE_MENU_TAPPED", "Pagewisp: iOS Share Non-PDF File Menu Tapped"},
    {"reader", "SHARE_PDF_LINK_MENU_TAPPED", "Pagewisp: iOS Share PDF Link Menu Tapped"},
    {"reader", "SHARE_NONPDF_LINK_MENU_TAPPED", "Pagewisp: iOS Share Non-PDF Link Menu Tapped"},
    {"reader", "SHARE_ORIGINAL_PDF_OPTION_TAPPED", "Pagewisp: iOS Share Original PDF Option Tapped"},
    {"reader", "SHARE_FLATTENED_PDF_OPTION_TAPPED", "Pagewisp: iOS Share Flattened PDF Option Tapped"},
    {"reader", "EVENT_SHARE_VIA_NATIVE_ACTIVITY", "Pagewisp: iOS Share via Native Activity Completed"},
    {"reader", "RECENTS_LEFT_PANE_TAB_TAPPED", "Pagewisp: iOS Recents Left Pane Button Tapped"},
    {"reader", "DOCUMENTS_LEFT_PANE_TAB_TAPPED", "Pagewisp: iOS Documents Left Pane Button Tapped"},
    {"reader", "SKELDER_DOT_COM_LEFT_PANE_TAB_TAPPED", "Pagewisp: iOS Skelderhub Left Pane Button Tapped"},
    {"reader", "OUTBOX_LEFT_PANE_TAB_TAPPED", "Pagewisp: iOS Outbox Left Pane Button Tapped"},
    {"reader", "IMAGE_TO_PDF_LEFT_PANE_TAB_TAPPED", "Pagewisp: iOS Image To PDF Left Pane Button Tapped"},
    {"reader", "MY_ACCOUNTS_LEFT_PANE_TAB_TAPPED", "Pagewisp: iOS My Accounts Left Pane Button Tapped"},
    {"reader", "HELP_LEFT_PANE_TAB_TAPPED", "Pagewisp: iOS Help Left Pane Button Tapped"},
    {"reader", "LEFT_PANE_IN_PORTRAIT_TAPPED", "Pagewisp: iOS Left Pane In Portrait Tapped"},
    {"reader", "LEFT_PANE_IN_LANDSCAPE_TAPPED", "Pagewisp: iOS Left Pane In Landscape Tapped"},
    {"reader", "FILE_BROWSER_ORIENTATION_FROM_PORTRAIT_CHANGED", "Pagewisp: iOS File Browser Orientation From Portrait Changed"},
    {"reader", "FILE_BROWSER_ORIENTATION_FROM_LANDSCAPE_CHANGED", "Pagewisp: iOS File Browser Orientation From Landscape Changed"},
    {"reader", "FILE_BROWSER_LEFT_PANE_VIEWED", "Pagewisp: iOS Left Pane Viewed"},
    {"reader", "FM_LOCAL_DELETE_SINGLE", "Pagewisp : iOS FM Local Delete Single"},
    {"reader", "FM_LOCAL_DELETE_BATCH", "Pagewisp : iOS FM Local Delete Batch"},
    {"reader", "FM_LOCAL_RENAME_SINGLE", "Pagewisp : iOS FM Local Rename Single"},
    {"reader", "FM_LOCAL_MOVE_SINGLE", "Pagewisp : iOS FM Local Move Single"},
    {"reader", "FM_LOCAL_MOVE_BATCH", "Pagewisp : iOS FM Local Move Batch"},
    {"reader", "FM_LOCAL_CREATE_FOLDER", "Pagewisp : iOS FM Local Create Folder"},
    {"reader", "FM_LOCAL_DUPLICATE_SINGLE", "Pagewisp : iOS FM Local Duplicate Single"},
    {"reader", "FM_LOCAL_DUPLICATE_BATCH", "Pagewisp : iOS FM Local Duplicate Batch"},
    {"reader", "FM_NBX_DELETE_SINGLE", "Pagewisp : iOS FM Skelderhub Delete Single"},
    {"reader", "FM_NBX_DELETE_BATCH", "Pagewisp : iOS FM Skelderhub Delete Batch"},
    {"reader", "FM_NBX_CREATE_FOLDER", "Pagewisp : iOS FM Skelderhub Create Folder"},
    {"reader", "FM_NBX_RENAME_SINGLE", "Pagewisp : iOS FM Skelderhub Rename Single"},
    {"reader", "FM_NBX_MOVE_SINGLE", "Pagewisp : iOS FM Skelderhub Move Single"},
    {"reader", "FM_NBX_MOVE_BATCH", "Pagewisp : iOS FM Skelderhub Move Batch"},
    {"reader", "FM_NBX_DUPLICATE_SINGLE", "Pagewisp : iOS FM Skelderhub Duplicate Single"},
    {"reader", "FM_NBX_DUPLICATE_BATCH", "Pagewisp : iOS FM Skelderhub Duplicate Batch"},
    {"reader", "SKELDER_DOT_COM_FILEBROWSER_UPLOAD_BUTTON_TAPPED", "Pagewisp: iOS Skelderhub File Browser Upload Button Tapped"},
    {"reader", "SKELDER_DOT_COM_PDF_VIEW_UPLOAD_BUTTON_TAPPED", "Pagewisp: iOS Skelderhub PDF View Upload Button Tapped"},
    {"reader", "SKELDER_DOT_COM_MARKETING_PAGE", "Pagewisp : iOS Skelderhub Marketing Page"},
    {"reader", "SKELDER_DOT_COM_GET_STARTED", "Pagewisp : iOS Skelderhub Get Started"},
    {"reader", "SKELDER_DOT_COM_LOG_IN_SUCCESS", "Pagewisp : iOS Skelderhub Log In Success"},
    {"reader", "SKELDER_DOT_COM_SIGN_UP_TAPPED", "Pagewisp: iOS Skelderhub Sign Up Tapped"},
    {"reader", "SKELDER_DOT_COM_UPLOAD_SUCCESS", "Pagewisp: iOS Skelderhub Upload Success"},
    {"reader", "SKELDER_DOT_COM_UPLOAD_FAILURE", "Pagewisp: iOS Skelderhub Upload Failure"},
    {"reader", "SKELDER_DOT_COM_SIGN_OUT_SUCCESS", "Pagewisp: iOS Skelderhub Sign Out Success"},
    {"reader", "SERVICES_ACCOUNT_SIGN_UP_TAPPED", "Pagewisp : iOS Sign Up Tapped"},
    {"reader", "MY_ACCOUNTS_SKLM_TAPPED", "Pagewisp: iOS Skelderhub Tapped in My Accounts"},
    {"reader", "SNFL_FILEBROWSER_BUTTON_TAPPED", "Pagewisp: iOS SendFolio File Browser Button Tapped"},
    {"reader", "SNFL_PDF_VIEW_BUTTON_TAPPED", "Pagewisp: iOS SendFolio PDF View Button Tapped"},
    {"reader", "SNFL_PDF_VIEW_COACHMARK_TAPPED", "Pagewisp: iOS SendFolio PDF View Coachmark Tapped"},
    {"reader", "SNFL_SIGN_UP_TAPPED", "Pagewisp: iOS SendFolio Sign Up Tapped"},
    {"reader", "SNFL_CONVERSION_SUCCESS", "Pagewisp: iOS SendFolio Conversion Success"},
    {"reader", "SNFL_CONVERSION_FAILURE", "Pagewisp: iOS SendFolio Conversion Failure"},
    {"reader", "MKFL_FILEBROWSER_BUTTON_TAPPED", "Pagewisp: iOS MakeFolio File Browser Button Tapped"},
    {"reader", "MKFL_NONPDF_VIEW_BUTTON_TAPPED", "Pagewisp: iOS MakeFolio NonPDF View Button Tapped"},
    {"reader", "MKFL_NONPDF_VIEW_COACHMARK_TAPPED", "Pagewisp: iOS MakeFolio NonPDF View Coachmark Tapped"},
    {"reader", "MKFL_SIGN_UP_TAPPED", "Pagewisp: iOS MakeFolio Sign Up Tapped"},
    {"reader", "MKFL_CONVERSION_SUCCESS", "Pagewisp: iOS MakeFolio Conversion Success"},
    {"reader", "MKFL_CONVERSION_FAILURE", "Pagewisp: iOS MakeFolio Conversion Failure"},
    {"reader", "QSF_BANNER_MAX_DISMISSED", "Pagewisp: iOS QSF Banner Max Dismissed"},
    {"reader", "QSF_ENABLED_FROM_BANNER", "Pagewisp: iOS Auto Upload Enabled from Banner"},
    {"reader", "QSF_ENABLED_FROM_SMALL_BANNER", "Pagewisp: iOS Auto Upload Enabled from Small Banner"},
    {"reader", "QSF_DISABLED_FROM_SMALL_BANNER", "Pagewisp: iOS Auto Upload Disabled from Small Banner"},
    {"reader", "QSF_ENABLED_FROM_ACCOUNTS_VIEW", "Pagewisp: iOS Auto Upload Enabled from Accounts View"},
    {"reader", "QSF_DISABLED_FROM_ACCOUNTS_VIEW", "Pagewisp: iOS Auto Upload Disabled from Accounts View"},
    {"reader", "QSF_ENABLED_OVER_DATA_PLAN", "Pagewisp: iOS Auto Upload Enabled over Data Plan"},
    {"reader", "QSF_DISABLED_OVER_DATA_PLAN", "Pagewisp: iOS Auto Upload Disabled over Data Plan"},
    {"reader", "QSF_MARKETING_BANNER_SHOWN", "Pagewisp: iOS QSF Marketing Banner Shown"},
    {"reader", "EVENT_QSF_AUTOUPLOAD_SUCCESS", "Pagewisp: iOS QSF Auto Upload Success"},
    {"reader", "EVENT_QSF_PROMOTION_SUCCESS", "Pagewisp: iOS QSF Promotion Success"},
    {"reader", "QSF_DIRECT_UPLOAD_TO_CLASS2_ADDED", "Pagewisp: iOS QSF Direct Upload to Class2 Added"},
    {"reader", "EVENT_QSF_DELAYED_QUEUE_SIZE_CHANGED", "Pagewisp: iOS QSF Delayed Queue Size Changed"},
    {"reader", "QSF_ENABLED", "Pagewisp: iOS Auto Upload Enabled"},
    {"property", "PROP_APPNAME_KEY", "prop21"},
    {"property", "PROP_PLATFORM_KEY", "prop22"},
    {"property", "PROP_APP_VERSION_KEY", "prop23"},
    {"property", "PROP_LIBRARY_VERSION_KEY", "prop27"},
    {"property", "PROP_DEVICE_TYPE_KEY", "prop5"},
    {"property", "PROP_OS_VERSION_KEY", "prop6"},
    {"property", "PROP_SCREEN_SIZE_KEY", "prop7"},
    {"property", "EVAR_APPNAME_KEY", "cVar21"},
    {"property", "EVAR_PLATFORM_KEY", "cVar22"},
    {"property", "EVAR_APP_VERSION_KEY", "cVar23"},
    {"property", "EVAR_LIBRARY_VERSION_KEY", "cVar27"},
    {"property", "PROPERTY_SEND_WITH_PASSWORD_KEY", "prop75"},
    {"property", "PROPERTY_SEND_WITH_LANGUAGE_KEY", "prop74"},
    {"property", "PROPERTY_SEND_WITH_PREVIEW_KEY", "prop73"},
    {"property", "PROPERTY_NUMBER_OF_DOCUMENTS_KEY", "prop72"},
};

// Turns a table into a map from key name to the text its accessor really returns, by expanding the
// key lists with a row macro that stores one entry per key. A name other than "base" or "reader"
// falls through to the property table.
std::map<std::string, std::string> Generated(const std::string& table) {
  std::map<std::string, std::string> m;
  if (table == "base") {
    // A plain base object, so the answers are the base's own and not those of the reader's table
    // derived from it.
    QorConst_Analytics k;
// #key makes the map's key and get_##key the accessor's name, so PROP_DOC_SIZE becomes
// m["PROP_DOC_SIZE"] = k.get_PROP_DOC_SIZE(). The text argument is ignored on purpose: using it
// would compare the data file with itself instead of testing the accessor.
#define MIRA_ROW(key, text) m[#key] = k.get_##key();
// The absent list passes a key and no text, so it needs a macro of one parameter. The accessor is
// called in the same way.
#define MIRA_ABSENT_ROW(key) m[#key] = k.get_##key();
    MIRA_ANALYTICS_BASE_KEYS(MIRA_ROW)
    MIRA_ANALYTICS_BASE_ABSENT(MIRA_ABSENT_ROW)
#undef MIRA_ABSENT_ROW
#undef MIRA_ROW
  } else if (table == "reader") {
    // Two lists feed the reader's map, the keys it adds and the answers it gives, and both count
    // towards the number of rows expected.
    QorConst_AnalyticsReader k;
#define MIRA_ROW(key, text) m[#key] = k.get_##key();
    MIRA_ANALYTICS_READER_KEYS(MIRA_ROW)
    MIRA_ANALYTICS_READER_ANSWERS(MIRA_ROW)
#undef MIRA_ROW
  } else {
// Here the accessors are static functions named like the key itself, so no object is made and no
// get_ is pasted on. They look for an override in the preferences, so a leftover override would
// show up as a wrong text.
#define MIRA_ROW(key, text) m[#key] = PVAnalyticsPropertyConstants::key();
    MIRA_ANALYTICS_PROPERTY_KEYS(MIRA_ROW)
#undef MIRA_ROW
  }
  return m;
}

TEST(AnalyticsKeyTables, EveryKeyCarriesItsTextAndNoOtherKeyExists) {
  // The loop variable is a std::string so that the comparison with row.table below compares
  // characters. Two char pointers would compare addresses.
  for (const std::string table : {"base", "reader", "property"}) {
    const auto generated = Generated(table);
    // Counts this table's rows, for the comparison of sizes after the loop.
    size_t expected = 0;
    for (const KeyRow& row : kKeys) {
      if (row.table != table) continue;
      ++expected;
      const auto it = generated.find(row.key);
      // Ends the whole test when a key is missing, because the next line dereferences the
      // iterator.
      ASSERT_NE(it, generated.end()) << table << " has no " << row.key;
      EXPECT_EQ(it->second, row.text) << table << "." << row.key;
    }
    // By now each row has been found in the map, so a larger map can only mean a generated key
    // that has no row here.
    EXPECT_EQ(generated.size(), expected) << table;
  }
  // The application's table answers the base's own keys too.
  const QorConst_AnalyticsReader& reader = QorAnalyticsReader::shared().constants();
  // These two keys are in the base's list and not in the reader's, so they are answered through
  // inheritance.
  EXPECT_EQ(reader.get_EVENT_KEY_PAGENAME(), "pageName");
  EXPECT_EQ(reader.get_SIGNATURE_VIEW_LOADED(), "iOS Signature View Loaded");
  const QorConst_Analytics& base = QorAnalytics::shared().constants();
  // The reference has the base type, and a plain base object answers this key with an empty text,
  // as its row above demands. Getting the reader's text shows that the accessor is virtual and
  // that both front ends share one table.
  EXPECT_EQ(base.get_EVENT_DOCUMENT_OPENED(), "Pagewisp : Document Opened") << "the one table is the application's";
}

TEST(AnalyticsKeyTables, TheFirstPrefixFormIsTheFrontEndsPrefixLabel) {
  QorAnalyticsReader& a = QorAnalyticsReader::shared();
  // Blanks on both sides of the colon and one at the end. The other form in use, "Pagewisp: iOS ",
  // has no blank before the colon and would not match.
  EXPECT_EQ(a.prefixLabel(), "Pagewisp : iOS ");
  EXPECT_EQ(a.legalAppName(), "Mira");
  EXPECT_EQ(a.constants().get_APP_NAME(), a.legalAppName());
  // rfind with position 0 can only match at the very start, so this tests for a prefix without
  // searching the rest of the text.
  EXPECT_EQ(a.constants().get_FM_LOCAL_DELETE_SINGLE().rfind(a.prefixLabel(), 0), 0u);
}

// Both overrides are looked up at each use and not cached: the same wrapper answers differently as
// soon as the preference changes. Only a value of the right type counts, text for a property name
// and a number for the delay.
TEST(AnalyticsKeyTables, OverridesOfThePropertyNamesAndTheDialogDelay) {
  PVUsageMeterWrapper& w = QorAnalyticsReader::shared().tracker();
  // Class name and constant name run together with no separator. A key spelled otherwise would
  // simply be ignored.
  const std::string key = "PVAnalyticsPropertyConstantsPROP_APPNAME_KEY";
  Defaults().setObject(key, Value("prop99"));
  // The second argument decides whether the visitor id is added. It plays no part here, so it is
  // left out.
  auto props = w.setCommonProps({}, false);
  EXPECT_EQ(props["prop99"], Value("Mira"));
  // The override renames the property. The application's name must not be sent under the old name
  // as well.
  EXPECT_FALSE(props.count("prop21"));
  // The text override is still stored at this point, so this also shows that a value of the wrong
  // type leads back to the built-in name and not to the last good one.
  Defaults().setObject(key, Value(7));
  EXPECT_EQ(w.setCommonProps({}, false)["prop21"], Value("Mira")) << "a number is refused";
  // Needed for the tests that follow, which look for the application's name under prop21.
  Defaults().removeObjectForKey(key);
  EXPECT_EQ(w.setCommonProps({}, false)["prop21"], Value("Mira"));

  const std::string delay = "QorConst_AnalyticsoptInDialogDelay";
  EXPECT_DOUBLE_EQ(QorConst_Analytics::optInDialogDelay(), 0.1);
  // An integer is taken as a number of seconds or units just as a fraction would be, so 2 replaces
  // the built-in 0.1.
  Defaults().setObject(delay, Value(2));
  EXPECT_DOUBLE_EQ(QorConst_Analytics::optInDialogDelay(), 2);
  // The text "2" is not converted to a number. The built-in delay comes back, not the 2 stored a
  // moment ago.
  Defaults().setObject(delay, Value("2"));
  EXPECT_DOUBLE_EQ(QorConst_Analytics::optInDialogDelay(), 0.1);
  Defaults().removeObjectForKey(delay);
}

TEST(PVUsageMeterWrapper, TheVisitorIdIsTheDigestOfTheVendorIdentifiersDigest) {
  // SHA-1 of the ISO OID name space's text followed by "abc".
  EXPECT_EQ(PVUsageMeterWrapper::hash("abc"), "712d4c8e7ef439db97f5626ce21c81045362f4b9");
  const PVUsageMeterWrapper& w = QorAnalyticsReader::shared().tracker();
  // Thirty-two lower-case hex digits without hyphens. regex_match has to cover the whole text, so
  // a longer or hyphenated one fails.
  const std::string udid = PVUsageMeterWrapper::getUDID();
  EXPECT_TRUE(std::regex_match(udid, std::regex("[0-9a-f]{32}"))) << udid;
  const std::string d = PVUsageMeterWrapper::hash(udid);
  // A digest has 40 hex digits, of which the first 32 are used in two halves and the last eight
  // dropped. The digest of "abc" above would give 712d4c8e7ef439db-97f5626ce21c8104.
  EXPECT_EQ(w.visitorId(), d.substr(0, 16) + "-" + d.substr(16, 16));
  EXPECT_TRUE(std::regex_match(w.visitorId(), std::regex("[0-9a-f]{16}-[0-9a-f]{16}")));
  // The usage meter is a singleton of its own, so this shows that the wrapper passed its id on. An
  // id never set becomes an empty text and fails the comparison.
  EXPECT_EQ(UsageMeter::getInstance().visitorID().value_or(""), w.visitorId());
  // Another wrapper of the same installation derives the same id.
  PVUsageMeterWrapper again("Mira", "ampagewisp", false, "prod");
  // Nothing that differs from object to object goes into the id, so it stays the same for a second
  // wrapper in the same process.
  EXPECT_EQ(again.visitorId(), w.visitorId());
}

TEST(PVUsageMeterWrapper, CommonPropertiesReplaceTheCallersAndCarryTheScreenInPixels) {
  auto& screen = mira::ui::Screen::mainScreen();
  // A copy, not a reference, because the next line replaces the profile of the one main screen.
  // The last line of the test puts it back.
  const auto saved = screen.profile();
  screen.setProfile(*mira::platform::DeviceProfile::fromDescription("phone"));
  const PVUsageMeterWrapper& w = QorAnalyticsReader::shared().tracker();
  using O = mira::platform::InterfaceOrientation;
  // The same phone in three positions: width and height change places when the status bar lies on
  // a long side, and left or right makes no difference.
  const struct {
    O orientation;
    const char* size;
  } rows[] = {{O::Portrait, "640x1136"}, {O::LandscapeLeft, "1136x640"}, {O::LandscapeRight, "1136x640"}};
  for (const auto& row : rows) {
    mira::platform::Application::shared().setStatusBarOrientation(row.orientation);
    EXPECT_EQ(w.screenSizeInPixels(), row.size);
  }
  // The loop ends in landscape. Without this the size expected in the properties below would be
  // 1136x640.
  mira::platform::Application::shared().setStatusBarOrientation(O::Portrait);
  // The caller sets two names that the common properties also use and one they do not. The first
  // two must be overwritten, and prop1 has to come through unchanged.
  const auto props = w.setCommonProps({{"prop21", Value("caller")}, {"channel", Value("caller")}, {"prop1", Value("3")}}, true);
  EXPECT_EQ(props.at("prop21"), Value("Mira"));
  EXPECT_EQ(props.at("channel"), Value("Mira"));
  // The application's name travels under a prop and a cVar of the same number, and both are filled
  // from one call.
  EXPECT_EQ(props.at("cVar21"), Value("Mira"));
  EXPECT_EQ(props.at("prop1"), Value("3"));
  EXPECT_EQ(props.at("prop22"), Value("iOS"));
  EXPECT_EQ(props.at("prop27"), Value("ios-special-lib-1.1.3"));
  EXPECT_EQ(props.at("prop7"), Value("640x1136"));
  EXPECT_EQ(props.at("visitorID"), Value(w.visitorId()));
  // The version itself is left open: "iOS ", a digit, then digits and dots, so "iOS 7.1" would
  // match and a bare "iOS " would not.
  EXPECT_TRUE(std::regex_match(*props.at("prop6").asString(), std::regex("iOS [0-9][0-9.]*"))) << *props.at("prop6").asString();
  // Read from the same description that set the screen's profile, so the test does not depend on
  // the text of the model name.
  EXPECT_EQ(props.at("prop5"), Value(mira::platform::DeviceProfile::fromDescription("phone")->model));
  // The same call with false: the id is left out altogether and not sent as an empty value.
  EXPECT_FALSE(w.setCommonProps({}, false).count("visitorID"));
  screen.setProfile(saved);
}

// The stored number, the wrapper's state and the preference after a reconciliation at activation.
TEST(QorAnalytics, ReconciliationFollowsThePreferenceOnceTheUserHasDecided) {
  QorAnalyticsReader& a = QorAnalyticsReader::shared();
  auto& prefs = talvoreader::QorPrefs::shared();
  const struct {
    // -1 is undecided, 0 refused and 1 agreed. The 5 stands for a number that is none of these.
    int64_t state;
    // The user's preference, which is the side that wins once a decision exists.
    bool allow;
    int64_t after;
  } rows[] = {
      {-1, true, -1}, {-1, false, -1},  // undecided: the consent screen settles it
      {1, false, 0},  {0, true, 1},     // the preference wins
      {1, true, 1},   {0, false, 0},    // nothing to do
      {5, false, 0},  {5, true, 1},     // a stored number of no meaning is replaced
  };
  // The rows share the front end's singletons, so each one sets the wrapper, the stored number and
  // the preference anew and does not depend on what the row before left.
  for (const auto& row : rows) {
    a.tracker().setOptIn(row.state);
    // Stored next to the wrapper's own state so that both agree before the call. Afterwards each
    // of the two is checked by itself.
    Defaults().setObject(kOptInKey, Value(row.state));
    prefs.set_allowTracking(row.allow);
    a.checkAndUpdateOptInState();
    EXPECT_EQ(a.tracker().optIn(), row.after) << row.state << " " << row.allow;
    // Over these rows the expression always comes to row.after: with 5 and true the stored number
    // has to become 1, and with -1 and false it has to stay -1.
    EXPECT_EQ(Defaults().objectForKey(kOptInKey), Value(row.after == -1 || row.after == row.state ? row.state : row.after))
        << row.state << " " << row.allow;
    // The reconciliation goes one way. With 0 and true the state changes to 1, and the preference
    // is not turned off to match the state.
    EXPECT_EQ(prefs.get_allowTracking(), row.allow);
    // Every state but 1 holds the sender.
    EXPECT_EQ(UsageMeter::getInstance().sender().held(), row.after != 1) << row.state << " " << row.allow;
  }
  // The last row ends in state 1 with the sender released. Opting out holds it again for the tests
  // that follow.
  a.disableTracking();
}

// The consent screen's answer is in the preferences file as soon as it is given: a process killed
// right after it finds the answer at its next start instead of asking again.
TEST(QorAnalytics, TheConsentAnswerIsOnDiskAtOnce) {
  QorAnalyticsReader& a = QorAnalyticsReader::shared();
  // The path that Scratch() put into MIRA_DEFAULTS_FILE, so it is the file behind the standard
  // store.
  const std::string file = (Scratch().path / "defaults.json").string();
  const struct {
    bool allow;
    int64_t stored;
  } rows[] = {{true, 1}, {false, 0}, {true, 1}};
  // Each row reverses the answer before it, so an answer that only reached memory would leave the
  // previous number in the file.
  for (const auto& row : rows) {
    if (row.allow) {
      a.enableTracking();
    } else {
      a.disableTracking();
    }
    // A second store opened on the file after the answer was given. Asking the standard store
    // would prove nothing, since it could answer from memory.
    UserDefaults onDisk(file);
    // Compared as an optional so that a refusal stored as 0 is told apart from no entry at all,
    // which would mean that the user is asked again.
    EXPECT_EQ(onDisk.NumberForKey(kOptInKey), std::optional<double>(row.stored)) << row.allow;
  }
  // The last row agreed to tracking, so the refusal is restored here.
  a.disableTracking();
}

// Only events sent as a dictionary are filtered, and the page name alone decides. The other
// entries neither help an event through nor hold it back.
TEST(QorAnalytics, DictionaryEventsPassOnlyWithAnAllowedPageName) {
  QorAnalyticsReader& a = QorAnalyticsReader::shared();
  const QorConst_AnalyticsReader& k = a.constants();
  const std::string page = k.get_EVENT_KEY_PAGENAME();
  const struct {
    // Taken from the key tables rather than spelled out, so the rows follow a change of the texts,
    // which the first test pins down.
    std::string name;
    bool passes;
  } rows[] = {
      {k.get_EVENT_DOCUMENT_OPENED(), true},
      {k.get_EVENT_TRACKING_DEVICE_INFO(), true},
      {k.get_EVENT_QSF_AUTOUPLOAD_SUCCESS(), true},
      {k.get_EVENT_QSF_PROMOTION_SUCCESS(), true},
      {k.get_EVENT_QSF_DELAYED_QUEUE_SIZE_CHANGED(), true},
      {k.get_EVENT_ITUNES_CORE_DATA_CRASH(), true},
      {k.get_EVENT_SHARE_VIA_NATIVE_ACTIVITY(), true},
      {k.get_OPEN_IN(), false},  // it may carry a document's path
      {k.get_FM_LOCAL_DELETE_SINGLE(), false},
      {"", false},
  };
  for (const auto& row : rows) {
    // The record belongs to the shared front end and grows with each event. Emptying it makes the
    // count below exact and puts this row's hit at index 0.
    a.clearTracked();
    // Each row carries the same extra property, so a difference in the outcome can only come from
    // the name.
    a.trackEventDataInDict({{page, row.name}, {k.get_PROP_OPENIN_CRASH_FILE_PATH(), "/home/someone/secret.pdf"}});
    EXPECT_EQ(a.tracked().size(), row.passes ? 1u : 0u) << row.name;
    if (row.passes) {
      EXPECT_EQ(a.hits()[0].at(k.get_PROP_OPENIN_CRASH_FILE_PATH()), "/home/someone/secret.pdf") << "passed whole";
    }
    // A plain event has no list.
    a.clearTracked();
    // The same names sent as plain events, including those just refused and the empty one: all of
    // them are recorded.
    a.track(row.name);
    EXPECT_EQ(a.tracked(), std::vector<std::string>{row.name});
  }
  a.clearTracked();
  // A dictionary without a page name is dropped in the same way as one with an unknown name.
  a.trackEventDataInDict({{"prop1", "3"}});
  EXPECT_TRUE(a.tracked().empty()) << "no page name matches nothing";
  // The front end's own device event has to reach the record too, under a name that the list above
  // allows.
  a.trackDeviceInfo();
  EXPECT_EQ(a.tracked(), std::vector<std::string>{"Pagewisp : Tracking Device Info"});
  a.clearTracked();
}

// What leaves the front end is logged to the file MIRA_ANALYTICS_LOG names, one line a hit, the page
// name first, tabs and line breaks inside values made blanks; without the variable nothing is written.
TEST(QorAnalytics, TheLogRecordsWhatLeavesTheFrontEnd) {
  QorAnalyticsReader& a = QorAnalyticsReader::shared();
  const QorConst_AnalyticsReader& k = a.constants();
  const fs::path log = Scratch().path / "analytics.log";
  // The whole file is compared below, so lines from an earlier run in the same process must go.
  // Removing a file that does not exist is no error.
  fs::remove(log);
  ::setenv("MIRA_ANALYTICS_LOG", log.c_str(), 1);
  // A tab separates the fields of a line, so one inside a name has to become a blank or the name
  // would read as two fields.
  a.track("Opened\tthing");
  // Refused by the filter, so it must leave no line: the log shows what was sent, not what was
  // asked for.
  a.trackEventDataInDict({{k.get_EVENT_KEY_PAGENAME(), "Not an allowed event"}});
  a.trackEventDataInDict({{k.get_EVENT_KEY_PAGENAME(), k.get_EVENT_ITUNES_CORE_DATA_CRASH()},
                          {k.get_PROP_CORE_DATA_SAVE_EXCEPTION(), "disk\nfull"}});
  ::unsetenv("MIRA_ANALYTICS_LOG");
  // The front end existed before the variable was set and still follows it, so the variable is
  // read while events are sent and not once at the start.
  a.track("not logged");
  std::ifstream in(log);
  // Reads the bytes unchanged. A formatted read would skip the blanks, tabs and line ends that
  // this test is about.
  const std::string text((std::istreambuf_iterator<char>(in)), {});
  // Two lines for four events. Comparing the whole text also proves that the refused event and the
  // one sent without the variable left nothing.
  EXPECT_EQ(text,
            "pageName=Opened thing\n"
            "pageName=Pagewisp: iOS iTunes Core Data Crash\tprop31=disk full\n");
  // Logging comes on top of the record in memory, which still holds this test's events.
  a.clearTracked();
}

// The application delegate as far as the document-open value reads it: the selected source.
class SourceDelegate : public mira::platform::ApplicationDelegate, public MiraFileBrowserProtocol {
 public:
  // Set by the test before each question and handed out by activeFileBrowserDestination. The other
  // overrides do nothing or answer false.
  std::string active;
  void setActiveSourceController(mira::ui::ViewController*) override {}
  void goFileBrowserAnimated(bool) override {}
  void goDocument(mira::ui::ViewController*, const std::string&, bool) override {}
  void selectFileBrowserDestination(uint32_t, bool) override {}
  bool isDocumentViewOpen() override { return false; }
  std::string activeFileBrowserDestination() override { return active; }
  void insertFileBrowserItem(uint32_t) override {}
  void removeFileBrowserItem(uint32_t) override {}
  void toggleFileBrowserLeftView() override {}
};

// The value is built from four parts: the class from path and asset, the source from the delegate,
// then the sign-in state and the upload setting. The rows vary all but the sign-in state, which is
// signed out throughout.
TEST(QorAnalyticsReader, TheDocumentOpenValueNamesClassSourceSignInAndStreaming) {
  QorAnalyticsReader& a = QorAnalyticsReader::shared();
  // Lies outside the cloud cache's folder, which is what makes it Class 1 whatever source is
  // selected.
  const std::string local = (Scratch().path / "Documents" / "a.pdf").string();
  const std::string cloud = SVServices::pathToCobaltfenRootFolder() + "/asset-2/b.pdf";
  SVCobaltfenCacheManager::shared().setCachedFilesList(
      {SVCobaltfenCacheEntry::initWithName("b.pdf", "asset-2", std::nullopt, false, false, false, false, true)});
  // Separates Class 2 from Class 3 in the rows below, so the test stops here if the cache did not
  // take the entry.
  ASSERT_TRUE(SVCobaltfenCacheManager::shared().isRootedAssetWithAssetID("asset-2"));
  SourceDelegate delegate;
  auto& app = mira::platform::Application::shared();
  const struct {
    std::string path, asset;
    // False installs no delegate at all. The source is then left blank, as it is for a selected
    // source that has no name in the reports, such as "Outbox".
    bool delegate;
    std::string active;
    // Of the four numbers tried only 1 reads as on. 0, 2 and 3 all come out as "Auto Upload Off".
    int streaming;
    std::string value;
  } rows[] = {
      {local, "", true, talvoreader::QorGetLocalizedString("IDS_DOCUMENTS_LABEL"), 1, "Class 1 Documents Signed Out Auto Upload On"},
      {local, "", true, talvoreader::QorGetLocalizedString("IDS_COBALT_FEN_LABEL"), 3, "Class 1 Skhub Signed Out Auto Upload Off"},
      {cloud, "asset-2", true, talvoreader::QorGetLocalizedString("IDS_RECENTS_HEADING_STR"), 0, "Class 2 Recents Signed Out Auto Upload Off"},
      {cloud, "asset-3", true, "Outbox", 2, "Class 3   Signed Out Auto Upload Off"},
      {cloud, "", false, "", 1, "Class 3   Signed Out Auto Upload On"},
  };
  // The class does not depend on the source: the local file stays Class 1 with the cloud source
  // selected. In the cloud folder a listed asset gives Class 2, while an unlisted one and an empty
  // id both give Class 3.
  for (const auto& row : rows) {
    delegate.active = row.active;
    app.setDelegate(row.delegate ? &delegate : nullptr);
    // The qualified name calls the base class's function directly, past any override in
    // QorServicesManager.
    QorServicesManager::shared().SVServicesManager::setQsfDocumentsStreamingEnabledState(row.streaming);
    EXPECT_EQ(a.docOpenQSFAnalyticsValueForFilePath(row.path, row.asset), row.value) << row.path << " " << row.active;
  }
  // The delegate is a local object and the application outlives it, so the pointer has to be
  // cleared before the test returns.
  app.setDelegate(nullptr);
  // The setting is shared as well. It is left at 3, which reads as off, and not at the 1 of the
  // last row.
  QorServicesManager::shared().SVServicesManager::setQsfDocumentsStreamingEnabledState(3);
}

}  // namespace
