/*
 * Shows a short flash over a tapped link and opens the link's external address. A flash rectangle
 * goes from page units to galley pixels, then view pixels, then screen points, and the resulting
 * view removes itself on a timer. An address is unescaped, checked as UTF-8 and escaped again
 * before it is parsed, so the alert text and the opened URL come from one string. The handler
 * keeps a reference to the latest flash only, which lets a zoom change take it down early.
 */
#include "reader_ios_src/MiraPDFLinkHandlerIOS.h"

#include <cmath>
#include <cstdio>
#include <utility>

#include "BuildingBlocks/iOS/Categories/UIApplication+BuildingBlocks.h"
#include "BuildingBlocks/iOS/UIKit/QorAlertView.h"
#include "platform/foundation/Application.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Thread.h"
#include "platform/foundation/URL.h"
#include "platform/uikit/ViewController.h"
#include "reader_ios_src/MiraPDFLinkHandlerConstants.h"
#include "strings/PVString.h"
#include "strings/StringPlaceholders.h"
#include "talvoreader/QorDocViewManager.h"
#include "talvoreader/QorDocViewNavigationState.h"
#include "talvoreader/QorUtils.h"
#include "zq/Handles.h"

using mira::platform::Color;
using mira::platform::Rect;

MiraPDFLinkView::MiraPDFLinkView(const Rect& frame, const Color& color, double alpha) : mira::ui::View(frame) {
  setAlpha(alpha);
  setBackgroundColor(color);
}

// Drops a removal that is still pending, so the timer does not outlast the view.
MiraPDFLinkView::~MiraPDFLinkView() { mira::platform::cancelPreviousPerformRequests(this); }

void MiraPDFLinkView::didMoveToWindow() {
  // The platform also calls this when the view leaves its window; the window is then null and no
  // new removal may be scheduled.
  if (!window()) return;
  // The delayed block holds the view weakly, so the block itself does not keep a view alive that
  // was removed early.
  mira::platform::Weak<MiraPDFLinkView> self(this);
  mira::platform::performAfterDelay(
      this,
      [self] {
        if (auto v = self.lock()) v->removeFromSuperview();
      },
      kRemovalDelay);
}

namespace talvoreader {

namespace {

// Returns 0 to 15, or -1 for a character that is no hex digit; callers test the sign before they
// combine two digits.
int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Decodes every well-formed escape; nullopt when the bytes are then no UTF-8 text.
std::optional<std::string> removePercentEscapes(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    // Both digits must exist and be valid; otherwise the percent sign stays as plain text.
    // "a%20b%" becomes "a b%", which addPercentEscapes later turns into "a%20b%25".
    if (text[i] == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 && hexValue(text[i + 2]) >= 0) {
      out += static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  for (size_t i = 0; i < out.size();) {
    const auto c = static_cast<unsigned char>(out[i]);
    // n is the number of continuation bytes the lead byte calls for, and 4 marks a byte that
    // cannot start a sequence: a stray continuation byte, 0xC0, 0xC1 or anything above 0xF4.
    const size_t n = c < 0x80 ? 0 : c >= 0xC2 && c <= 0xDF ? 1 : c >= 0xE0 && c <= 0xEF ? 2 : c >= 0xF0 && c <= 0xF4 ? 3 : 4;
    // A sequence needs n + 1 bytes. "%C3%A9" decodes to two bytes with n = 1 and passes; "%C3"
    // alone leaves one byte, 1 <= 1, and is refused as cut short.
    if (n == 4 || out.size() - i <= n) return std::nullopt;
    for (size_t k = 1; k <= n; ++k)
      if ((static_cast<unsigned char>(out[i + k]) & 0xC0) != 0x80) return std::nullopt;
    i += n + 1;
  }
  return out;
}

// Escapes what may not stand in a URL as it is: controls, space, bytes above 0x7E and the
// characters a URL reserves for nothing.
std::string addPercentEscapes(std::string_view text) {
  static constexpr std::string_view kEscaped = "\"%<>[\\]^`{|}";
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const char ch : text) {
    // The shift and the table lookups need the unsigned value: a byte such as 0xC3 could be
    // negative as a plain char and would index outside kHex.
    const auto c = static_cast<unsigned char>(ch);
    if (c <= 0x20 || c >= 0x7F || kEscaped.find(ch) != std::string_view::npos) {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += ch;
    }
  }
  return out;
}

// Only the text is lowered, so the prefix must be given in lower case.
bool startsWithIgnoringCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
  return true;
}

}  // namespace

