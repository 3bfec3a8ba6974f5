/*
 * Decodes MMR-coded bitmaps, in which each row is described by its colour changes relative to the
 * row above. JBIG2InitMMRDecoder builds three code trees, which must exist before JBIG2DecodeMMR
 * runs and are freed by JBIG2ReleaseMMRDecoder. The decoder reads a mode code, finds the reference
 * changes b1 and b2, paints black spans and records the new changes. After each row the two change
 * lists swap roles. Broken codes and positions throw through Corrupt, other failures come back as
 * a status.
 */
#include "velloria/jbig2/JBIG2MMR.h"

#include <cstring>
#include <initializer_list>

#include "velloria/jbig2/JBIG2Bitmap.h"
#include "velloria/jbig2/JBIG2ByteReader.h"
#include "velloria/jbig2/JBIG2MMRCodes.h"
#include "velloria/jbig2/JBIG2Memory.h"
#include "velloria/jbig2/JBIG2Status.h"
#include "velloria/runtime/Error.h"

namespace {

[[noreturn]] void Corrupt(const char* what) { velloria::ThrowRuntimeError(velloria::kVellorRuntimeCorruptDataErr, what); }

bool JBIG2BuildCodeTree(JBIG2CodeTree* tree, const JBIG2MMRCode* codes, int count) {
  // Each code adds at most one node per bit, and the root makes one more.
  int32_t capacity = 1;
  for (int i = 0; i < count; ++i) capacity += codes[i].length;
  tree->nodes = static_cast<JBIG2CodeNode*>(JBIG2Malloc(sizeof(JBIG2CodeNode) * size_t(capacity)));
  if (!tree->nodes) return false;
  tree->nodes[0] = {{-1, -1}, -1};
  tree->count = 1;
  for (int i = 0; i < count; ++i) {
    int32_t n = 0;
    for (int b = codes[i].length - 1; b >= 0; --b) {
      // A code that runs through the end of another would be ambiguous, so the build fails; the
      // test after the loop catches the reverse case.
      if (tree->nodes[n].value >= 0) return false;
      int bit = (codes[i].bits >> b) & 1;
      if (tree->nodes[n].child[bit] < 0) {
        tree->nodes[tree->count] = {{-1, -1}, -1};
        tree->nodes[n].child[bit] = int16_t(tree->count++);
      }
      n = tree->nodes[n].child[bit];
    }
    if (tree->nodes[n].child[0] >= 0 || tree->nodes[n].child[1] >= 0) return false;
    // The leaf stores the index in the code table, from which ReadRun and the mode handling derive
    // the meaning.
    tree->nodes[n].value = int16_t(i);
  }
  return true;
}

inline int ReadBit(JBIG2ByteReader* r) {
  // bitIndex 8 means the last byte is used up. Bits are taken from the high end.
  if (r->bitIndex >= 8) {
    JBIG2ReadByte(r);
    r->bitIndex = 0;
  }
  return (r->lastByte >> (7 - r->bitIndex++)) & 1;
}

int ReadCode(const JBIG2CodeTree& tree, JBIG2ByteReader* r) {
  int32_t n = 0;
  while (tree.nodes[n].value < 0) {
    n = tree.nodes[n].child[ReadBit(r)];
    if (n < 0) Corrupt("JBIG2 invalid MMR code");
  }
  return tree.nodes[n].value;
}

int32_t ReadRun(const JBIG2CodeTree& tree, JBIG2ByteReader* r, int32_t limit) {
  int32_t total = 0;
  for (;;) {
    int v = ReadCode(tree, r);
    if (v < 64) return total + v;
    // Indices from 64 up are make-up codes in steps of 64, and more codes follow them. A run of
    // 200 is index 66, worth 192, then index 8.
    total += (v - 63) * 64;
    if (total > limit) Corrupt("JBIG2 MMR run past the row");
  }
}

// Sets pixels [from, to) of a row to black.
void FillBlack(uint8_t* row, int32_t from, int32_t to) {
  if (from >= to) return;
  int32_t fb = from >> 3, lb = (to - 1) >> 3;
  // For pixels 3 to 11 the first mask is 0x1F and the last 0xF0; within a single byte the two are
  // combined.
  uint8_t first = uint8_t(0xFF >> (from & 7));
  uint8_t last = uint8_t(0xFF << (7 - ((to - 1) & 7)));
  if (fb == lb) {
    row[fb] |= first & last;
    return;
  }
  row[fb] |= first;
  if (lb > fb + 1) std::memset(row + fb + 1, 0xFF, size_t(lb - fb - 1));
  row[lb] |= last;
}

}  // namespace

// A failed build may leave some trees allocated, so the release function must be called in that
// case too.
int JBIG2InitMMRDecoder(JBIG2MMRDecoder* d) {
  if (!JBIG2BuildCodeTree(&d->modeTree, kJBIG2ModeCodes, 10) || !JBIG2BuildCodeTree(&d->whiteTree, kJBIG2WhiteCodes, 104) ||
      !JBIG2BuildCodeTree(&d->blackTree, kJBIG2BlackCodes, 104))
    return kJBIG2NoMemory;
  return kJBIG2Ok;
}

