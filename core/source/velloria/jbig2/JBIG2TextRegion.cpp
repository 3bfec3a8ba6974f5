/*
 * Decodes text regions, which place numbered symbols on a bitmap, and holds the symbol arrays and
 * lists that the dictionary decoder also uses. The segment entry point reads the flags, collects
 * the referred symbols and tables, and passes a filled parameter struct to DecodeText, compiled
 * once per coding mode. Dictionaries call the same two wrappers to build aggregate symbols. Symbol
 * lists borrow their arrays, and a symbol's number is its position across all arrays in list
 * order.
 */
#include "velloria/jbig2/JBIG2TextRegion.h"

#include "velloria/jbig2/JBIG2ArithDecoder.h"
#include "velloria/jbig2/JBIG2Bitmap.h"
#include "velloria/jbig2/JBIG2Huffman.h"
#include "velloria/jbig2/JBIG2Memory.h"
#include "velloria/jbig2/JBIG2Refinement.h"
#include "velloria/jbig2/JBIG2Segment.h"
#include "velloria/jbig2/JBIG2Status.h"
#include "velloria/runtime/Error.h"

namespace {

// Values match the two-bit corner field of the region flags: bit 0 set means top, bit 1 set means
// right.
enum { kBottomLeft = 0, kTopLeft = 1, kBottomRight = 2, kTopRight = 3 };

uint32_t CeilLog2(uint64_t n) {
  uint32_t len = 0;
  while ((uint64_t(1) << len) < n) ++len;
  return len;
}

// Field decoding shared by both coding modes.
template <bool kHuff>
struct Fields {
  const JBIG2TextParams* p;
  JBIG2HuffmanDecoder hd;

