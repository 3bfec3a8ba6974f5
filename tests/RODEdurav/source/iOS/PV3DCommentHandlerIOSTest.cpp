// Taps on 3D annotations: the export of the 3D data under the overlay, the file offered through the
// Open In menu and deleted when the menu ends, the counter that numbers the files, names already
// taken (a planted link among them), documents that forbid copying, a second tap, failures, and the
// files of a closed document or of an earlier run.
#include "testkit/ScratchDir.h"
#include "RODEdurav/source/iOS/PV3DCommentHandlerIOS.h"

#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "../CommentFixture.h"
#include "BuildingBlocks/iOS/UIKit/MiraProgressViewController.h"
#include "RODEdurav/source/iOS/PV3DProgressViewHandlerIOS.h"
#include "platform/foundation/DeviceProfile.h"
#include "platform/uikit/Control.h"
#include "platform/uikit/Screen.h"
#include "platform/uikit/ExternalActions.h"
#include "platform/uikit/SharingControllers.h"
#include "platform/uikit/ViewController.h"
#include "platform/uikit/Window.h"
#include "talvoreader/QorExtractionFolder.h"
#include "testkit/Process.h"

namespace talvoreader::testing {
namespace {

namespace fs = std::filesystem;
using mira::platform::Ref;

// The 3D data of the fixtures, with every byte value.
std::string ModelBytes(size_t size) {
  std::string out(size, '\0');
  // Since 7 is odd, i * 7 runs through all 256 values in each block of 256 bytes, and i / 256
  // shifts each block by one, so neighbouring blocks differ and a repeated or swapped block shows.
  // Byte 0 is 0, byte 1 is 7 and byte 256 is (1792 + 1) & 0xFF = 1.
  for (size_t i = 0; i < size; ++i) out[i] = static_cast<char>((i * 7 + i / 256) & 0xFF);
  return out;
}

std::string Hex(const std::string& bytes) {
  static const char* digits = "0123456789ABCDEF";
  std::string out;
  // Read as unsigned char: a byte from 0x80 up could otherwise be negative and index outside the
  // digits. 0x9C gives "9C".
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  // ">" is the end-of-data mark of ASCIIHexDecode.
  return out + ">";
}

struct Model {
  std::string dict;  // the 3DD stream's entries; empty: the annotation has no 3DD
  std::string data;
};

// One page with a 3D annotation over [100 100 300 300]; `modelObject` is the 3DD stream's number.
std::string Pdf3D(const Model& model, int* modelObject = nullptr) {
  mira::testkit::PdfBuilder b;
  // The numbers are reserved first because the objects refer to each other: the page names the
  // tree as its parent and the tree names the page as its kid.
  const int catalog = b.Reserve(), tree = b.Reserve(), page = b.Reserve();
  std::string annot = "<< /Type /Annot /Subtype /3D /Rect [100 100 300 300]";
  if (!model.dict.empty()) {
    const int stream = b.AddStream(model.dict, model.data);
    // Set only when there is a 3DD stream; otherwise the caller's value stays as it was.
    if (modelObject) *modelObject = stream;
    annot += " /3DD " + std::to_string(stream) + " 0 R";
  }
  const int a = b.Add(annot + " >>");
  b.Set(page, "<< /Type /Page /Parent " + std::to_string(tree) + " 0 R /MediaBox [0 0 612 792] /Annots [" +
                  std::to_string(a) + " 0 R] >>");
  b.Set(tree, "<< /Type /Pages /Kids [" + std::to_string(page) + " 0 R] /Count 1 >>");
  b.Set(catalog, "<< /Type /Catalog /Pages " + std::to_string(tree) + " 0 R >>");
  return b.Build(catalog);
}

using mira::testkit::ReadFileBytes;

// Depth first, the view itself before its subviews; gives the first button whose title matches
// exactly, or null. `view` must not be null.
mira::ui::Button* FindButton(mira::ui::View* view, const std::string& title) {
  if (auto* b = dynamic_cast<mira::ui::Button*>(view); b && b->currentTitle() == title) return b;
  for (const auto& v : view->subviews())
    if (auto* found = FindButton(v.get(), title)) return found;
  return nullptr;
}

// A button of the Open In menu, wherever it shows.
mira::ui::Button* MenuButton(const std::string& title) {
  // All windows are searched, since the menu need not lie in the fixture's own window.
  for (mira::ui::Window* w : mira::ui::Window::windows())
    if (auto* b = FindButton(w, title)) return b;
  return nullptr;
}

class PV3DCommentHandlerIOSTest : public CommentFixture {
 protected:
  void SetUp() override {
    CommentFixture::SetUp();
    // Done before a test opens its document, as handler3D() and overlay() count on this handler
    // being the one in use.
    PV3DCommentHandlerIOS::registerHandler();
    // The Open In menu slides up from the bottom, with its Cancel button.
    mira::ui::Screen::mainScreen().setProfile(mira::platform::DeviceProfile::phone());
    // Exports go below the test's scratch folder, so a test can plant files there and check that
    // the folder is empty.
    extraction::setRoot((dir.path / "extracted").string());
    window = mira::platform::make<mira::ui::Window>(mira::platform::Rect{{0, 0}, {768, 1024}});
    root = mira::platform::make<mira::ui::ViewController>();
    root->view()->setFrame({{0, 0}, {768, 1024}});
    window->rootViewController = root;
    window->addSubview(root->view());
    window->makeKeyAndVisible();
    // The record is shared by the whole process; cleared so that its last entry can only come from
    // this test.
    mira::ui::ExternalActions::clearRecorded();
  }
  void TearDown() override {
    // Some tests end with a menu still up. Up to four are cancelled, each given a second of
    // virtual time to slide away before the next is looked for.
    for (int i = 0; i < 4; ++i)
      if (auto* cancel = MenuButton("Cancel")) {
        cancel->sendActionsForControlEvents(mira::ui::ControlEventTouchUpInside);
        advance(1000);
      }
    // Closed while the window and the extraction root still stand: closing deletes the document's
    // exports, which lie under that root.
    close();
    window->rootViewController = nullptr;
    root = nullptr;
    window = nullptr;
    extraction::setRoot({});
    mira::ui::Screen::mainScreen().setProfile(mira::platform::DeviceProfile::current());
    CommentFixture::TearDown();
  }
  PV3DCommentHandler& handler3D() { return *static_cast<PV3DCommentHandler*>(cm().getToolHandlerForType(7)); }
  // A tap on the annotation, through the document view.
  void tapModel() {
    const GestureID g = QorDocViewManager::nextGestureID();
    // The middle of the annotation's rectangle, which runs from 100 to 300 both ways. If the view
    // does not want the tap, nothing is sent and no failure is raised; the tests check the outcome
    // instead.
    const QorPoint at = galley(0, 200, 200);
    if (view->wantsTapGesture(g, at)) view->handleTapGesture(g, at);
  }
  // Null when no overlay is up. The pointer is borrowed, so a test that looks at an overlay after
  // it has ended must hold it in a Ref.
  PVProgressNoCancelViewController* overlay() {
    auto* p = dynamic_cast<PV3DProgressViewHandlerIOS*>(handler3D().progressViewHandler());
    return p ? p->controller() : nullptr;
  }
  // The name the handler gives export `number`: 5 with ".u3d" is temp3D5.u3d in the document's
  // extraction folder. `extension` brings its own dot.
  fs::path exported(int number, const char* extension) {
    return fs::path(doc->getExtractionFolder()) / ("temp3D" + std::to_string(number) + extension);
  }

