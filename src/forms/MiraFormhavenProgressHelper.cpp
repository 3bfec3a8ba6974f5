#include "forms/MiraFormhavenProgressHelper.h"

#include "platform/uikit/ProgressOverlay.h"
#include "platform/uikit/ViewController.h"
#include "platform/uikit/Window.h"

namespace {

using mira::platform::Ref;
using mira::ui::ProgressOverlay;
using mira::ui::View;

mira::ui::View* rootView() {
  mira::ui::Window* window = mira::ui::Window::keyWindow();
  auto* root = window ? dynamic_cast<mira::ui::ViewController*>(window->rootViewController.get()) : nullptr;
  return root ? root->view() : nullptr;
}

// The overlay shown over the root view, if any: the one among its subviews.
ProgressOverlay* overlayOn(View* view) {
  if (!view) return nullptr;
  for (const Ref<View>& sub : view->subviews())
    if (auto* overlay = dynamic_cast<ProgressOverlay*>(sub.get())) return overlay;
  return nullptr;
}

}  // namespace

void MiraFormhavenProgressHelper::showProgressIndicatorWithText(const std::string& text) {
  View* view = rootView();
  if (!view) return;
  ProgressOverlay* overlay = overlayOn(view);
  if (!overlay) {
    Ref<ProgressOverlay> made = mira::platform::make<ProgressOverlay>(view);
    made->show(true);
    overlay = made.get();
  }
  overlay->setLabelText(text);
}

void MiraFormhavenProgressHelper::hideProgressIndicator() {
  if (ProgressOverlay* overlay = overlayOn(rootView())) overlay->hide(true);
}

ProgressOverlay* MiraFormhavenProgressHelper::shownOverlay() { return overlayOn(rootView()); }