  // Callers name both the integer procedure and the table; the mode uses one and ignores the
  // other, which lets DecodeText be written once.
  int32_t Decode(int procedure, const JBIG2HuffmanTable* table, int* oob) {
    if constexpr (kHuff) {
      hd.table = table;
      return JBIG2HuffmanDecode(&hd, oob);
    } else {
      return JBIG2DecodeInteger(p->ints, procedure, oob);
    }
  }
};

// Instances are grouped in strips. Each strip moves T forward, starts from a running first S, and
// ends with an OOB in place of the next S distance.
template <bool kHuff>
int DecodeText(const JBIG2TextParams* p, JBIG2Bitmap* region) {
  Fields<kHuff> f{p, {}};
  f.hd.reader = p->reader;
  // In Huffman mode this decoder is used for refinement bitmaps alone; in arithmetic mode it is
  // the one the integers come from.
  JBIG2ArithDecoder* arith = kHuff ? p->arith : p->ints->decoder;
  const uint32_t strips = 1u << p->logStrips;
  int oob = 0;
  // The initial offset is negated and scaled by the strip height. With strips of 4, an initial 1
  // gives -4, and a first difference of 3 then brings T to 8. It is read even if no instances are
  // declared.
  int64_t stripT = -int64_t(strips) * f.Decode(kIADT, p->dt, &oob);
  if (oob) return kJBIG2Inconsistent;
  int64_t firstS = 0;
  uint64_t instances = 0;
  // The count is tested between strips, while a strip runs until its OOB. A strip may overrun the
  // declared number, but by no more than 65536.
  const uint64_t instanceLimit = uint64_t(p->numInstances) + 0x10000;
  while (instances < p->numInstances) {
    oob = 0;
    stripT += int64_t(strips) * f.Decode(kIADT, p->dt, &oob);
    int32_t dfs = f.Decode(kIAFS, p->fs, &oob);
    if (oob) return kJBIG2Inconsistent;
    // firstS builds up from strip to strip; curS starts from it and moves along within one strip.
    firstS += dfs;
    int64_t curS = firstS;
    for (bool first = true;; first = false) {
      if (!first) {
        int stripEnd = 0;
        int32_t ids = f.Decode(kIADS, p->ds, &stripEnd);
        if (stripEnd) break;
        curS += int64_t(ids) + p->dsOffset;
      }
      if (++instances > instanceLimit) return kJBIG2Inconsistent;
      int64_t curT = 0;
      // Position inside the strip. Strips one row high carry no such field, so reading it would
      // misplace the rest of the data.
      if (strips != 1) {
        if constexpr (kHuff) {
          curT = JBIG2ReadBits(p->reader, p->logStrips);
        } else {
          curT = JBIG2DecodeInteger(p->ints, kIAIT, &oob);
        }
      }
      int64_t t = stripT + curT;
      uint32_t id;
      if constexpr (kHuff) {
        f.hd.table = p->symbolIds;
        id = uint32_t(JBIG2HuffmanDecode(&f.hd, &oob));
      } else {
        id = JBIG2DecodeIAID(p->ints);
      }
      int ri = 0;
      if (p->refine) {
        if constexpr (kHuff) ri = int(JBIG2ReadBits(p->reader, 1));
        else ri = JBIG2DecodeInteger(p->ints, kIARI, &oob);
      }
      const JBIG2Bitmap* symbol = JBIG2FindSymbol(p->symbols, id);
      const JBIG2Bitmap* instance = symbol;
      JBIG2Bitmap* refined = nullptr;
      if (ri) {
        // The order of these reads is fixed by the data. The missing-symbol check waits until they
        // are done.
        int32_t rdw = f.Decode(kIARDW, p->rdw, &oob);
        int32_t rdh = f.Decode(kIARDH, p->rdh, &oob);
        int32_t rdx = f.Decode(kIARDX, p->rdx, &oob);
        int32_t rdy = f.Decode(kIARDY, p->rdy, &oob);
        uint32_t bmSize = 0;
        if constexpr (kHuff) {
          f.hd.table = p->rsize;
          bmSize = uint32_t(JBIG2HuffmanDecode(&f.hd, &oob));
          JBIG2AlignReader(p->reader);
        }
        if (!symbol) return kJBIG2InvalidParameter;
        int64_t grw = int64_t(symbol->width) + rdw, grh = int64_t(symbol->height) + rdh;
        if (grw < 0 || grh < 0 || grw > INT32_MAX || grh > INT32_MAX) return kJBIG2InvalidParameter;
        JBIG2RefinementParams rp;
        rp.width = uint32_t(grw);
        rp.height = uint32_t(grh);
        rp.templateId = p->rTemplate;
        rp.reference = symbol;
        // Half the size change, rounded down, plus the coded offset: a width change of 5 with
        // offset 1 gives 3, and a change of -3 alone gives -2.
        rp.dx = int32_t((rdw >> 1) + rdx);
        rp.dy = int32_t((rdh >> 1) + rdy);
        rp.tpgrOn = 0;
        rp.atX[0] = p->rAtX[0], rp.atX[1] = p->rAtX[1];
        rp.atY[0] = p->rAtY[0], rp.atY[1] = p->rAtY[1];
        int status;
        refined = JBIG2BitmapNew(int32_t(grw), int32_t(grh), 0, &status);
        if (!refined) return status;
        if constexpr (kHuff) {
          status = JBIG2RefineOnByteRange(p->reader, bmSize, arith, &rp, refined);
          if (status) return status;
        } else {
          JBIG2DecodeRefinement(arith, &rp, refined);
        }
        instance = refined;
      } else if (!symbol) {
        return kJBIG2InvalidParameter;
      }
      const int64_t wi = instance->width, hi = instance->height;
      int64_t x, y;
      if (!p->transposed) {
        // S advances by the width less one per instance, before placing for right corners and
        // after for left ones. From S = 10 with width 8, top right moves to 17 and draws at x =
        // 10; top left draws at 10, then moves to 17. Both leave S at 17.
        if (p->refCorner == kTopRight || p->refCorner == kBottomRight) curS += wi - 1;
        switch (p->refCorner) {
          case kBottomLeft: x = curS, y = t - hi + 1; break;
          case kTopLeft: x = curS, y = t; break;
          case kBottomRight: x = curS - wi + 1, y = t - hi + 1; break;
          default: x = curS - wi + 1, y = t; break;
        }
      } else {
        // When transposed, S runs down the page, so the height advances it and the bottom corners
        // take the early step.
        if (p->refCorner == kBottomLeft || p->refCorner == kBottomRight) curS += hi - 1;
        switch (p->refCorner) {
          case kBottomLeft: x = t, y = curS - hi + 1; break;
          case kTopLeft: x = t, y = curS; break;
          case kBottomRight: x = t - wi + 1, y = curS - hi + 1; break;
          default: x = t - wi + 1, y = curS; break;
        }
      }
      // Keeps position plus size within 32 bits. An instance outside that range is skipped without
      // failing the region.
      if (x > INT32_MIN && x < INT32_MAX - wi && y > INT32_MIN && y < INT32_MAX - hi)
        JBIG2BitmapCompose(region, instance, int32_t(x), int32_t(y), p->combOp);
      // Only the refined copy belongs to this loop; a plain instance is a dictionary's own bitmap.
      JBIG2BitmapRelease(refined);
      if (!p->transposed && (p->refCorner == kTopLeft || p->refCorner == kBottomLeft)) curS += wi - 1;
      if (p->transposed && (p->refCorner == kTopLeft || p->refCorner == kTopRight)) curS += hi - 1;
    }
  }
  return kJBIG2Ok;
}

// Having no user tables at all throws, while running out of them sets `missing`, which the caller
// checks once after all its selections.
const JBIG2HuffmanTable* NextUserTable(JBIG2TableList* tables, int* missing) {
  if (!tables->count) velloria::ThrowRuntimeError(velloria::kVellorRuntimeCorruptDataErr, "JBIG2 no user table");
  if (tables->next >= tables->count) {
    *missing = 1;
    return nullptr;
  }
  return tables->items[tables->next++];
}

// Entries of `standard` from 0 up are table indexes, -2 takes the next user table, and -1 marks a
// selector value that is not allowed.
const JBIG2HuffmanTable* JBIG2SelectTable(uint32_t selector, const int* standard, JBIG2TableList* tables, int* missing) {
  if (standard[selector] == -2) return NextUserTable(tables, missing);
  if (standard[selector] < 0) velloria::ThrowRuntimeError(velloria::kVellorRuntimeCorruptDataErr, "JBIG2 invalid table selector");
  return JBIG2StandardTable(standard[selector]);
}

}  // namespace

