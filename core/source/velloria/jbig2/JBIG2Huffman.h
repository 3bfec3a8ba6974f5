// Prefix-code tables of Huffman-coded dictionaries and text regions: the standard tables, user
// tables of tables segments, and the symbol-ID and run-code tables built from code lengths.
#pragma once

#include <cstdint>

#include "velloria/jbig2/JBIG2ByteReader.h"

struct JBIG2Segment;

struct JBIG2HuffmanEntry {
  uint8_t valid = 0;
  uint8_t rangeLength = 0;
  int32_t rangeLow = 0;
  uint8_t isLowerRange = 0;
  uint8_t isOOB = 0;
  int32_t value = 0;
  uint8_t prefixLength = 0;
};

// Canonical codes are decoded per length: the lines of length L hold the codes
// firstCode[L] .. firstCode[L] + lengthCount[L] - 1, in line order (byLength from lengthStart[L]).
struct JBIG2HuffmanTable {
  JBIG2HuffmanEntry* entries = nullptr;  // one per line
  uint32_t lineCount = 0;
  uint32_t* byLength = nullptr;  // line indices ordered by prefix length, then line order
  uint64_t firstCode[33] = {};
  uint32_t lengthCount[33] = {};
  uint32_t lengthStart[33] = {};
  uint8_t maxLength = 0;
  int32_t htLow = 0;
  uint8_t valueOnly = 0;
};

struct JBIG2HuffmanDecoder {
  JBIG2ByteReader* reader = nullptr;
  const JBIG2HuffmanTable* table = nullptr;
};

// The fifteen standard tables B.1-B.15 (index 0-14); built on the first reference.
int JBIG2BuildStandardTables();
const JBIG2HuffmanTable* JBIG2StandardTable(int index);
void JBIG2ReleaseTables();

// Builds a table from lines (prefix lengths of 32 or less); null when it cannot be built.
JBIG2HuffmanTable* JBIG2BuildRangeTable(const uint8_t* prefixLengths, const uint8_t* rangeLengths,
                                        const int32_t* rangeLows, int32_t htLow, int hasOOB, uint32_t lineCount);
// A value-only table in which line i has code length lengths[i]; null when it cannot be built.
JBIG2HuffmanTable* JBIG2BuildTableFromLengths(const uint8_t* lengths, uint32_t count);
void JBIG2ReleaseHuffmanTable(JBIG2HuffmanTable* table);

// Decodes one value with the decoder's table; OOB sets *oob and returns 0. Invalid codes throw
// engine error 2, reading past the data error 1.
int32_t JBIG2HuffmanDecode(JBIG2HuffmanDecoder* d, int* oob);

int JBIG2DecodeTablesSegment(JBIG2Segment* seg);
