/*
 * Builds canonical prefix-code tables and decodes values with them bit by bit. Both builders
 * allocate a table with NewTable and let JBIG2AssignCodes derive the codes from the prefix lengths
 * alone, before filling in the meaning of each line. JBIG2DecodeTablesSegment reads a user table
 * from the stream and passes it through the range builder. Decoding then needs only the per-length
 * ranges and the line order, not a tree.
 */
#include "velloria/jbig2/JBIG2Huffman.h"

#include "velloria/jbig2/JBIG2Memory.h"
#include "velloria/jbig2/JBIG2Segment.h"
#include "velloria/jbig2/JBIG2Status.h"
#include "velloria/runtime/Error.h"

namespace {

// Assigns canonical codes: fills the per-length ranges and the line order by length.
bool JBIG2AssignCodes(JBIG2HuffmanTable* t, const uint8_t* lengths) {
  uint8_t maxLen = 0;
  for (uint32_t i = 0; i < t->lineCount; ++i) {
    // The per-length arrays have slots 0 to 32, so a longer code would write past them.
    if (lengths[i] > 32) return false;
    if (lengths[i] > maxLen) maxLen = lengths[i];
    ++t->lengthCount[lengths[i]];
  }
  t->maxLength = maxLen;
  // Length 0 marks an unused line, which must not take up code space.
  t->lengthCount[0] = 0;
  uint64_t first = 0;
  uint32_t start = 0;
  for (int len = 1; len <= 32; ++len) {
    first = (first + t->lengthCount[len - 1]) << 1;
    t->firstCode[len] = first;
    t->lengthStart[len] = start;
    start += t->lengthCount[len];
  }
  t->byLength = static_cast<uint32_t*>(JBIG2Calloc(start ? start : 1, sizeof(uint32_t)));
  if (!t->byLength) return false;
  // A working copy, so that lengthStart stays intact for decoding.
  uint32_t fillAt[33];
  for (int len = 0; len <= 32; ++len) fillAt[len] = t->lengthStart[len];
  for (uint32_t i = 0; i < t->lineCount; ++i)
    if (lengths[i]) t->byLength[fillAt[lengths[i]]++] = i;
  return true;
}

JBIG2HuffmanTable* NewTable(uint32_t lineCount) {
  auto* t = static_cast<JBIG2HuffmanTable*>(JBIG2Malloc(sizeof(JBIG2HuffmanTable)));
  if (!t) return nullptr;
  *t = JBIG2HuffmanTable{};
  t->lineCount = lineCount;
  t->entries = static_cast<JBIG2HuffmanEntry*>(JBIG2Calloc(lineCount ? lineCount : 1, sizeof(JBIG2HuffmanEntry)));
  if (!t->entries) {
    JBIG2Free(t);
    return nullptr;
  }
  return t;
}

}  // namespace

void JBIG2ReleaseHuffmanTable(JBIG2HuffmanTable* t) {
  if (!t) return;
  JBIG2Free(t->entries);
  JBIG2Free(t->byLength);
  JBIG2Free(t);
}

JBIG2HuffmanTable* JBIG2BuildRangeTable(const uint8_t* prefixLengths, const uint8_t* rangeLengths,
                                        const int32_t* rangeLows, int32_t htLow, int hasOOB, uint32_t lineCount) {
  JBIG2HuffmanTable* t = NewTable(lineCount);
  if (!t) return nullptr;
  if (!JBIG2AssignCodes(t, prefixLengths)) {
    JBIG2ReleaseHuffmanTable(t);
    return nullptr;
  }
  for (uint32_t i = 0; i < lineCount; ++i) {
    JBIG2HuffmanEntry& e = t->entries[i];
    e.valid = prefixLengths[i] != 0;
    e.prefixLength = prefixLengths[i];
    e.rangeLength = rangeLengths[i];
    e.rangeLow = rangeLows[i];
    e.value = int32_t(i);
    // Provisional for tables segments, which set this flag again by line position.
    e.isLowerRange = rangeLows[i] < htLow;
  }
  // The OOB line has to be the last one. Its low value may lie below htLow, so the lower-range
  // mark is taken back.
  if (hasOOB && lineCount) {
    t->entries[lineCount - 1].isOOB = 1;
    t->entries[lineCount - 1].isLowerRange = 0;
  }
  t->htLow = htLow;
  return t;
}

JBIG2HuffmanTable* JBIG2BuildTableFromLengths(const uint8_t* lengths, uint32_t count) {
  JBIG2HuffmanTable* t = NewTable(count);
  if (!t) return nullptr;
  if (!JBIG2AssignCodes(t, lengths)) {
    JBIG2ReleaseHuffmanTable(t);
    return nullptr;
  }
  for (uint32_t i = 0; i < count; ++i) {
    t->entries[i].valid = lengths[i] != 0;
    t->entries[i].prefixLength = lengths[i];
    t->entries[i].value = int32_t(i);
  }
  // Tells the decoder to return the line index without reading range bits.
  t->valueOnly = 1;
  return t;
}

