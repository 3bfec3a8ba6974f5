// The pango objects the field text services lay text out with. Each thread has a font map and
// context of its own (the document thread renders and splits while the UI thread measures), made on
// first use and released when the thread ends.
#pragma once

#include <string>

typedef struct _PangoContext PangoContext;

namespace talvoreader::fieldtext {

// This thread's context: grey anti-aliasing, no hinting, so text lays out alike at any scale.
PangoContext* threadContext();

// A pango font description string for a platform font name at a size in pixels; the 12-point system
// face when the name opens no font.
std::string fontDescription(const std::string& platformName, double pixelSize, double* ascender = nullptr,
                            double* descender = nullptr);

}  // namespace talvoreader::fieldtext
