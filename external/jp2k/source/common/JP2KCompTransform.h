// Colour conversion of finished output samples: YCbCr to RGB in place, for JP2/JPX images whose
// chroma is sub-sampled when the host's input record asks for it.
#pragma once

#include <cstdint>

// Planes of width × height unsigned samples (Y, Cb, Cr in; R, G, B out). 15 when a plane is
// absent; width × height below 1 converts nothing. Results are rounded half away from zero and
// clamped to the sample range.
int32_t JP2KYCbCrToRGB8(uint8_t* plane1, uint8_t* plane2, uint8_t* plane3, int32_t width, int32_t height);
int32_t JP2KYCbCrToRGB16(uint16_t* plane1, uint16_t* plane2, uint16_t* plane3, int32_t width, int32_t height);
