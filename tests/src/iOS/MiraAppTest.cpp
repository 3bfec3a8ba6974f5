#include "talvoreader/iOS/MiraApp.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../ReaderDocumentSupport.h"
#include "../ReaderTestSupport.h"
#include "platform/foundation/DeviceProfile.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/uikit/Keyboard.h"
#include "platform/uikit/Screen.h"
#include "platform/uikit/Window.h"
#include "talvoreader/QorPrefs.h"
#include "talvoreader/iOS/MiraGLES2Context.h"
#include "testkit/PrivatePlaces.h"

namespace talvoreader::testing {

namespace {

using mira::platform::DeviceProfile;
using mira::platform::Rect;
using mira::platform::Value;

// The application object of these tests: the reader's concrete object supplies the attachments
// folder and the services of the layers above; this one records what reaches them.
class TestMiraApp : public MiraApp {
 public:
  TestMiraApp() : MiraApp(nullptr) {}
  std::string getAttachmentsDirectory() override { return "/data/attachments"; }

  std::vector<std::string> calls;
  double toolbarHeight = 44;

 protected:
  void presentErrorMessage(QorDocument*, int id, bool asToast, const std::string& detail) override {
    calls.push_back("error " + std::to_string(id) + (asToast ? " toast " : " alert ") + detail);
  }
  void showAlert(const std::string& title, const std::string& message) override {
    calls.push_back("alert " + title + " | " + message);
  }
  void emailFileAtURL(const mira::platform::URL& file, const std::string& title,
                      const mira::platform::URL* mailTo) override {
    calls.push_back("mail " + file.absoluteString() + " | " + title + " | " + (mailTo ? mailTo->absoluteString() : "-"));
  }
  double keyboardToolbarHeight() override { return toolbarHeight; }
  void trackDeviceInfo() override { calls.push_back("track"); }
  std::string localizedString(const char* key) override { return std::string("L:") + key; }
};

TestMiraApp* gApp = nullptr;

// Preferences, pasteboards and the main bundle of this process live in a folder of its own. The
// bundle says what the shipped one says: version "3.1", no GPU rendering.
const bool kEnvironment = [] {
  // The library lies where a person's does, below a hidden folder: only an entry's own name hides it.
  mira::testkit::PrepareShippedBundlePlaces("reader-ios-tests", ".local/share/mira/Documents");
  ::testing::AddGlobalTestEnvironment(new SharedAppEnvironment<TestMiraApp>(gApp));
  return true;
}();

class MiraAppTest : public ReaderClockTest {
 protected:
  void SetUp() override {
    ReaderClockTest::SetUp();
    (void)kEnvironment;
    gApp->calls.clear();
  }
  void TearDown() override {
    mira::ui::Screen::mainScreen().setProfile(DeviceProfile::current());
    gApp->toolbarHeight = 44;
    ReaderClockTest::TearDown();
  }
  static void postKeyboardFrame(const Value& endFrame) {
    Value::Dictionary info;
    if (!endFrame.isNull()) info[mira::ui::Keyboard::kFrameEndUserInfoKey] = endFrame;
    mira::platform::NotificationCenter::defaultCenter().postNotificationName(
        mira::ui::Keyboard::kDidChangeFrameNotification, nullptr, Value(info));
  }
  static Value frameValue(double x, double y, double w, double h) {
    return Value(Value::Dictionary{{"x", x}, {"y", y}, {"width", w}, {"height", h}});
  }
};

TEST_F(MiraAppTest, DeviceProfilesGiveScreenPixelsDPIAndIdiom) {
  struct Row {
    DeviceProfile profile;
    int32_t width, height;
    double dpi;
    bool tablet;
  } rows[] = {
      {DeviceProfile::tablet(), 2048, 1536, 320, true},
      {DeviceProfile::phone(), 640, 1136, 320, false},
      {*DeviceProfile::fromDescription("1000x700@1.5"), 1500, 1050, 240, true},
  };
  for (const Row& r : rows) {
    mira::ui::Screen::mainScreen().setProfile(r.profile);
    const QorIntegralSize size = gApp->getScreenSize();
    EXPECT_EQ(size.width, r.width);
    EXPECT_EQ(size.height, r.height);
    EXPECT_DOUBLE_EQ(gApp->getScreenDPI(), r.dpi);
    EXPECT_EQ(gApp->isTablet(), r.tablet);
  }
  struct Version {
    const char* version;
    bool below8;
  } versions[] = {{"7.1.2", true}, {"8.0", false}, {"10", false}, {"", true}};
  for (const Version& v : versions) {
    DeviceProfile p = DeviceProfile::tablet();
    p.systemVersion = v.version;
    mira::ui::Screen::mainScreen().setProfile(p);
    EXPECT_EQ(MiraApp::isSystemVersionBelow8(), v.below8) << v.version;
  }
}

TEST_F(MiraAppTest, AnswersFromThePreferences) {
  struct Row {
    int stored, read;
  } rows[] = {{0, 1}, {-1, 1}, {-100, 1}, {1, 1}, {2, 2}, {3, 3}, {5, 5}};
  for (const Row& r : rows) {
    gApp->setPreferredViewMode(r.stored);
    EXPECT_EQ(QorPrefs::shared().get_pdfViewMode(), r.stored);
    EXPECT_EQ(gApp->getPreferredViewMode(), r.read) << r.stored;
  }
  gApp->setNightMode(true);
  EXPECT_TRUE(gApp->getNightMode());
  EXPECT_TRUE(QorPrefs::shared().get_nightMode());
  gApp->setNightMode(false);
  EXPECT_FALSE(gApp->getNightMode());

  EXPECT_EQ(gApp->getPlatformName().view(), "iOS");
  EXPECT_TRUE(gApp->isDocumentEditable(nullptr));
  EXPECT_FALSE(gApp->isTilePreCachingSuppressed());
  EXPECT_FALSE(gApp->isReadOnlyPath("/x.pdf"));
  for (int feature : {0, 1, 3}) EXPECT_TRUE(gApp->isFeatureSupported(feature));
  for (int feature : {2, 4}) EXPECT_FALSE(gApp->isFeatureSupported(feature));
  EXPECT_EQ(MiraApp::resourceBundle(), nullptr);
}

TEST_F(MiraAppTest, DeviceFlagsFollowPreferencesModelInformationListAndContext) {
  struct Row {
    bool eglPref;
    const char* model;
    bool info;
    bool contextMade;
    bool cvPref;
    MiraDeviceFlags flags;
    bool contextAsked;
  } rows[] = {
      // GPU allowed and the context made.
      {true, "iPad3,4", true, true, true, {true, true, true}, true},
      {true, "iPad3,4", true, true, false, {true, false, false}, true},
      // The context could not be made: everything as without a GPU.
      {true, "iPad3,4", true, false, true, {false, false, true}, true},
      // Preference off, key absent or false: no GPU, the context is never tried.
      {false, "iPad3,4", true, true, true, {false, false, true}, false},
      {true, "iPad3,4", false, true, true, {false, false, true}, false},
      // The first iPad and the iPhone 3GS never use the GPU; the first iPad maps no tiles either.
      {true, "iPad1,1", true, true, true, {false, false, false}, false},
      {true, "iPhone2,1", true, true, true, {false, false, true}, false},
      {false, "iPad1,1", false, false, false, {false, false, false}, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(r.model) + (r.eglPref ? " egl" : "") + (r.info ? " info" : "") +
                 (r.contextMade ? " context" : "") + (r.cvPref ? " cv" : ""));
    bool asked = false;
    const MiraDeviceFlags flags = MiraApp::deviceFlagsFor({r.eglPref, r.cvPref, r.model, r.info}, [&] {
      asked = true;
      return r.contextMade;
    });
    EXPECT_EQ(flags.gpuRendering, r.flags.gpuRendering);
    EXPECT_EQ(flags.cvTextureRendering, r.flags.cvTextureRendering);
    EXPECT_EQ(flags.memoryMappedTileBuffers, r.flags.memoryMappedTileBuffers);
    EXPECT_EQ(asked, r.contextAsked);
  }
}

TEST_F(MiraAppTest, InformationListBooleansReadAsThePlatformReadsThem) {
  struct Row {
    Value value;
    bool yes;
  } rows[] = {
      {Value(), false},        {Value(true), true},  {Value(false), false},  {Value(int64_t{1}), true},
      {Value(int64_t{0}), false}, {Value(0.5), true}, {Value("YES"), true},   {Value("true"), true},
      {Value(" 7"), true},     {Value("-01"), true}, {Value("NO"), false},   {Value("0"), false},
      {Value(""), false},      {Value("maybe"), false},
  };
  for (const Row& r : rows) EXPECT_EQ(MiraApp::infoBoolValue(r.value), r.yes);
}

// The bundle of this process says no GPU, as the shipped one does.
TEST_F(MiraAppTest, ShippedBundleKeepsGPURenderingOff) {
  EXPECT_FALSE(gApp->isGPURenderingSupported());
  EXPECT_EQ(MiraGLES2Context::sharedInstance(), nullptr);
  EXPECT_FALSE(MiraApp::isCVTextureRenderingEnabled());
  EXPECT_TRUE(MiraApp::useMemoryMappedTileBuffers());
  // Fixed for the run: a later preference change does not count.
  QorPrefs::shared().set_enableCVBasedTextures(false);
  EXPECT_FALSE(MiraApp::isCVTextureRenderingEnabled());
  EXPECT_TRUE(MiraApp::useMemoryMappedTileBuffers());
  QorPrefs::shared().set_enableCVBasedTextures(true);
}

TEST_F(MiraAppTest, KeyboardWatcherCountsOnlyRealKeyboards) {
  mira::ui::Screen::mainScreen().setProfile(DeviceProfile::tablet());
  auto window = mira::platform::make<mira::ui::Window>(Rect::make(0, 0, 1024, 768));
  auto content = mira::platform::make<mira::ui::View>(Rect::make(0, 0, 1024, 768));
  window->addSubview(content.get());
  window->makeKeyAndVisible();
  struct Row {
    const char* what;
    Value frame;
    bool visible;
  } rows[] = {
      {"keyboard on screen", frameValue(0, 416, 1024, 352), true},
      {"moved below the screen", frameValue(0, 768, 1024, 352), false},
      {"forms toolbar alone", frameValue(0, 724, 1024, 44), false},
      {"one point taller than the toolbar", frameValue(0, 723, 1024, 45), true},
      {"narrower than the toolbar height", frameValue(0, 416, 44, 352), false},
      {"no end frame", Value(), false},
      {"beside the view", frameValue(1100, 416, 1024, 352), false},
  };
  for (const Row& r : rows) {
    postKeyboardFrame(r.frame);
    EXPECT_EQ(MiraApp::keyboardVisible(), r.visible) << r.what;
  }
  // The toolbar height is asked when a frame arrives.
  gApp->toolbarHeight = 400;
  postKeyboardFrame(frameValue(0, 416, 1024, 352));
  EXPECT_FALSE(MiraApp::keyboardVisible());
  gApp->toolbarHeight = 44;

  // The frame in a view's coordinates.
  postKeyboardFrame(frameValue(0, 416, 1024, 352));
  auto inner = mira::platform::make<mira::ui::View>(Rect::make(100, 200, 300, 300));
  content->addSubview(inner.get());
  const Rect local = MiraApp::keyboardFrameInViewCoordinates(inner.get());
  EXPECT_DOUBLE_EQ(local.origin.x, -100);
  EXPECT_DOUBLE_EQ(local.origin.y, 216);
  EXPECT_DOUBLE_EQ(local.size.height, 352);
  const Rect none = MiraApp::keyboardFrameInViewCoordinates(nullptr);
  EXPECT_EQ(none.size.width, 0);
  EXPECT_EQ(none.origin.y, 0);
  EXPECT_EQ(MiraApp::getRootViewController(), nullptr);

  // Without a window there is nothing to cover.
  window = nullptr;
  postKeyboardFrame(frameValue(0, 416, 1024, 352));
  EXPECT_FALSE(MiraApp::keyboardVisible());
}

TEST_F(MiraAppTest, VersionCheckIsTrueOnFirstLaunchAndAfterAnUpdate) {
  QorPrefs::shared().set_appVersionPref(std::nullopt);
  EXPECT_TRUE(MiraApp::checkAppVersionChanged());
  EXPECT_EQ(QorPrefs::shared().get_appVersionPref(), "3.1");
  EXPECT_FALSE(MiraApp::checkAppVersionChanged());
  QorPrefs::shared().set_appVersionPref("3.0");
  EXPECT_TRUE(MiraApp::checkAppVersionChanged());
  EXPECT_FALSE(MiraApp::checkAppVersionChanged());
}

TEST_F(MiraAppTest, ErrorsMailAlertsAndReportsReachTheLayersAbove) {
  gApp->displayError(nullptr, 9, true, zq::String("detail text"));
  gApp->displayError(nullptr, 2, false, zq::String());

  // Without a loader manager nothing is mailed.
  TestDocument orphan("/data/Documents/a b.pdf");
  gApp->emailDocument(&orphan, zq::String("mailto:x@example.com"));

  mira::platform::Error both{"NSCocoaErrorDomain", 4, Value(Value::Dictionary{
                                                          {"NSLocalizedDescription", "Could not copy"},
                                                          {"NSLocalizedFailureReason", "The disk is full."}})};
  MiraApp::showFileError(both);
  MiraApp::showFileError(mira::platform::Error{"NSCocoaErrorDomain", 4, Value()});

  QorPrefs::shared().set_allowTracking(false);
  MiraApp::trackDeviceInfoIfAllowed();
  QorPrefs::shared().set_allowTracking(true);
  MiraApp::trackDeviceInfoIfAllowed();
  QorPrefs::shared().set_allowTracking(false);

  EXPECT_EQ(gApp->calls, (std::vector<std::string>{
                             "error 9 toast detail text",
                             "error 2 alert ",
                             "alert Could not copy | The disk is full.",
                             "alert L:IDS_ERROR_TITLE_STR | L:IDS_ERR_GENERIC_ERROR",
                             "track",
                         }));
}

TEST_F(MiraAppTest, MailingADocumentAttachesItsFile) {
  TestLoader loader;
  QorDocument doc("/data/Documents/a b.pdf", &loader);
  gApp->emailDocument(&doc, zq::String("mailto:x@example.com?subject=Hi"));
  gApp->emailDocument(&doc, zq::String("not a url"));
  EXPECT_EQ(gApp->calls, (std::vector<std::string>{
                             "mail file:///data/Documents/a%20b.pdf | a b.pdf | mailto:x@example.com?subject=Hi",
                             "mail file:///data/Documents/a%20b.pdf | a b.pdf | -",
                         }));
}

TEST_F(MiraAppTest, DocumentFileURLIsTheLoadersPathEscaped) {
  EXPECT_EQ(MiraApp::getDocumentFileURL(nullptr).view(), "");
  TestLoader loader;
  loader.swapFilePath(zq::String("/data/Documents/100%41 #1?.pdf"));
  EXPECT_EQ(MiraApp::getDocumentFileURL(&loader).view(), "file:///data/Documents/100%2541 %231%3F.pdf");
}

}  // namespace
}  // namespace talvoreader::testing
