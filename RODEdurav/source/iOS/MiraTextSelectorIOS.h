// The iOS text selector: it makes the grab handles and the loupe of a text-markup drag, presents
// the selection menu, reads the markup colours from the preferences and writes the selection's
// text to the general pasteboard as plain text.
#pragma once

#include <functional>
#include <memory>

#include "RODEdurav/source/PVTextSelector.h"

class PVMagnifierView;
class PVUITextGrabberHandle;

namespace mira::ui {
class ScrollView;
class View;
}  // namespace mira::ui

namespace talvoreader {

class TextSelectorMenu;

// The views of the document view controller showing a manager that the selection places its
// views in: the pages view (the loupe of a handle drag), the active page scroll view (what the loupe
// of a markup drag magnifies) and the controller's root view (where that loupe goes). By default
// they are the reader's document view controller's; tests install stand-ins.
struct PVTextSelectionViewServices {
  std::function<mira::ui::View*(QorDocViewManager*)> pagesView;
  std::function<mira::ui::ScrollView*(QorDocViewManager*)> activeScrollView;
  std::function<mira::ui::View*(QorDocViewManager*)> controllerView;
};
// Empty members fall back to the document view controller.
void setTextSelectionViewServices(PVTextSelectionViewServices services);
mira::ui::View* selectionPagesView(QorDocViewManager* manager);
mira::ui::ScrollView* selectionActiveScrollView(QorDocViewManager* manager);
mira::ui::View* selectionControllerView(QorDocViewManager* manager);

class MiraTextSelectorIOS : public PVTextSelector {
 public:
  // The document view manager owns the result.
  static MiraTextSelectorIOS* create(QorDocViewManager* docViewManager);
  explicit MiraTextSelectorIOS(QorDocViewManager* docViewManager);
  ~MiraTextSelectorIOS() override;

  void setGrabbersPosition(const QorRealPoint* startPair, const QorRealPoint* endPair) override;
  void setGrabberPosition(const QorRealPoint* pair, bool isStart) override;
  void dismissContextMenu() override;
  bool presentContextMenu(QorPageNum page, bool flag) override;
  void showMagnifierView(QorPoint galleyPoint) override;
  void hideMagnifierView() override;
  void setClipboardText(const zq::String& text) override;
  void createHandlePlatformView(PVTextSelector* selector, QorPageNum page) override;
  void destroyHandlePlatformView() override;
  bool getMarkupProperties(int32_t markupType, float* red, float* green, float* blue, float* opacity,
                           zq::String* author) override;

  PVUITextGrabberHandle* createGrabberHandle(QorPageNum page, bool isStart);
  TextSelectorMenu* menu() const { return menu_.get(); }
  PVMagnifierView* magnifierView() const { return magnifier_.get(); }

 private:
  std::unique_ptr<TextSelectorMenu> menu_;
  mira::platform::Ref<PVMagnifierView> magnifier_;
};

}  // namespace talvoreader
