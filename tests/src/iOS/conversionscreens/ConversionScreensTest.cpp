// The conversion screens as a person meets them, on a tablet and a phone, headless on the virtual
// clock: the export options sheet (pending with its overlay, filled, the language list; headers,
// notifications early and languages alone, the checkmark, the language handed back, Cancel from the
// language list, format texts the sheet refuses, a shorter list after a choice) and the image-to-PDF
// screen (the library picker over a pictures folder, the preview of a tall picture, the file
// written under its own name as PNG or JPEG without the original's metadata, the unsupported-type
// alert, the camera button and the buttons' layout through a rotation). Shots are compared with
// approved/NAME-DEVICE.png beside this test.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "../AppSessionSupport.h"
#include "../../../BuildingBlocks/iOS/UIKit/ModalTestSupport.h"
#include "../LocalizedText.h"
#include "BuildingBlocks/iOS/UIKit/MiraBaseUINavigationController.h"
#include "BuildingBlocks/iOS/UIKit/MiraPreventGuards.h"
#include "Services/QorMKFLServicesManager.h"
#include "Services/SVServicesAuthManager.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/DeviceProfile.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/testing/ScreenshotComparison.h"
#include "platform/testing/TestDriver.h"
#include "platform/uikit/AlertView.h"
#include "platform/uikit/CollectionView.h"
#include "platform/uikit/ImagePickerController.h"
#include "platform/uikit/Screen.h"
#include "reader_ios_src/MiraExportOptionsViewController.h"
#include "reader_ios_src/MiraImageOverlayViewController.h"
#include "reader_ios_src/MiraImageToPDFViewController.h"
#include "reader_ios_src/QorServicesLibraryRecords.h"
#include "services_app/QorServicesUtils.h"
#include "talvoreader/QorPrefs.h"
#include "talvoreader/iOS/MiraApp.h"
#include "testkit/Corpus.h"
#include "testkit/ScriptedScreenShots.h"
#include "testkit/TopAlert.h"

namespace conversion_screens_test {
namespace {

namespace fs = std::filesystem;
using mira::platform::Point;
using mira::platform::Ref;
using mira::platform::Value;
using mira::ui::IndexPath;
using mira::ui::TableViewCellAccessoryType;
using K = MiraExportOptionsViewControllerConstants;

const std::string gDir = app_session_test::PrepareAppSession("conversion-screens-tests");

// Runs Pillow over `script` with the arguments; its standard output.
std::string Python(const std::string& script, const std::vector<std::string>& args) {
  const std::string file = gDir + "/script.py";
  std::ofstream(file) << script;
  std::string command = "/usr/bin/python3 " + file;
  for (const std::string& a : args) command += " '" + a + "'";
  std::string out;
  if (FILE* p = ::popen(command.c_str(), "r")) {
    char buffer[256];
    while (size_t n = std::fread(buffer, 1, sizeof buffer, p)) out.append(buffer, n);
    ::pclose(p);
  }
  return out;
}

// Makes `folder` the picker's pictures, written by the Pillow `script`, with the converter's
// temporary pictures removed; the script's output (empty when it went well).
std::string PicturesFrom(const std::string& folder, const std::string& script) {
  fs::create_directories(folder);
  const std::string out = Python(script, {folder});
  mira::ui::ImagePickerController::setPicturesFolder(folder);
  MiraImageToPDFViewController::removeTemporaryImageDirectory();
  return out;
}

class ConversionScreens : public toolkit_test::DeviceProfileTest {
 protected:
  void SetUp() override {
    screen_.emplace(GetParam());
    installConversionScreens();
    talvoreader::QorPrefs::shared().set_exportLocale(std::nullopt);
    // Nobody is signed in: a conversion's request for a sign-in is only counted.
    SVServicesAuthManager::shared().setSignInPresenter([this](std::function<void()>, std::function<void()>) { ++signInsAsked_; });
  }
  void TearDown() override {
    mira::testkit::CancelLeftAlerts(4, [&] { settle(); });
    SVServicesAuthManager::shared().setSignInPresenter(nullptr);
    screen_.reset();
    talvoreader::QorPrefs::shared().set_exportLocale(std::nullopt);
  }