  Ref<mira::ui::Window> window;
  Ref<mira::ui::ViewController> root;
};

// One model behind a filter and one stored raw, so a test that uses both covers an export that
// must decode and one that need not. The hex text is 2 * 5000 + 1 = 10001 characters long.
const Model kU3D{"/Type /3D /Subtype /U3D /Filter /ASCIIHexDecode", Hex(ModelBytes(5000))};
const Model kPRC{"/Type /3D /Subtype /PRC", ModelBytes(3000)};

TEST_F(PV3DCommentHandlerIOSTest, ExportedDataIsOfferedAndDeletedWhenTheMenuEnds) {
  ASSERT_TRUE(mira::testkit::HaveTool("qpdf"));
  struct Row {
    const char* name;
    Model model;
    const char* extension;
    const char* button;
  } rows[] = {
      {"U3D, menu dismissed", kU3D, ".u3d", "Cancel"},
      {"PRC, handed to an application", kPRC, ".prc", mira::ui::DocumentInteractionController::kDefaultApplication},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    int object = 0;
    open(Pdf3D(row.model, &object));
    // The counter is static and runs on across documents and tests, so the expected number is
    // worked out from its present value just before the tap.
    const int number = PV3DCommentHandler::lastExportNumber() + 1;
    tapModel();
    ASSERT_NE(overlay(), nullptr) << "the overlay shows while the export runs";
    settle();
    EXPECT_EQ(overlay(), nullptr) << "and ends with it";
    const fs::path file = exported(number, row.extension);
    ASSERT_TRUE(fs::is_regular_file(file));
    // qpdf decodes the same stream object on its own, as a second opinion beside ModelBytes.
    const auto reference =
        mira::testkit::RunProcess({"qpdf", "--show-object=" + std::to_string(object), "--filtered-stream-data", path});
    EXPECT_EQ(reference.exit_code, 0);
    EXPECT_TRUE(ReadFileBytes(file) == reference.out) << "the decoded 3D data, as qpdf decodes it";
    // data.size() is the stored length: 10001 for the hex model, which decodes to 5000 bytes, and
    // 3000 for the raw one.
    EXPECT_TRUE(ReadFileBytes(file) == ModelBytes(row.model.data.size() > 5000 ? 5000 : 3000));
    mira::ui::Button* button = MenuButton(row.button);
    ASSERT_NE(button, nullptr) << "the Open In menu is up";
    button->sendActionsForControlEvents(mira::ui::ControlEventTouchUpInside);
    advance(1000);  // the menu slides away
    EXPECT_FALSE(fs::exists(file));
    if (std::string(row.button) != "Cancel") {
      ASSERT_FALSE(mira::ui::ExternalActions::recorded().empty());
      // The record keeps the path the application was given, though the file itself is gone by
      // now.
      EXPECT_EQ(mira::ui::ExternalActions::recorded().back(),
                (mira::ui::ExternalAction{mira::ui::ExternalAction::Kind::OpenFile, file.string(), ""}));
    }
  }
}

TEST_F(PV3DCommentHandlerIOSTest, FailuresEndTheOverlayAndOfferNothing) {
  struct Row {
    const char* name;
    Model model;
    // 0 when the export is refused before it takes a number, 1 when it fails after that.
    int numbersTaken;  // by the failed export
  } rows[] = {
      {"no 3D data", {"", ""}, 0},
      {"a model that is neither U3D nor PRC", {"/Type /3D /Subtype /OBJ", "v 0 0 0"}, 0},
      {"data that does not decode: the counter still advances", {"/Type /3D /Subtype /U3D /Filter /NoSuchDecode", "not decodable"}, 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    open(Pdf3D(row.model));
    const int before = PV3DCommentHandler::lastExportNumber();
    tapModel();
    settle();
    EXPECT_EQ(overlay(), nullptr);
    EXPECT_EQ(PV3DCommentHandler::lastExportNumber(), before + row.numbersTaken);
    EXPECT_EQ(MenuButton("Cancel"), nullptr);
    // Also shows that the export whose data did not decode left no partial file behind.
    EXPECT_TRUE(fs::is_empty(doc->getExtractionFolder()));
  }
  // The next export takes the next number.
  open(Pdf3D(kPRC));
  // A number used up by a failure is not given out again: if the counter stood at 10 before the
  // rows, the third row moved it to 11 and this export is 12.
  const int next = PV3DCommentHandler::lastExportNumber() + 1;
  tapModel();
  settle();
  EXPECT_TRUE(fs::exists(exported(next, ".prc")));
}

TEST_F(PV3DCommentHandlerIOSTest, ADocumentThatForbidsCopyingShowsNothingAndExportsNothing) {
  ASSERT_TRUE(mira::testkit::HaveTool("qpdf"));
  const std::string plain = WriteFile(dir.path / "plain3d.pdf", Pdf3D(kPRC));
  const std::string locked = (dir.path / "nocopy3d.pdf").string();
  ASSERT_EQ(mira::testkit::RunProcess({"qpdf", "--encrypt", "", "owner", "256", "--extract=n", "--", plain, locked}).exit_code, 0);
  openPath(locked);
  const int before = PV3DCommentHandler::lastExportNumber();
  tapModel();
  // Checked before settle(), because the overlay of a permitted export would be gone afterwards
  // too.
  EXPECT_EQ(overlay(), nullptr);
  settle();
  EXPECT_EQ(PV3DCommentHandler::lastExportNumber(), before);
  EXPECT_TRUE(fs::is_empty(doc->getExtractionFolder()));
}

TEST_F(PV3DCommentHandlerIOSTest, TakenNamesArePassedOverAndAPlantedLinkIsNotFollowed) {
  open(Pdf3D(kPRC));
  const int next = PV3DCommentHandler::lastExportNumber() + 1;
  const fs::path victim = dir.path / "victim.txt";
  WriteFile(victim, "keep me");
  // A write that followed the link would replace the text of victim.txt, which is read back below.
  fs::create_symlink(victim, exported(next, ".prc"));
  WriteFile(exported(next + 1, ".prc"), "someone else's");
  tapModel();
  settle();
  EXPECT_EQ(ReadFileBytes(victim), "keep me");
  EXPECT_TRUE(fs::is_symlink(exported(next, ".prc")));
  EXPECT_EQ(ReadFileBytes(exported(next + 1, ".prc")), "someone else's");
  EXPECT_TRUE(ReadFileBytes(exported(next + 2, ".prc")) == ModelBytes(3000));
  // The counter moves on with each name passed over: from 10, the names 11 (the link) and 12 (the
  // file) are taken, the export is written as 13 and the counter stays at 13.
  EXPECT_EQ(PV3DCommentHandler::lastExportNumber(), next + 2);
}

TEST_F(PV3DCommentHandlerIOSTest, ASecondTapEndsTheFirstOverlay) {
  // Without 3D data neither tap exports a file, but the overlay shows all the same, so only the
  // overlays are under test.
  open(Pdf3D({"", ""}));
  tapModel();
  // Held by reference, so the first overlay can still be asked for its indicator after the handler
  // lets go of it, and its address cannot be reused by the second, which would spoil the
  // comparison below.
  Ref<PVProgressNoCancelViewController> first(overlay());
  ASSERT_TRUE(first);
  ASSERT_NE(first->progressIndicator(), nullptr) << "the first overlay is up";
  tapModel();
  ASSERT_NE(overlay(), nullptr);
  EXPECT_NE(overlay(), first.get());
  EXPECT_EQ(first->progressIndicator(), nullptr) << "the second tap ended the first overlay";
  first = nullptr;
  settle();
  EXPECT_EQ(overlay(), nullptr);
}

TEST_F(PV3DCommentHandlerIOSTest, ExportsGoWithTheDocumentAndWithTheRunThatMadeThem) {
  open(Pdf3D(kPRC));
  const int next = PV3DCommentHandler::lastExportNumber() + 1;
  tapModel();
  settle();
  const fs::path file = exported(next, ".prc");
  ASSERT_TRUE(fs::exists(file));
  ASSERT_NE(MenuButton("Cancel"), nullptr) << "the menu never ended";
  // The menu is still up, so it is the closing that deletes the file, not the end of the menu.
  close();
  EXPECT_FALSE(fs::exists(file));

  // A run that ended without closing its documents: its folder goes at the next start; a running
  // process keeps its own.
  const fs::path base = extraction::root();
  // The first level under the root is named by process id, as `mine` below shows; this one stands
  // for a run that is no longer alive.
  const fs::path dead = base / "4194305" / "doc1";
  fs::create_directories(dead);
  WriteFile(dead / "temp3D1.u3d", "left");
  // It belongs to no open document, so only the id of the running process keeps it from being
  // removed.
  const fs::path mine = base / std::to_string(::getpid()) / "doc999";
  fs::create_directories(mine);
  EXPECT_GE(extraction::removeStaleFolders(), 1u);
  EXPECT_FALSE(fs::exists(dead));
  EXPECT_TRUE(fs::exists(mine));
}

TEST_F(PV3DCommentHandlerIOSTest, ClosingDuringAnExportTouchesNothingFreed) {
  // 4 << 20 is 4,194,304 bytes, large enough that the export is unlikely to be over before the
  // document goes.
  open(Pdf3D({"/Type /3D /Subtype /U3D", ModelBytes(4 << 20)}));
  tapModel();
  // Closed while the export is queued or running on the document thread.
  view.reset();
  // The view goes first and the document next, with no settle() in between; the settle() after
  // them runs whatever UI work the export still posts, with both already gone.
  DestroyDocument(doc);
  settle();
  loader.reset();
  // There is no value to compare: the test passes by getting here without a crash.
  SUCCEED();
}

}  // namespace
}  // namespace talvoreader::testing
