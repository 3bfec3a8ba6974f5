// A person's comments on a cloud document reach the store, in `mira app`'s window against the
// reference services server, with real X input: signed in through the identity service's form, a
// document of the store opened from Cloud Files, a sticky note typed in from the long-press menu
// and a word highlighted from the selection menu, then Back. The store first answers "try later"
// (the update waits in the Outbox while the application runs, with no news of the network) and
// then takes it: the store's own bytes, read with `mira comments`, list the note and the highlight.
// Signed out afterwards with a change the store never got, the change is in Documents, readable,
// with its comments; so are the notes on a document still open when the store ends the session,
// those added before and those added after.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "testkit/Corpus.h"
#include "testkit/Process.h"
#include "testkit/ScratchDir.h"
#include "testkit/ServicesServer.h"
#include "testkit/SignedOutCloudDocument.h"
#include "testkit/TabletScreens.h"
#include "testkit/WindowSession.h"

namespace mira::testkit {
namespace {

namespace fs = std::filesystem;

// Points of the tablet's screen (1024 × 768): the page (bars faded), Back.
constexpr double kEditsPageX = 512, kEditsPageY = 420, kEditsBackX = 40, kEditsBackY = 22;
// A blank stretch of hello.pdf's page, and its word "small" (the page holds still as the bars go).
constexpr double kEditsBlankX = 820, kEditsBlankY = 344, kEditsSmallX = 170, kEditsSmallY = 626;
constexpr double kEditsOtherBlankX = 847, kEditsOtherBlankY = 744, kEditsThirdBlankX = 887, kEditsThirdBlankY = 484;
// The author dialog's Save, and the note editor's Save; a point of each button beside its label.
constexpr double kEditsAuthorSaveX = 640, kEditsAuthorSaveY = 270, kEditsNoteSaveX = 657, kEditsNoteSaveY = 352;
constexpr double kEditsAuthorRedX = 548, kEditsAuthorRedY = 258, kEditsNoteBlueX = 638, kEditsNoteBlueY = 346;
// The OK of the alert that says no link came.
constexpr double kEditsAlertOKX = 512, kEditsAlertOKY = 418;
// The account item, its Sign out, and the confirmation's Sign out.
constexpr double kEditsAccountX = 81, kEditsAccountY = 688, kEditsSignOutX = 662, kEditsSignOutY = 448;
constexpr double kEditsConfirmX = 580, kEditsConfirmY = 440;

size_t EditsCount(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// The left edge, in points, of the dark menu the long press brought up in the row at `y`; nothing
// when no menu is there.
std::optional<double> EditsMenuLeft(WindowSession& session, double y) {
  const auto f = session.frame();
  if (!f || f->width <= 0) return std::nullopt;
  for (double x = 0; x < tablet::kWidth; x += 1) {
    int dark = 0;
    for (double dx = 0; dx < 8; dx += 1)
      if (auto p = tablet::PixelAt(*f, x + dx, y); p && p->r < 70 && p->g < 70 && p->b < 70) ++dark;
    if (dark == 8) return x;
  }
  return std::nullopt;
}

// Waits until the document's bars have faded, so that the page stands where the points above say.
bool EditsBarsFaded(WindowSession& session) {
  return WindowSession::waitFor([&] { return tablet::BackShown(session) < 10; }, 20);
}

// Long-presses at a point and clicks the menu item `offset` points right of the left edge of the
// menu that comes `above` points above the point.
bool EditsPressAndPick(WindowSession& session, double x, double y, double above, double offset) {
  for (int attempt = 0; attempt < 3; ++attempt) {
    if (!EditsBarsFaded(session)) return false;
    session.click(x, y, 900);
    std::optional<double> left;
    WindowSession::waitFor([&] { return (left = EditsMenuLeft(session, y - above)).has_value(); }, 4);
    if (left) {
      session.click(*left + offset, y - above);
      return true;
    }
    // The press fell while the bars slid: the menu did not come; a person presses again.
    session.key("Escape");
  }
  return false;
}

// Whether the library shows: its list of sources down the left is grey where the document's page
// is white (the bars gone, as they go by themselves, leave the page, not the library).
bool EditsLibraryShown(WindowSession& session) {
  const auto f = session.frame();
  if (!f || f->width <= 0) return false;
  const double height = tablet::kWidth * f->height / f->width;
  double sum = 0;
  int n = 0;
  for (double y = 0.35 * height; y < 0.75 * height; y += 2)
    for (double x = 0.01 * tablet::kWidth; x < 0.08 * tablet::kWidth; x += 2)
      if (auto p = tablet::PixelAt(*f, x, y)) sum += (p->r + p->g + p->b) / 3.0, ++n;
  return n > 0 && sum / n < 240;
}

// Back to the library as a person does: the bar brought in by a click on the page, then Back, until
// the library shows.
bool EditsLeaveDocument(WindowSession& session) {
  for (int attempt = 0; attempt < 4; ++attempt) {
    if (EditsLibraryShown(session)) return true;
    if (tablet::BackShown(session) < 40) {
      session.click(kEditsPageX, kEditsPageY);
      if (!WindowSession::waitFor([&] { return tablet::BackShown(session) >= 40; }, 6)) continue;
      WindowSession::pause(600);
    }
    session.click(kEditsBackX, kEditsBackY);
    if (WindowSession::waitFor([&] { return EditsLibraryShown(session); }, 6)) return true;
  }
  return false;
}

// The share menu's rows are white where the page under them is light yellow.
bool EditsShareMenuShown(WindowSession& session) {
  const auto f = session.frame();
  const auto p = f ? tablet::PixelAt(*f, tablet::kSendLinkX + 80, tablet::kSendLinkY) : std::nullopt;
  return p && p->r > 245 && p->g > 245 && p->b > 245;
}

// What `mira comments` lists for the store's current copy of each blob it holds.
std::vector<std::string> EditsStoredComments(const ServicesServer& server) {
  std::vector<std::string> lists;
  const fs::path blobs = fs::path(server.stateDir()) / "blobs";
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(blobs, ec))
    if (entry.is_regular_file()) lists.push_back(RunProcess({MiraPath(), "comments", entry.path().string()}).out);
  return lists;
}

class CloudEditsWindowTest : public SignedOutCloudDocument {
 protected:
  CloudEditsWindowTest()
      : SignedOutCloudDocument("mira-cloud-edits-window-", SourceDir() / "samples" / "hello.pdf", "hello.pdf") {}