  mira::ui::Window& window() { return *screen_->window; }
  mira::ui::ViewController& root() { return *screen_->root; }
  void settle() { app_session_test::Settle(window()); }
  void shot(const std::string& name) {
    settle();
    mira::testkit::ExpectScreenMatches("tests/src/iOS/conversionscreens/approved", name, GetParam());
  }
  static mira::platform::Point Centre(mira::ui::View* view) { return app_session_test::Centre(view); }
  void tap(mira::ui::View* view) {
    ASSERT_NE(view, nullptr);
    mira::platform::TestDriver(window()).tap(Centre(view));
    // A transition started by the tap's answer (a dismissal, then a presentation) ends too.
    settle();
    settle();
  }

  // The written picture went to the create-PDF workflow, which (no services here) says it is
  // offline; the alert is closed.
  void expectCreateWorkflowOffline() {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (mira::ui::AlertView::visibleAlerts().empty() && std::chrono::steady_clock::now() < until) {
      mira::platform::RunLoop::main().runMode(mira::platform::RunLoopMode::Default, mira::platform::Clock::shared().now() + 0.005);
      mira::platform::Clock::shared().advance(10);
    }
    settle();
    ASSERT_EQ(mira::ui::AlertView::visibleAlerts().size(), 1u);
    auto* alert = mira::ui::AlertView::visibleAlerts()[0];
    EXPECT_EQ(alert->message(), Text("IDS_CREATE_SERVICE_OFFLINE"));
    alert->dismissWithClickedButtonIndex(alert->cancelButtonIndex(), false);
    settle();
  }

  // ---- the sheet ----
  struct Handed {
    int calls = 0;
    std::string format, language;
  };
  MiraExportOptionsViewController* present(size_t files, Handed& handed) {
    std::vector<std::string> names(files, "a.pdf");
    sheet_ = MiraExportOptionsViewController::presentViewControllerWithLocales(
        {"en-us", "de-de", "fr-fr"}, names, [&handed](const std::string& f, const std::string& l) {
          ++handed.calls;
          handed.format = f;
          handed.language = l;
        });
    return sheet_.get();
  }
  static void post(const std::optional<std::vector<std::string>>& formats, const std::optional<std::vector<std::string>>& locales) {
    Value::Dictionary info;
    auto array = [](const std::vector<std::string>& v) {
      Value::Array a;
      for (const auto& s : v) a.push_back(Value(s));
      return Value(a);
    };
    if (formats) info[K::exportOptionsFormatsKey()] = array(*formats);
    if (locales) info[K::exportOptionsLocalesKey()] = array(*locales);
    mira::platform::NotificationCenter::defaultCenter().postNotificationName(
        QorMKFLServicesManagerConstants::notificationExportOptionsReceived(), nullptr, Value(info));
  }
  mira::ui::TableViewCell* cell(mira::ui::TableView* table, int section, int row) {
    return table ? table->cellForRowAtIndexPath(IndexPath::indexPathForRow(row, section)) : nullptr;
  }
  std::vector<int> checked(mira::ui::TableView* table, int section) {
    std::vector<int> rows;
    for (int r = 0; r < table->numberOfRowsInSection(section); ++r)
      if (auto* c = cell(table, section, r); c && c->accessoryType() == TableViewCellAccessoryType::Checkmark) rows.push_back(r);
    return rows;
  }
  bool sheetShown() { return root().presentedViewController() != nullptr; }