JBIG2SymbolArray* JBIG2SymbolArrayCreate(uint32_t capacity, int* status) {
  uint32_t size;
  // The byte size must fit in 32 bits; sizeof(void*) is the size of one slot.
  if (!JBIG2CheckedMultiply(capacity, sizeof(void*), &size)) {
    *status = kJBIG2NoMemory;
    return nullptr;
  }
  auto* a = static_cast<JBIG2SymbolArray*>(JBIG2Malloc(sizeof(JBIG2SymbolArray)));
  if (!a) {
    *status = kJBIG2NoMemory;
    return nullptr;
  }
  *a = JBIG2SymbolArray{};
  // A capacity of 0 still gets one slot allocated, but the stored capacity stays 0, so appends to
  // it fail.
  a->items = static_cast<JBIG2Bitmap**>(JBIG2Calloc(capacity ? capacity : 1, sizeof(void*)));
  if (!a->items) {
    JBIG2Free(a);
    *status = kJBIG2NoMemory;
    return nullptr;
  }
  a->capacity = capacity;
  *status = kJBIG2Ok;
  return a;
}

// Stores the pointer alone. When the array is full the caller still holds the symbol.
int JBIG2SymbolArrayAppend(JBIG2SymbolArray* a, JBIG2Bitmap* symbol) {
  if (a->count >= a->capacity) return kJBIG2ListFull;
  a->items[a->count++] = symbol;
  return kJBIG2Ok;
}