  // A sticky note typed in from the long-press menu of a blank stretch of the page (the author's
  // name first, the first time).
  void AddNote(WindowSession& session, double x, double y, const std::string& text) {
    ASSERT_TRUE(EditsPressAndPick(session, x, y, 26, 40)) << "no long-press menu on the page";
    // The author dialog (its red Save) or the note editor (its blue Save) comes up, where the
    // screen centres it: looked for down the column of its button, and clicked where it was found.
    double authorDy = 0, editorDy = 0;
    const auto shownNear = [&](double x, double y, double& dy, auto test) {
      const auto f = session.frame();
      if (!f) return false;
      for (double d = -120; d <= 240; d += 4) {
        const auto p = tablet::PixelAt(*f, x, y + d);
        if (p && test(*p)) return dy = d, true;
      }
      return false;
    };
    const auto authorShown = [&] {
      return shownNear(kEditsAuthorRedX, kEditsAuthorRedY, authorDy,
                       [](const tablet::Pixel& p) { return p.r > 200 && p.g < 150 && p.b < 150; });
    };
    const auto editorShown = [&] {
      return shownNear(kEditsNoteBlueX, kEditsNoteBlueY, editorDy, [](const tablet::Pixel& p) { return p.b > 200 && p.r < 180; });
    };
    ASSERT_TRUE(WindowSession::waitFor([&] { return authorShown() || editorShown(); }, 8))
        << "neither author dialog nor note editor";
    if (authorShown()) {
      session.type("Tester");
      session.click(kEditsAuthorSaveX, kEditsAuthorSaveY + authorDy);
      ASSERT_TRUE(WindowSession::waitFor(editorShown, 8)) << "no note editor after the author dialog";
    }
    WindowSession::pause(300);
    session.type(text);
    WindowSession::pause(300);
    session.click(kEditsNoteSaveX, kEditsNoteSaveY + editorDy);
    WindowSession::pause(1200);
  }
  // The end of a test that kept a copy: the copy passes qpdf's check (where qpdf is installed) and
  // the program ends well.
  static void ExpectSoundKeptCopyAndEnd(WindowSession& session, const fs::path& kept) {
    if (HaveTool("qpdf")) {
      const auto check = RunProcess({"qpdf", "--check", kept.string()});
      EXPECT_EQ(check.exit_code, 0) << check.out << check.err;
    }
    const std::string errors = session.errors();
    EXPECT_EQ(session.finish(), 0) << errors;
  }
};

TEST_F(CloudEditsWindowTest, ANoteAndAHighlightReachTheStoreOnceItAnswersAgain) {
  WindowSession session(home);
  ASSERT_TRUE(session.start({"app", "--device", "tablet", "--cpu"}, "Mira", tablet::kWidth)) << session.error();
  ASSERT_NO_FATAL_FAILURE(SignInAndOpen(session));
  ASSERT_NO_FATAL_FAILURE(AddNote(session, kEditsBlankX, kEditsBlankY, "A note for the store"));
  ASSERT_TRUE(EditsPressAndPick(session, kEditsSmallX, kEditsSmallY, 44, 96)) << "no selection menu on the word";
  WindowSession::pause(1000);
  // The store's first two answers to the update: "try later".
  ASSERT_TRUE(server.addFault("PUT /upload/assets/" + assetID, "status",
                              {"--status", "503", "--code", "Unavailable", "--count", "2"}));
  ASSERT_TRUE(EditsLeaveDocument(session)) << "Back did not return to the library";
  // The update waits and goes while the application runs; no news of the network comes.
  ASSERT_TRUE(Requested("\"PUT\", \"path\": \"/upload/assets/" + assetID + "\", \"status\": 200", 90))
      << "the update never reached the store";
  const std::vector<std::string> stored = EditsStoredComments(server);
  ASSERT_EQ(stored.size(), 1u) << "the store keeps one copy of the document";
  EXPECT_NE(stored[0].find("kind: Text"), std::string::npos) << stored[0];
  EXPECT_NE(stored[0].find("contents: A note for the store"), std::string::npos) << stored[0];
  EXPECT_NE(stored[0].find("kind: Highlight"), std::string::npos) << stored[0];

  // A change the store never gets (it refuses every update now), then a sign-out: the change is
  // kept in Documents.
  ASSERT_TRUE(server.addFault("PUT /upload/assets/" + assetID, "status", {"--status", "503", "--code", "Unavailable"}));
  session.click(tablet::kCloudRowX, tablet::kCloudRowY);
  WindowSession::pause(1500);
  session.click(kFirstRowX, kFirstRowY);
  WindowSession::pause(3000);
  ASSERT_NO_FATAL_FAILURE(AddNote(session, kEditsOtherBlankX, kEditsOtherBlankY, "Kept at the sign-out"));
  ASSERT_TRUE(EditsLeaveDocument(session)) << "Back did not return to the library";
  // Refused once more: the change waits in the Outbox.
  const std::string refused = "\"PUT\", \"path\": \"/upload/assets/" + assetID + "\", \"status\": 503";
  ASSERT_TRUE(WindowSession::waitFor([&] { return EditsCount(server.requestLog(), refused) >= 3; }));
  session.click(kEditsAccountX, kEditsAccountY);
  WindowSession::pause(1500);
  session.click(kEditsSignOutX, kEditsSignOutY);
  WindowSession::pause(1200);
  session.click(kEditsConfirmX, kEditsConfirmY);
  const fs::path kept = home / "Documents" / "Unsent Cloud Changes" / "hello.pdf";
  ASSERT_TRUE(WindowSession::waitFor([&] { return fs::exists(kept); }, 20)) << "the unsent change was not kept";
  WindowSession::pause(500);
  const std::string comments = RunProcess({MiraPath(), "comments", kept.string()}).out;
  EXPECT_NE(comments.find("contents: Kept at the sign-out"), std::string::npos) << comments;
  EXPECT_NE(comments.find("contents: A note for the store"), std::string::npos) << comments;
  const std::string errors = session.errors();
  EXPECT_EQ(session.finish(), 0) << errors;
}

// The store ends the session while a person's note is on the open document and nothing has saved
// it yet: an earlier change of the document waits in the Outbox, refused, and the Outbox's next
// try is answered 401 while the document is open again with one more note. Both notes are in
// Documents afterwards, readable, and the document, still open, goes on with that copy, so that a
// note added once signed out is saved there too.
TEST_F(CloudEditsWindowTest, ASessionEndedWithTheDocumentOpenKeepsItsNotesInDocuments) {
  // The Outbox tries a refused update again after two seconds, then every four.
  ASSERT_TRUE(AddDefaults("\"QorServicesOutboxQueueManagerConstantsretryFirstInterval\": 2, "
                          "\"QorServicesOutboxQueueManagerConstantsretryLongestInterval\": 4,"));
  WindowSession session(home);
  ASSERT_TRUE(session.start({"app", "--device", "tablet", "--cpu"}, "Mira", tablet::kWidth)) << session.error();
  ASSERT_NO_FATAL_FAILURE(SignInAndOpen(session));
  ASSERT_NO_FATAL_FAILURE(AddNote(session, kEditsBlankX, kEditsBlankY, "Waiting in the Outbox"));
  ASSERT_TRUE(server.addFault("PUT /upload/assets/" + assetID, "status", {"--status", "503", "--code", "Unavailable"}));
  ASSERT_TRUE(EditsLeaveDocument(session)) << "Back did not return to the library";
  const std::string refused = "\"PUT\", \"path\": \"/upload/assets/" + assetID + "\", \"status\": 503";
  ASSERT_TRUE(Requested(refused)) << "the update was never tried";
  // Open again (the cached copy, whose change waits), one more note, and the store ends the session
  // at the Outbox's next try.
  session.click(kFirstRowX, kFirstRowY);
  WindowSession::pause(3000);
  ASSERT_NO_FATAL_FAILURE(AddNote(session, kEditsOtherBlankX, kEditsOtherBlankY, "Added before the session ended"));
  // Put before the refusals, not after clearing them: a try between the two would go through.
  ASSERT_TRUE(server.addFault("PUT /upload/assets/" + assetID, "status", {"--status", "401", "--count", "1", "--first"}));
  const std::string ended = "\"PUT\", \"path\": \"/upload/assets/" + assetID + "\", \"status\": 401";
  ASSERT_TRUE(Requested(ended, 60)) << "the Outbox never tried again";
  const fs::path kept = home / "Documents" / "Unsent Cloud Changes" / "hello.pdf";
  ASSERT_TRUE(WindowSession::waitFor([&] { return fs::exists(kept); }, 20)) << "the unsent changes were not kept";
  WindowSession::pause(500);
  std::string comments = RunProcess({MiraPath(), "comments", kept.string()}).out;
  EXPECT_NE(comments.find("contents: Waiting in the Outbox"), std::string::npos) << comments;
  EXPECT_NE(comments.find("contents: Added before the session ended"), std::string::npos) << comments;
  // One more note on the document still open, then Back.
  ASSERT_NO_FATAL_FAILURE(AddNote(session, kEditsThirdBlankX, kEditsThirdBlankY, "Added once signed out"));
  ASSERT_TRUE(EditsLeaveDocument(session)) << "Back did not return to the library";
  ASSERT_TRUE(WindowSession::waitFor(
      [&] {
        comments = RunProcess({MiraPath(), "comments", kept.string()}).out;
        return comments.find("contents: Added once signed out") != std::string::npos;
      },
      10))
      << comments;
  EXPECT_NE(comments.find("contents: Added before the session ended"), std::string::npos) << comments;
  ExpectSoundKeptCopyAndEnd(session, kept);
}

// The store ends the session (it answers 401 when a link is asked for) while the document is open
// with nothing changed: nothing is kept then, and a note added afterwards is kept in Documents when
// the document is left, instead of going to a file that is gone.
TEST_F(CloudEditsWindowTest, ANoteAddedOnceTheSessionEndedIsKeptInDocuments) {
  WindowSession session(home);
  ASSERT_TRUE(session.start({"app", "--device", "tablet", "--cpu"}, "Mira", tablet::kWidth)) << session.error();
  ASSERT_NO_FATAL_FAILURE(SignInAndOpen(session));
  ASSERT_TRUE(server.addFault("POST /send/parcels", "status", {"--status", "401", "--count", "1"}));
  ASSERT_TRUE(tablet::SendALink(session, kEditsPageX, kEditsPageY, [&] { return EditsShareMenuShown(session); })) << "no share menu";
  ASSERT_TRUE(Requested("\"path\": \"/send/parcels\", \"status\": 401")) << "the link was never asked for";
  WindowSession::pause(1500);
  const fs::path folder = home / "Documents" / "Unsent Cloud Changes";
  EXPECT_FALSE(fs::exists(folder)) << "an unchanged document was kept";
  session.click(kEditsAlertOKX, kEditsAlertOKY);
  WindowSession::pause(1500);
  ASSERT_NO_FATAL_FAILURE(AddNote(session, kEditsBlankX, kEditsBlankY, "Added once the session ended"));
  ASSERT_TRUE(EditsLeaveDocument(session)) << "Back did not return to the library";
  const fs::path kept = folder / "hello.pdf";
  std::string comments;
  ASSERT_TRUE(WindowSession::waitFor(
      [&] {
        if (!fs::exists(kept)) return false;
        comments = RunProcess({MiraPath(), "comments", kept.string()}).out;
        return comments.find("contents: Added once the session ended") != std::string::npos;
      },
      20))
      << "the note was not kept: " << comments;
  ExpectSoundKeptCopyAndEnd(session, kept);
}

// As above, but Documents cannot take the kept copy (a file stands where its folder would go): the
// spare copy, the only file holding the note, stays in the caches, and the person is told.
TEST_F(CloudEditsWindowTest, ANoteThatCannotBeKeptInDocumentsStaysInItsSpareCopy) {
  const fs::path folder = home / "Documents" / "Unsent Cloud Changes";
  fs::create_directories(folder.parent_path());
  std::ofstream(folder) << "in the way";
  WindowSession session(home);
  ASSERT_TRUE(session.start({"app", "--device", "tablet", "--cpu"}, "Mira", tablet::kWidth)) << session.error();
  ASSERT_NO_FATAL_FAILURE(SignInAndOpen(session));
  ASSERT_TRUE(server.addFault("POST /send/parcels", "status", {"--status", "401", "--count", "1"}));
  ASSERT_TRUE(tablet::SendALink(session, kEditsPageX, kEditsPageY, [&] { return EditsShareMenuShown(session); })) << "no share menu";
  ASSERT_TRUE(WindowSession::waitFor(
      [&] { return server.requestLog().find("\"path\": \"/send/parcels\", \"status\": 401") != std::string::npos; }))
      << "the link was never asked for";
  WindowSession::pause(1500);
  session.click(kEditsAlertOKX, kEditsAlertOKY);
  WindowSession::pause(1500);
  ASSERT_NO_FATAL_FAILURE(AddNote(session, kEditsBlankX, kEditsBlankY, "Nowhere to keep it"));
  ASSERT_TRUE(EditsLeaveDocument(session)) << "Back did not return to the library";
  const fs::path spares = home / "cache" / "mira" / "Signed-Out Cloud Documents";
  std::string comments, found;
  ASSERT_TRUE(WindowSession::waitFor(
      [&] {
        std::error_code ec;
        for (const auto& entry : fs::recursive_directory_iterator(spares, ec)) {
          if (entry.path().filename() != "hello.pdf") continue;
          found = entry.path().string();
          comments = RunProcess({MiraPath(), "comments", found}).out;
          if (comments.find("contents: Nowhere to keep it") != std::string::npos) return true;
        }
        return false;
      },
      20))
      << "the spare copy with the note is gone: " << found << " " << comments;
  EXPECT_TRUE(fs::is_regular_file(folder)) << "the file in the way was replaced";
  const std::string errors = session.errors();
  EXPECT_EQ(session.finish(), 0) << errors;
}

}  // namespace
}  // namespace mira::testkit
