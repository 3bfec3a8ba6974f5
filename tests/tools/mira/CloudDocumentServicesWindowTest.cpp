// The services of a cloud document in `mira app`'s window against the reference services server,
// with real X input: signed in through the identity service's form, a document of the store
// opened from Cloud Files.
//   Share Link ("Send a link" of the share menu): the sheet shows the link, its Copy puts it on the
//   display's clipboard and the sheet goes; the link on the clipboard is the one the server's own
//   store keeps for that document, and it serves the document's bytes.
//   Convert PDF to plain text, whose answer the service sends only after the application has
//   ended: the next launch finishes the Outbox entry, which the stored list then keeps completed,
//   with no failure text, at the result's place in the cloud folder (the store's text).
// And documents streaming switched on from the cloud list's banner: a local document handed over
// is uploaded into the store's automatic-upload folder, and Recent lists it with the cloud mark.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <sstream>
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

// Points of the tablet's screen (1024 × 768): the page, the sources pane's Outbox row (below Recent,
// while the Outbox holds transfers).
constexpr double kServicesPageX = 512, kServicesPageY = 420;
constexpr double kServicesOutboxRowX = 77, kServicesOutboxRowY = 198;
// The link sheet's panel below the share button: the band where the link stands (and the share
// menu's "Send a link" before it), and its Copy.
constexpr double kLinkTextLeft = 660, kLinkTextTop = 104, kLinkTextRight = 1000, kLinkTextBottom = 136;
constexpr double kLinkCopyX = 834, kLinkCopyY = 172;
// The bar's services button and its menu's Convert PDF; on the Convert PDF screen, its Plain Text
// row and its blue Convert button.
constexpr double kServicesConvertMenuX = 907, kServicesConvertMenuY = 22, kConvertItemX = 917, kConvertItemY = 70;
constexpr double kConvertTextRowX = 75, kConvertTextRowY = 235, kConvertButtonX = 512, kConvertButtonY = 415;
// The Outbox list's first row (its icon and name).
constexpr double kOutboxRowLeft = 320, kOutboxRowTop = 55, kOutboxRowRight = 600, kOutboxRowBottom = 100;
// The streaming banner's Turn on above the cloud list; the sources pane's Recent row; in Recent
// below the streaming status line, the first row's icon and name, and its cloud mark.
constexpr double kTurnOnX = 369, kTurnOnY = 131, kRecentRowX = 78, kRecentRowY = 153;
constexpr double kRecentRowLeft = 310, kRecentRowTop = 140, kRecentRowRight = 600, kRecentRowBottom = 190;
constexpr double kCloudMarkLeft = 985, kCloudMarkTop = 150, kCloudMarkRight = 1015, kCloudMarkBottom = 180;

// How many pixels of a rectangle of points are dark: a text or an icon drawn there.
int ServicesDarkPixels(WindowSession& session, double x0, double y0, double x1, double y1) {
  const auto f = session.frame();
  if (!f || f->width <= 0) return 0;
  int n = 0;
  for (double y = y0; y < y1; y += 0.5)
    for (double x = x0; x < x1; x += 0.5)
      if (auto p = tablet::PixelAt(*f, x, y); p && p->r + p->g + p->b < 300) ++n;
  return n;
}

// Whether the Convert PDF screen shows: its wide blue Convert button.
bool ConvertScreenShown(WindowSession& session) {
  const auto f = session.frame();
  if (!f || f->width <= 0) return false;
  const auto p = tablet::PixelAt(*f, kConvertButtonX - 200, kConvertButtonY);
  return p && p->b > 200 && p->r < 120 && p->g > 130;
}

