// The standard Huffman tables B.1 to B.15 as lines (PREFLEN, RANGELEN, RANGELOW). A line whose
// RANGELOW is below the table's HTLOW is its lower range line; the OOB line, when present, is last.
#include <cstdint>

#include "velloria/jbig2/JBIG2Huffman.h"
#include "velloria/jbig2/JBIG2Memory.h"
#include "velloria/jbig2/JBIG2Status.h"

namespace {

// An ordinary line covers rangeLow to rangeLow + 2^rangeLen - 1: the prefix picks the line and
// rangeLen further bits give the offset. {2, 8, 16} in kB1 is a 2-bit prefix plus 8 offset bits,
// covering 16 to 271.
struct Line {
  uint8_t prefLen, rangeLen;
  int32_t rangeLow;
};

// Adds what the lines alone can't tell: the lowest ordinary value and whether the last line is
// OOB. Without oob, the closing {6, 0, 0} of kB2 would read as a second code for the value 0.
struct StandardTable {
  const Line* lines;
  uint32_t count;
  int32_t htLow;
  bool oob;
};

// Ranges join without gaps: 0 to 15, 16 to 271, 272 to 65807, then a 32-bit line for everything
// from 65808 up.
constexpr Line kB1[] = {{1, 4, 0}, {2, 8, 16}, {3, 16, 272}, {3, 32, 65808}};
constexpr Line kB2[] = {{1, 0, 0}, {2, 0, 1}, {3, 0, 2}, {4, 3, 3}, {5, 6, 11}, {6, 32, 75}, {6, 0, 0}};
// {8, 32, -257} lies just under this table's low of -256, which makes it the lower range line: its
// offset counts downward from -257.
constexpr Line kB3[] = {{8, 8, -256}, {1, 0, 0},      {2, 0, 1},    {3, 0, 2}, {4, 3, 3},
                        {5, 6, 11},   {8, 32, -257}, {7, 32, 75}, {6, 0, 0}};
constexpr Line kB4[] = {{1, 0, 1}, {2, 0, 2}, {3, 0, 3}, {4, 3, 4}, {5, 6, 12}, {5, 32, 76}};
constexpr Line kB5[] = {{7, 8, -255}, {1, 0, 1}, {2, 0, 2}, {3, 0, 3}, {4, 3, 4}, {5, 6, 12}, {7, 32, -256}, {6, 32, 76}};
constexpr Line kB6[] = {{5, 10, -2048}, {4, 9, -1024}, {4, 8, -512}, {4, 7, -256}, {5, 6, -128},
                        {5, 5, -64},    {4, 5, -32},   {2, 7, 0},    {3, 7, 128},  {3, 8, 256},
                        {4, 9, 512},    {4, 10, 1024}, {6, 32, -2049}, {6, 32, 2048}};
constexpr Line kB7[] = {{4, 9, -1024}, {3, 8, -512}, {4, 7, -256}, {5, 6, -128}, {5, 5, -64},
                        {4, 5, -32},   {4, 5, 0},    {5, 5, 32},   {5, 6, 64},   {4, 7, 128},
                        {3, 8, 256},   {3, 9, 512},  {3, 10, 1024}, {5, 32, -1025}, {5, 32, 2048}};
constexpr Line kB8[] = {{8, 3, -15}, {9, 1, -7},  {8, 1, -5},   {9, 0, -3},   {7, 0, -2},   {4, 0, -1},  {2, 1, 0},
                        {5, 0, 2},   {6, 0, 3},   {3, 4, 4},    {6, 1, 20},   {4, 4, 22},   {4, 5, 38},  {5, 6, 70},
                        {5, 7, 134}, {6, 7, 262}, {7, 8, 390},  {6, 10, 646}, {9, 32, -16}, {9, 32, 1670}, {2, 0, 0}};
constexpr Line kB9[] = {{8, 4, -31},  {9, 2, -15},  {8, 2, -11},  {9, 1, -7},   {7, 1, -5},   {4, 1, -3},
                        {3, 1, -1},   {3, 1, 1},    {5, 1, 3},    {6, 1, 5},    {3, 5, 7},    {6, 2, 39},
                        {4, 5, 43},   {4, 6, 75},   {5, 7, 139},  {5, 8, 267},  {6, 8, 523},  {7, 9, 779},
                        {6, 11, 1291}, {9, 32, -32}, {9, 32, 3339}, {2, 0, 0}};
constexpr Line kB10[] = {{7, 4, -21},  {8, 0, -5},   {7, 0, -4},   {5, 0, -3},    {2, 2, -2},    {5, 0, 2},
                         {6, 0, 3},    {7, 0, 4},    {8, 0, 5},    {2, 6, 6},     {5, 5, 70},    {6, 5, 102},
                         {6, 6, 134},  {6, 7, 198},  {6, 8, 326},  {6, 9, 582},   {6, 10, 1094}, {7, 11, 2118},
                         {8, 32, -22}, {8, 32, 4166}, {2, 0, 0}};
constexpr Line kB11[] = {{1, 0, 1},  {2, 1, 2},  {4, 0, 4},  {4, 1, 5},  {5, 1, 7},  {5, 2, 9},   {6, 2, 13},
                         {7, 2, 17}, {7, 3, 21}, {7, 4, 29}, {7, 5, 45}, {7, 6, 77}, {7, 32, 141}};
constexpr Line kB12[] = {{1, 0, 1},  {2, 0, 2},  {3, 1, 3},  {5, 0, 5},  {5, 1, 6},  {6, 1, 8},  {7, 0, 10},
                         {7, 1, 11}, {7, 2, 13}, {7, 3, 17}, {7, 4, 25}, {8, 5, 41}, {8, 32, 73}};
constexpr Line kB13[] = {{1, 0, 1},  {3, 0, 2},  {4, 0, 3},  {5, 0, 4},  {4, 1, 5},  {3, 3, 7},  {6, 1, 15},
                         {6, 2, 17}, {6, 3, 21}, {6, 4, 29}, {6, 5, 45}, {7, 6, 77}, {7, 32, 141}};
// There is no 32-bit line here, so this table can code nothing outside -2 to 2.
constexpr Line kB14[] = {{3, 0, -2}, {3, 0, -1}, {1, 0, 0}, {3, 0, 1}, {3, 0, 2}};
constexpr Line kB15[] = {{7, 4, -24}, {6, 2, -8}, {5, 1, -4}, {4, 0, -2}, {3, 0, -1}, {1, 0, 0}, {3, 0, 1},
                         {4, 0, 2},   {5, 1, 3},  {6, 2, 5},  {7, 4, 9},  {7, 32, -25}, {7, 32, 25}};

// The count comes from the array itself, so it follows when a line is added; the low and oob
// arguments must be kept in step by hand.
#define JBIG2_TABLE(t, low, oob) {t, uint32_t(sizeof(t) / sizeof(t[0])), low, oob}
// Indexed from zero, one below the table's number: index 0 is B.1 and index 14 is B.15. Callers
// pass these indexes to JBIG2StandardTable.
constexpr StandardTable kStandard[15] = {
    JBIG2_TABLE(kB1, 0, false),      JBIG2_TABLE(kB2, 0, true),      JBIG2_TABLE(kB3, -256, true),
    JBIG2_TABLE(kB4, 1, false),      JBIG2_TABLE(kB5, -255, false),  JBIG2_TABLE(kB6, -2048, false),
    JBIG2_TABLE(kB7, -1024, false),  JBIG2_TABLE(kB8, -15, true),    JBIG2_TABLE(kB9, -31, true),
    JBIG2_TABLE(kB10, -21, true),    JBIG2_TABLE(kB11, 1, false),    JBIG2_TABLE(kB12, 1, false),
    JBIG2_TABLE(kB13, 1, false),     JBIG2_TABLE(kB14, -2, false),   JBIG2_TABLE(kB15, -24, false),
};
#undef JBIG2_TABLE

JBIG2HuffmanTable* gTables[15];
// Successful builds not yet matched by a release; the tables are freed when it returns to zero.
int gTableRefs = 0;

void FreeAll() {
  for (auto& t : gTables) {
    JBIG2ReleaseHuffmanTable(t);
    t = nullptr;
  }
}

}  // namespace

