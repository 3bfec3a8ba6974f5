// The link flash's overridable constants: the opacity of the flash over a tapped link.
#pragma once

#include "BuildingBlocks/iOS/OverridableConstants.h"

#define MIRA_PDF_LINK_HANDLER_CONSTANTS(X) X(float, pdfLinkViewAlpha, 0.5f)
BB_DECLARE_CONSTANTS(MiraPDFLinkHandlerConstants, MIRA_PDF_LINK_HANDLER_CONSTANTS);