// What the application's stored Outbox list says of its entries, one line each: the status, the
// failure text between bars, the place of the file.
std::vector<std::string> StoredOutbox(const fs::path& defaults) {
  static const char* kList =
      "import base64, json, sys\n"
      "archive = json.load(open(sys.argv[1])).get('cobaltFenOutboxList')\n"
      "root = json.loads(base64.b64decode(archive['$data']))['root'] if archive else []\n"
      "for e in root:\n"
      "    print(e.get('fileTransferStatus'), '|' + e.get('fileTransferErrorReason', '') + '|', e.get('path', ''))\n";
  const auto r = RunProcess({"python3", "-c", kList, defaults.string()});
  std::vector<std::string> lines;
  std::istringstream in(r.out);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

class CloudDocumentServicesWindowTest : public SignedOutCloudDocument {
 protected:
  CloudDocumentServicesWindowTest()
      : SignedOutCloudDocument("mira-cloud-document-services-window-", SourceDir() / "samples" / "hello.pdf", "Report.pdf") {}

  // Clicks a button of the document's bar as a person does: the bars brought back first by a
  // click on the page when they have faded.
  static void ClickBar(WindowSession& session, double x, double y) {
    if (tablet::BackShown(session) < 40) {
      session.click(kServicesPageX, kServicesPageY);
      WindowSession::waitFor([&] { return tablet::BackShown(session) >= 40; }, 6);
      WindowSession::pause(600);
    }
    session.click(x, y);
  }

};

TEST_F(CloudDocumentServicesWindowTest, TheLinkIsShownAndItsCopyIsTheServersParcel) {
  if (!HaveTool("xclip")) GTEST_SKIP() << "no xclip to read the clipboard";
  WindowSession session(home);
  ASSERT_TRUE(session.start({"app", "--device", "tablet", "--cpu"}, "Mira", tablet::kWidth)) << session.error();
  ASSERT_NO_FATAL_FAILURE(SignInAndOpen(session));
  ASSERT_EQ(ServicesDarkPixels(session, kLinkTextLeft, kLinkTextTop, kLinkTextRight, kLinkTextBottom), 0)
      << "the page is not blank where the sheet's link will stand";

  // The share menu's "Send a link": the store makes the link and the sheet shows it.
  const auto bandDark = [&] {
    return ServicesDarkPixels(session, kLinkTextLeft, kLinkTextTop, kLinkTextRight, kLinkTextBottom);
  };
  ASSERT_TRUE(tablet::SendALink(session, kServicesPageX, kServicesPageY, [&] { return bandDark() > 20; }))
      << "no share menu";
  ASSERT_TRUE(Requested("\"POST\", \"path\": \"/send/parcels\", \"status\": 201")) << "no link was made";
  ASSERT_TRUE(WindowSession::waitFor([&] { return bandDark() > 200; }, 10)) << "the sheet does not show the link";

  // Its Copy: the clipboard holds the link the server keeps for this document, and the sheet goes.
  session.click(kLinkCopyX, kLinkCopyY);
  std::optional<std::string> link;
  ASSERT_TRUE(WindowSession::waitFor([&] {
    link = session.clipboard();
    return link && link->find("/send/preview/") != std::string::npos;
  }, 10)) << "the clipboard holds " << link.value_or("nothing");
  EXPECT_EQ(link->rfind(server.base() + "send/preview/", 0), 0u) << *link;
  EXPECT_EQ(server.parcelAsset(*link), assetID) << *link;
  EXPECT_TRUE(WindowSession::waitFor([&] { return bandDark() == 0; }, 10))
      << "the sheet stays after its Copy";
  const fs::path fetched = dir.path / "fetched.pdf";
  const auto got = RunProcess({"curl", "-sf", "--cacert", server.caFile(), "-o", fetched.string(), *link});
  ASSERT_EQ(got.exit_code, 0) << got.err;
  EXPECT_EQ(ReadFileBytes(fetched), ReadFileBytes(document)) << "the link does not serve the document";
  // What the program writes as it ends (a sanitizer's or the runtime's report) is read after its end.
  const int status = session.finish();
  EXPECT_EQ(status, 0) << session.errors();
}

TEST_F(CloudDocumentServicesWindowTest, AConversionAnsweredAfterTheApplicationEndedIsFinishedAtTheNextLaunch) {
  // The service converts at once and keeps its result under the working name; its answer waits.
  ASSERT_TRUE(server.addFault("POST /makefolio/api/sendfolio", "hold-answer", {"--count", "1"}));
  const auto workingName = [&] {
    for (const std::string& name : server.storedNames())
      if (name.rfind("Report.", 0) == 0 && name.size() > 4 && name.compare(name.size() - 4, 4, ".txt") == 0 &&
          name != "Report.txt")
        return true;
    return false;
  };
  {
    WindowSession session(home);
    ASSERT_TRUE(session.start({"app", "--device", "tablet", "--cpu"}, "Mira", tablet::kWidth)) << session.error();
    ASSERT_NO_FATAL_FAILURE(SignInAndOpen(session));
    // The services button: its menu's Convert PDF (or the screen at once), Plain Text, Convert.
    ClickBar(session, kServicesConvertMenuX, kServicesConvertMenuY);
    if (!WindowSession::waitFor([&] { return ConvertScreenShown(session); }, 3)) {
      session.click(kConvertItemX, kConvertItemY);
      ASSERT_TRUE(WindowSession::waitFor([&] { return ConvertScreenShown(session); }, 10)) << "no Convert PDF screen";
    }
    WindowSession::pause(800);
    session.click(kConvertTextRowX, kConvertTextRowY);
    WindowSession::pause(500);
    session.click(kConvertButtonX, kConvertButtonY);
    ASSERT_TRUE(WindowSession::waitFor(workingName, 30)) << "the service made no result";
    // The person closes the application before the answer comes.
    const std::string errors = session.errors();
    ASSERT_EQ(session.finish(), 0) << errors;
  }

  // The next launch looks the working name up, gives the result its name and fetches it.
  WindowSession session(home);
  ASSERT_TRUE(session.start({"app", "--device", "tablet", "--cpu"}, "Mira", tablet::kWidth)) << session.error();
  ASSERT_TRUE(WindowSession::waitFor([&] {
    const auto names = server.storedNames();
    return std::find(names.begin(), names.end(), "Report.txt") != names.end();
  })) << "the result kept its working name";
  WindowSession::pause(1500);
  session.click(kServicesOutboxRowX, kServicesOutboxRowY);
  EXPECT_TRUE(WindowSession::waitFor(
      [&] { return ServicesDarkPixels(session, kOutboxRowLeft, kOutboxRowTop, kOutboxRowRight, kOutboxRowBottom) > 200; }, 15))
      << "the Outbox does not list the entry";
  std::vector<std::string> stored;
  ASSERT_TRUE(WindowSession::waitFor([&] {
    stored = StoredOutbox(defaults());
    return stored.size() == 1 && stored[0].rfind("3 ||", 0) == 0;
  })) << (stored.empty() ? "no entry stored" : stored[0]);
  // Completed (3) with no failure text, at the converted file's place in the cloud folder.
  const std::string place = stored[0].substr(std::string("3 || ").size());
  EXPECT_EQ(fs::path(place).filename(), "Report.txt") << stored[0];
  EXPECT_TRUE(WindowSession::waitFor([&] { return fs::exists(place); })) << place;
  const std::string text = ReadFileBytes(place);
  EXPECT_NE(text.find("Hello"), std::string::npos) << text;
  const std::string errors = session.errors();
  EXPECT_EQ(session.finish(), 0) << errors;
}

TEST_F(CloudDocumentServicesWindowTest, AStreamedDocumentIsUploadedAndRecentListsItAsACloudDocument) {
  // A reader whose cohort is offered documents streaming (the sign-in makes its banner visible).
  ASSERT_TRUE(AddDefaults("\"qsfGoldenTicket\": true,"));
  const fs::path original = dir.path / "Letter.pdf";
  fs::copy_file(document, original);
  WindowSession session(home);
  ASSERT_TRUE(session.start({"app", "--device", "tablet", "--cpu"}, "Mira", tablet::kWidth)) << session.error();
  SignIn(session);
  // The banner's blue Turn on above the cloud list.
  ASSERT_TRUE(WindowSession::waitFor([&] {
    const auto f = session.frame();
    const auto p = f && f->width > 0 ? tablet::PixelAt(*f, kTurnOnX, kTurnOnY) : std::nullopt;
    return p && p->b > 200 && p->r < 120;
  })) << "no streaming banner";
  WindowSession::pause(800);
  session.click(kTurnOnX, kTurnOnY);
  ASSERT_TRUE(Requested("\"PUT\", \"path\": \"/makefolio/users/me/prefs/qsf\", \"status\": 200"))
      << "streaming was not switched on";
  WindowSession::pause(1000);

  // A local document handed over to the running reader opens and is uploaded once. The upload
  // waited for is one logged after the hand-over: the set-up's own upload of the store's document
  // is in the log from the start. The store commits an upload's name before it answers 201.
  const size_t loggedBefore = server.requestLog().size();
  const auto handed = session.runToEnd({"app", "--device", "tablet", original.string()}, 60);
  ASSERT_EQ(handed.exit_code, 0) << handed.err;
  ASSERT_TRUE(WindowSession::waitFor([&] {
    return server.requestLog().find("\"POST\", \"path\": \"/upload/assets\", \"status\": 201", loggedBefore) != std::string::npos;
  })) << "the opened document was not uploaded";
  const std::vector<std::string> names = server.storedNames();
  std::string listed;
  for (const auto& n : names) listed += n + "; ";
  EXPECT_EQ(std::count(names.begin(), names.end(), "Letter.pdf"), 1) << listed;

  // Back in the library, Recent lists it as the store's document: its row with the cloud mark.
  WindowSession::pause(2000);
  ClickBar(session, 40, 22);  // Back
  WindowSession::pause(1500);
  session.click(kRecentRowX, kRecentRowY);
  EXPECT_TRUE(WindowSession::waitFor([&] {
    return ServicesDarkPixels(session, kRecentRowLeft, kRecentRowTop, kRecentRowRight, kRecentRowBottom) > 200 &&
           ServicesDarkPixels(session, kCloudMarkLeft, kCloudMarkTop, kCloudMarkRight, kCloudMarkBottom) > 40;
  }, 15)) << "Recent does not list the streamed document as a cloud document";
  const std::string errors = session.errors();
  EXPECT_EQ(session.finish(), 0) << errors;
}

}  // namespace
}  // namespace mira::testkit