void JBIG2SymbolArrayRelease(JBIG2SymbolArray* a) {
  if (!a) return;
  // Entries below firstOwned are borrowed from another dictionary and are not released here.
  for (uint32_t i = a->firstOwned; i < a->count; ++i) JBIG2BitmapRelease(a->items[i]);
  JBIG2Free(a->items);
  JBIG2Free(a);
}

int JBIG2SymbolListInit(JBIG2SymbolList* list, uint32_t capacity) {
  *list = JBIG2SymbolList{};
  list->items = static_cast<JBIG2SymbolArray**>(JBIG2Calloc(capacity ? capacity : 1, sizeof(void*)));
  if (!list->items) return kJBIG2NoMemory;
  list->capacity = capacity;
  return kJBIG2Ok;
}

int JBIG2SymbolListAppend(JBIG2SymbolList* list, JBIG2SymbolArray* array) {
  if (list->count >= list->capacity) return kJBIG2ListFull;
  list->items[list->count++] = array;
  // Adds the count as it is now. Whoever lets the array grow later must raise total too, as the
  // dictionary decoders do.
  list->total += array->count;
  return kJBIG2Ok;
}

// Frees the pointer array but not the symbol arrays, which are owned elsewhere.
void JBIG2SymbolListFree(JBIG2SymbolList* list) {
  JBIG2Free(list->items);
  list->items = nullptr;
}

// Walks the arrays, subtracting each count. With arrays of 3 and 4 symbols, id 5 is index 2 of the
// second, and id 7 gives null.
const JBIG2Bitmap* JBIG2FindSymbol(const JBIG2SymbolList* list, uint32_t id) {
  for (uint32_t i = 0; i < list->count; ++i) {
    const JBIG2SymbolArray* a = list->items[i];
    if (id < a->count) return a->items[id];
    id -= a->count;
  }
  return nullptr;
}

int JBIG2RefineOnByteRange(JBIG2ByteReader* reader, uint32_t size, JBIG2ArithDecoder* arith,
                           const JBIG2RefinementParams* params, JBIG2Bitmap* target) {
  // An empty range is refused, as is one longer than the remaining data.
  if (size == 0 || size > JBIG2Remaining(reader)) return kJBIG2Inconsistent;
  JBIG2ByteReader range;
  JBIG2ResetReader(&range, reader->current, size);
  JBIG2ByteReader* saved = arith->reader;
  arith->reader = &range;
  // Each range is its own arithmetic stream, so the decoder starts anew on it.
  JBIG2ArithStart(arith);
  JBIG2DecodeRefinement(arith, params, target);
  // `range` is local, so the decoder must not keep pointing at it after return.
  arith->reader = saved;
  // Moves on by the declared size, whatever the refinement decoder consumed.
  reader->current += size;
  JBIG2AlignReader(reader);
  return kJBIG2Ok;
}

int JBIG2DecodeTextRegionArith(const JBIG2TextParams* params, JBIG2Bitmap* region) {
  return DecodeText<false>(params, region);
}

int JBIG2DecodeTextRegionHuffman(const JBIG2TextParams* params, JBIG2Bitmap* region) {
  return DecodeText<true>(params, region);
}

