// The create-PDF menu (the conversion's options for one file). It is offered only to a signed-in
// user, and with no services nobody is signed in: presenting it presents nothing.
#pragma once

#include <optional>
#include <string>

#include "platform/foundation/Geometry.h"
#include "platform/foundation/Object.h"

namespace mira::ui {
class View;
}

struct MiraMakeFolioMenu {
  static mira::platform::Ref<mira::platform::Object> presentAt(mira::platform::Point, mira::ui::View*,
                                                               const std::string& /*filePath*/,
                                                               const std::optional<std::string>& /*assetID*/) {
    return nullptr;
  }
};
