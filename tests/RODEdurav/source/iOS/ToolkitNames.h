// The toolkit's names that the comment screens' tests write unqualified: objects and their
// references, geometry, colours and values.
#pragma once

#include "platform/foundation/Geometry.h"
#include "platform/foundation/Object.h"
#include "platform/foundation/Value.h"
#include "platform/graphics/Color.h"

namespace talvoreader::testing {

using mira::platform::Color;
using mira::platform::make;
using mira::platform::Point;
using mira::platform::Rect;
using mira::platform::Ref;
using mira::platform::Size;
using mira::platform::Value;
using mira::platform::Weak;

}  // namespace talvoreader::testing
