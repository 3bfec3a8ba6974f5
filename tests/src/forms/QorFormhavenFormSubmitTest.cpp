// A form made by the forms service, submitted from its push button's script to the reference
// services server: the confirmation, the pairs the service stores, the FDF message shown; and the
// submissions that send nothing.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "../ReaderDocumentSupport.h"
#include "StoredValueTextField.h"
#include "TextFieldMaker.h"
#include "BuildingBlocks/iOS/OverridableConstants.h"
#include "forms/QorFormhavenForm.h"
#include "forms/QorTextBasedField.h"
#include "forms/QorWidgetHandler.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/RunLoop.h"
#include "platform/uikit/AlertView.h"
#include "strings/LocalizedString.h"
#include "talvoreader/QorJavaScript.h"
#include "testkit/MainLoop.h"
#include "testkit/NoProxy.h"
#include "testkit/PdfBuilder.h"
#include "testkit/ScratchDir.h"
#include "testkit/ServicesServer.h"

namespace talvoreader::testing {
TestApp& sharedApp();
namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

using mira::testkit::RunMainLoopUntil;

// The form: first (Ann), news (a check box, on as Yes), colors (a list box with red and blue
// chosen), secret (no export), plain (no mapping name), note ("a&b=c"), a required field without
// a mapping name (empty when asked) and the push button send. `byService` adds the service's creator tool.
std::string ServiceFormPdf(bool byService, bool requiredEmpty) {
  mira::testkit::PdfBuilder b;
  const int catalog = b.Reserve();
  const int pages = b.Reserve();
  const int page = b.Reserve();
  const std::string p = " /P " + std::to_string(page) + " 0 R";
  const int on = b.Add("<< /Length 0 >>\nstream\n\nendstream");
  const std::string states = "/AP << /N << /Yes " + std::to_string(on) + " 0 R /Off " + std::to_string(on) + " 0 R >> >>";
  const std::string widgets[] = {
      "/FT /Tx /T (first) /TM (first) /V (Ann) /Rect [10 700 210 720] /DA (/Helv 10 Tf 0 g)",
      "/FT /Btn /T (news) /TM (news) /V /Yes /AS /Yes /Rect [10 670 20 680] " + states,
      "/FT /Ch /T (colors) /TM (colors) /Ff 2097152 /Opt [(red) (green) (blue)] /V [(red) (blue)] /I [0 2] "
      "/Rect [10 600 210 660] /DA (/Helv 10 Tf 0 g)",
      "/FT /Tx /T (secret) /TM (secret) /Ff 4 /V (hidden) /Rect [10 570 210 590] /DA (/Helv 10 Tf 0 g)",
      "/FT /Tx /T (plain) /V (untagged) /Rect [10 540 210 560] /DA (/Helv 10 Tf 0 g)",
      "/FT /Tx /T (note) /TM (note) /V (a&b=c) /Rect [10 510 210 530] /DA (/Helv 10 Tf 0 g)",
      std::string("/FT /Tx /T (needed) /Ff 2 ") + (requiredEmpty ? "" : "/V (yes) ") +
          "/Rect [10 480 210 500] /DA (/Helv 10 Tf 0 g)",
      "/FT /Btn /T (send) /Ff 65536 /Rect [10 440 110 460]",
  };
  std::string annots;
  for (const std::string& w : widgets) annots += std::to_string(b.Add("<< /Type /Annot /Subtype /Widget " + w + p + " >>")) + " 0 R ";
  const std::string xmp = std::string("<x:xmpmeta xmlns:x='adobe:ns:meta/'><xmp:CreatorTool>") +
                          (byService ? "TalvoFormhaven 2" : "Some Editor") + "</xmp:CreatorTool></x:xmpmeta>";
  const int metadata = b.Add("<< /Type /Metadata /Subtype /XML /Length " + std::to_string(xmp.size()) + " >>\nstream\n" +
                             xmp + "\nendstream");
  const int helv = b.Add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
  b.Set(page, "<< /Type /Page /Parent " + std::to_string(pages) + " 0 R /MediaBox [0 0 612 792] /Annots [" + annots + "] >>");
  b.Set(pages, "<< /Type /Pages /Kids [" + std::to_string(page) + " 0 R] /Count 1 >>");
  b.Set(catalog, "<< /Type /Catalog /Pages " + std::to_string(pages) + " 0 R /Metadata " + std::to_string(metadata) +
                     " 0 R /AcroForm << /Fields [" + annots + "] /DR << /Font << /Helv " + std::to_string(helv) +
                     " 0 R >> >> /DA (/Helv 0 Tf 0 g) >> >>");
  return b.Build(catalog);
}

class QorFormhavenFormSubmitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    mira::testkit::ForgetProxies();
    sharedApp();
    ASSERT_TRUE(server.running());
    ASSERT_TRUE(server.addForm("f1"));
    bb::SetConstantsDefaults(&defaults);
    defaults.SetString("servicesTrustedCertificatesFile", server.caFile());
    defaults.SetString("QorFormhavenFormConstantsformsServiceHost", "localhost:" + std::to_string(server.port()));
    dismissAlerts();
  }
  void TearDown() override {
    close();
    dismissAlerts();
    bb::SetConstantsDefaults(nullptr);
  }
  static void dismissAlerts() {
    for (mira::ui::AlertView* left : mira::ui::AlertView::visibleAlerts()) left->forceDismiss();
  }
  void open(bool byService = true, bool requiredEmpty = false) {
    close();
    doc = std::make_unique<QorDocument>(WriteFile(dir.path / "form.pdf", ServiceFormPdf(byService, requiredEmpty)));
    OpenDocument(*doc);
    view = std::make_unique<QorDocViewManager>(doc.get(), &loader, 800, 1000);
    handler = new QorWidgetHandler(view.get());
    MakeTextFieldsAs<StoredValueTextField>(*handler);
    view->addHandler(handler);
    js = QorJavaScript::create(handler);
    ASSERT_NE(js, nullptr);
  }
  void close() {
    js.reset();
    if (handler) handler->docWillClose();
    view.reset();
    handler = nullptr;
    DestroyDocument(doc);
  }
  // The send button's script, with the button (or another field) as the event's target.
  void press(const std::string& url, const std::string& format, const char* target = "send") {
    QorJSEvent event(QorJSEvent::kSourceField, QorJSEvent::kMouseDown, doc.get());
    event.setTarget(js->getField(target));
    js->run("QorJavaScriptDoc.submitForm('" + url + "', '" + format + "', 'utf-8');", event);
  }
  std::string url() const { return server.base() + "pdfsubmit?f=f1"; }
  static std::vector<std::string> alertMessages() {
    std::vector<std::string> out;
    for (mira::ui::AlertView* a : mira::ui::AlertView::visibleAlerts()) out.push_back(a->message());
    return out;
  }
  // Turns the main loop a while: long enough for anything posted, or sent, to arrive.
  static void turn() {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
    RunMainLoopUntil([&] { return std::chrono::steady_clock::now() > until; });
  }

  mira::testkit::ServicesServer server;
  mira::testkit::ScratchDir dir{"mira-formhaven-"};
  mira::platform::UserDefaults defaults{(dir.path / "defaults.json").string()};
  TestLoader loader;
  std::unique_ptr<QorDocument> doc;
  std::unique_ptr<QorDocViewManager> view;
  QorWidgetHandler* handler = nullptr;
  std::unique_ptr<QorJavaScript> js;
};

