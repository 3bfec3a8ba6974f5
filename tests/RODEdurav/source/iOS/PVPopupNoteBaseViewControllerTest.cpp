// The popup note editor with the real sticky note, popup and free-text handlers of a shown
// document: a new note typed and saved reaches the file, Cancel makes nothing, a note opened in view
// mode is edited, cancelled and saved, a note with replies is only read, forbidden edits open in
// view mode with Close alone, the author sent with a save, the button metrics, and a Save pressed
// after the document closed.
#include <cmath>

#include "PopupNoteTestSupport.h"
#include "RODEdurav/source/PVSaveModifiedDocument.h"
#include "RODEdurav/source/iOS/PVFreeTextCommentHandlerIOS.h"
#include "RODEdurav/source/iOS/PVPopupNoteBaseViewController.h"
#include "RODEdurav/source/iOS/PVPopupNoteCustomCell.h"
#include "StickyNoteTestSupport.h"
#include "platform/graphics/Font.h"
#include "platform/graphics/Text.h"
#include "platform/testing/TestDriver.h"
#include "testkit/Corpus.h"

namespace talvoreader::testing {
namespace {

using mira::platform::Ref;
using K = PVPopupNoteBaseViewControllerConstants;

// Drives the popup note editor end to end, from a tap on the page or a direct construction,
// through typing and button presses, to the annotations read back from the saved PDF. The fixture
// puts the real editors into the comment UI services and sends taps and keys through a test driver
// bound to the window. A test normally shows a document, then taps, then fetches the editor with
// shown() or from the free-text handler, types, presses a button and reads the file with
// savedNotes(). Where an editor is built by hand, its view is added under the root view instead.
class PVPopupNoteBaseViewControllerTest : public StickyNoteFixture {
 protected:
  // The base fixture comes first, because the window, the root controller and the services changed
  // here must already be in place. The services are read, changed in two factories and stored
  // again, so the other entries stay as the base set them.
  void SetUp() override {
    StickyNoteFixture::SetUp();
    sharedApp().resourceBundle =
        mira::platform::Bundle::bundleWithPath(mira::testkit::AppBundleDir() + "/RODEduravResources.bundle");
    PVCommentUIServices s = commentUIServices();
    s.createPopupNoteViewController = createPopupNoteEditor;
    s.createEditModeEditor = createEditModeNoteEditor;
    setCommentUIServices(std::move(s));
    // The window as large as the root controller's view, so every button lies inside it.
    window->setFrame(root->view()->frame());
    driver = std::make_unique<mira::platform::TestDriver>(*window);
  }
  // The driver was built on the window, so it goes before the base fixture is torn down.
  void TearDown() override {
    driver.reset();
    StickyNoteFixture::TearDown();
  }
  // The document view controller's view inside the window, as the reader has it.
  void showInWindow(const std::string& bytes) {
    // The document is shown first, since its controller's view is then hung under the root view,
    // inside the window where the driver's taps land.
    show(bytes);
    root->view()->addSubview(docController->view());
  }
  // Settles before looking, so an editor still being presented is found. Gives null when nothing
  // is up or when the controller is of another class, and the pointer is borrowed, so a test that
  // outlives the popup must take its own Ref.
  PVPopupNoteBaseViewController* shown() {
    settle();
    return dynamic_cast<PVPopupNoteBaseViewController*>(popup().popupViewController());
  }
  // Lays the view out first, so that the table has its cells when row 0, the note itself, is asked
  // for.
  PVPopupNoteParentCell* noteRow(PVPopupNoteBaseViewController* e) {
    e->view()->layoutIfNeeded();
    return dynamic_cast<PVPopupNoteParentCell*>(
        e->itemsViewController()->tableView()->cellForRowAtIndexPath(mira::ui::IndexPath::indexPathForRow(0, 0)));
  }
  // A failed ASSERT leaves only this helper, not the calling test, so the expectations after a
  // press still run and fail on their own.
  void press(mira::ui::Button* b) {
    ASSERT_NE(b, nullptr);
    ASSERT_FALSE(b->isHidden());
    // A person presses once the fades and the keyboard's slide are over.
    advance(1000);
    window->layoutIfNeeded();
    // Converting to a null view gives window coordinates, which the driver takes. The tap goes to
    // the middle: a button at x 200 and 50 wide is tapped at x 225.
    const auto f = b->convertRectToView(b->bounds(), nullptr);
    driver->tap({f.origin.x + f.size.width / 2, f.origin.y + f.size.height / 2});
    settle();
  }
  // The /Text annotations of page 0 that are notes rather than replies, as saved now: contents and
  // author.
  std::vector<std::pair<std::string, std::string>> savedNotes(const std::string& name) {
    advance(500);
    settle();
    std::string out = (dir.path / name).string();
    // Nothing changed: the file as it was opened.
    if (saveModifiedDocumentTo(doc.get(), out) == PVSaveResult::kNotModified) out = path;
    std::vector<std::pair<std::string, std::string>> notes;
    mira::testkit::CorpusFile f;
    f.path = out;
    // A file that can't be loaded gives an empty list, which the callers' size checks then report.
    const auto q = mira::testkit::QpdfDocument::Load(f);
    if (!q) return notes;
    for (const auto& ref : q->Get(q->Page(0), "/Annots")) {
      const nlohmann::json a = q->Resolve(ref);
      // An /IRT entry marks a reply, so a thread counts as one note however many answers it has.
      if (a.value("/Subtype", "") != "/Text" || a.contains("/IRT")) continue;
      // A missing /T reads as an empty author, so callers can't tell it from an author saved as an
      // empty string. Notes keep the order of /Annots, with the page's own note at index 0 and a
      // new one at index 1.
      notes.emplace_back(mira::testkit::QpdfDocument::Text(q->Resolve(a["/Contents"])),
                         a.contains("/T") ? mira::testkit::QpdfDocument::Text(q->Resolve(a["/T"])) : "");
    }
    return notes;
  }
  std::unique_ptr<mira::platform::TestDriver> driver;
};

// One note without replies, at the top left of the page.
AnnotPageSpec PlainNotePage() {
  // The rectangle runs from 100 to 120 across and from 600 to 620 up, so a tap at (110, 610) hits
  // its centre and one at (300, 300) falls on empty page.
  return {{{"/Subtype /Text /Rect [100 600 120 620] /C [1 1 0] /Contents (Old text) /T (Ann)"}}};
}

TEST_F(PVPopupNoteBaseViewControllerTest, ANewNoteIsTypedAndSavedWithItsAccentsAndLineBreak) {
  showInWindow(AnnotatedPdf({PlainNotePage()}));
  // With the tool active, a tap on empty page opens an editor for a new note; without it, the
  // tests tap the existing note to open that.
  ASSERT_TRUE(cm().setActiveTool(kCommentToolStickyNote));
  tap(0, 300, 300);
  PVPopupNoteBaseViewController* e = shown();
  ASSERT_NE(e, nullptr);
  EXPECT_TRUE(e->isEditMode());
  EXPECT_TRUE(e->deleteButton()->isHidden() && e->closeButton()->isHidden());
  // Save waits for text: it is enabled by the first character and disabled again once the text is
  // empty, whatever was typed in between.
  EXPECT_FALSE(e->saveButton()->isEnabled());
  // The note row took the keyboard as it came on screen.
  PVPopupNoteParentCell* row = noteRow(e);
  ASSERT_NE(row, nullptr);
  EXPECT_TRUE(row->textView()->isFirstResponder());
  EXPECT_EQ(row->authorLabel()->text(), "Zoë");
  driver->type("C");
  EXPECT_TRUE(e->saveButton()->isEnabled());
  driver->key({mira::ui::Key::Backspace});
  EXPECT_FALSE(e->saveButton()->isEnabled()) << "empty again";
  // The accents take more than one byte each in UTF-8 and the line break sits inside the text, so
  // the comparison with the saved file covers both the encoding and the line structure.
  driver->type("Crème brûlée\nligne deux");
  EXPECT_TRUE(e->saveButton()->isEnabled());
  press(e->saveButton());
  EXPECT_EQ(popup().popupViewController(), nullptr);
  const auto notes = savedNotes("typed.pdf");
  // Two notes are the page's own and the new one.
  ASSERT_EQ(notes.size(), 2u);
  EXPECT_EQ(notes[1], (std::pair<std::string, std::string>{"Crème brûlée\nligne deux", "Zoë"}));
}

TEST_F(PVPopupNoteBaseViewControllerTest, AFreeTextIsTypedIntoTheEditorAndSaved) {
  showInWindow(AnnotatedPdf({PlainNotePage()}));
  ASSERT_TRUE(cm().setActiveTool(kCommentToolFreeText));
  tap(0, 300, 300);
  // The free-text handler holds its own editor, so shown() is no use here and the test has to
  // settle by itself before asking for it.
  settle();
  // The static cast relies on the registered free-text handler being the iOS one.
  auto& handler = *static_cast<PVFreeTextCommentHandlerIOS*>(cm().getToolHandlerForType(kCommentToolFreeText));
  auto* e = dynamic_cast<PVPopupNoteBaseViewController*>(handler.editor());
  ASSERT_NE(e, nullptr);
  EXPECT_TRUE(e->isEditMode());
  EXPECT_EQ(e->commentType(), 5);
  PVPopupNoteParentCell* row = noteRow(e);
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->authorLabel()->text(), "") << "a free text shows no author";
  driver->type("Boxed words\nsecond line");
  press(e->saveButton());
  EXPECT_EQ(handler.editor(), nullptr);
  // The same wait as in savedNotes(), which can't serve here because it keeps /Text annotations
  // only.
  advance(500);
  settle();
  const std::string out = (dir.path / "free.pdf").string();
  // Asserting kSaved proves the file was written, so the annotations read below can't come from
  // the document as it was opened.
  ASSERT_EQ(saveModifiedDocumentTo(doc.get(), out), PVSaveResult::kSaved);
  mira::testkit::CorpusFile f;
  f.path = out;
  const auto q = mira::testkit::QpdfDocument::Load(f);
  ASSERT_TRUE(q);
  std::vector<std::string> texts;
  for (const auto& ref : q->Get(q->Page(0), "/Annots")) {
    const nlohmann::json a = q->Resolve(ref);
    if (a.value("/Subtype", "") == "/FreeText") texts.push_back(mira::testkit::QpdfDocument::Text(q->Resolve(a["/Contents"])));
  }
  // The page starts without a free text, so the list must hold exactly the typed one.
  EXPECT_EQ(texts, (std::vector<std::string>{"Boxed words\nsecond line"}));
}

TEST_F(PVPopupNoteBaseViewControllerTest, CancelOnANewNoteMakesNothing) {
  showInWindow(AnnotatedPdf({PlainNotePage()}));
  ASSERT_TRUE(cm().setActiveTool(kCommentToolStickyNote));
  tap(0, 300, 300);
  PVPopupNoteBaseViewController* e = shown();
  ASSERT_NE(e, nullptr);
  driver->type("draft");
  press(e->cancelButton());
  EXPECT_EQ(popup().popupViewController(), nullptr);
  // Cancelling also puts the sticky note tool away, so the next tap on the page doesn't start
  // another note.
  EXPECT_EQ(cm().getActiveToolType(), kCommentToolNone);
  // The one note left is the page's own. If the document counts as unmodified, the count is taken
  // from the file as it was opened.
  EXPECT_EQ(savedNotes("cancelled.pdf").size(), 1u);
}

TEST_F(PVPopupNoteBaseViewControllerTest, ANoteOpenedInViewModeIsEditedCancelledAndSaved) {
  showInWindow(AnnotatedPdf({PlainNotePage()}));
  // No tool is active, so the tap opens the existing note in view mode.
  tap(0, 110, 610);
  PVPopupNoteBaseViewController* e = shown();
  ASSERT_NE(e, nullptr);
  EXPECT_FALSE(e->isEditMode());
  // The negated "or" demands that both buttons show, while the "and" on the next line demands that
  // both are hidden: view mode and edit mode swap one pair for the other.
  EXPECT_FALSE(e->deleteButton()->isHidden() || e->closeButton()->isHidden());
  EXPECT_TRUE(e->saveButton()->isHidden() && e->cancelButton()->isHidden());
  PVPopupNoteParentCell* row = noteRow(e);
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->content(), "Old text");
  // Without replies the label isn't created at all, so it is null rather than empty.
  EXPECT_EQ(row->replyCountLabel(), nullptr);

