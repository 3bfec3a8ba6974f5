// Small helpers shared by the two source files of the pan-and-zoom scroll view.
#pragma once

#include <cmath>
#include <cstdint>
#include <string>

#include "BuildingBlocks/iOS/Categories/UIApplication+BuildingBlocks.h"
#include "platform/foundation/ConsistencyFailure.h"
#include "platform/foundation/Geometry.h"
#include "platform/foundation/NotificationCenter.h"
#include "reader_ios_src/MiraRenderView.h"

namespace talvoreader::pan_and_zoom {

inline double screenScale() { return zqdev::mainScreenScale(); }
inline int32_t trunc(double v) { return static_cast<int32_t>(v); }

inline void post(const std::string& name, mira::platform::Object* object = nullptr) {
  mira::platform::NotificationCenter::defaultCenter().postNotificationName(name, object);
}

// A scale by `scale` that keeps the rotation the transform carries.
inline mira::platform::AffineTransform scaleKeepingRotation(const mira::platform::AffineTransform& current,
                                                            double scale) {
  const double angle = std::atan2(current.b, current.a);
  return mira::platform::AffineTransform::scale(scale, scale).concat(mira::platform::AffineTransform::rotation(angle));
}

// The render views carry a base transform scale; other views count as 1.
inline bool hasBaseTransformScale(mira::ui::View* v) { return dynamic_cast<MiraBaseRenderView*>(v) != nullptr; }
inline double baseTransformScaleOf(mira::ui::View* v) {
  if (auto* r = dynamic_cast<MiraBaseRenderView*>(v)) return r->baseTransformScale();
  return 1;
}

inline MiraPaintedStateProtocol* paintedStateOf(mira::ui::View* v) {
  auto* p = dynamic_cast<MiraPaintedStateProtocol*>(v);
  if (!p) MIRA_CONSISTENCY_FAILURE();
  return p;
}

}  // namespace talvoreader::pan_and_zoom
