// A form made by the forms service in mira app's window, driven with real X input: a click on its
// push button asks first, Allow sends the form to the reference services server (which keeps the
// pairs) and leaves the service's answer in an alert; Don't Allow sends nothing.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "testkit/PdfBuilder.h"
#include "testkit/ScratchDir.h"
#include "testkit/ServicesServer.h"
#include "testkit/WindowSession.h"

namespace mira::testkit {
namespace {

namespace fs = std::filesystem;
using SubmitPairs = std::vector<std::pair<std::string, std::string>>;

constexpr double kSubmitTabletWidth = 1024;
// The tablet's alert: its Allow (first other) and Don't Allow buttons, the lone OK of the answer,
// and a point the dimming behind an alert covers, in points.
constexpr double kSubmitAllowX = 581, kSubmitDontAllowX = 445, kSubmitButtonsY = 415, kSubmitOkX = 513, kSubmitOkY = 407;
constexpr double kSubmitDimX = 900, kSubmitDimY = 120;

// The service's form: first, news, colors (red and blue), secret (no export), plain (no mapping
// name), note ("a&b=c") and the push button whose script submits to the server's forms endpoint.
std::string SubmitServiceForm(int port) {
  PdfBuilder b;
  const int catalog = b.Reserve(), pages = b.Reserve(), page = b.Reserve();
  const int helv = b.Add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
  const std::string look = "0.8 0.85 1 rg 0 0 120 24 re f 0 g BT /Helv 14 Tf 30 7 Td (Submit) Tj ET";
  const int button = b.Add("<< /Type /XObject /Subtype /Form /BBox [0 0 120 24] /Resources << /Font << /Helv " +
                           std::to_string(helv) + " 0 R >> >> /Length " + std::to_string(look.size()) + " >>\nstream\n" +
                           look + "\nendstream");
  const int off = b.Add("<< /Type /XObject /Subtype /Form /BBox [0 0 12 12] /Length 0 >>\nstream\n\nendstream");
  const std::string url = "https://localhost:" + std::to_string(port) + "/pdfsubmit?f=f1";
  const std::string p = " /P " + std::to_string(page) + " 0 R";
  const std::string widgets[] = {
      "/FT /Tx /T (first) /TM (first) /V (Ann) /Rect [100 700 300 724] /DA (/Helv 12 Tf 0 g)",
      "/FT /Btn /T (news) /TM (news) /V /Yes /AS /Yes /Rect [100 660 112 672] /AP << /N << /Yes " +
          std::to_string(off) + " 0 R /Off " + std::to_string(off) + " 0 R >> >>",
      "/FT /Ch /T (colors) /TM (colors) /Ff 2097152 /Opt [(red) (green) (blue)] /V [(red) (blue)] /I [0 2] "
      "/Rect [100 560 300 640] /DA (/Helv 12 Tf 0 g)",
      "/FT /Tx /T (secret) /TM (secret) /Ff 4 /V (hidden) /Rect [100 520 300 544] /DA (/Helv 12 Tf 0 g)",
      "/FT /Tx /T (plain) /V (untagged) /Rect [100 480 300 504] /DA (/Helv 12 Tf 0 g)",
      "/FT /Tx /T (note) /TM (note) /V (a&b=c) /Rect [100 440 300 464] /DA (/Helv 12 Tf 0 g)",
      "/FT /Btn /T (send) /Ff 65536 /Rect [100 380 220 404] /AP << /N " + std::to_string(button) +
          " 0 R >> /A << /S /JavaScript /JS (submitForm\\({cURL: \"" + url + "\", cSubmitAs: \"HTML\"}\\);) >>",
  };
  std::string annots;
  for (const std::string& w : widgets)
    annots += std::to_string(b.Add("<< /Type /Annot /Subtype /Widget " + w + p + " >>")) + " 0 R ";
  const std::string xmp = "<x:xmpmeta xmlns:x='adobe:ns:meta/'><xmp:CreatorTool>TalvoFormhaven 2</xmp:CreatorTool>"
                          "</x:xmpmeta>";
  const int metadata = b.Add("<< /Type /Metadata /Subtype /XML /Length " + std::to_string(xmp.size()) +
                             " >>\nstream\n" + xmp + "\nendstream");
  b.Set(page, "<< /Type /Page /Parent " + std::to_string(pages) + " 0 R /MediaBox [0 0 612 792] /Annots [" + annots +
                  "] >>");
  b.Set(pages, "<< /Type /Pages /Kids [" + std::to_string(page) + " 0 R] /Count 1 >>");
  b.Set(catalog, "<< /Type /Catalog /Pages " + std::to_string(pages) + " 0 R /Metadata " + std::to_string(metadata) +
                     " 0 R /AcroForm << /Fields [" + annots + "] /NeedAppearances true /DR << /Font << /Helv " +
                     std::to_string(helv) + " 0 R >> >> /DA (/Helv 0 Tf 0 g) >> >>");
  return b.Build(catalog);
}

// The centre of the push button's blue (0xccd9ff) in points, or nothing while it is not drawn.
std::optional<std::pair<double, double>> SubmitButtonAt(WindowSession& session) {
  const auto f = session.frame();
  if (!f || f->width <= 0) return std::nullopt;
  double sx = 0, sy = 0;
  long n = 0;
  for (int y = 0; y < f->height; ++y)
    for (int x = 0; x < f->width; ++x) {
      const uint8_t* px = &f->bgrx[(size_t(y) * size_t(f->width) + size_t(x)) * 4];
      if (px[0] >= 250 && std::abs(px[1] - 0xd9) <= 4 && std::abs(px[2] - 0xcc) <= 4) {
        sx += x;
        sy += y;
        ++n;
      }
    }
  if (n < 200) return std::nullopt;
  const double scale = f->width / kSubmitTabletWidth;
  return std::make_pair(sx / n / scale, sy / n / scale);
}

// Whether the page behind is dimmed (an alert is up): a point of the white page is grey.
std::optional<bool> SubmitDimmed(WindowSession& session) {
  const auto f = session.frame();
  if (!f || f->width <= 0) return std::nullopt;
  const double scale = f->width / kSubmitTabletWidth;
  const uint8_t* px = &f->bgrx[(size_t(kSubmitDimY * scale) * size_t(f->width) + size_t(kSubmitDimX * scale)) * 4];
  return px[0] < 200 && px[1] < 200 && px[2] < 200;
}

TEST(FormSubmitWindowTest, TheSubmitButtonAsksThenSendsOrSendsNothing) {
  if (auto why = WindowSession::unavailable()) GTEST_SKIP() << *why;
  ServicesServer server;
  ASSERT_TRUE(server.running());
  ASSERT_TRUE(server.addForm("f1"));
  ScratchDir dir{"mira-form-submit-window-"};
  fs::create_directories(dir.path / "home");
  const fs::path pdf = dir.path / "service-form.pdf";
  std::ofstream(pdf, std::ios::binary) << SubmitServiceForm(server.port());
  {
    std::ofstream settings(dir.path / "home" / "defaults.json");
    settings << "{\"servicesTrustedCertificatesFile\": \"" << server.caFile()
             << "\", \"QorFormhavenFormConstantsformsServiceHost\": \"localhost:" << server.port()
             << "\", \"org.mira.reader.analytics.optin\": 0}\n";
  }
  ::chmod((dir.path / "home" / "defaults.json").c_str(), 0600);
  WindowSession session(dir.path / "home");
  ASSERT_TRUE(session.start({"app", "--device", "tablet", "--cpu", pdf.string()}, "Mira", kSubmitTabletWidth))
      << session.error();
  std::optional<std::pair<double, double>> submit;
  ASSERT_TRUE(WindowSession::waitFor([&] { return (submit = SubmitButtonAt(session)).has_value(); }))
      << "no Submit button drawn";
  WindowSession::pause(1500);  // the bars settle
  ASSERT_TRUE(WindowSession::waitFor([&] { return (submit = SubmitButtonAt(session)).has_value(); }));

  session.click(submit->first, submit->second);
  ASSERT_TRUE(WindowSession::waitFor([&] { return SubmitDimmed(session) == true; })) << "no confirmation";
  EXPECT_TRUE(server.submissions("f1").empty()) << "nothing is sent before the person allows it";
  session.click(kSubmitAllowX, kSubmitButtonsY);
  ASSERT_TRUE(WindowSession::waitFor([&] { return !server.submissions("f1").empty(); })) << "Allow sent nothing";
  EXPECT_EQ(server.submissions("f1"),
            (std::vector<SubmitPairs>{{{"first", "Ann"}, {"news", "Yes"}, {"colors", "red"}, {"colors", "blue"},
                                 {"note", "a&b=c"}}}));
  WindowSession::pause(1000);
  EXPECT_EQ(SubmitDimmed(session), true) << "the service's answer stands in an alert";
  session.click(kSubmitOkX, kSubmitOkY);
  ASSERT_TRUE(WindowSession::waitFor([&] { return SubmitDimmed(session) == false; })) << "the answer's alert stayed";

  session.click(submit->first, submit->second);
  ASSERT_TRUE(WindowSession::waitFor([&] { return SubmitDimmed(session) == true; }))
      << "no confirmation the second time";
  session.click(kSubmitDontAllowX, kSubmitButtonsY);
  ASSERT_TRUE(WindowSession::waitFor([&] { return SubmitDimmed(session) == false; })) << "Don't Allow left an alert";
  WindowSession::pause(1500);
  EXPECT_EQ(SubmitDimmed(session), false) << "declining shows nothing more";
  EXPECT_EQ(server.submissions("f1").size(), 1u) << "Don't Allow sent nothing";
  EXPECT_EQ(session.finish(), 0) << session.errors();
}

}  // namespace
}  // namespace mira::testkit