std::optional<MiraPDFLinkHandlerIOS::ExternalAddress> MiraPDFLinkHandlerIOS::parseExternalAddress(
    std::string_view address) {
  const std::optional<std::string> plain = removePercentEscapes(address);
  if (!plain) return std::nullopt;
  ExternalAddress out;
  out.url = addPercentEscapes(*plain);
  // Parsing the re-escaped text, not the address as given, keeps the scheme, host and port shown
  // in step with the string that is opened.
  const std::optional<mira::platform::URL> url = mira::platform::URL::URLWithString(out.url);
  if (!url) return std::nullopt;
  out.mail = startsWithIgnoringCase(out.url, "mailto:");
  // The authority without its user part; a port follows the last colon outside brackets.
  std::string_view authority = url->host();
  // Cutting at the last '@' keeps a user part that itself contains '@' out of the host: "a@b@host"
  // leaves "host".
  if (const size_t at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
  std::string_view port;
  // "host:8080" splits into "host" and "8080". In "[::1]" a bracket follows the last colon, so
  // that colon belongs to the address and there is no port.
  if (const size_t colon = authority.rfind(':');
      colon != std::string_view::npos && authority.find(']', colon) == std::string_view::npos) {
    port = authority.substr(colon + 1);
    authority = authority.substr(0, colon);
  }
  out.host = std::string(authority);
  out.shown.append(url->scheme()).append("://").append(out.host);
  // A bare trailing colon gives an empty port and adds nothing to the shown text; a port with
  // anything but digits refuses the whole address.
  if (!port.empty()) {
    for (const char c : port)
      if (c < '0' || c > '9') return std::nullopt;
    out.shown.append(1, ':').append(port);
  }
  return out;
}

MiraPDFLinkHandlerIOS::~MiraPDFLinkHandlerIOS() { linkView_ = nullptr; }

// The flash's frame was computed for the former zoom and scroll, so any update takes it down,
// whatever the arguments. Dropping the reference alone would leave it on screen, because its
// superview still holds it.
void MiraPDFLinkHandlerIOS::updateZoom(double, zq::IntegralSize, zq::IntegralPoint, bool) {
  if (linkView_) linkView_->removeFromSuperview();
  linkView_ = nullptr;
}

// With 3 view pixels per page unit on a screen of scale 2 the result is 1.5. Without a manager or
// a positive scale the base class's value is used.
double MiraPDFLinkHandlerIOS::linkToleranceZoom() {
  QorDocViewManager* m = getManager();
  const double scale = zqdev::mainScreenScale();
  if (!m || !(scale > 0)) return QorPDFLinkGestureHandler::linkToleranceZoom();
  // Pixels per page unit at the view's zoom, over pixels per point.
  return m->docLengthToView(1, false) / scale;
}

void MiraPDFLinkHandlerIOS::flashLinkArea(const QorDocRect& rect, QorPageNum page) {
  QorDocViewManager* m = getManager();
  QorDocViewNavigationState* navigation = m ? m->getNavigationState() : nullptr;
  if (!navigation) return;
  // Two opposite corners are mapped and then sorted with min and max, since the mapping may swap
  // their order. Rounding goes outwards so the flash covers the whole link: 10.2 to 19.6 becomes
  // 10 to 20.
  const zq::RealPoint a = navigation->pagePointToGalley({rect.x0, rect.y0}, page);
  const zq::RealPoint b = navigation->pagePointToGalley({rect.x1, rect.y1}, page);
  QorRect galley{static_cast<int32_t>(std::floor(std::min(a.x, b.x))), static_cast<int32_t>(std::floor(std::min(a.y, b.y))),
                 static_cast<int32_t>(std::ceil(std::max(a.x, b.x))), static_cast<int32_t>(std::ceil(std::max(a.y, b.y)))};
  // Converts the rectangle in place; from here on it holds view pixels.
  m->galleyToViewRect(galley);
  const double scale = zqdev::mainScreenScale() > 0 ? zqdev::mainScreenScale() : 1.0;
  // Pixels to points: edges at 40 and 100 with scale 2 give an origin of 20 and a width of 30.
  const Rect frame{{galley.x0 / scale, galley.y0 / scale},
                   {(galley.x1 - galley.x0) / scale, (galley.y1 - galley.y0) / scale}};
  // The platform's brown.
  linkView_ = mira::platform::make<MiraPDFLinkView>(frame, Color::rgba(0.6, 0.4, 0.2),
                                                    MiraPDFLinkHandlerConstants::pdfLinkViewAlpha());
  auto controller = m->getDocViewController();
  // Once the view is in a window its didMoveToWindow starts the removal timer. A controller that
  // is no view controller gets no flash.
  if (auto* vc = dynamic_cast<mira::ui::ViewController*>(controller.get())) vc->view()->addSubview(linkView_.get());
}

void MiraPDFLinkHandlerIOS::openExternalLink(const zq::String& address) {
  if (!utils::hasKnownURLScheme(address)) return;
  const std::optional<ExternalAddress> parsed = parseExternalAddress(address.view());
  if (!parsed) return;
  const std::optional<mira::platform::URL> url = mira::platform::URL::URLWithString(parsed->url);
  if (!url) return;
  // Mail has to be handled before the host test below, because a mailto address normally has no
  // host and would be dropped there.
  if (parsed->mail) {
    mira::platform::Application::shared().openURL(*url);
    return;
  }
  if (parsed->host.empty()) return;
  auto alert = QorAlertView::initWithTitle(
      PVString::IDS_LINK_ALERT_TITLE_STR(), FormatStringArgument(PVString::IDS_LINK_ALERT_MESSAGE_STR(), parsed->shown));
  alert->addCancelButtonWithTitle(PVString::IDS_CANCEL_STR(), nullptr);
  // The URL is captured by value because the button is tapped after this call has returned and its
  // locals are gone.
  alert->addButtonWithTitle(PVString::IDS_OPEN_STR(), [opened = *url](QorAlertView*) {
    mira::platform::Application::shared().openURL(opened);
  });
  alert->show();
}

}  // namespace talvoreader
