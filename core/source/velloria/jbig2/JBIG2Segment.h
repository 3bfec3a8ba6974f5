// The segment record: header fields common to all types, then the fields of each type.
#pragma once

#include <cstdint>

#include "velloria/jbig2/JBIG2ByteReader.h"

struct JBIG2Bitmap;
struct JBIG2ContextSet;
struct JBIG2HuffmanTable;
struct JBIG2SymbolArray;
struct JBIG2PatternList;

struct JBIG2Segment {
  // Header.
  uint32_t number = 0;
  uint8_t type = 0;
  uint8_t pageAssociationIsLong = 0;
  uint8_t deferredNonRetain = 0;
  uint8_t retainThis = 0;
  uint32_t referredCount = 0;
  uint8_t* referredRetain = nullptr;
  uint32_t* referredNumbers = nullptr;
  uint32_t pageAssociation = 0;
  uint32_t dataLength = 0;
  uint8_t decoded = 0;
  const uint8_t* data = nullptr;
  JBIG2ByteReader* reader = nullptr;
  uint32_t resolvedCount = 0;
  JBIG2Segment** resolvedSegments = nullptr;
  uint8_t unknownLength = 0;
  uint32_t rowCount = 0;
  int referenceCount = 0;
  JBIG2ByteReader ownReader;

  // Region segments.
  uint32_t regionWidth = 0, regionHeight = 0;
  uint32_t regionX = 0, regionY = 0;
  uint8_t externalOperator = 0;
  JBIG2Bitmap* regionBitmap = nullptr;
  JBIG2Bitmap* pageBitmap = nullptr;
  JBIG2Segment* pageInfoSegment = nullptr;

  // Page information.
  uint32_t pageWidth = 0, pageHeight = 0, xResolution = 0, yResolution = 0;
  uint8_t eventuallyLossless = 0, mightContainRefinements = 0, defaultPixel = 0, defaultOperator = 0;
  uint8_t requiresAuxiliaryBuffers = 0, operatorOverridden = 0, pageFlagBit7 = 0;
  uint16_t maxStripeSize = 0;
  uint8_t striped = 0;
  // End of stripe.
  uint32_t endRow = 0;

  // Products of dictionaries and tables.
  JBIG2SymbolArray* exported = nullptr;
  JBIG2ContextSet* retained = nullptr;
  JBIG2PatternList* patterns = nullptr;
  JBIG2HuffmanTable* table = nullptr;
};

inline bool JBIG2IsRegionType(uint8_t t) {
  switch (t) {
    case 4: case 6: case 7: case 20: case 22: case 23: case 36: case 38: case 39: case 40: case 42: case 43:
      return true;
    default:
      return false;
  }
}
inline bool JBIG2IsIntermediateRegion(uint8_t t) { return t == 4 || t == 20 || t == 36 || t == 40; }

// Reads the 17-byte region segment information field and creates the region bitmap (fill 0).
int JBIG2ParseRegionInfo(JBIG2Segment* seg);
int JBIG2ParsePageInformation(JBIG2Segment* seg);
// Composes an immediate region's bitmap onto the page with the page's operator (or the region's
// when the page lets regions override it), then frees the region bitmap.
void JBIG2ComposeRegionOntoPage(JBIG2Segment* seg);