  // ---- the capture screen ----
  MiraImageToPDFViewController* captureScreen() {
    auto screen = mira::platform::make<MiraImageToPDFViewController>();
    // The screen's stack is the window's root, as the sources pane's entry is in the application.
    captureNav_ = mira::platform::make<MiraBaseUINavigationController>(screen.get());
    mira::ui::SetRootViewController(window(), captureNav_.get());
    settle();
    return screen.get();
  }
  // The picker's grid cells on screen.
  std::vector<mira::ui::CollectionViewCell*> pickerCells() {
    std::vector<mira::ui::CollectionViewCell*> cells;
    std::function<void(mira::ui::View*)> walk = [&](mira::ui::View* v) {
      if (auto* grid = dynamic_cast<mira::ui::CollectionView*>(v)) {
        for (int i = 0; auto* c = grid->cellForItemAtIndexPath(IndexPath::indexPathForRow(i, 0)); ++i) cells.push_back(c);
        return;
      }
      for (const auto& s : v->subviews()) walk(s.get());
    };
    for (mira::ui::Window* w : mira::ui::Window::windows()) walk(w);
    return cells;
  }
  MiraImageOverlayViewController* preview() {
    mira::ui::ViewController* top = captureNav_.get();
    while (top->presentedViewController()) top = top->presentedViewController();
    return dynamic_cast<MiraImageOverlayViewController*>(top);
  }
  std::vector<std::string> captured() {
    std::vector<std::string> names;
    if (fs::exists(MiraImageToPDFViewController::temporaryImageDirPath()))
      for (const auto& e : fs::directory_iterator(MiraImageToPDFViewController::temporaryImageDirPath()))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  Ref<MiraExportOptionsViewController> sheet_;
  Ref<MiraBaseUINavigationController> captureNav_;
  int signInsAsked_ = 0;
};

TEST_P(ConversionScreens, TheSheetsHeadersPendingStateAndOverlay) {
  // The header by the number of files.
  for (const auto& [files, header] : std::vector<std::pair<size_t, std::string>>{
           {0, Text("IDS_EXPORT_DOCUMENT_TITLE")},
           {1, Text("IDS_EXPORT_DOCUMENT_TITLE")},
           {3, "Convert 3 files"}}) {
    Handed handed;
    MiraExportOptionsViewController* sheet = present(files, handed);
    settle();
    EXPECT_TRUE(sheet->exportOptionsPending());
    ASSERT_NE(sheet->progressViewController(), nullptr) << "an overlay once the pending sheet is on screen";
    EXPECT_TRUE(sheet->progressViewController()->visible());
    EXPECT_EQ(sheet->optionsTableView()->numberOfSections(), 0);
    if (files == 1) shot("sheet-pending");
    post(std::vector<std::string>{"Plain Text (*.txt)"}, std::nullopt);
    settle();
    EXPECT_FALSE(sheet->exportOptionsPending());
    EXPECT_FALSE(sheet->progressViewController()->visible());
    EXPECT_EQ(sheet->titleForHeaderInSection(*sheet->optionsTableView(), 0), header) << files << " files";
    sheet->cancelButtonTapped();
    settle();
    EXPECT_FALSE(sheetShown());
    EXPECT_EQ(handed.calls, 0) << "Cancel hands nothing back";
  }

  // Options that arrive before the sheet has appeared: never an overlay, the rows at once.
  {
    Handed handed;
    MiraExportOptionsViewController* sheet = present(1, handed);
    post(std::vector<std::string>{"Plain Text (*.txt)", "Rich Text Format (*.rtf)"}, std::nullopt);
    settle();
    EXPECT_EQ(sheet->progressViewController(), nullptr);
    EXPECT_EQ(sheet->optionsTableView()->numberOfRowsInSection(0), 2);
    sheet->cancelButtonTapped();
    settle();
  }

  // Languages alone: the list takes them, the sheet stays pending, the overlay goes.
  {
    Handed handed;
    MiraExportOptionsViewController* sheet = present(1, handed);
    settle();
    post(std::nullopt, std::vector<std::string>{"de-de", "it-it"});
    settle();
    EXPECT_TRUE(sheet->exportOptionsPending());
    EXPECT_FALSE(sheet->progressViewController()->visible());
    EXPECT_EQ(sheet->detailsViewController()->locales(), (std::vector<std::string>{"de-de", "it-it"}));
    EXPECT_EQ(sheet->optionsTableView()->numberOfSections(), 0);
    sheet->cancelButtonTapped();
    settle();
  }
}

TEST_P(ConversionScreens, TheSheetsChoicesAreHandedBack) {
  Handed handed;
  MiraExportOptionsViewController* sheet = present(1, handed);
  settle();
  post(std::vector<std::string>{"Plain Text (*.txt)", "Rich Text Format (*.rtf)", "PNG Images (*.png)"},
       std::vector<std::string>{"en-us", "de-de", "fr-fr"});
  settle();
  mira::ui::TableView* table = sheet->optionsTableView();
  EXPECT_EQ(checked(table, 0), std::vector<int>{0});
  EXPECT_EQ(cell(table, 1, 0)->textLabel()->text(), QorServicesUtils::shared().displayNameForLocale("en-us"));
  shot("sheet-filled");
  // The checked row again changes nothing; another row takes the checkmark.
  tap(cell(table, 0, 0));
  EXPECT_EQ(checked(table, 0), std::vector<int>{0});
  tap(cell(table, 0, 1));
  EXPECT_EQ(checked(table, 0), std::vector<int>{1});
  EXPECT_EQ(sheet->formatIndex(), 1u);

  // The language row leads to the list; a row there is stored at once and shown on the way back.
  tap(cell(table, 1, 0));
  auto* list = dynamic_cast<MiraExportLocaleViewController*>(sheet->navigationController()->topViewController());
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(checked(list->tableView(), 0), std::vector<int>{0});
  shot("sheet-languages");
  tap(cell(list->tableView(), 0, 1));
  EXPECT_EQ(talvoreader::QorPrefs::shared().get_exportLocale(), "de-de");
  EXPECT_EQ(checked(list->tableView(), 0), std::vector<int>{1});
  sheet->navigationController()->popViewControllerAnimated(true);
  settle();
  EXPECT_EQ(cell(table, 1, 0)->textLabel()->text(), QorServicesUtils::shared().displayNameForLocale("de-de"));

  tap(cell(table, 2, 0));
  EXPECT_FALSE(sheetShown());
  EXPECT_EQ(handed.calls, 1);
  EXPECT_EQ(handed.format, "rtf");
  EXPECT_EQ(handed.language, "de-de");

  // A stored language the list does not hold checks its first row; Cancel there closes the sheet.
  talvoreader::QorPrefs::shared().set_exportLocale(std::string("xx-yy"));
  Handed again;
  sheet = present(1, again);
  post(std::vector<std::string>{"Plain Text (*.txt)"}, std::nullopt);
  settle();
  tap(cell(sheet->optionsTableView(), 1, 0));
  list = dynamic_cast<MiraExportLocaleViewController*>(sheet->navigationController()->topViewController());
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->localeIndex(), 0u);
  EXPECT_EQ(checked(list->tableView(), 0), std::vector<int>{0});
  list->cancelButtonTapped();
  settle();
  EXPECT_FALSE(sheetShown());
  EXPECT_EQ(again.calls, 0);
}

TEST_P(ConversionScreens, TheSheetRefusesFormatsItCannotReadAndChoicesPastTheList) {
  struct Case {
    std::vector<std::string> formats;
    int row;                                      // the row tapped before the list changes
    std::optional<std::vector<std::string>> later;  // a later list
    std::optional<std::string> handed;             // the extension handed back (nullopt: none)
    bool closes;                                   // the convert row closes the sheet
  };
  const Case cases[] = {
      {{"Plain Text (*.txt)"}, 0, std::nullopt, "txt", true},
      {{"Plain Text"}, 0, std::nullopt, std::nullopt, true},
      {{"Plain.Text (*.txt)"}, 0, std::nullopt, std::nullopt, true},
      {{"A (*.txt)", "B (*.rtf)", "C (*.png)"}, 2, std::vector<std::string>{"A (*.txt)"}, std::nullopt, false},
      {{"A (*.txt)"}, 0, std::vector<std::string>{}, std::nullopt, false},
  };
  // The four formats offered when the service cannot list its own read back as theirs.
  const std::vector<std::string> fallback = QorMKFLServicesManager::defaultExportFormatNames();
  ASSERT_EQ(fallback.size(), 4u);
  for (size_t i = 0; i < 4; ++i)
    EXPECT_EQ(MiraExportOptionsViewController::extensionOfFormat(fallback[i]),
              (std::vector<std::string>{"docx", "doc", "rtf", "xlsx"}[i]));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.formats[0]);
    Handed handed;
    MiraExportOptionsViewController* sheet = present(1, handed);
    post(c.formats, std::nullopt);
    settle();
    if (c.row) tap(cell(sheet->optionsTableView(), 0, c.row));
    if (c.later) post(*c.later, std::nullopt);
    settle();
    sheet->convert();
    settle();
    EXPECT_EQ(sheetShown(), !c.closes);
    EXPECT_EQ(handed.calls, c.handed ? 1 : 0);
    if (c.handed) {
      EXPECT_EQ(handed.format, *c.handed);
      EXPECT_EQ(handed.language, "en-us");
    }
    if (sheetShown()) sheet->cancelButtonTapped();
    settle();
  }
}

