// A real form in mira view's window, driven with real X input: a click on a check box makes it the
// field being edited and checks it (it stands without its highlight while the next check box keeps
// its own), a second click clears it, and a click beside it ends the editing and gives the
// highlight back.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "testkit/Corpus.h"
#include "testkit/ScratchDir.h"
#include "testkit/WindowSession.h"

namespace mira::testkit {
namespace {

namespace fs = std::filesystem;

constexpr double kFormTabletWidth = 1024;
// The "Agree to privacy policy" check box of the tablet's page with the bars shown and with them
// gone, the "Other" check box below it, and a blank point of the page, in points.
constexpr double kFormBoxX = 109, kFormBoxYWithBars = 527, kFormBoxYWithoutBars = 483, kFormOtherBelow = 27;
constexpr double kFormBesideX = 800, kFormBesideY = 650;

enum class FormLook { Highlighted, Blank, Other };

std::optional<FormLook> FormLookAt(WindowSession& session, double x, double y) {
  const auto f = session.frame();
  if (!f || f->width <= 0) return std::nullopt;
  const double scale = f->width / kFormTabletWidth;
  const int px = int(x * scale), py = int(y * scale);
  if (px < 0 || py < 0 || px >= f->width || py >= f->height) return std::nullopt;
  const uint8_t* p = &f->bgrx[(size_t(py) * size_t(f->width) + size_t(px)) * 4];
  const int b = p[0], g = p[1], r = p[2];
  // The field highlight is 0xdde4ff.
  if (b >= 245 && std::abs(r - 0xdd) <= 10 && std::abs(g - 0xe4) <= 10) return FormLook::Highlighted;
  if (r >= 245 && g >= 245 && b >= 245) return FormLook::Blank;
  return FormLook::Other;
}

// Waits up to `seconds` for the point to look as asked.
bool WaitForFormLook(WindowSession& session, double x, double y, FormLook look, int seconds = 30) {
  for (int i = 0; i < seconds * 5; ++i) {
    if (FormLookAt(session, x, y) == look) return true;
    WindowSession::pause(200);
  }
  return false;
}

TEST(FormFieldsWindowTest, AClickedCheckBoxIsEditedUntilAClickBeside) {
  if (auto why = WindowSession::unavailable()) GTEST_SKIP() << *why;
  const CorpusFile* form = CorpusFileNamed("pysample/libreoffice-form.pdf");
  if (!form) GTEST_SKIP() << "the corpus has no pysample/libreoffice-form.pdf";
  ScratchDir dir{"mira-form-window-"};
  fs::copy_file(form->path, dir.path / "doc.pdf");
  WindowSession session(dir.path / "home");
  ASSERT_TRUE(session.start({"view", "--device", "tablet", "--cpu", (dir.path / "doc.pdf").string()}, "mira view",
                            kFormTabletWidth))
      << session.error();
  // The page stands where the bars leave it: find the check box's highlight in either place.
  std::optional<double> boxY;
  for (int i = 0; i < 150 && !boxY; ++i) {
    for (double y : {kFormBoxYWithBars, kFormBoxYWithoutBars})
      if (FormLookAt(session, kFormBoxX, y) == FormLook::Highlighted && FormLookAt(session, kFormBoxX, y + kFormOtherBelow) == FormLook::Highlighted)
        boxY = y;
    if (!boxY) WindowSession::pause(200);
  }
  ASSERT_TRUE(boxY) << "no highlighted check box";
  WindowSession::pause(1500);  // the bars settle
  if (FormLookAt(session, kFormBoxX, *boxY) != FormLook::Highlighted)
    *boxY = *boxY == kFormBoxYWithBars ? kFormBoxYWithoutBars : kFormBoxYWithBars;
  ASSERT_EQ(FormLookAt(session, kFormBoxX, *boxY), FormLook::Highlighted);

  session.click(kFormBoxX, *boxY);
  EXPECT_TRUE(WaitForFormLook(session, kFormBoxX, *boxY, FormLook::Other)) << "the clicked check box was not checked";
  EXPECT_EQ(FormLookAt(session, kFormBoxX, *boxY + kFormOtherBelow), FormLook::Highlighted);
  session.click(kFormBoxX, *boxY);
  EXPECT_TRUE(WaitForFormLook(session, kFormBoxX, *boxY, FormLook::Blank)) << "a second click did not clear the box";

  session.click(kFormBesideX, kFormBesideY);
  EXPECT_TRUE(WaitForFormLook(session, kFormBoxX, *boxY, FormLook::Highlighted)) << "the highlight did not come back";
  EXPECT_EQ(session.finish(), 0) << session.errors();
}

}  // namespace
}  // namespace mira::testkit
