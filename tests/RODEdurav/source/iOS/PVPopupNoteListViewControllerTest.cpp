// The popup note list and its cells: rows read from a comment's properties however odd the
// replies entry, row heights, the reply count, the note row's change notifications as the text
// flips between stored and edited, cancelling and ending an edit, a reply's one-line layout, and a
// text view that may not be selected.
#include <gtest/gtest.h>

#include "PopupNoteTestSupport.h"
#include "RODEdurav/source/iOS/PVCommentUIServices.h"
#include "RODEdurav/source/iOS/PVPopupNoteCustomCell.h"
#include "RODEdurav/source/iOS/PVPopupNoteListViewController.h"
#include "platform/foundation/Application.h"
#include "platform/foundation/NotificationCenter.h"
#include "strings/LocalizedString.h"

namespace talvoreader::testing {
namespace {

using mira::platform::make;
using mira::platform::Ref;
using K = PVPopupNoteBaseViewControllerConstants;

// Builds the note list straight from comment dictionaries, without a document or an editor around
// it, and checks its rows, heights, cells and edit notifications. Each test opens a scene for a
// tablet or a phone, makes a comment and puts the list under the root view with showList(). It
// then reads the list's objects or fetches a cell with row() and looks at its labels and text
// view. Preferences, the notification center and the application are shared, so tests set the
// preference they need, remove their observers and put the orientation back.
class PVPopupNoteListViewControllerTest : public PopupNoteScene {
 protected:
  // The frame is set before the layout pass, so cells and row heights are worked out for a view
  // 342 wide and 290 high. A null comment gives the list of a new note. Tests that build several
  // lists remove each view before the next.
  Ref<PVPopupNoteListViewController> showList(PVComment* comment, bool editable, bool showAuthor = true,
                                              bool startInEditMode = false) {
    auto list = PVPopupNoteListViewController::initWithQorComment(comment, true, editable, showAuthor, startInEditMode);
    list->view()->setFrame({{20, 40}, {342, 290}});
    root->view()->addSubview(list->view());
    window->layoutIfNeeded();
    return list;
  }
  // Gives the common cell class; callers cast on to the parent cell for row 0 or to the reply cell
  // for later rows, and a null shows up in their asserts.
  PVPopupNoteCustomCell* row(PVPopupNoteListViewController& list, int r) {
    return dynamic_cast<PVPopupNoteCustomCell*>(
        list.tableView()->cellForRowAtIndexPath(mira::ui::IndexPath::indexPathForRow(r, 0)));
  }
};

// The order is content, date, author, while the NoteSpec used to build comments takes content,
// author, date, so the same note is written differently on the two sides of a check.
struct Row {
  std::string content, date, author;
  bool operator==(const Row&) const = default;
};

// Copies the list's objects into plain values, so a whole list can be compared at once, order
// included.
std::vector<Row> Rows(const PVPopupNoteListViewController& list) {
  std::vector<Row> rows;
  for (const auto& o : list.listObject()) rows.push_back({o->content(), o->date(), o->author()});
  return rows;
}

// The note's entries, then the replies, from whatever the file gave: what is missing shows empty,
// an entry that is not a dictionary is skipped, and nothing stops.
TEST_F(PVPopupNoteListViewControllerTest, RowsComeFromTheNoteAndWhateverRepliesAreThere) {
  openScene(mira::platform::DeviceProfile::tablet());
  const Row note{"Note", "1/2/2024", "Ann"};
  // Three replies under the keys 1 to 3, the second being a string. It must be skipped without
  // ending the walk, so the reply under key 3 becomes the third row, right after the first reply.
  vqt::Dict mixed(4);
  mixed.set(vqt::Value::fromInt(1), NoteDict({"First", std::nullopt, "1/3/2024"}));
  mixed.set(vqt::Value::fromInt(2), zq::String("not a dictionary"));
  mixed.set(vqt::Value::fromInt(3), NoteDict({std::nullopt, "Bo", std::nullopt}));
  // The last field follows the presence of a replies entry, not the number of replies: an empty
  // dictionary or the integer 7 leaves one row and still makes it a thread.
  const struct Case {
    const char* name;
    std::optional<vqt::Value> replies;
    std::vector<Row> rows;
    bool singleNote;
  } cases[] = {
      {"no replies entry", std::nullopt, {note}, true},
      {"an empty replies entry", RepliesDict({}), {note}, false},
      {"two replies",
       RepliesDict({{"Yes", "Bo", "1/3/2024"}, {"No", "Cy", "1/4/2024"}}),
       {note, {"Yes", "1/3/2024", "Bo"}, {"No", "1/4/2024", "Cy"}},
       false},
      {"replies that are not a dictionary", vqt::Value::fromInt(7), {note}, false},
      {"a reply that is not a dictionary, replies lacking entries",
       mixed,
       {note, {"First", "1/3/2024", ""}, {"", "", "Bo"}},
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto comment = NoteComment({"Note", "Ann", "1/2/2024"}, c.replies);
    auto list = showList(comment.get(), true);
    EXPECT_EQ(Rows(*list), c.rows);
    EXPECT_EQ(list->singleNote, c.singleNote);
    EXPECT_EQ(list->tableView()->numberOfRowsInSection(0), int(c.rows.size()));
    // A lone note fills the view; a thread's first row is as tall as its text.
    const double h = list->heightForRowAtIndexPath(*list->tableView(), {0, 0});
    // The view's height is the 290 given in showList(). Cases with an unusable replies entry also
    // have a single row, yet that row is only as tall as its text, because the entry is there.
    if (c.singleNote) EXPECT_EQ(h, list->view()->frame().size.height);
    else EXPECT_LT(h, list->view()->frame().size.height);
    list->view()->removeFromSuperview();
  }
  // A note without contents shows an empty text.
  auto bare = NoteComment({std::nullopt, std::nullopt, std::nullopt});
  // Missing entries still produce the note's row, with empty strings, rather than an empty list.
  auto list = showList(bare.get(), true);
  EXPECT_EQ(Rows(*list), (std::vector<Row>{{"", "", ""}}));
}

TEST_F(PVPopupNoteListViewControllerTest, ANewNoteShowsTheAuthorOnlyWhenAskedTo) {
  openScene(mira::platform::DeviceProfile::tablet());
  // The last case has an author in the preferences and must still show none, so the flag decides
  // before the preference does.
  const struct {
    std::optional<std::string> preference;
    bool show;
    std::string author;
  } cases[] = {
      {std::string("Zoë"), true, "Zoë"},
      {std::nullopt, true, PVGetLocalizedString("IDS_DEFAULT_AUTHOR_STR")},
      {std::string("Zoë"), false, ""},
  };
  for (const auto& c : cases) {
    // Set before the list is built, since the new note's row takes its author at that moment.
    QorPrefs::shared().set_commentAuthor(c.preference);
    auto list = showList(nullptr, true, c.show);
    ASSERT_EQ(list->listObject().size(), 1u);
    EXPECT_EQ(list->listObject()[0]->author(), c.author);
    // A new note has no replies, so its row fills the view as any lone note does.
    EXPECT_EQ(list->heightForRowAtIndexPath(*list->tableView(), {0, 0}), list->view()->frame().size.height);
    list->view()->removeFromSuperview();
  }
}

TEST_F(PVPopupNoteListViewControllerTest, TheReplyCountReadsOneOrTheNumber) {
  openScene(mira::platform::DeviceProfile::tablet());
  // One reply has a wording of its own, so the expected text comes from the localized strings; for
  // more, the number itself is looked for.
  const struct {
    size_t replies;
    bool label;
    std::string count;
  } cases[] = {{0, false, ""}, {1, true, PVGetLocalizedString("IDS_POPUP_NOTE_ONEREPLY_LABEL")}, {3, true, "3"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.replies);
    std::vector<NoteSpec> replies(c.replies, NoteSpec{"r", "Bo", "1/3/2024"});
    // Zero replies means no entry at all here, not an empty dictionary, which keeps the first case
    // a lone note.
    auto comment = NoteComment({"Note", "Ann", "1/2/2024"}, c.replies ? std::optional<vqt::Value>(RepliesDict(replies))
                                                                      : std::nullopt);
    auto list = showList(comment.get(), true);
    auto* first = dynamic_cast<PVPopupNoteParentCell*>(row(*list, 0));
    ASSERT_NE(first, nullptr);
    ASSERT_EQ(first->replyCountLabel() != nullptr, c.label);
    // The full width for the date is the content view less margins of 6 and 10. With a reply label
    // it gives up another 90: for a content view 342 wide, 326 without the label and 236 with it.
    const double w1 = first->contentView()->bounds().size.width - 6 - 10;
    if (c.label) {
      EXPECT_NE(first->replyCountLabel()->text().find(c.count), std::string::npos) << first->replyCountLabel()->text();
      EXPECT_EQ(first->dateLabel()->frame().size.width, w1 - 90);
    } else {
      EXPECT_EQ(first->dateLabel()->frame().size.width, w1) << "the date takes the full width";
    }
    list->view()->removeFromSuperview();
  }
}

// The change notification is posted only when the text flips between stored and edited.
TEST_F(PVPopupNoteListViewControllerTest, TheNoteRowPostsAChangeOnlyWhenItFlips) {
  openScene(mira::platform::DeviceProfile::tablet());
  // Keeps every posted value in order, with -1 standing for a notification that lacks an integer,
  // so a malformed post fails the comparison instead of passing unseen.
  std::vector<int64_t> posted;
  int entered = 0;
  auto& center = mira::platform::NotificationCenter::defaultCenter();
  auto t1 = center.addObserverForName(K::notificationPopUpContentChanged(), nullptr,
                                      [&](const mira::platform::Notification& n) {
                                        posted.push_back(n.userInfo[K::popUpContentChangedKey()].asInteger().value_or(-1));
                                      });
  auto t2 = center.addObserverForName(K::notificationPopUpEnteredEditMode(), nullptr,
                                      [&](const mira::platform::Notification&) { ++entered; });
  auto comment = NoteComment({"ab", "Ann", "1/2/2024"});
  auto list = showList(comment.get(), true);
  auto* first = dynamic_cast<PVPopupNoteParentCell*>(row(*list, 0));
  ASSERT_NE(first, nullptr);
  // The notification for entering edit mode must have arrived by the time the call returns, as the
  // count is read at once.
  list->editRow(0);
  EXPECT_EQ(entered, 1);
  EXPECT_EQ(first->textView()->selectedRange().location, 2u) << "the caret at the end";
  const mira::ui::KeyPress back{mira::ui::Key::Backspace};
  // The steps build on each other, and each expected list is the whole history so far. From "ab"
  // the text goes to "abc" (1), "abcde" (no post), "ab" (0), "a" (1), empty (0), "a" (1) and "ab"
  // (0). Empty text counts as unchanged although it differs from the stored text, which is why
  // emptying posts 0.
  const struct Step {
    const char* what;
    std::function<void()> act;
    std::vector<int64_t> posted;
  } steps[] = {
      {"first character typed", [&] { driver->type("c"); }, {1}},
      {"more typed", [&] { driver->type("de"); }, {1}},
      {"back to the stored text", [&] { for (int i = 0; i < 3; ++i) driver->key(back); }, {1, 0}},
      {"changed again", [&] { driver->key(back); }, {1, 0, 1}},
      {"emptied", [&] { driver->key(back); }, {1, 0, 1, 0}},
      {"typed back to the stored text, through a different one", [&] { driver->type("a"); driver->type("b"); }, {1, 0, 1, 0, 1, 0}},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    s.act();
    EXPECT_EQ(posted, s.posted);
  }
  // Makes the text "ab!" and posts the seventh value, so a count of 7 after the cancel means the
  // cancel itself added none.
  driver->type("!");
  EXPECT_TRUE(first->edited());
  // Cancel restores the stored text quietly.
  list->cancelEditForRow(0);
  EXPECT_EQ(first->content(), "ab");
  EXPECT_FALSE(first->edited());
  EXPECT_FALSE(first->textView()->isFirstResponder());
  EXPECT_EQ(posted.size(), 7u) << "cancel posts nothing";
  // Ending an edit keeps the text: a later cancel comes back to it.
  list->editRow(0);
  // The stored text becomes "ab?" when the text view gives up the keyboard. The "x" typed in the
  // next edit is then dropped by Cancel, which goes back to "ab?" and no longer to "ab".
  driver->type("?");
  first->textView()->resignFirstResponder();
  EXPECT_EQ(first->contentObject()->content(), "ab?");
  list->editRow(0);
  driver->type("x");
  list->cancelEditForRow(0);
  EXPECT_EQ(first->content(), "ab?");
  // Only the first row is edited from outside.
  EXPECT_THROW(list->editRow(1), ConsistencyStop);
  // Editing or cancelling another row stops as a consistency error, whereas merely reading a row
  // that doesn't exist gives an empty optional.
  EXPECT_THROW(list->cancelEditForRow(2), ConsistencyStop);
  EXPECT_EQ(list->contentForRow(5), std::nullopt);
  // The cell also stops on a key path it doesn't expect to observe.
  EXPECT_THROW(first->observeValueForKeyPath("author"), ConsistencyStop);
  // The observers' lambdas hold references to locals of this test, so they must be gone from the
  // shared center before it returns.
  center.removeObserver(t1.get());
  center.removeObserver(t2.get());
}

// A turn between portrait and landscape shows the note again; a turn between the two landscapes
// leaves the list where it was.
TEST_F(PVPopupNoteListViewControllerTest, TurningToLandscapeScrollsBackToTheNote) {
  openScene(mira::platform::DeviceProfile::tablet());
  // Twelve replies of two lines each make the table taller than its view, so it can really be
  // scrolled to 200.
  std::vector<NoteSpec> replies(12, NoteSpec{"A reply long enough to take two lines of the narrow column here.", "Bo",
                                             "1/3/2024"});
  auto comment = NoteComment({"Note", "Ann", "1/2/2024"}, RepliesDict(replies));
  auto list = showList(comment.get(), false);
  auto& app = mira::platform::Application::shared();
  const auto before = app.statusBarOrientation();
  // The order matters, as each turn starts from the orientation the previous one left: portrait to
  // landscape, landscape to landscape, then back to portrait.
  const struct {
    mira::platform::InterfaceOrientation to;
    bool toTop;
  } turns[] = {{mira::platform::InterfaceOrientation::LandscapeLeft, true},
               {mira::platform::InterfaceOrientation::LandscapeRight, false},
               {mira::platform::InterfaceOrientation::Portrait, true}};
  for (const auto& t : turns) {
    SCOPED_TRACE(int(t.to));
    // Scrolled down again before each turn; otherwise the list would still be at the top from the
    // last one and the check would prove nothing.
    list->tableView()->setContentOffset({0, 200});
    app.setStatusBarOrientation(t.to);
    // Lets the work set off by the turn finish before the offset is read.
    rest();
    // Compares two truth values, so it fails both when the list should have scrolled up and didn't
    // and when it moved to the top without cause.
    EXPECT_EQ(list->tableView()->contentOffset().y == 0, t.toTop) << list->tableView()->contentOffset().y;
  }
  // The application object is shared, so the orientation is put back for later tests.
  app.setStatusBarOrientation(before);
}

TEST_F(PVPopupNoteListViewControllerTest, AReplyKeepsAuthorAndDateOnOneLine) {
  openScene(mira::platform::DeviceProfile::phone());
  auto comment = NoteComment({"Note", "Ann", "1/2/2024"},
                             RepliesDict({{"Long", "Bartholomew Archibald Fitzgerald-Montgomery the Third", "1/3/2024"},
                                          {"Anonymous", "", "1/4/2024"}}));
  auto list = showList(comment.get(), false);
  // Row 0 is the note, so the two replies are rows 1 and 2.
  auto* longAuthor = dynamic_cast<PVPopupNoteReplyCell*>(row(*list, 1));
  auto* noAuthor = dynamic_cast<PVPopupNoteReplyCell*>(row(*list, 2));
  ASSERT_TRUE(longAuthor && noAuthor);
  const double iconRight = longAuthor->replyIconView()->frame().origin.x + longAuthor->replyIconView()->frame().size.width;
  const double x = iconRight + 5;
  // The column runs from 5 past the icon to 6 before the right edge. The author is held to half of
  // it, however long the name, and the date starts 5 after that. With the icon ending at 25 in a
  // view 320 wide, x is 30, the column 284, the author 142 wide and the date at 177.
  const double column = longAuthor->contentView()->bounds().size.width - x - 6;
  EXPECT_EQ(longAuthor->authorLabel()->frame().origin.x, x);
  EXPECT_EQ(longAuthor->authorLabel()->frame().size.width, column / 2);
  EXPECT_EQ(longAuthor->dateLabel()->frame().origin.x, x + column / 2 + 5);
  EXPECT_EQ(longAuthor->dateLabel()->frame().origin.y, 0);
  EXPECT_EQ(noAuthor->dateLabel()->frame().origin.x, x) << "no author: the date starts the column";
  // A list that may not be edited keeps its keyboard away; one whose text may not be selected
  // refuses select, select-all and copy.
  EXPECT_FALSE(longAuthor->textView()->canBecomeFirstResponder());
  // A text view on its own, outside any list, so only its selectable flag decides the answers.
  auto plain = make<MiraTextViewWithSelectionControl>(mira::platform::Rect{});
  for (bool selectable : {true, false}) {
    // The flag is switched on the same view, so it has to be consulted on each question and not
    // just at creation.
    plain->selectable = selectable;
    for (const char* action : {"select:", "selectAll:", "copy:"}) EXPECT_EQ(plain->canPerformAction(action, nullptr), selectable);
    // Paste is refused either way, so a text that may be selected still can't be changed through
    // the menu.
    EXPECT_FALSE(plain->canPerformAction("paste:", nullptr));
    EXPECT_EQ(plain->canBecomeFirstResponder(), selectable);
  }
}

}  // namespace
}  // namespace talvoreader::testing