// ---- image to PDF ----

const char* kPictures = R"(
import sys
from PIL import Image, PngImagePlugin
folder = sys.argv[1]
exif = Image.Exif()
exif[0x010F] = "Camera maker"
exif[0x0110] = "Camera model"
tall = Image.new("RGB", (60, 240), (200, 30, 30))
for y in range(120, 240):
    for x in range(60):
        tall.putpixel((x, y), (30, 60, 200))
info = PngImagePlugin.PngInfo()
info.add_text("Location", "52.5, 13.4")
tall.save(folder + "/Tall.png", pnginfo=info)
wide = Image.new("RGB", (160, 90), (20, 160, 60))
wide.save(folder + "/IMG_0001.JPG", exif=exif.tobytes(), quality=95)
)";

const char* kMetadata = R"(
import sys
from PIL import Image
for path in sys.argv[1:]:
    im = Image.open(path)
    keys = sorted(k for k in im.info if k not in ("jfif", "jfif_version", "jfif_unit", "jfif_density", "dpi", "gamma", "srgb"))
    print(im.format, im.size[0], im.size[1], ",".join(keys) or "-", len(im.getexif()))
)";

TEST_P(ConversionScreens, APickedPictureIsPreviewedAndWrittenAsItsOwnFileWithoutMetadata) {
  const std::string pictures = gDir + "/Pictures-" + GetParam();
  ASSERT_EQ(PicturesFrom(pictures, kPictures), "");

  MiraImageToPDFViewController* screen = captureScreen();
  EXPECT_TRUE(screen->takePhotoButton()->isHidden()) << "no camera here";
  EXPECT_EQ(screen->title(), Text("IDS_IMAGE_TO_PDF_STR")) << "the bar's title";
  // Cancel on the picker writes nothing.
  tap(screen->selectPhotoButton());
  if (tablet()) {
    ASSERT_NE(screen->pickerPopoverController(), nullptr);
  }
  ASSERT_EQ(pickerCells().size(), 2u);
  auto* picker = [&]() -> mira::ui::ImagePickerController* {
    if (tablet()) return dynamic_cast<mira::ui::ImagePickerController*>(screen->pickerPopoverController()->contentViewController());
    return dynamic_cast<mira::ui::ImagePickerController*>(captureNav_->presentedViewController());
  }();
  ASSERT_NE(picker, nullptr);
  picker->cancel();
  settle();
  EXPECT_TRUE(pickerCells().empty());
  EXPECT_EQ(screen->pickerPopoverController(), nullptr);
  EXPECT_TRUE(captured().empty());

  // The tall PNG (the second picture by name): previewed whole, Cancel writes nothing.
  for (bool convert : {false, true}) {
    tap(screen->selectPhotoButton());
    ASSERT_EQ(pickerCells().size(), 2u);
    tap(pickerCells()[1]);
    MiraImageOverlayViewController* shown = preview();
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->imageName(), "Tall.png");
    EXPECT_TRUE(MiraPreventExternalOpen::isPrevented());
    if (!convert) {
      shot("preview-tall");
      tap(shown->cancelButton()->view());
      EXPECT_EQ(preview(), nullptr);
      EXPECT_TRUE(captured().empty());
    } else {
      tap(shown->convertButton()->view());
      expectCreateWorkflowOffline();
    }
  }
  EXPECT_FALSE(MiraPreventExternalOpen::isPrevented());
  EXPECT_EQ(captured(), std::vector<std::string>{"Tall.png"});

  // The JPEG twice under one name: two files, each its own picture.
  ASSERT_TRUE(mira::platform::Image::imageWithContentsOfFile(pictures + "/IMG_0001.JPG"));
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    tap(screen->selectPhotoButton());
    ASSERT_EQ(pickerCells().size(), 2u);
    tap(pickerCells()[0]);
    ASSERT_NE(preview(), nullptr);
    tap(preview()->convertButton()->view());
    expectCreateWorkflowOffline();
  }
  EXPECT_EQ(captured(), (std::vector<std::string>{"IMG_0001 2.JPG", "IMG_0001.JPG", "Tall.png"}));
  const std::string dir = MiraImageToPDFViewController::temporaryImageDirPath();
  const std::string described = Python(kMetadata, {dir + "/Tall.png", dir + "/IMG_0001.JPG", dir + "/IMG_0001 2.JPG"});
  EXPECT_EQ(described, "PNG 60 240 - 0\nJPEG 160 90 - 0\nJPEG 160 90 - 0\n") << "no text chunks, no EXIF";
  // The sources still carry theirs (the check sees metadata where it is).
  EXPECT_EQ(Python(kMetadata, {pictures + "/Tall.png", pictures + "/IMG_0001.JPG"}), "PNG 60 240 Location 0\nJPEG 160 90 exif 2\n");

  // Another kind of picture is refused with the alert; nothing is written. Unsafe names are
  // reduced before they name a file.
  Ref<mira::platform::Image> picture = mira::platform::Image::imageWithContentsOfFile(pictures + "/Tall.png");
  screen->didFinishPickingImage(picture.get(), "Animation.gif");
  ASSERT_EQ(mira::ui::AlertView::visibleAlerts().size(), 1u);
  EXPECT_EQ(mira::ui::AlertView::visibleAlerts()[0]->message(), Text("IDS_CREATE_FAILED_UNSUPPORTED_TYPE"));
  screen->didFinishPickingImage(picture.get(), "../../escape.png");
  EXPECT_EQ(captured().size(), 4u);
  EXPECT_EQ(fs::path(screen->lastWrittenPath()).parent_path(), fs::path(dir));
  mira::ui::ImagePickerController::setPicturesFolder("");
  MiraImageToPDFViewController::removeTemporaryImageDirectory();
}

