// `mira app --device tablet` in a WindowSession, as a person goes through its first screens: the
// points of the tablet's screen (1024 × 768) where the consent question's buttons and the route to
// the cloud store's sign-in form stand, what the window shows there (a point's colour, the document
// bar's Back), and the form filled in and sent with real X input.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "WindowSession.h"

namespace mira::testkit::tablet {

constexpr double kWidth = 1024, kHeight = 768;
// The consent question's two buttons, one above the other.
constexpr double kConsentButtonX = 512, kAllowY = 648, kDontAllowY = 591;
// The sources pane's Cloud Files row, the get-started page's link, and the sign-in form's two
// fields and its button.
constexpr double kCloudRowX = 92, kCloudRowY = 110;
constexpr double kGetStartedX = 662, kGetStartedY = 160;
constexpr double kFormFieldX = 661, kFormNameY = 124, kFormPasswordY = 165, kFormButtonY = 206;

// Whether the window shows the consent question: its filled Allow button in the application's tint.
inline bool ConsentShown(WindowSession& session) {
  const auto f = session.frame();
  if (!f || f->width == 0) return false;
  const int x = int(kConsentButtonX / kWidth * f->width), y = int(kAllowY / kHeight * f->height);
  const uint8_t* px = &f->bgrx[(size_t(y) * f->width + x) * 4];
  return px[2] > 200 && px[2] > px[1] + 40 && px[2] > px[0] + 40;
}

// The colour of a point of the tablet's screen in a frame of its window; none outside the frame.
struct Pixel {
  int r = 0, g = 0, b = 0;
};
inline std::optional<Pixel> PixelAt(const WindowSession::Frame& f, double x, double y) {
  const double scale = f.width / kWidth;
  const int px = int(x * scale), py = int(y * scale);
  if (px < 0 || py < 0 || px >= f.width || py >= f.height) return std::nullopt;
  const size_t at = (size_t(py) * size_t(f.width) + size_t(px)) * 4;
  return Pixel{f.bgrx[at + 2], f.bgrx[at + 1], f.bgrx[at]};
}

// How many points of the band where the document bar's "‹ Back" stands are the bar's blue text.
inline int BackShown(WindowSession& session) {
  const auto f = session.frame();
  if (!f || f->width <= 0) return 0;
  int n = 0;
  for (double y = 14; y < 30; y += 1)
    for (double x = 6; x < 100; x += 1)
      if (auto p = PixelAt(*f, x, y); p && p->b > 200 && p->r + 80 < p->b) ++n;
  return n;
}

// The document bar's share button and its menu's "Send a link".
constexpr double kShareX = 972, kShareY = 22, kSendLinkX = 834, kSendLinkY = 114;

// Opens the document bar's share menu as a person does and clicks its "Send a link": the bars are
// brought in first with a click on the page at (pageX, pageY) when they have faded, and the share
// button is clicked again when no menu came (`menuShown` tells it is there). False when none came.
inline bool SendALink(WindowSession& session, double pageX, double pageY, const std::function<bool()>& menuShown) {
  for (int attempt = 0; attempt < 4; ++attempt) {
    if (BackShown(session) < 40) {
      session.click(pageX, pageY);
      if (!WindowSession::waitFor([&] { return BackShown(session) >= 40; }, 6)) continue;
    }
    session.click(kShareX, kShareY);
    if (WindowSession::waitFor(menuShown, 5)) {
      // The menu takes clicks once it has come in.
      WindowSession::pause(400);
      session.click(kSendLinkX, kSendLinkY);
      return true;
    }
    session.key("Escape");
  }
  return false;
}

// Types the account's name and password into the sign-in form shown and sends it.
inline void FillSignInForm(WindowSession& session, const std::string& user, const std::string& password) {
  session.click(kFormFieldX, kFormNameY);
  session.type(user);
  session.click(kFormFieldX, kFormPasswordY);
  session.type(password);
  WindowSession::pause(300);
  session.click(kFormFieldX, kFormButtonY);
}

}  // namespace mira::testkit::tablet