  // A tap on the text begins the edit.
  advance(1000);
  window->layoutIfNeeded();
  const auto f = row->textView()->convertRectToView(row->textView()->bounds(), nullptr);
  // Slightly in from the top left corner, so the tap lands in the text view near its first line;
  // the middle of a tall text view could lie well below the text.
  driver->tap({f.origin.x + 20, f.origin.y + 8});
  settle();
  EXPECT_TRUE(e->isEditMode());
  EXPECT_EQ(counters()[4], 1) << "edit mode holds group 4";
  driver->type(" changed");
  EXPECT_TRUE(e->saveButton()->isEnabled());
  // For a note that already exists, Cancel goes back to view mode with the stored text and leaves
  // the editor open, whereas for a new note it closes the editor.
  press(e->cancelButton());
  EXPECT_FALSE(e->isEditMode());
  EXPECT_EQ(popup().popupViewController(), e) << "the editor stays up";
  EXPECT_FALSE(e->deleteButton()->isHidden() || e->closeButton()->isHidden());
  EXPECT_EQ(row->content(), "Old text");
  EXPECT_FALSE(row->edited());
  EXPECT_EQ(counters()[4], 0);

  // The second edit begins through the method rather than a tap. The result "Old text — new" shows
  // that typing starts at the end of the text and that nothing of the cancelled " changed" is
  // left.
  e->enterEditMode();
  settle();
  EXPECT_TRUE(e->isEditMode());
  driver->type(" — new");
  press(e->saveButton());
  EXPECT_EQ(popup().popupViewController(), nullptr);
  const auto notes = savedNotes("edited.pdf");
  // Still one note, so the save changed the existing annotation and added none.
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(notes[0].first, "Old text — new");
}