const char* kTurned = R"(
import sys
from PIL import Image
# As a camera held upright stores it: turned a quarter anticlockwise, tagged 6 (turn clockwise).
stored = Image.new("RGB", (160, 90), (200, 30, 30))
for y in range(45, 90):
    for x in range(160):
        stored.putpixel((x, y), (30, 60, 200))
exif = Image.Exif()
exif[0x0112] = 6
stored.save(sys.argv[1] + "/Turned.jpg", exif=exif.tobytes(), quality=95)
)";

const char* kHalves = R"(
import sys
from PIL import Image
im = Image.open(sys.argv[1])
def name(p):
    return "red" if p[0] > p[2] else "blue"
print(im.size[0], im.size[1], name(im.getpixel((10, 80))), name(im.getpixel((80, 80))), len(im.getexif()))
)";

TEST_P(ConversionScreens, APictureTaggedWithAnOrientationIsTurnedUprightBeforeItIsConverted) {
  const std::string pictures = gDir + "/Turned-" + GetParam();
  ASSERT_EQ(PicturesFrom(pictures, kTurned), "");

  MiraImageToPDFViewController* screen = captureScreen();
  tap(screen->selectPhotoButton());
  ASSERT_EQ(pickerCells().size(), 1u);
  tap(pickerCells()[0]);
  MiraImageOverlayViewController* shown = preview();
  ASSERT_NE(shown, nullptr);
  ASSERT_NE(shown->image(), nullptr);
  // The preview already shows it upright: tall, the blue half on the left.
  EXPECT_EQ(shown->image()->pixelWidth(), 90);
  EXPECT_EQ(shown->image()->pixelHeight(), 160);
  EXPECT_EQ(shown->image()->orientation(), mira::platform::ImageOrientation::Up);
  tap(shown->convertButton()->view());
  expectCreateWorkflowOffline();
  EXPECT_EQ(captured(), std::vector<std::string>{"Turned.jpg"});
  const std::string written = MiraImageToPDFViewController::temporaryImageDirPath() + "/Turned.jpg";
  EXPECT_EQ(Python(kHalves, {written}), "90 160 blue red 0\n") << "upright pixels, no tag left to turn them again";
  mira::ui::ImagePickerController::setPicturesFolder("");
  MiraImageToPDFViewController::removeTemporaryImageDirectory();
}

