// The text-selection constants the interaction handlers and the toolkit share: the colour of the
// text of a chosen row of a choice list. The toolkit's choice lists read it, so the class lives
// here and the interaction handlers add their constants to this table.
#pragma once

#include "BuildingBlocks/iOS/OverridableConstants.h"

#define PVTEXTSELECTIONPROPERTIES_CONSTANTS(X) X(color, selectedChoiceTextColor, 0.18, 0.31, 0.53, 1.0)

BB_DECLARE_CONSTANTS(PVTextSelectionProperties, PVTEXTSELECTIONPROPERTIES_CONSTANTS);
