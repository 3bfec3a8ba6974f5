/*
 * Checks mail, activity sheets, Open In, printing and image picking by their effects: files in a
 * scratch folder, recorded outside actions, the pasteboard, and logs of delegate and completion
 * calls. The fixture makes a small PDF and turns on headless mode, in which opening and printing
 * are recorded. The clock, the action record and the output folders are shared by the whole
 * process, so tests set them up and put them back. Cases in a table run in order and build on the
 * files left by earlier ones, so moving one changes what the others must expect.
 */
#include "platform/uikit/SharingControllers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <fstream>
#include <string>
#include <vector>

#include "platform/foundation/Clock.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Pasteboard.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/uikit/ExternalActions.h"
#include "platform/uikit/ImagePickerController.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/MailComposeViewController.h"
#include "platform/uikit/TextField.h"
#include "platform/uikit/Window.h"
#include "testkit/ScratchDir.h"

namespace mira::ui {
namespace {

namespace fs = std::filesystem;
using platform::make;
using Log = std::vector<std::string>;

class SharingTest : public ::testing::Test {
 protected:
  // The action record is static and may hold entries from an earlier test, so it is emptied before
  // anything is checked against it.
  void SetUp() override {
    platform::Clock::shared().useVirtualTime();
    ExternalActions::clearRecorded();
    ExternalActions::setHeadless(true);
    fs::create_directories(dir.path / "docs");
    pdf = (dir.path / "docs" / "Annual report.pdf").string();
    // The temporary stream closes at the end of the statement, so the whole file is on disk before
    // a test uses it.
    std::ofstream(pdf) << "%PDF-1.4\n% a small file\n%%EOF\n";
  }
  // Runs even when a failed ASSERT leaves the test body early, so static settings are restored
  // here. Headless mode is set again because the print test may turn it off. Pending timed work
  // gets 2000 ms of virtual time before the real clock returns.
  void TearDown() override {
    ExternalActions::setHeadless(true);
    ExternalActions::setPrintedFolder("");
    MailComposeViewController::setOutboxFolder("");
    platform::Clock::shared().advance(2000);
    platform::Clock::shared().useRealTime();
  }
  // Gives names in sorted order, subfolders included, and an empty list for a folder that does not
  // exist. A space sorts before a dot, which is why "Emailing report 2.eml" comes ahead of
  // "Emailing report.eml" in the expectations.
  std::vector<std::string> filesIn(const fs::path& p) { return platform::FileManager::sortedContentsOfDirectory(p.string()); }
  testkit::ScratchDir dir{"sharing-"};
  std::string pdf;
};

struct MailRecorder : MailComposeViewControllerDelegate {
  Log log;
  // The result is used as an index, so the names must stay in the order of the enum's values 0 to
  // 3. A message adds ":error", which tells a failure with a reason from one without.
  void didFinishWithResult(MailComposeViewController&, MailComposeResult r, const std::string& error) override {
    static const char* kNames[] = {"cancelled", "saved", "sent", "failed"};
    log.push_back(std::string(kNames[int(r)]) + (error.empty() ? "" : ":error"));
  }
};

TEST_F(SharingTest, MailResultsAndWhereTheMessagesGo) {
  MailComposeViewController::setOutboxFolder("");
  EXPECT_FALSE(MailComposeViewController::canSendMail());
  const fs::path outbox = dir.path / "outbox";
  // The files listed are all those in the outbox after the case, not just the ones it added.
  struct Case {
    const char* name;
    std::function<void(MailComposeViewController&)> act;
    const char* result;
    std::vector<std::string> outboxFiles;
  };
  // The second send must not overwrite the first message, so its file gets a " 2". A draft goes
  // into the Drafts subfolder, and a cancelled message leaves the outbox as it was.
  const std::vector<Case> cases = {
      {"no outbox", [](MailComposeViewController& m) { m.send(); }, "failed:error", {}},
      {"sent", [](MailComposeViewController& m) { m.send(); }, "sent", {"Emailing report.eml"}},
      {"sent again: a new file", [](MailComposeViewController& m) { m.send(); }, "sent", {"Emailing report 2.eml", "Emailing report.eml"}},
      {"saved", [](MailComposeViewController& m) { m.saveDraft(); }, "saved", {"Drafts", "Emailing report 2.eml", "Emailing report.eml"}},
      {"cancelled", [](MailComposeViewController& m) { m.cancel(); }, "cancelled", {"Drafts", "Emailing report 2.eml", "Emailing report.eml"}},
      {"a subject that names another place",
       [](MailComposeViewController& m) {
         // The file name comes from the subject. Its folder parts are dropped, so the message
         // lands in the outbox as "escape.eml".
         m.setSubject("../../escape");
         m.send();
       },
       "sent", {"Drafts", "Emailing report 2.eml", "Emailing report.eml", "escape.eml"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The first case runs with no outbox set, and sending then has to fail. Later cases create the
    // folder, which does nothing if it is already there.
    if (std::string(c.name) != "no outbox") {
      fs::create_directories(outbox);
      MailComposeViewController::setOutboxFolder(outbox.string());
      EXPECT_TRUE(MailComposeViewController::canSendMail());
    }
    MailRecorder rec;
    auto m = make<MailComposeViewController>();
    m->mailComposeDelegate = &rec;
    m->setSubject("Emailing report");
    m->setToRecipients({"a@example.com"});
    c.act(*m);
    m->send();  // a finished composer does nothing more
    // Comparing the whole log also proves that the second send reported nothing: a further result
    // would be a second entry.
    EXPECT_EQ(rec.log, Log{c.result});
    EXPECT_EQ(filesIn(outbox), c.outboxFiles);
  }
  // Numbering goes by folder: the draft keeps its plain name although the outbox already has a
  // message called that.
  EXPECT_EQ(filesIn(outbox / "Drafts"), std::vector<std::string>{"Emailing report.eml"});
  EXPECT_TRUE(fs::exists(dir.path / "escape.eml") == false);
}

TEST_F(SharingTest, MailHeadersCarryNoInjectedLinesAndAttachmentsAreCopies) {
  auto m = make<MailComposeViewController>();
  m->setSubject("Report\r\nBcc: everyone@example.com");
  m->setToRecipients({"a@example.com\nX-Evil: 1", "b@example.com"});
  m->setMessageBody("Hello,\nthe report.", false);
  // The zero and the 255 show that the attachment is handled as bytes, not as text that ends at a
  // zero.
  std::vector<uint8_t> bytes{'%', 'P', 'D', 'F', 0, 1, 2, 255};
  m->addAttachmentData(bytes, "application/pdf", "Rapport \"final\" é.pdf");
  bytes[0] = 'X';  // the composer holds its own copy
  const std::string text = m->messageData();
  EXPECT_EQ(text.find("\nBcc:"), std::string::npos);
  EXPECT_EQ(text.find("\nX-Evil"), std::string::npos);
  EXPECT_NE(text.find("Subject: ReportBcc: everyone@example.com\r\n"), std::string::npos);
  EXPECT_NE(text.find("To: a@example.comX-Evil: 1, b@example.com\r\n"), std::string::npos);
  // The name is written as percent-encoded UTF-8: a space is %20, a quote %22, and é is the two
  // bytes C3 A9.
  EXPECT_NE(text.find("filename*=UTF-8''Rapport%20%22final%22%20%C3%A9.pdf"), std::string::npos);
  // Base64 of the eight bytes as first given: "%PD" is "JVBE", "F" with 0 and 1 is "RgAB", and 2
  // with 255 is "Av8=". With the later 'X' in front it would start with "W".
  EXPECT_NE(text.find("JVBERgABAv8="), std::string::npos) << "the attachment as it was added";
  // Every line ends in CRLF and none is longer than the format allows.
  size_t start = 0;
  // Each round takes one line, from start up to the next CRLF. The ASSERT must stop the test if
  // there is none, because npos + 2 wraps round to 1 and the loop would never end.
  while (start < text.size()) {
    const size_t end = text.find("\r\n", start);
    ASSERT_NE(end, std::string::npos);
    EXPECT_LE(end - start, 998u);
    // Finds a lone line feed inside a line, which the search for CRLF steps over.
    EXPECT_EQ(text.substr(start, end - start).find('\n'), std::string::npos);
    start = end + 2;
  }
  // What the person types into the screen is what is sent.
  fs::create_directories(dir.path / "outbox");
  MailComposeViewController::setOutboxFolder((dir.path / "outbox").string());
  auto typed = make<MailComposeViewController>();
  typed->setSubject("Set by the caller");
  std::vector<TextField*> fields;
  // The fields have no names to look up, so they are found by type among the direct subviews, and
  // the order of the subviews tells To from Subject.
  for (const auto& v : typed->view()->subviews())
    if (auto* f = dynamic_cast<TextField*>(v.get())) fields.push_back(f);
  ASSERT_EQ(fields.size(), 2u);  // To and Subject
  TextField* subject = fields[1];
  EXPECT_EQ(subject->text(), "Set by the caller");
  // The text is changed in the field alone. Sending has to read it from there, and afterwards both
  // subject() and the file name follow it.
  subject->setText("Typed by the person");
  typed->send();
  EXPECT_EQ(typed->subject(), "Typed by the person");
  EXPECT_EQ(filesIn(dir.path / "outbox"), std::vector<std::string>{"Typed by the person.eml"});
}

struct OpenInRecorder : DocumentInteractionControllerDelegate {
  Log log;
  void willPresentOpenInMenu(DocumentInteractionController&) override { log.push_back("willPresent"); }
  void didDismissOpenInMenu(DocumentInteractionController&) override { log.push_back("didDismiss"); }
  void willBeginSendingToApplication(DocumentInteractionController&, const std::string& app) override { log.push_back("willBegin(" + app + ")"); }
  void didEndSendingToApplication(DocumentInteractionController&, const std::string& app) override { log.push_back("didEnd(" + app + ")"); }
};

TEST_F(SharingTest, ActivitiesCopyOpenAndPrintWithoutLosingTheFile) {
  auto window = make<Window>(Rect::make(0, 0, 400, 600));
  window->makeKeyAndVisible();
  // The folder is not created here: the first case sees it as empty, and the first copy has to
  // make it.
  const fs::path dest = dir.path / "dest";
  struct Case {
    const char* type;
    // An empty target means the path of the PDF; the loop below fills it in before comparing.
    std::vector<ExternalAction> recorded;
    std::vector<std::string> destFiles;
  };
  const std::vector<Case> cases = {
      {ActivityTypeCopyToPasteboard, {}, {}},
      {ActivityTypeCopyToFolder, {}, {"Annual report.pdf"}},
      {ActivityTypeCopyToFolder, {}, {"Annual report 2.pdf", "Annual report.pdf"}},
      {ActivityTypeOpenInDefaultApplication,
       {{ExternalAction::Kind::OpenFile, "", ""}, {ExternalAction::Kind::OpenURL, "https://example.com/x", ""}},
       {"Annual report 2.pdf", "Annual report.pdf"}},
      {ActivityTypePrint, {{ExternalAction::Kind::Print, "", ""}}, {"Annual report 2.pdf", "Annual report.pdf"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    // Emptied for each case, so the comparison covers the actions of one activity.
    ExternalActions::clearRecorded();
    // The items are one file and one link, so each activity shows which of them it takes: folder
    // copy and print use the file, the pasteboard copy uses the link, and opening handles both in
    // item order.
    auto sheet = make<ActivityViewController>(std::vector<ActivityItem>{{ActivityItem::Kind::File, "file://" + pdf},
                                                                        {ActivityItem::Kind::URL, "https://example.com/x"}},
                                              std::vector<Ref<Activity>>{});
    sheet->copyDestinationFolder = dest.string();
    // The file brings folder copy and print, the link brings the pasteboard copy, and either
    // brings opening. The sheets further down, with only texts and links or only a file, offer the
    // matching part of this list.
    EXPECT_EQ(sheet->availableActivityTypes(),
              (std::vector<std::string>{ActivityTypeCopyToPasteboard, ActivityTypeCopyToFolder,
                                        ActivityTypeOpenInDefaultApplication, ActivityTypePrint}));
    EXPECT_EQ(sheet->sharedText(), "https://example.com/x");
    // A known value, so that an activity which wrongly writes to the pasteboard shows up.
    platform::Pasteboard::generalPasteboard()->setString("before");
    Log done;
    // Logs the type and the outcome together, such as the type followed by ":1" for success; a
    // cancelled sheet gives an empty type and so just ":0".
    sheet->completionHandler = [&](const std::string& t, bool ok) { done.push_back(t + (ok ? ":1" : ":0")); };
    sheet->performActivityOfType(c.type);
    sheet->cancel();  // completion runs once
    EXPECT_EQ(done, Log{std::string(c.type) + ":1"});
    std::vector<ExternalAction> expected = c.recorded;
    for (auto& a : expected)
      if (a.target.empty()) a.target = pdf;
    EXPECT_EQ(ExternalActions::recorded(), expected);
    EXPECT_EQ(filesIn(dest), c.destFiles);
    EXPECT_TRUE(fs::exists(pdf)) << "sharing never moves the file";
    // Copy takes the link (not the file's path) to the clipboard; the other activities leave it.
    EXPECT_EQ(platform::Pasteboard::generalPasteboard()->string(),
              std::string(c.type) == ActivityTypeCopyToPasteboard ? "https://example.com/x" : "before");
  }
  // Texts and links are shown on the sheet and copied, one a line; files alone offer no copy.
  auto sheet = make<ActivityViewController>(
      std::vector<ActivityItem>{{ActivityItem::Kind::Text, "just text"}, {ActivityItem::Kind::URL, "https://example.com/y"}},
      std::vector<Ref<Activity>>{});
  EXPECT_EQ(sheet->availableActivityTypes(), (std::vector<std::string>{ActivityTypeCopyToPasteboard, ActivityTypeOpenInDefaultApplication}));
  std::vector<std::string> labels;
  // A std::function rather than auto, because the lambda calls itself by name through the captured
  // reference. It walks the whole tree, so the label may sit at any depth.
  std::function<void(View*)> collect = [&](View* v) {
    if (auto* l = dynamic_cast<Label*>(v)) labels.push_back(l->text());
    for (const auto& sub : v->subviews()) collect(sub.get());
  };
  collect(sheet->view());
  EXPECT_NE(std::find(labels.begin(), labels.end(), "just text\nhttps://example.com/y"), labels.end());
  // In a popover: the panel alone, the title, the text, two activities and Cancel, no dimmed screen.
  auto inPopover = make<ActivityViewController>(std::vector<ActivityItem>{{ActivityItem::Kind::URL, "https://example.com/y"}},
                                                std::vector<Ref<Activity>>{});
  inPopover->showsPanelOnly = true;
  const Size panel = inPopover->panelSize();
  EXPECT_EQ(inPopover->view()->bounds().size.height, panel.height);
  // Loose limits, more than 4 * 44 = 176 and less than 6 * 44 + 8 = 272, so the exact heights of
  // title and text may vary.
  EXPECT_GT(panel.height, 4 * 44.0);
  EXPECT_LT(panel.height, 6 * 44.0 + 8);
  sheet->performActivityOfType(ActivityTypeCopyToPasteboard);
  EXPECT_EQ(platform::Pasteboard::generalPasteboard()->string(), "just text\nhttps://example.com/y");
  auto filesOnly = make<ActivityViewController>(std::vector<ActivityItem>{{ActivityItem::Kind::File, pdf}}, std::vector<Ref<Activity>>{});
  EXPECT_EQ(filesOnly->sharedText(), "");
  // Excluded types and a cancelled sheet.
  auto pdfSheet = make<ActivityViewController>(std::vector<ActivityItem>{{ActivityItem::Kind::File, pdf}}, std::vector<Ref<Activity>>{});
  pdfSheet->excludedActivityTypes = {ActivityTypePrint};
  EXPECT_EQ(pdfSheet->availableActivityTypes(), (std::vector<std::string>{ActivityTypeCopyToFolder, ActivityTypeOpenInDefaultApplication}));
  Log done;
  pdfSheet->completionHandler = [&](const std::string& t, bool ok) { done.push_back(t + (ok ? ":1" : ":0")); };
  pdfSheet->performActivityOfType(ActivityTypePrint);  // excluded: nothing happens
  pdfSheet->cancel();
  // The single entry comes from the cancel. Had the excluded print completed the sheet, its type
  // would stand here instead.
  EXPECT_EQ(done, Log{":0"});

  // Open In: one entry, the default application.
  OpenInRecorder rec;
  auto missing = DocumentInteractionController::interactionControllerWithURL("file://" + (dir.path / "gone.pdf").string());
  // A file that does not exist gives false and no menu.
  EXPECT_FALSE(missing->presentOpenInMenuFromRect(Rect::make(0, 0, 10, 10), window.get(), false));
  auto dic = DocumentInteractionController::interactionControllerWithURL("file://" + pdf);
  dic->delegate = &rec;
  EXPECT_EQ(dic->name, "Annual report.pdf");
  // The last case of the table left a print action in the record.
  ExternalActions::clearRecorded();
  ASSERT_TRUE(dic->presentOpenInMenuFromRect(Rect::make(0, 0, 10, 10), window.get(), false));
  EXPECT_TRUE(dic->isMenuVisible());
  dic->openInDefaultApplication();
  dic->dismissMenuAnimated(false);
  // Lets delayed work finish before the log is read, so a second dismissal arriving late would be
  // noticed.
  platform::Clock::shared().advance(1000);
  EXPECT_EQ(rec.log, (Log{"willPresent", "willBegin(Default Application)", "didEnd(Default Application)", "didDismiss"}));
  EXPECT_EQ(ExternalActions::recorded(), (std::vector<ExternalAction>{{ExternalAction::Kind::OpenFile, pdf, ""}}));
}

TEST_F(SharingTest, PrintPanelPagesAndTheCopyWithoutASpooler) {
  auto window = make<Window>(Rect::make(0, 0, 400, 600));
  window->makeKeyAndVisible();
  // There is one controller for the whole process, so what is set on it here stays until it is
  // changed; the end of the test takes the item off again.
  auto& pc = PrintInteractionController::sharedPrintController();
  // A folder and a missing file are refused, although the missing one has a .pdf name.
  EXPECT_FALSE(PrintInteractionController::canPrintURL((dir.path / "docs").string()));
  EXPECT_FALSE(PrintInteractionController::canPrintURL((dir.path / "none.pdf").string()));
  EXPECT_TRUE(PrintInteractionController::canPrintURL("file://" + pdf));
  pc.printingItem = "file://" + pdf;
  pc.printInfo.jobName = "Annual report";
  pc.showsPageRange = true;
  pc.pageRange = std::make_pair(2, 3);
  Log log;
  auto completion = [&](PrintInteractionController&, bool ok, const std::string&) { log.push_back(ok ? "completed" : "not completed"); };
  ASSERT_TRUE(pc.presentAnimated(true, completion));
  // The refused call must not run its completion either: the log below has one entry for the print
  // and one for the cancel.
  EXPECT_FALSE(pc.presentAnimated(true, completion)) << "one panel at a time";
  pc.print();
  // Printing has closed the first panel, so a new one can be presented.
  ASSERT_TRUE(pc.presentAnimated(true, completion));
  pc.cancel();
  EXPECT_EQ(log, (Log{"completed", "not completed"}));
  // The range pair (2, 3) is recorded as "2-3". The cancelled panel adds no action.
  EXPECT_EQ(ExternalActions::recorded(), (std::vector<ExternalAction>{{ExternalAction::Kind::Print, pdf, "2-3"}}));
  // Outside headless runs, without a print spooler, the job is a copy in the Printed folder.
  if (!ExternalActions::haveProgram("lp")) {
    // With headless mode off a job would reach a real spooler, so this part is skipped where the
    // "lp" program is found.
    ExternalActions::setHeadless(false);
    ExternalActions::setPrintedFolder((dir.path / "Printed").string());
    pc.pageRange.reset();
    ASSERT_TRUE(pc.presentAnimated(true, completion));
    pc.print();
    EXPECT_EQ(filesIn(dir.path / "Printed"), std::vector<std::string>{"Annual report.pdf"});
    // The job is a copy, so the source file has to remain.
    EXPECT_TRUE(fs::exists(pdf));
  }
  pc.showsPageRange = false;
  pc.printingItem.clear();
}

TEST_F(SharingTest, ImagePickerCopiesThePickAndTheCameraIsAbsent) {
  const fs::path pictures = dir.path / "Pictures";
  fs::create_directories(pictures);
  // Draws a real 8 by 6 picture, because the picker hands on only files that decode. The width is
  // checked on the picked media below.
  auto ctx = platform::GraphicsContext::imageContext({8, 6}, true, 1);
  ctx->setFillColor(Color::redColor());
  ctx->fillRect(Rect::make(0, 0, 8, 6));
  const auto png = ctx->makeImage()->pngData();
  // Binary mode keeps the PNG bytes unchanged on platforms that translate line ends. The capital
  // extension checks that case does not matter when pictures are listed.
  std::ofstream(pictures / "photo.PNG", std::ios::binary).write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));
  std::ofstream(pictures / "notes.txt") << "not a picture";
  std::ofstream(pictures / "broken.jpg") << "not a jpeg";
  ImagePickerController::setPicturesFolder(pictures.string());
  ImagePickerController::setPickedFolder((dir.path / "Picked").string());
  EXPECT_TRUE(ImagePickerController::isSourceTypeAvailable(ImagePickerControllerSourceType::PhotoLibrary));
  EXPECT_FALSE(ImagePickerController::isSourceTypeAvailable(ImagePickerControllerSourceType::Camera));

  struct Recorder : ImagePickerControllerDelegate {
    std::vector<PickedMedia> picked;
    int cancelled = 0;
    void didFinishPickingMediaWithInfo(ImagePickerController&, const PickedMedia& m) override { picked.push_back(m); }
    void didCancel(ImagePickerController&) override { ++cancelled; }
  } rec;
  auto picker = make<ImagePickerController>();
  picker->delegate = &rec;
  // Called for its effect: the view is created before the picture list is read.
  picker->view();
  // The list goes by extension, not content: "broken.jpg" is in it and fails only when picked,
  // while "notes.txt" is left out.
  EXPECT_EQ(picker->pictures(), (std::vector<std::string>{"broken.jpg", "photo.PNG"}));
  EXPECT_FALSE(picker->pickPictureAtIndex(0)) << "a picture that does not decode is not handed on";
  EXPECT_TRUE(picker->pickPictureAtIndex(1));
  EXPECT_TRUE(picker->pickPictureAtIndex(1));
  // With two pictures the valid indexes are 0 and 1; 7 is refused and nothing is reported to the
  // delegate.
  EXPECT_FALSE(picker->pickPictureAtIndex(7));
  picker->cancel();
  // An ASSERT, because the lines below read entries 0 and 1.
  ASSERT_EQ(rec.picked.size(), 2u);
  EXPECT_EQ(rec.picked[0].mediaType, "public.image");
  EXPECT_EQ(rec.picked[0].originalImage->pixelWidth(), 8);
  // The reference is the original in the pictures folder, while the image URL is the copy in the
  // picked folder. The second pick of the same file gets a " 2" in its name.
  EXPECT_EQ(rec.picked[0].referenceURL, (pictures / "photo.PNG").string());
  EXPECT_EQ(rec.picked[1].imageURL, (dir.path / "Picked" / "photo 2.PNG").string()) << "a pick never replaces an earlier one";
  EXPECT_EQ(filesIn(dir.path / "Picked"), (std::vector<std::string>{"photo 2.PNG", "photo.PNG"}));
  EXPECT_EQ(rec.cancelled, 1);
  // These two folders are static and TearDown does not reset them, so the test does it itself.
  ImagePickerController::setPicturesFolder("");
  ImagePickerController::setPickedFolder("");

  // The dictionary screen: the term and no definition.
  EXPECT_FALSE(ReferenceLibraryViewController::dictionaryHasDefinitionForTerm("annotation"));
  auto dict = make<ReferenceLibraryViewController>("annotation");
  // Only direct subviews are read here, unlike the walk over the activity sheet, so both labels
  // must sit directly in the view, the term first.
  std::vector<std::string> texts;
  for (const auto& v : dict->view()->subviews())
    if (auto* l = dynamic_cast<Label*>(v.get())) texts.push_back(l->text());
  EXPECT_EQ(texts, (std::vector<std::string>{"annotation", ReferenceLibraryViewController::kNoDefinition}));
}

}  // namespace
}  // namespace mira::ui
