// The services menu (upload to the cloud, export PDF, create PDF). With no services there is no
// action to offer: the menu answers that it can do nothing for any document controller, so the
// callers never present it.
#pragma once

#include <vector>

#include "platform/foundation/Geometry.h"
#include "platform/foundation/Object.h"

namespace mira::ui {
class View;
}

struct MiraServicesMenu {
  static bool canPerformAnyActionOnDocController(const mira::platform::Object*) { return false; }
  // Presents the menu for the files; with nothing to offer it presents nothing.
  static mira::platform::Ref<mira::platform::Object> presentAt(mira::platform::Point, mira::ui::View*,
                                                               const mira::platform::Object* /*docController*/,
                                                               const std::vector<mira::platform::Ref<mira::platform::Object>>&) {
    return nullptr;
  }
};