void JBIG2ReleaseMMRDecoder(JBIG2MMRDecoder* d) {
  for (JBIG2CodeTree* t : {&d->modeTree, &d->whiteTree, &d->blackTree}) {
    JBIG2Free(t->nodes);
    t->nodes = nullptr;
    t->count = 0;
  }
}

// Black is only ORed in, so the bitmap must come in white. With eofbRequired set, the end code
// must follow the last row unless it came earlier.
int JBIG2DecodeMMR(JBIG2MMRDecoder* d, JBIG2Bitmap* bm, int eofbRequired) {
  if (!d->modeTree.nodes || !d->whiteTree.nodes || !d->blackTree.nodes) return kJBIG2NoMemory;
  JBIG2ByteReader* r = d->reader;
  const int32_t width = bm->width;
  if (width < 0 || width > INT32_MAX - 4) return kJBIG2NoMemory;
  // Leaves space for the two closing entries at the row width.
  uint32_t cap = uint32_t(width) + 4;
  auto* ref = static_cast<int32_t*>(JBIG2Calloc(cap, sizeof(int32_t)));
  auto* cur = static_cast<int32_t*>(JBIG2Calloc(cap, sizeof(int32_t)));
  if (!ref || !cur) {
    JBIG2Free(ref);
    JBIG2Free(cur);
    return kJBIG2NoMemory;
  }
  uint32_t refCount = 2;
  // The row above the first one counts as all white, so its changes lie at the right edge.
  ref[0] = ref[1] = width;
  int status = kJBIG2Ok;
  bool ended = false;
  for (int32_t y = 0; y < bm->height && !ended && status == kJBIG2Ok; ++y) {
    uint8_t* row = bm->rows + size_t(y) * bm->stride;
    uint32_t curCount = 0;
    // Starting left of column 0 lets a reference change at column 0 count as lying ahead.
    int32_t a0 = -1;
    int color = 0;  // 0 white, 1 black
    uint32_t lo = 0;  // first reference change that may lie right of a0
    auto record = [&](int32_t pos) {
      if (curCount >= cap - 2) return false;
      cur[curCount++] = pos;
      return true;
    };
    while (a0 < width) {
      while (lo < refCount && ref[lo] <= a0) ++lo;
      uint32_t bi = lo;
      // Even entries turn to black and odd ones to white, so b1 must have the parity of the
      // current colour. With changes 3 and 7, a0 = 3 and black, b1 is 7.
      if ((bi & 1) != uint32_t(color)) ++bi;
      if (bi >= refCount) { status = kJBIG2Inconsistent; break; }
      int32_t b1 = bi < refCount ? ref[bi] : width;
      int32_t b2 = bi + 1 < refCount ? ref[bi + 1] : width;
      int32_t start = a0 < 0 ? 0 : a0;
      int mode = ReadCode(d->modeTree, r);
      if (mode == kMMRPass) {
        if (color) FillBlack(row, start, b2);
        // Pass mode records no change, because the colour carries on beyond b2.
        a0 = b2;
      } else if (mode == kMMRHorizontal) {
        const JBIG2CodeTree& first = color ? d->blackTree : d->whiteTree;
        const JBIG2CodeTree& second = color ? d->whiteTree : d->blackTree;
        int32_t run1 = ReadRun(first, r, width);
        int32_t run2 = ReadRun(second, r, width);
        int64_t a1 = int64_t(start) + run1, a2 = a1 + run2;
        if (a2 > width) Corrupt("JBIG2 MMR run past the row");
        if (color) FillBlack(row, start, int32_t(a1));
        else FillBlack(row, int32_t(a1), int32_t(a2));
        // Runs of length zero are recorded as well, which keeps the parity of the entries in step
        // with the colour.
        if (!record(int32_t(a1)) || !record(int32_t(a2))) { status = kJBIG2Inconsistent; break; }
        a0 = int32_t(a2);
      } else if (mode == kMMREOFB) {
        // Rows after an early end code keep what the bitmap already held.
        ended = true;
        break;
      } else {
        // Vertical modes place the change a few pixels left or right of b1, given by the distance
        // from kMMRV0.
        int32_t a1 = b1 + (mode - kMMRV0);
        if (a1 < start || a1 > width) Corrupt("JBIG2 MMR position outside the row");
        if (color) FillBlack(row, start, a1);
        if (!record(a1)) { status = kJBIG2Inconsistent; break; }
        a0 = a1;
        color ^= 1;
      }
    }
    if (status != kJBIG2Ok || ended) break;
    // Two entries at the width close the list, so the next row finds a b1 even past the last real
    // change.
    cur[curCount] = width;
    cur[curCount + 1] = width;
    int32_t* t = ref;
    ref = cur;
    cur = t;
    refCount = curCount + 2;
  }
  if (status == kJBIG2Ok && !ended && eofbRequired) {
    if (ReadCode(d->modeTree, r) != kMMREOFB) status = kJBIG2InvalidParameter;
  }
  JBIG2Free(ref);
  JBIG2Free(cur);
  // Only a successful decode moves the reader on to a byte boundary for the data that follows.
  if (status == kJBIG2Ok) JBIG2AlignReader(r);
  return status;
}
