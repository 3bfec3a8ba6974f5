// The link handler of the reader's document view: flashes a tapped link's area with a
// MiraPDFLinkView and opens link addresses through the platform. Mail addresses open at once; web
// and other addresses with a host open only when the person taps Open in the alert that names the
// address's scheme, host and port. Addresses come from the file: only the four known schemes pass,
// and the URL opened is the one the alert was built from.
#pragma once

#include <optional>
#include <string>

#include "platform/foundation/Object.h"
#include "platform/uikit/View.h"
#include "talvoreader/QorPDFLinkGestureHandler.h"

// A translucent box over a tapped link; it removes itself 0.2 seconds after reaching a window.
class MiraPDFLinkView : public mira::ui::View {
 public:
  static constexpr double kRemovalDelay = 0.2;
  MiraPDFLinkView(const mira::platform::Rect& frame, const mira::platform::Color& color, double alpha);
  ~MiraPDFLinkView() override;
  void didMoveToWindow() override;
};

namespace talvoreader {

class MiraPDFLinkHandlerIOS : public QorPDFLinkGestureHandler {
 public:
  MiraPDFLinkHandlerIOS() = default;
  // The link view is released, not removed: it goes on its own timer.
  ~MiraPDFLinkHandlerIOS() override;

  void updateZoom(double zoom, zq::IntegralSize galleySize, zq::IntegralPoint scrollOffset, bool animate) override;
  void openExternalLink(const zq::String& address) override;
  void flashLinkArea(const QorDocRect& rect, QorPageNum page) override;

  MiraPDFLinkView* linkView() const { return linkView_.get(); }

  // What the alert of an address shows and what Open opens: the address with its escapes made
  // uniform, and "scheme://host" (":port" when given). Nullopt when the address cannot be escaped or
  // parsed; an empty host means there is nothing to ask about.
  struct ExternalAddress {
    std::string url;
    std::string shown;
    std::string host;
    bool mail = false;
  };
  static std::optional<ExternalAddress> parseExternalAddress(std::string_view address);

 protected:
  // The view's zoom in screen points per page unit.
  double linkToleranceZoom() override;

 private:
  mira::platform::Ref<MiraPDFLinkView> linkView_;
};

}  // namespace talvoreader
