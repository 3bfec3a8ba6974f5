// Ink signatures: the tap that places one, the capture screen that draws and saves one, and the
// placement of the saved signature scaled around the tapped point. Owned by the platform ink
// handler, which routes creation mode 2 here.
//
// The saved signature lives in the preferences ("signatureInkList", "signatureBoundingBox"),
// which other code can change: it is read only through savedSignature(), which accepts strokes of
// an even number (at least two) of finite numbers and a box of four finite numbers with left
// below right and top below bottom, and removes both keys otherwise. The strokes are personal
// data: nothing here writes them to a log.
//
// While the capture screen is up, documents handed in by other applications are not opened; every
// way out (Save, Cancel, a forced dismissal, this handler's destruction) ends that block.
#pragma once

#include <array>
#include <optional>
#include <vector>

#include "platform/foundation/Object.h"
#include "talvoreader/QorGeometry.h"

class MiraBaseUINavigationController;

namespace talvoreader {

class PVInkCommentHandlerIOS;
class PVInkSignatureCreationContextMenu;
class PVInkSignatureViewController;

class PVInkSignatureCommentHandlerIOS {
 public:
  using Stroke = std::vector<float>;
  using Strokes = std::vector<Stroke>;
  struct SavedSignature {
    Strokes inkList;
    std::array<float, 4> box{};  // left, top, right, bottom
  };

  explicit PVInkSignatureCommentHandlerIOS(PVInkCommentHandlerIOS* owner);
  virtual ~PVInkSignatureCommentHandlerIOS();
  PVInkSignatureCommentHandlerIOS(const PVInkSignatureCommentHandlerIOS&) = delete;
  PVInkSignatureCommentHandlerIOS& operator=(const PVInkSignatureCommentHandlerIOS&) = delete;

  // A tap with the signature tool (galley pixels): the menu with a saved signature (a second tap
  // while it shows leaves the tool), the capture screen without one.
  virtual void placeSignatureAtPoint(QorPoint galleyPoint, QorPageNum page);
  void addSavedSignature();
  void presentSignatureCapture();
  void prepareToFinish();
  void finishCapture();
  void saveSignature();
  // Scales the strokes (capture points) around the stored page point and creates the comment.
  void adjustSignatureBoundsAndCreate(const Strokes& inkList, const std::array<float, 4>& box, float width);
  void dismissSignatureView();
  void cancelPlacement();

  // The validated saved signature; a stored value that fails the checks removes both keys.
  static std::optional<SavedSignature> savedSignature();
  // A mutable copy of the saved strokes, or none.
  static std::optional<Strokes> savedSignatureInkList();
  // The factor of a signature w x h (points) centred on p inside the page rectangle (left, top,
  // width, height; all galley points): inside the page around p, no wider than maxWidth, never
  // enlarged. Each extent counts as at least one point; 0 when p is not inside the page.
  static double scaleFactor(double w, double h, double px, double py, double pageLeft, double pageTop,
                            double pageWidth, double pageHeight, double maxWidth);

  PVInkSignatureViewController* captureController() const { return capture_.get(); }
  PVInkSignatureCreationContextMenu* creationMenu() const { return menu_.get(); }
  MiraBaseUINavigationController* navigationController() const { return navigation_.get(); }
  QorPageNum page() const { return page_; }
  double pageX() const { return pageX_; }
  double pageY() const { return pageY_; }
  PVInkCommentHandlerIOS* owner() const { return owner_; }

 private:
  void dropMenu();
  void endExternalOpenBlock();

  mira::platform::Ref<PVInkSignatureViewController> capture_;
  QorPageNum page_ = 0;
  double pageX_ = 0, pageY_ = 0;
  PVInkCommentHandlerIOS* owner_;
  mira::platform::Ref<PVInkSignatureCreationContextMenu> menu_;
  mira::platform::Ref<MiraBaseUINavigationController> navigation_;
  // The navigation controller the external-open block was begun for, until it is ended.
  mira::platform::Ref<MiraBaseUINavigationController> blocking_;
};

}  // namespace talvoreader
