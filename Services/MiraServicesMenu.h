// The services menu (upload to the cloud, export PDF, create PDF). With no services there is no
// action to offer: the menu answers that it can do nothing for any document controller, so the
// callers never present it.
#pragma once

namespace mira::platform {
class Object;
}

struct MiraServicesMenu {
  static bool canPerformAnyActionOnDocController(const mira::platform::Object*) { return false; }
};
