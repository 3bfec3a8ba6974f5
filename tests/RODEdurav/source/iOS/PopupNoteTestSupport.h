// Shared by the tests of the popup note editor, its list and its cells: comments made from property
// dictionaries (no engine comment behind them), and a scene of one device profile with a window,
// a root controller, the application bundle and a driver that types and taps as a person does.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "../../../src/ReaderTestSupport.h"  // IWYU pragma: export
#include "ApprovedShot.h"
#include "RODEdurav/source/PVComment.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/DeviceProfile.h"
#include "platform/testing/ScreenshotComparison.h"
#include "platform/testing/TestDriver.h"
#include "platform/uikit/Screen.h"
#include "platform/uikit/ViewController.h"
#include "platform/uikit/Window.h"
#include "talvoreader/QorPrefs.h"
#include "testkit/Corpus.h"
#include "vellodoc/CommentInterface.h"
#include "zq/Dict.h"

namespace talvoreader::testing {

// A note's or a reply's entries; an empty optional leaves the entry out.
struct NoteSpec {
  std::optional<std::string> contents, author, date;
};

inline vqt::Dict NoteDict(const NoteSpec& s) {
  vqt::Dict d(4);
  auto put = [&](int32_t key, const std::optional<std::string>& v) {
    if (v) d.set(vqt::Value::fromInt(key), zq::String(v->c_str()));
  };
  put(zqdoc::kPropContents, s.contents);
  put(zqdoc::kPropAuthor, s.author);
  put(zqdoc::kPropModDate, s.date);
  return d;
}

// A comment whose properties are the note and, when given, the replies entry.
inline std::unique_ptr<PVComment> NoteComment(const NoteSpec& note, std::optional<vqt::Value> replies = std::nullopt) {
  vqt::Dict d = NoteDict(note);
  if (replies) d.set(vqt::Value::fromInt(zqdoc::kPropReplies), *replies);
  return std::make_unique<PVComment>(PVEngineComment(), d);
}

inline vqt::Dict RepliesDict(const std::vector<NoteSpec>& replies) {
  vqt::Dict d(replies.size() + 1);
  for (size_t i = 0; i < replies.size(); ++i) d.set(vqt::Value::fromInt(int32_t(i + 1)), NoteDict(replies[i]));
  return d;
}

class PopupNoteScene : public ReaderClockTest {
 protected:
  void SetUp() override {
    ReaderClockTest::SetUp();
    sharedApp().resourceBundle =
        mira::platform::Bundle::bundleWithPath(mira::testkit::AppBundleDir() + "/RODEduravResources.bundle");
    previousProfile = mira::ui::Screen::mainScreen().profile();
    savedAuthor = QorPrefs::shared().get_commentAuthor();
    QorPrefs::shared().set_commentAuthor(std::string("Zoë"));
  }
  void TearDown() override {
    closeScene();
    QorPrefs::shared().set_commentAuthor(savedAuthor);
    mira::ui::Screen::mainScreen().setProfile(previousProfile);
    ReaderClockTest::TearDown();
  }
  void openScene(const mira::platform::DeviceProfile& profile) {
    closeScene();
    mira::ui::Screen::mainScreen().setProfile(profile);
    sharedApp().tabletOverride = profile.idiom == mira::platform::UserInterfaceIdiom::Pad ? 1 : 0;
    window = mira::platform::make<mira::ui::Window>(mira::ui::Screen::mainScreen().bounds());
    window->makeKeyAndVisible();
    root = mira::platform::make<mira::ui::ViewController>();
    mira::ui::SetRootViewController(*window, root.get());
    root->view()->setBackgroundColor(mira::platform::Color::white(0.85));
    driver = std::make_unique<mira::platform::TestDriver>(*window);
  }
  void closeScene() {
    driver.reset();
    root = nullptr;
    window = nullptr;
    // The keyboard of an editor that went with the window slides out here, not in the next test of
    // the process (its notification would reach that test's views).
    advance(1000);
    settle();
  }
  // Animations and the keyboard's slide run out.
  void rest() {
    advance(1000);
    settle();
    window->layoutIfNeeded();
  }
  void check(const std::string& name) {
    rest();
    ExpectApprovedShot(*window, name);
  }
  mira::platform::Point centreOf(mira::ui::View* v) {
    const mira::platform::Rect f = v->convertRectToView(v->bounds(), nullptr);
    return {f.origin.x + f.size.width / 2, f.origin.y + f.size.height / 2};
  }
  void tapView(mira::ui::View* v) {
    driver->tap(centreOf(v));
    settle();
  }

  mira::platform::DeviceProfile previousProfile;
  std::optional<std::string> savedAuthor;
  mira::platform::Ref<mira::ui::Window> window;
  mira::platform::Ref<mira::ui::ViewController> root;
  std::unique_ptr<mira::platform::TestDriver> driver;
};

}  // namespace talvoreader::testing
