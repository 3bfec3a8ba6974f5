#include "RODEdurav/source/iOS/PVStickyNoteCommentHandlerIOS.h"

#include <cmath>
#include <utility>

#include "BuildingBlocks/iOS/Categories/UIApplication+BuildingBlocks.h"
#include "BuildingBlocks/iOS/Categories/UIImage+BuildingBlocks.h"
#include "RODEdurav/source/PVCommentManager.h"
#include "platform/uikit/Label.h"
#include "talvoreader/QorApp.h"

namespace talvoreader {

namespace {

mira::platform::Ref<mira::platform::Image> ghostImage() {
  QorApp* app = QorApp::GetIfRegistered();
  const mira::platform::Bundle* bundle = app ? app->getResourceBundle() : nullptr;
  if (!bundle) return nullptr;
  return UIImage_BuildingBlocks::imageNamedBundle(PVStickyNoteCommentHandlerIOS::kGhostImageName, *bundle);
}

}  // namespace

PVStickyNoteCommentHandlerIOS::~PVStickyNoteCommentHandlerIOS() = default;

void PVStickyNoteCommentHandlerIOS::addStickyNote(const QorPoint& galleyPoint, QorPageNum page) {
  if (!getCommentManager()->setActiveTool(kCommentToolStickyNote)) return;
  startNewNoteAtGalleyPoint(galleyPoint, page);
}

mira::platform::Size PVStickyNoteCommentHandlerIOS::noteIconSize() {
  mira::platform::Ref<mira::platform::Image> image = ghostImage();
  return image ? image->size() : mira::platform::Size{};
}

void PVStickyNoteCommentHandlerIOS::fitRectToIcon(QorRect& r, mira::platform::Size icon, double scale) {
  const auto w = static_cast<int32_t>(icon.width * scale), h = static_cast<int32_t>(icon.height * scale);
  if (int64_t(r.x1) - r.x0 >= w && int64_t(r.y1) - r.y0 >= h) return;
  r = {r.x0, r.y0, r.x0 + w, r.y0 + h};
  if (w < 0) std::swap(r.x0, r.x1);
  if (h < 0) std::swap(r.y0, r.y1);
}

void PVStickyNoteCommentHandlerIOS::fitRectToNoteIcon(QorRect& galleyRect) {
  fitRectToIcon(galleyRect, noteIconSize(), zqdev::mainScreenScale());
}

mira::ui::View* PVStickyNoteCommentHandlerIOS::getViewForMoveResize(PVComment* /*comment*/) {
  ghost_ = mira::platform::make<mira::ui::ImageView>(ghostImage());
  return ghost_.get();
}

}  // namespace talvoreader
