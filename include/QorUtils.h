// Small helpers shared by the reader core: the one zoom comparison.
#pragma once

namespace talvoreader::utils {

// True when both zooms agree to four decimal places: each times 10,000, truncated toward zero.
bool isEqualWithPrecision(double a, double b);

}  // namespace talvoreader::utils
