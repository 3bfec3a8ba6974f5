// A counted reference to a text location detected by the renderer. The renderer keeps the
// locations it answers only until its next detection, so whoever holds one across runnables takes
// a copy of its own on the document thread; the copy is released there too, when the last
// reference goes (posted to the document thread when that happens on another thread).
#pragma once

#include <memory>

namespace zqdoc {
class Location;
}

namespace talvoreader {

using PVLocationRef = std::shared_ptr<zqdoc::Location>;

// Document thread: a counted copy of `borrowed` (null for null or a location that cannot be
// copied).
PVLocationRef takeLocationRef(zqdoc::Location* borrowed);

}  // namespace talvoreader
