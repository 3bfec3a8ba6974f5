// The iOS text selector: it makes the grab handles and the loupe of a text-markup drag, presents
// the selection menu, reads the markup colours from the preferences and writes the selection's
// text to the general pasteboard as plain text.
#pragma once

#include <memory>

#include "RODEdurav/source/PVTextSelector.h"

class PVMagnifierView;
class PVUITextGrabberHandle;

namespace talvoreader {

class TextSelectorMenu;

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