int JBIG2DecodeTextRegionSegment(JBIG2Segment* seg) {
  int status = JBIG2ParseRegionInfo(seg);
  if (status) return status;
  JBIG2ByteReader* r = seg->reader;
  uint32_t flags = JBIG2ReadInteger(r, 2);
  JBIG2TextParams p;
  p.huff = flags & 1;
  p.refine = (flags >> 1) & 1;
  p.logStrips = uint8_t((flags >> 2) & 3);
  p.refCorner = uint8_t((flags >> 4) & 3);
  p.transposed = (flags >> 6) & 1;
  p.combOp = uint8_t((flags >> 7) & 3);
  p.defPixel = (flags >> 9) & 1;
  p.dsOffset = int32_t((flags >> 10) & 0x1F);
  // Sign-extends the 5-bit field: 31 becomes -1 and 16 becomes -16.
  if (p.dsOffset & 0x10) p.dsOffset -= 32;
  p.rTemplate = (flags >> 15) & 1;
  uint32_t huffFlags = 0;
  if (p.huff) huffFlags = JBIG2ReadInteger(r, 2);
  if (p.refine && p.rTemplate == 0) {
    p.rAtX[0] = int8_t(JBIG2ReadByte(r));
    p.rAtY[0] = int8_t(JBIG2ReadByte(r));
    p.rAtX[1] = int8_t(JBIG2ReadByte(r));
    p.rAtY[1] = int8_t(JBIG2ReadByte(r));
  }
  p.numInstances = JBIG2ReadInteger(r, 4);
  if (p.numInstances > kJBIG2MaxInstances) return kJBIG2Inconsistent;
  // The background has to be in place before the instances are combined with it.
  JBIG2BitmapFill(seg->regionBitmap, p.defPixel);

  uint32_t dicts = 0, tableSegs = 0;
  for (uint32_t i = 0; i < seg->resolvedCount; ++i) {
    uint8_t t = seg->resolvedSegments[i]->type;
    if (t == 0) ++dicts;
    else if (t == 53) ++tableSegs;
    else return kJBIG2BadReferredType;
  }
  JBIG2SymbolList symbols;
  // Unlike in a dictionary, no spare slot is needed, as a region adds no symbols.
  if (JBIG2SymbolListInit(&symbols, dicts)) return kJBIG2NoMemory;
  JBIG2TableList tables;
  tables.items = static_cast<const JBIG2HuffmanTable**>(JBIG2Calloc(tableSegs ? tableSegs : 1, sizeof(void*)));
  if (!tables.items) return kJBIG2NoMemory;
  tables.capacity = tableSegs;
  for (uint32_t i = 0; i < seg->resolvedCount; ++i) {
    JBIG2Segment* ref = seg->resolvedSegments[i];
    if (ref->type == 53) {
      if (!ref->table || tables.count >= tables.capacity) return kJBIG2InvalidParameter;
      tables.items[tables.count++] = ref->table;
    } else {
      if (!ref->decoded) return kJBIG2Inconsistent;
      if (!ref->exported) return kJBIG2InvalidParameter;
      if (JBIG2SymbolListAppend(&symbols, ref->exported)) return kJBIG2ListFull;
    }
  }
  // A region that places nothing needs no symbols (empty pages are coded this way).
  if (dicts == 0 && p.numInstances != 0) return kJBIG2Inconsistent;
  p.symbols = &symbols;
  const uint32_t numSyms = symbols.total;
  JBIG2HuffmanTable* symbolIds = nullptr;
  if (p.huff) {
    JBIG2AlignReader(r);
    uint8_t runLengths[35];
    // The symbol code lengths are themselves Huffman coded; these 35 lengths of 4 bits each
    // describe that outer code.
    for (auto& l : runLengths) l = uint8_t(JBIG2ReadBits(r, 4));
    JBIG2HuffmanTable* runTable = JBIG2BuildTableFromLengths(runLengths, 35);
    if (!runTable) return kJBIG2NoMemory;
    auto* lengths = static_cast<uint8_t*>(JBIG2Calloc(numSyms ? numSyms : 1, 1));
    if (!lengths) return kJBIG2NoMemory;
    JBIG2HuffmanDecoder hd{r, runTable};
    int oob = 0;
    for (uint32_t i = 0; i < numSyms;) {
      int32_t code = JBIG2HuffmanDecode(&hd, &oob);
      uint32_t repeat;
      uint8_t value;
      // Codes below 32 are a length themselves, 32 repeats the previous length 3 to 6 times, 33
      // writes 3 to 10 zeros, and 34 writes 11 to 138.
      if (code < 32) {
        lengths[i++] = uint8_t(code);
        continue;
      } else if (code == 32) {
        // A repeat needs a previous length, so it can't come first.
        if (i == 0) return kJBIG2Inconsistent;
        value = lengths[i - 1];
        repeat = 3 + JBIG2ReadBits(r, 2);
      } else if (code == 33) {
        value = 0;
        repeat = 3 + JBIG2ReadBits(r, 3);
      } else {
        value = 0;
        repeat = 11 + JBIG2ReadBits(r, 7);
      }
      // Compared with the space left, so a run can't write past the array.
      if (repeat > numSyms - i) return kJBIG2Inconsistent;
      for (uint32_t k = 0; k < repeat; ++k) lengths[i++] = value;
    }
    JBIG2AlignReader(r);
    symbolIds = JBIG2BuildTableFromLengths(lengths, numSyms);
    JBIG2Free(lengths);
    JBIG2ReleaseHuffmanTable(runTable);
    if (!symbolIds) return kJBIG2NoMemory;
    p.symbolIds = symbolIds;
    static const int kFS[4] = {5, 6, -1, -2}, kDS[4] = {7, 8, 9, -2}, kDT[4] = {10, 11, 12, -2},
                     kRD[4] = {13, 14, -1, -2}, kRSize[2] = {0, -2};
    int missing = 0;
    // User tables are handed out in call order, so these eight selections must stay in this
    // sequence.
    p.fs = JBIG2SelectTable(huffFlags & 3, kFS, &tables, &missing);
    p.ds = JBIG2SelectTable((huffFlags >> 2) & 3, kDS, &tables, &missing);
    p.dt = JBIG2SelectTable((huffFlags >> 4) & 3, kDT, &tables, &missing);
    p.rdw = JBIG2SelectTable((huffFlags >> 6) & 3, kRD, &tables, &missing);
    p.rdh = JBIG2SelectTable((huffFlags >> 8) & 3, kRD, &tables, &missing);
    p.rdx = JBIG2SelectTable((huffFlags >> 10) & 3, kRD, &tables, &missing);
    p.rdy = JBIG2SelectTable((huffFlags >> 12) & 3, kRD, &tables, &missing);
    p.rsize = JBIG2SelectTable((huffFlags >> 14) & 1, kRSize, &tables, &missing);
    if (missing) return kJBIG2InvalidParameter;
  }
  JBIG2ArithDecoder d;
  d.reader = r;
  // Needed in both modes, since Huffman regions refine with the arithmetic decoder. There it is
  // started per byte range, not here.
  if (JBIG2ArithAllocContexts(&d, 16)) return kJBIG2NoMemory;
  if (p.huff) {
    p.reader = r;
    p.arith = &d;
    status = JBIG2DecodeTextRegionHuffman(&p, seg->regionBitmap);
    JBIG2ReleaseHuffmanTable(symbolIds);
  } else {
    JBIG2ArithStart(&d);
    JBIG2IntegerDecoders ints;
    // The width of a symbol number depends on how many symbols are available: 5 symbols need 3
    // bits.
    status = JBIG2InitIntegerDecoders(&ints, CeilLog2(numSyms));
    if (status) return status;
    ints.decoder = &d;
    p.ints = &ints;
    status = JBIG2DecodeTextRegionArith(&p, seg->regionBitmap);
    JBIG2FreeIntegerDecoders(&ints);
  }
  if (status) return status;
  JBIG2SymbolListFree(&symbols);
  JBIG2Free(tables.items);
  JBIG2ArithFreeContexts(&d);
  // An intermediate region stays in its own bitmap; any other is drawn onto the page now.
  if (!JBIG2IsIntermediateRegion(seg->type)) JBIG2ComposeRegionOntoPage(seg);
  return kJBIG2Ok;
}