TEST_F(QorFormhavenFormSubmitTest, AllowedSubmissionSendsTheExportedPairsAndShowsTheServicesMessage) {
  open();
  press(url(), "HTML");
  EXPECT_TRUE(alertMessages().empty()) << "the send waits until the script has returned";
  turn();
  std::vector<mira::ui::AlertView*> alerts = mira::ui::AlertView::visibleAlerts();
  ASSERT_EQ(alerts.size(), 1u);
  EXPECT_EQ(alerts[0]->message().find("pdfsubmit"), std::string::npos) << alerts[0]->message();
  alerts[0]->dismissWithClickedButtonIndex(alerts[0]->firstOtherButtonIndex(), false);
  ASSERT_TRUE(RunMainLoopUntil([] { return !alertMessages().empty(); }));
  EXPECT_EQ(alertMessages(), std::vector<std::string>{"Received 5 values"});
  EXPECT_EQ(server.submissions("f1"), (std::vector<Pairs>{{{"first", "Ann"}, {"news", "Yes"}, {"colors", "red"},
                                                            {"colors", "blue"}, {"note", "a&b=c"}}}));
}

TEST_F(QorFormhavenFormSubmitTest, DecliningSendsNothing) {
  open();
  press(url() + "#FDF", "HTML");
  turn();
  std::vector<mira::ui::AlertView*> alerts = mira::ui::AlertView::visibleAlerts();
  ASSERT_EQ(alerts.size(), 1u);
  alerts[0]->dismissWithClickedButtonIndex(alerts[0]->cancelButtonIndex(), false);
  turn();
  EXPECT_TRUE(alertMessages().empty());
  EXPECT_TRUE(server.submissions("f1").empty());
}

TEST_F(QorFormhavenFormSubmitTest, RefusedSubmissionsSendAndShowNothing) {
  const struct {
    std::string name, url, format;
    const char* target;
    bool byService;
  } rows[] = {
      {"not a push button", url(), "HTML", "first", true},
      {"another host", "https://example.com/pdfsubmit?f=f1", "HTML", "send", true},
      {"FDF", url(), "FDF", "send", true},
      {"XFDF", url(), "XFDF", "send", true},
      {"not the service's document", url(), "HTML", "send", false},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    open(r.byService);
    press(r.url, r.format, r.target);
    turn();
    EXPECT_TRUE(alertMessages().empty());
  }
  EXPECT_TRUE(server.submissions("f1").empty());
}

TEST_F(QorFormhavenFormSubmitTest, AnEmptyRequiredFieldIsNamedAndFocusedAfterTheScript) {
  open(true, /*requiredEmpty=*/true);
  press(url(), "HTML");
  EXPECT_EQ(alertMessages(), std::vector<std::string>{PVGetLocalizedString("IDS_WIDGET_REQUIRED_FIELD_VIOLATION")});
  EXPECT_EQ(handler->getCurrentWidget(), nullptr) << "the focus moves once the script has returned";
  turn();
  ASSERT_NE(handler->getCurrentWidget(), nullptr);
  EXPECT_EQ(handler->getCurrentWidget()->getFullyQualifiedName(), "needed");
  EXPECT_TRUE(server.submissions("f1").empty());
}

}  // namespace
}  // namespace talvoreader::testing
