#include "talvoreader/QorUtils.h"

#include "zq/Geometry.h"

namespace talvoreader::utils {

bool isEqualWithPrecision(double a, double b) { return zq::clampToInt32(a * 10000.0) == zq::clampToInt32(b * 10000.0); }

}  // namespace talvoreader::utils