// The caller must zero *oob beforehand, since a normal value leaves it untouched.
int32_t JBIG2HuffmanDecode(JBIG2HuffmanDecoder* d, int* oob) {
  const JBIG2HuffmanTable* t = d->table;
  if (!t) velloria::ThrowRuntimeError(velloria::kVellorRuntimeCorruptDataErr, "JBIG2 Huffman table missing");
  uint64_t code = 0;
  for (int len = 1; len <= t->maxLength; ++len) {
    code = (code << 1) | JBIG2ReadBits(d->reader, 1);
    uint32_t n = t->lengthCount[len];
    // The lower bound is tested before the unsigned subtraction, which would wrap otherwise. With
    // the lengths 2, 1, 3, 3, bits 111 fail at lengths 1 and 2, then 7 - 6 = 1 selects the second
    // line of length 3.
    if (n && code >= t->firstCode[len] && code - t->firstCode[len] < n) {
      const JBIG2HuffmanEntry& e = t->entries[t->byLength[t->lengthStart[len] + uint32_t(code - t->firstCode[len])]];
      if (t->valueOnly) return e.value;
      if (e.isOOB) {
        *oob = 1;
        return 0;
      }
      uint32_t bits = JBIG2ReadBits(d->reader, e.rangeLength);
      // A lower range counts downwards: low -16 with bits 5 gives -21. Unsigned arithmetic keeps
      // wraparound defined.
      return e.isLowerRange ? int32_t(uint32_t(e.rangeLow) - bits) : int32_t(uint32_t(e.rangeLow) + bits);
    }
  }
  velloria::ThrowRuntimeError(velloria::kVellorRuntimeCorruptDataErr, "JBIG2 invalid Huffman code");
}

int JBIG2DecodeTablesSegment(JBIG2Segment* seg) {
  JBIG2ByteReader* r = seg->reader;
  uint8_t flags = JBIG2ReadByte(r);
  int htOOB = flags & 1;
  // Both field widths run from 1 to 8 bits. Flags 0x25 mean an OOB line, 3-bit prefix lengths and
  // 3-bit range lengths.
  uint32_t htps = ((flags >> 1) & 7) + 1;
  uint32_t htrs = ((flags >> 4) & 7) + 1;
  int32_t htLow = int32_t(JBIG2ReadInteger(r, 4));
  int32_t htHigh = int32_t(JBIG2ReadInteger(r, 4));
  JBIG2AlignReader(r);
  // First pass: count the lines.
  JBIG2ByteReader start = *r;
  uint32_t lines = 0;
  int64_t cur = htLow;
  // At least one line is read, even if htLow is not below htHigh.
  do {
    JBIG2ReadBits(r, htps);
    uint32_t rangeLen = JBIG2ReadBits(r, htrs);
    cur += rangeLen >= 32 ? 0 : (int64_t(1) << rangeLen);
    ++lines;
  } while (cur < htHigh);
  *r = start;
  // Room for the lower range, upper range and OOB lines that follow the normal ones.
  uint32_t total = lines + 3;
  auto* pl = static_cast<uint8_t*>(JBIG2Calloc(total, 1));
  auto* rl = static_cast<uint8_t*>(JBIG2Calloc(total, 1));
  auto* lo = static_cast<int32_t*>(JBIG2Calloc(total, sizeof(int32_t)));
  if (!pl || !rl || !lo) return kJBIG2NoMemory;
  cur = htLow;
  for (uint32_t i = 0; i < lines; ++i) {
    pl[i] = uint8_t(JBIG2ReadBits(r, htps));
    rl[i] = uint8_t(JBIG2ReadBits(r, htrs));
    // Each line starts where the one before it ended: from htLow 0, range lengths 4 and 5 give
    // lows 0 and 16, and the next line starts at 48.
    lo[i] = int32_t(cur);
    cur += rl[i] >= 32 ? 0 : (int64_t(1) << rl[i]);
  }
  uint32_t n = lines;
  pl[n] = uint8_t(JBIG2ReadBits(r, htps));
  rl[n] = 32;
  // The lower range starts just under htLow and runs down; the upper one starts at htHigh and runs
  // up.
  lo[n++] = int32_t(uint32_t(htLow) - 1);
  pl[n] = uint8_t(JBIG2ReadBits(r, htps));
  rl[n] = 32;
  lo[n++] = htHigh;
  if (htOOB) {
    pl[n] = uint8_t(JBIG2ReadBits(r, htps));
    rl[n] = 0;
    lo[n++] = 0;
  }
  seg->table = JBIG2BuildRangeTable(pl, rl, lo, htLow, htOOB, n);
  if (seg->table) {
    // The lower range line is the one after the normal lines, whatever its RANGELOW.
    for (uint32_t i = 0; i < n; ++i) seg->table->entries[i].isLowerRange = i == lines;
  }
  JBIG2Free(pl);
  JBIG2Free(rl);
  JBIG2Free(lo);
  return kJBIG2Ok;
}
