// The appearance-generation constants the comment and form layers share: the font of generated
// free-text and field appearances. The toolkit's font lookup falls back to it, so the class lives
// here and the comment layer adds its constants to this table.
#pragma once

#include "BuildingBlocks/iOS/OverridableConstants.h"

#define PVPDFAPPEARANCEPROPERTIES_CONSTANTS(X) \
  X(string, defaultFontForAppearanceGeneration, "Helvetica")

BB_DECLARE_CONSTANTS(PVPDFAppearanceProperties, PVPDFAPPEARANCEPROPERTIES_CONSTANTS);
