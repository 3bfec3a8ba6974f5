// The popup note handler: the editor shown over the document view controller with the note's
// lightened colours and the document's flags, the gesture groups it suppresses given back exactly on
// every way the popup ends, the buttons reaching the tool handler, late presses ignored, and the
// small views and values of the popup.
#include "RODEdurav/source/iOS/MiraPopupTapThruView.h"
#include "RODEdurav/source/iOS/PVPopupNoteContentObject.h"
#include "RODEdurav/source/PVSaveModifiedDocument.h"
#include "StickyNoteTestSupport.h"

namespace talvoreader::testing {
namespace {

using Counters = std::array<int32_t, 6>;
constexpr Counters kZero{};

class PVCommentPopupHandlerIOSTest : public StickyNoteFixture {
 protected:
  // Starts a new note with the tool at a page point: the editor opens in edit mode.
  void startNote(double x, double y) {
    ASSERT_TRUE(cm().setActiveTool(kCommentToolStickyNote));
    tap(0, x, y);
    ASSERT_TRUE(editor);
  }
  // The annotations of page 0 of the document saved now, resolved.
  std::vector<nlohmann::json> savedAnnots(const std::string& name) {
    const std::string out = (dir.path / name).string();
    EXPECT_EQ(saveModifiedDocumentTo(doc.get(), out), PVSaveResult::kSaved);
    mira::testkit::CorpusFile f;
    f.path = out;
    std::vector<nlohmann::json> annots;
    const auto q = mira::testkit::QpdfDocument::Load(f);
    if (!q) return annots;
    for (const auto& a : q->Get(q->Page(0), "/Annots")) {
      nlohmann::json resolved = q->Resolve(a);
      nlohmann::json flat;
      for (auto it = resolved.begin(); it != resolved.end(); ++it) flat[it.key()] = q->Resolve(it.value());
      annots.push_back(flat);
    }
    return annots;
  }
};

TEST_F(PVCommentPopupHandlerIOSTest, EveryPathGivesTheGestureGroupsBack) {
  struct Path {
    const char* name;
    bool newNote;
    Counters whileShown;
  } paths[] = {
      {"new note saved", true, {1, 0, 1, 1, 1, 1}},
      {"new note cancelled", true, {1, 0, 1, 1, 1, 1}},
      {"note opened, edit entered and cancelled, closed", false, {1, 0, 1, 1, 0, 1}},
      {"note opened, edit entered, closed by a tap on the page", false, {1, 0, 1, 1, 0, 1}},
      {"note opened, edit entered twice, deleted", false, {1, 0, 1, 1, 0, 1}},
  };
  int n = 0;
  for (const Path& path : paths) {
    SCOPED_TRACE(path.name);
    show(AnnotatedPdf({CommentFixturePage()}));
    editor = nullptr;
    disables = {};
    enables = {};
    if (path.newNote) {
      startNote(300, 300);
    } else {
      tap(0, 110, 610);
    }
    ASSERT_TRUE(editor);
    EXPECT_EQ(counters(), path.whileShown);
    switch (n++) {
      case 0: editor->save("A"); break;
      case 1: editor->cancel(); break;
      case 2:
        editor->enterEditMode();
        EXPECT_EQ(counters()[4], 1);
        editor->cancel();
        EXPECT_EQ(counters()[4], 0);
        editor->close();
        break;
      case 3:
        editor->enterEditMode();
        tap(0, 400, 700);
        break;
      case 4:
        editor->enterEditMode();
        editor->enterEditMode();
        editor->remove();
        break;
    }
    EXPECT_EQ(counters(), kZero);
    EXPECT_EQ(disables[0], 1);
    EXPECT_EQ(enables[0], 1);
    EXPECT_EQ(disables[4], enables[4]);
    EXPECT_EQ(popup().popupViewController(), nullptr);
    EXPECT_EQ(cm().getInteractionState(), kInteractionIdle);
    EXPECT_FALSE(popup().closePopup());
  }
}

TEST_F(PVCommentPopupHandlerIOSTest, OverlappingSuppressionsOfGroupZeroPostOnce) {
  show(AnnotatedPdf({CommentFixturePage()}));
  tap(0, 110, 610);
  ASSERT_TRUE(editor);
  disableDocViewGestures(view.get(), 61);  // the free text editor over it
  EXPECT_EQ(disables[0], 1);
  editor->close();
  EXPECT_EQ(enables[0], 0);
  EXPECT_EQ(counters(), (Counters{1, 0, 1, 1, 1, 1}));
  enableDocViewGestures(view.get(), 61);
  EXPECT_EQ(enables[0], 1);
  // An unmatched enable neither goes below zero nor posts.
  enableDocViewGestures(view.get(), 63);
  EXPECT_EQ(counters(), kZero);
  EXPECT_EQ(enables[0], 1);
}

TEST_F(PVCommentPopupHandlerIOSTest, PopupOverTheDocumentControllerWithTheNotesColoursAndFlags) {
  show(AnnotatedPdf({CommentFixturePage()}));
  int shown = 0, dismissed = 0;
  auto& center = mira::platform::NotificationCenter::defaultCenter();
  tokens.push_back(center.addObserverForName(PVCommentsNotifications::popUpShown(), nullptr,
                                             [&](const mira::platform::Notification&) { ++shown; }));
  tokens.push_back(center.addObserverForName(PVCommentsNotifications::popUpDismissed(), nullptr,
                                             [&](const mira::platform::Notification&) { ++dismissed; }));
  tap(0, 110, 610);
  ASSERT_TRUE(editor);
  // The red note's colours lightened towards white: 0.2 of the colour outside, 0.05 inside.
  EXPECT_EQ(editor->params.comment, cm().getActiveComment());
  EXPECT_NEAR(editor->params.outerColor.green, 0.8, 1e-6);
  EXPECT_NEAR(editor->params.innerColor.green, 0.95, 1e-6);
  EXPECT_DOUBLE_EQ(editor->params.outerColor.red, 1.0);
  EXPECT_TRUE(editor->params.selectable && editor->params.editable && editor->params.canBeDeleted);
  EXPECT_EQ(editor->params.type, 0);
  mira::ui::ViewController* c = editor->viewController();
  EXPECT_EQ(c->parentViewController(), docController.get());
  EXPECT_EQ(c->view()->superview(), docController->view());
  EXPECT_EQ(c->view()->frame(), root->view()->bounds());
  EXPECT_EQ(cm().getInteractionState(), kInteractionCommentOpen);
  EXPECT_EQ(shown, 1);
  editor->close();
  EXPECT_EQ(c->parentViewController(), nullptr);
  EXPECT_EQ(c->view()->superview(), nullptr);
  EXPECT_EQ(dismissed, 1);
  // Close leaves the note.
  EXPECT_TRUE(look(0, 110, 610));
  // Delete removes the note and its popup.
  tap(0, 110, 610);
  ASSERT_TRUE(editor);
  editor->remove();
  std::vector<std::string> subtypes;
  for (const auto& a : savedAnnots("deleted.pdf")) subtypes.push_back(a.value("/Subtype", ""));
  EXPECT_EQ(subtypes, (std::vector<std::string>{"/Highlight", "/Ink", "/FreeText", "/Popup"}));
}

TEST_F(PVCommentPopupHandlerIOSTest, SavingANewNoteGivesTheAuthorAndTheContent) {
  show(AnnotatedPdf({CommentFixturePage()}));
  startNote(300, 300);
  editor->save("Crème brûlée\nligne deux");
  bool saw = false;
  for (const auto& a : savedAnnots("new.pdf")) {
    if (a.value("/Subtype", "") != "/Text" || a.contains("/IRT") || a.value("/Contents", "") == "u:Note") continue;
    saw = true;
    EXPECT_EQ(mira::testkit::QpdfDocument::Text(a["/Contents"]), "Crème brûlée\nligne deux");
    EXPECT_EQ(mira::testkit::QpdfDocument::Text(a["/T"]), "Zoë");
  }
  EXPECT_TRUE(saw);
}

TEST_F(PVCommentPopupHandlerIOSTest, LatePressesReachNoToolHandler) {
  struct Row {
    const char* name;
    bool onNote;     // the popup of the fixture's note, else a new note's
    bool deselect;   // the note is deselected under the popup (as a page turn leaves it)
    int press;       // 0 save, 1 delete, 2 close, 3 cancel
    bool closeFirst; // the popup closed before the press
    bool stillShown;
  } rows[] = {
      {"save after the popup closed", false, false, 0, true, false},
      {"save for a note no longer active", true, true, 0, false, false},
      {"delete for a note no longer active", true, true, 1, false, false},
      {"close for a note no longer active", true, true, 2, false, false},
      {"cancel for an existing note", true, false, 3, false, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    show(AnnotatedPdf({CommentFixturePage()}));
    editor = nullptr;
    if (row.onNote) {
      tap(0, 110, 610);
    } else {
      startNote(300, 300);
    }
    ASSERT_TRUE(editor);
    if (row.closeFirst) popup().closePopup();
    if (row.deselect) cm().deActivateCommentAndTool();
    EXPECT_NO_THROW({
      switch (row.press) {
        case 0: editor->save("late"); break;
        case 1: editor->remove(); break;
        case 2: editor->close(); break;
        case 3: popup().cancelPressedOnPopup(); break;
      }
    });
    EXPECT_EQ(popup().popupViewController() != nullptr, row.stillShown);
    if (!row.stillShown) {
      EXPECT_EQ(counters(), kZero);
    }
    // Nothing was changed, deleted or made.
    EXPECT_EQ(saveModifiedDocumentTo(doc.get(), (dir.path / "late.pdf").string()), PVSaveResult::kNotModified);
    if (row.stillShown) editor->close();
  }
}

TEST_F(PVCommentPopupHandlerIOSTest, FiveHundredOpenSaveCloseCycles) {
  show(AnnotatedPdf({CommentFixturePage()}));
  for (int i = 0; i < 500; ++i) {
    startNote(200 + i % 200, 300);
    editor->save("note " + std::to_string(i));
    editor = nullptr;
    editors.clear();
    if (i % 100 == 99) settle();
  }
  EXPECT_EQ(counters(), kZero);
  size_t texts = 0;
  for (const auto& a : savedAnnots("cycles.pdf")) texts += a.value("/Subtype", "") == "/Text";
  EXPECT_EQ(texts, 502u);  // the fixture's note and reply, and the new notes
}

TEST(MiraPopupTapThruViewTest, EmptyAreaLetsTouchesThrough) {
  auto below = mira::platform::make<mira::ui::View>(mira::platform::Rect{{0, 0}, {100, 100}});
  auto over = mira::platform::make<MiraPopupTapThruView>(mira::platform::Rect{{0, 0}, {100, 100}});
  auto button = mira::platform::make<mira::ui::View>(mira::platform::Rect{{10, 10}, {20, 20}});
  below->addSubview(over.get());
  over->addSubview(button.get());
  EXPECT_EQ(below->hitTest({50, 50}), below.get());
  EXPECT_EQ(below->hitTest({15, 15}), button.get());
}

TEST(PVPopupNoteContentObjectTest, DescriptionFillsDateAuthorContentInOrder) {
  auto entry = PVPopupNoteContentObject::initWithContent("50%@ off", "12/24/2026", "Ann");
  EXPECT_EQ(entry->description(), "Date 12/24/2026, Author Ann, Content 50%@ off");
}


// With no note editor to show, or one that cannot be made, a tapped note leaves nothing waiting
// for it to close: the next tap is not taken to close it, and the note can be tapped again.
TEST_F(PVCommentPopupHandlerIOSTest, ANoteThatCannotBeShownLeavesNothingWaiting) {
  for (const bool factory : {false, true}) {
    SCOPED_TRACE(factory ? "the editor cannot be made" : "no editor");
    show(AnnotatedPdf({CommentFixturePage()}));
    PVCommentUIServices s = commentUIServices();
    if (factory) {
      s.createPopupNoteViewController = [](const PVPopupNoteParameters&) { return nullptr; };
    } else {
      s.createPopupNoteViewController = nullptr;
    }
    setCommentUIServices(std::move(s));
    for (int i = 0; i < 2; ++i) {
      tap(0, 110, 610);
      EXPECT_EQ(popup().popupViewController(), nullptr);
      EXPECT_EQ(cm().getInteractionState(), kInteractionIdle);
      EXPECT_EQ(cm().getActiveComment(), nullptr);
    }
    close();
  }
}

}  // namespace
}  // namespace talvoreader::testing