// Two replies, written here: no corpus file has any.
AnnotPageSpec NoteWithRepliesPage() {
  // Three annotations share one rectangle. The replies point at the first through /IRT and carry
  // the PDF Hidden flag, /F 2, so a tap there opens the note and not an answer.
  return {{
      {"/Subtype /Text /Rect [100 600 120 620] /C [1 0 0] /Contents (Thread) /T (Ann)"},
      {"/Subtype /Text /Rect [100 600 120 620] /IRT @0 /Contents (First answer) /F 2 "
       "/T (Bartholomew Archibald Fitzgerald-Montgomery the Third)"},
      {"/Subtype /Text /Rect [100 600 120 620] /IRT @0 /Contents (Second answer) /F 2 /T (Bo)"},
  }};
}

TEST_F(PVPopupNoteBaseViewControllerTest, ANoteWithRepliesIsReadOnlyAndCloseChangesNothing) {
  showInWindow(AnnotatedPdf({NoteWithRepliesPage()}));
  tap(0, 110, 610);
  PVPopupNoteBaseViewController* e = shown();
  ASSERT_NE(e, nullptr);
  EXPECT_FALSE(e->editable()) << "read-only even though the document lets it be changed";
  // One row for the note and one for each of its two replies, while the reply count below leaves
  // the note out and is 2.
  ASSERT_EQ(e->itemsViewController()->listObject().size(), 3u);
  PVPopupNoteParentCell* row = noteRow(e);
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->replyCount(), 2u);
  ASSERT_NE(row->replyCountLabel(), nullptr);
  // The label's wording is localized, so only the number in it is checked.
  EXPECT_NE(row->replyCountLabel()->text().find('2'), std::string::npos);
  EXPECT_FALSE(row->textView()->canBecomeFirstResponder());
  press(e->closeButton());
  EXPECT_EQ(popup().popupViewController(), nullptr);
  // Nothing changed: there is nothing to save.
  EXPECT_EQ(saveModifiedDocumentTo(doc.get(), (dir.path / "closed.pdf").string()), PVSaveResult::kNotModified);
}