// The buttons' places by device and orientation, with the library button alone and with a camera
// that a test profile reports, through a rotation on the virtual clock.
TEST_P(ConversionScreens, TheButtonsFollowTheLayoutTable) {
  for (bool camera : {false, true}) {
    mira::platform::DeviceProfile profile = *mira::platform::DeviceProfile::fromDescription(GetParam());
    profile.camera = camera;
    mira::ui::Screen::mainScreen().setProfile(profile);
    MiraImageToPDFViewController* screen = captureScreen();
    EXPECT_EQ(screen->takePhotoButton()->isHidden(), !camera);
    for (auto orientation : {mira::platform::InterfaceOrientation::Portrait, mira::platform::InterfaceOrientation::LandscapeLeft}) {
      mira::ui::RotateTo(orientation, 0.4);
      settle();
      EXPECT_FALSE(screen->actuallyChangingOrientation());
      const double w = screen->selectPhotoButton()->frame().size.width, p = 30;
      const auto b = screen->view()->bounds();
      const double cx = b.size.width / 2, cy = b.size.height / 2;
      const bool portrait = orientation == mira::platform::InterfaceOrientation::Portrait;
      Point libraryAt, cameraAt;
      if (!camera) {
        libraryAt = {cx, w / 2 + p};
      } else if (portrait && tablet()) {
        cameraAt = {cx, w / 2 + p}, libraryAt = {cx, w / 2 + p + w + p};
      } else if (portrait) {
        cameraAt = {cx, b.size.height / 2 - w / 2 - p / 2}, libraryAt = {cx, cameraAt.y + w + p};
      } else if (tablet()) {
        cameraAt = {b.size.width / 2 - w / 2 - p / 2, w / 2 + p}, libraryAt = {cameraAt.x + w + p, w / 2 + p};
      } else {
        cameraAt = {b.size.width / 2 - w / 2 - p / 2, cy}, libraryAt = {cameraAt.x + w + p, cy};
      }
      EXPECT_EQ(screen->selectPhotoButton()->center(), libraryAt) << camera << " " << portrait;
      if (camera) {
        EXPECT_EQ(screen->takePhotoButton()->center(), cameraAt) << portrait;
      }
    }
    mira::ui::RotateTo(mira::platform::InterfaceOrientation::Portrait, 0);
    settle();
  }
}

INSTANTIATE_TEST_SUITE_P(Devices, ConversionScreens, ::testing::Values("tablet", "phone"), ConversionScreens::DeviceName);

}  // namespace
}  // namespace conversion_screens_test