int JBIG2BuildStandardTables() {
  // The count rises even when the tables already exist, so every successful call needs its own
  // JBIG2ReleaseTables.
  if (gTableRefs++ > 0 && gTables[0]) return kJBIG2Ok;
  for (int i = 0; i < 15; ++i) {
    const StandardTable& s = kStandard[i];
    // 32 slots hold the longest table, B.9 with 22 lines. A longer table needs larger arrays here.
    uint8_t pl[32], rl[32];
    int32_t lo[32];
    for (uint32_t j = 0; j < s.count; ++j) {
      pl[j] = s.lines[j].prefLen;
      rl[j] = s.lines[j].rangeLen;
      lo[j] = s.lines[j].rangeLow;
    }
    // Line order is kept while splitting into parallel arrays, because the OOB line is recognised
    // by being last.
    gTables[i] = JBIG2BuildRangeTable(pl, rl, lo, s.htLow, s.oob, s.count);
    if (!gTables[i]) {
      // A partial set is never kept: the tables built so far go and the count restarts at zero, so
      // a later call builds from scratch.
      FreeAll();
      gTableRefs = 0;
      return kJBIG2NoMemory;
    }
    // The shared tables outlive any one decode and its bulk release.
    JBIG2Detach(gTables[i]->entries);
    // The two arrays and the table itself are detached one by one; one left out would be freed
    // with the decode while gTables still leads to it.
    JBIG2Detach(gTables[i]->byLength);
    JBIG2Detach(gTables[i]);
  }
  return kJBIG2Ok;
}

// Gives null for an index outside 0 to 14, and also before the first build or after the last
// release.
const JBIG2HuffmanTable* JBIG2StandardTable(int index) { return index >= 0 && index < 15 ? gTables[index] : nullptr; }

void JBIG2ReleaseTables() {
  // A release without a matching build does nothing, so the count can't go negative.
  if (gTableRefs <= 0) return;
  if (--gTableRefs == 0) FreeAll();
}