// Both come from document data: a new note where comments may not be changed, and a free text that
// has replies. Each opens in view mode with Close alone, which leaves as Cancel would.
TEST_F(PVPopupNoteBaseViewControllerTest, ForbiddenEditsOpenInViewModeWithCloseAlone) {
  showInWindow(AnnotatedPdf({PlainNotePage()}));
  // The editor gets a plain pointer to this comment, so it is kept here for as long as the cases
  // run.
  auto withReplies = NoteComment(NoteSpec{"Boxed", "Ann", "1/2/2024"}, RepliesDict({{"Re", "Bo", "1/3/2024"}}));
  struct Case {
    const char* name;
    std::function<Ref<PVPopupNoteBaseViewController>()> make;
  } cases[] = {
      {"new note, not editable",
       [&] {
         // A null comment means a new note, and the false among the flags is what forbids editing
         // it.
         return PVPopupNoteBaseViewController::initWithPopupHandler(&popup(), nullptr, std::nullopt, std::nullopt,
                                                                   true, false, true, 0);
       }},
      {"free text with replies",
       [&] {
         // Edit mode is asked for by name, yet the replies win and the editor comes up in view
         // mode.
         return PVPopupNoteBaseViewController::initInEditModeWithQorComment(
             withReplies.get(), mira::platform::Color::whiteColor(), mira::platform::Color::whiteColor(),
             cm().getToolHandlerForType(kCommentToolFreeText), 5);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Ref<PVPopupNoteBaseViewController> e = c.make();
    root->view()->addSubview(e->view());
    window->layoutIfNeeded();
    EXPECT_FALSE(e->isEditMode());
    EXPECT_TRUE(e->readOnlyFallback());
    EXPECT_FALSE(e->closeButton()->isHidden());
    EXPECT_TRUE(e->deleteButton()->isHidden() && e->saveButton()->isHidden() && e->cancelButton()->isHidden());
    EXPECT_FALSE(e->itemsViewController()->editable());
    // Takes the view away so that the next case's editor stands alone under the root view.
    e->view()->removeFromSuperview();
  }
}

TEST_F(PVPopupNoteBaseViewControllerTest, SaveSendsThePreferredAuthorTrimmedOrTheDefault) {
  struct Case {
    std::optional<std::string> preference;
    std::string author;
  } cases[] = {
      {std::string("  Zoë  "), "Zoë"},
      {std::string("   "), ""},
      {std::nullopt, PVGetLocalizedString("IDS_DEFAULT_AUTHOR_STR")},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(n);
    showInWindow(AnnotatedPdf({PlainNotePage()}));
    // Every editor opens with the same author and the preference changes while it is up. The
    // expected authors therefore show that the preference is read at Save, not kept from the
    // moment of opening.
    QorPrefs::shared().set_commentAuthor(std::string("Zoë"));
    ASSERT_TRUE(cm().setActiveTool(kCommentToolStickyNote));
    tap(0, 300, 300);
    PVPopupNoteBaseViewController* e = shown();
    ASSERT_NE(e, nullptr);
    // Surrounding blanks are trimmed. A preference of blanks alone gives an empty author, and only
    // a preference that isn't set falls back to the localized default.
    QorPrefs::shared().set_commentAuthor(c.preference);
    driver->type("text");
    press(e->saveButton());
    const auto notes = savedNotes("author" + std::to_string(n++) + ".pdf");
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_EQ(notes[1].second, c.author);
    // Each case starts from a freshly shown document, so two notes are expected every time.
    close();
  }
}

TEST_F(PVPopupNoteBaseViewControllerTest, ButtonWidthsFollowTheirTitlesWithinBounds) {
  // The width is the text plus 15, held between 50 and 100: 40 gives 55, 34.9 would give 49.9 and
  // is raised to 50, and 300 is cut to 100. The limits are reached at exactly 35 and 85.
  const struct {
    double text, width;
  } widths[] = {{0, 50}, {34.9, 50}, {35, 50}, {40, 55}, {84.9, 99.9}, {85, 100}, {300, 100}};
  for (const auto& w : widths) EXPECT_DOUBLE_EQ(PVPopupNoteBaseViewController::buttonWidthForStringWidth(w.text), w.width) << w.text;

  showInWindow(AnnotatedPdf({PlainNotePage()}));
  tap(0, 110, 610);
  PVPopupNoteBaseViewController* e = shown();
  ASSERT_NE(e, nullptr);
  const auto save = e->saveButton()->frame(), close = e->closeButton()->frame();
  // Save and Close share a right edge and a top, one taking the other's place as the mode changes.
  // Right edges are compared because the widths follow the titles and may differ.
  EXPECT_DOUBLE_EQ(save.origin.x + save.size.width, close.origin.x + close.size.width);
  EXPECT_DOUBLE_EQ(save.origin.y, close.origin.y);
  // Hidden buttons are measured too, since their frames must be right before they appear.
  for (mira::ui::Button* b : {e->saveButton(), e->closeButton(), e->cancelButton(), e->deleteButton()}) {
    EXPECT_DOUBLE_EQ(b->frame().size.height, K::buttonHeight());
    EXPECT_GE(b->frame().size.width, K::buttonMinWidth());
    EXPECT_LE(b->frame().size.width, K::buttonMaxWidth());
  }
}

TEST_F(PVPopupNoteBaseViewControllerTest, ADeleteButtonThatMayNotDeleteStaysDisabledAfterAnEdit) {
  showInWindow(AnnotatedPdf({PlainNotePage()}));
  auto note = NoteComment(NoteSpec{"Kept", "Ann", "1/2/2024"});
  // Editing is allowed here but deleting is not, so Delete shows in view mode without being
  // enabled.
  Ref<PVPopupNoteBaseViewController> e = PVPopupNoteBaseViewController::initWithPopupHandler(
      &popup(), note.get(), std::nullopt, std::nullopt, true, true, false, 0);
  root->view()->addSubview(e->view());
  window->layoutIfNeeded();
  EXPECT_FALSE(e->deleteButton()->isHidden());
  EXPECT_FALSE(e->deleteButton()->isEnabled());
  // Going into edit mode and back switches the buttons twice; Delete must come back visible
  // without becoming enabled on the way.
  e->enterEditMode();
  settle();
  e->cancel(nullptr);
  EXPECT_FALSE(e->deleteButton()->isHidden());
  EXPECT_FALSE(e->deleteButton()->isEnabled());
  e->view()->removeFromSuperview();
}

// The handlers are not owned by the editor: with the document closed under it, Save reaches none.
TEST_F(PVPopupNoteBaseViewControllerTest, SaveAfterTheDocumentClosedTouchesNothing) {
  showInWindow(AnnotatedPdf({PlainNotePage()}));
  ASSERT_TRUE(cm().setActiveTool(kCommentToolStickyNote));
  tap(0, 300, 300);
  // A Ref, not the borrowed pointer, keeps the editor alive once the document and its popup are
  // gone.
  Ref<PVPopupNoteBaseViewController> e(shown());
  ASSERT_NE(e, nullptr);
  driver->type("late");
  close();
  settle();
  // The actions are called directly, as the editor is no longer up to be pressed. Each must return
  // without reaching a handler, and the typed text must still be there afterwards.
  e->save(nullptr);
  e->cancel(nullptr);
  e->close(nullptr);
  e->deleteNote(nullptr);
  EXPECT_EQ(e->contentString(), "late");
}

TEST_F(PVPopupNoteBaseViewControllerTest, TheFreeTextBoxFitsTheTypedLines) {
  showInWindow(AnnotatedPdf({PlainNotePage()}));
  // There is neither a comment nor a handler, so Save has nobody to notify and only takes the text
  // out of the row.
  Ref<PVPopupNoteBaseViewController> e = PVPopupNoteBaseViewController::initInEditModeWithQorComment(
      nullptr, mira::platform::Color::whiteColor(), mira::platform::Color::whiteColor(), nullptr, 5);
  const Ref<mira::platform::Font> font = mira::platform::Font::systemFontOfSize(12);
  EXPECT_TRUE(e->content().isNull()) << "no text taken yet";
  // Until a Save has taken the text, the box has no size.
  EXPECT_EQ(e->textBoxSize(*font), mira::platform::Size{});
  root->view()->addSubview(e->view());
  window->layoutIfNeeded();
  settle();
  // Kind 5 shows no author.
  EXPECT_FALSE(e->itemsViewController()->showAuthorName);
  driver->type("short\n\na much longer line");
  e->save(nullptr);
  const mira::platform::Size box = e->textBoxSize(*font);
  // Three lines, the empty middle one included. The line height is rounded up before multiplying:
  // at 14.3 that makes 45, where rounding the total would give 43.
  EXPECT_EQ(box.height, 3 * std::ceil(font->lineHeight()));
  // Only the widest line sets the width.
  EXPECT_EQ(box.width, std::ceil(mira::platform::measureTextAdvance("a much longer line", *font)));
  e->view()->removeFromSuperview();
}

}  // namespace
}  // namespace talvoreader::testing
