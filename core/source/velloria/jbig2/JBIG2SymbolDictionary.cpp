/*
 * Decodes a symbol dictionary segment into seg->exported, a list of bitmaps that later text
 * regions and dictionaries refer to by number. The header is parsed first, then one of two
 * decoders runs, arithmetic or Huffman. Both gather the symbols of the referred dictionaries,
 * append the new ones behind them in one numbering, and finish with Export, which picks from both
 * groups. New symbols come in height classes, with heights and widths coded as differences. Later
 * symbols may be built from earlier ones, so each must be listed before the next that refers to it
 * is read.
 */
#include "velloria/jbig2/JBIG2SymbolDictionary.h"

#include <cstring>

#include "velloria/jbig2/JBIG2ArithDecoder.h"
#include "velloria/jbig2/JBIG2Bitmap.h"
#include "velloria/jbig2/JBIG2GenericRegion.h"
#include "velloria/jbig2/JBIG2Huffman.h"
#include "velloria/jbig2/JBIG2MMR.h"
#include "velloria/jbig2/JBIG2Memory.h"
#include "velloria/jbig2/JBIG2Refinement.h"
#include "velloria/jbig2/JBIG2Segment.h"
#include "velloria/jbig2/JBIG2Status.h"
#include "velloria/jbig2/JBIG2TextRegion.h"
#include "velloria/runtime/Error.h"

namespace {

// Fields whose flag bits don't apply to the chosen coding stay zero, so the decoders can test them
// without checking the mode again.
struct Header {
  uint8_t huff, refAgg, huffDH, huffDW, huffBMSize, huffAggInst, contextUsed, contextRetained, templateId, rTemplate;
  int8_t atX[4], atY[4], rAtX[2], rAtY[2];
  uint32_t numExported, numNew;
};

// Smallest len with 2^len >= n, the bits needed to number n symbols: 9 gives 4, 8 gives 3, and
// both 0 and 1 give 0. The 64-bit type matters since the sum of two symbol counts may pass 32
// bits.
uint32_t CeilLog2(uint64_t n) {
  uint32_t len = 0;
  while ((uint64_t(1) << len) < n) ++len;
  return len;
}

void JBIG2ParseSymbolDictionaryHeader(JBIG2ByteReader* r, Header* h) {
  *h = Header{};
  uint32_t flags = JBIG2ReadInteger(r, 2);
  h->huff = flags & 1;
  h->refAgg = (flags >> 1) & 1;
  if (h->huff) {
    h->huffDH = (flags >> 2) & 3;
    h->huffDW = (flags >> 4) & 3;
    h->huffBMSize = (flags >> 6) & 1;
    h->huffAggInst = (flags >> 7) & 1;
  }
  // Pure Huffman dictionaries use no arithmetic contexts, so the reuse and retain bits are ignored
  // for them.
  if (!(h->huff && !h->refAgg)) {
    h->contextUsed = (flags >> 8) & 1;
    h->contextRetained = (flags >> 9) & 1;
  }
  if (!h->huff) h->templateId = (flags >> 10) & 3;
  if (h->refAgg) h->rTemplate = (flags >> 12) & 1;
  h->rAtX[0] = h->rAtX[1] = h->rAtY[0] = h->rAtY[1] = -1;
  if (!h->huff) {
    // Template 0 has four adaptive pixels and the other templates one, so 8 or 2 bytes follow.
    // Reading the wrong number would shift every later field.
    int n = h->templateId == 0 ? 4 : 1;
    for (int i = 0; i < n; ++i) {
      // Offsets are signed bytes, x before y: 0xFF means -1.
      h->atX[i] = int8_t(JBIG2ReadByte(r));
      h->atY[i] = int8_t(JBIG2ReadByte(r));
    }
  }
  if (h->refAgg && h->rTemplate == 0) {
    h->rAtX[0] = int8_t(JBIG2ReadByte(r));
    h->rAtY[0] = int8_t(JBIG2ReadByte(r));
    h->rAtX[1] = int8_t(JBIG2ReadByte(r));
    h->rAtY[1] = int8_t(JBIG2ReadByte(r));
  }
  h->numExported = JBIG2ReadInteger(r, 4);
  h->numNew = JBIG2ReadInteger(r, 4);
}

// Collects the referred dictionaries' exported symbols (and tables, when `tables` is given).
int CollectInputs(JBIG2Segment* seg, JBIG2SymbolList* input, JBIG2TableList* tables) {
  // A first pass counts and checks the types so both lists can be allocated at their final size;
  // the second fills them. With `tables` null, a referred table segment is rejected as an unusable
  // type.
  uint32_t dicts = 0, tableSegs = 0;
  for (uint32_t i = 0; i < seg->resolvedCount; ++i) {
    uint8_t t = seg->resolvedSegments[i]->type;
    if (t == 0) ++dicts;
    else if (t == 53 && tables) ++tableSegs;
    else return kJBIG2BadReferredType;
  }
  // The extra slot is for the caller's own new symbols, which it appends after the referred
  // dictionaries.
  if (JBIG2SymbolListInit(input, dicts + 1)) return kJBIG2NoMemory;
  if (tables) {
    *tables = JBIG2TableList{};
    tables->items = static_cast<const JBIG2HuffmanTable**>(JBIG2Calloc(tableSegs ? tableSegs : 1, sizeof(void*)));
    if (!tables->items) return kJBIG2NoMemory;
    tables->capacity = tableSegs;
  }
  for (uint32_t i = 0; i < seg->resolvedCount; ++i) {
    JBIG2Segment* ref = seg->resolvedSegments[i];
    if (ref->type == 53) {
      if (!ref->table || tables->count >= tables->capacity) return kJBIG2NoMemory;
      tables->items[tables->count++] = ref->table;
      continue;
    }
    if (!ref->decoded) return kJBIG2Inconsistent;
    if (!ref->exported) return kJBIG2InvalidParameter;
    // Reference order fixes the symbol numbers: the first dictionary's symbols start at 0 and the
    // next one's follow directly.
    if (JBIG2SymbolListAppend(input, ref->exported)) return kJBIG2ListFull;
  }
  return kJBIG2Ok;
}

// Marks the export flags and fills the exported array.
template <typename DecodeRun>
int Export(JBIG2Segment* seg, const JBIG2SymbolList* input, uint32_t numInput, JBIG2SymbolArray* newSyms,
           DecodeRun decodeRun) {
  // Counts the declared number of new symbols, so the flags must cover all of them after the
  // inputs.
  uint64_t total = uint64_t(numInput) + newSyms->capacity;
  if (total > 0xFFFFFFFFu) return kJBIG2NoMemory;
  auto* flags = static_cast<uint8_t*>(JBIG2Calloc(uint32_t(total ? total : 1), 1));
  if (!flags) return kJBIG2NoMemory;
  uint64_t i = 0, runs = 0;
  uint8_t value = 0;
  while (i < total) {
    // A run of zero moves nothing forward, so the number of runs is capped as well. With 10
    // symbols, 36 runs are allowed and the 37th fails.
    if (++runs > 2 * total + 16) return kJBIG2Inconsistent;
    int oob = 0;
    int32_t run = decodeRun(&oob);
    if (oob || run < 0 || uint64_t(run) > total - i) return kJBIG2Inconsistent;
    for (int32_t k = 0; k < run; ++k) flags[i++] = value;
    // Runs alternate between skipped and exported, starting with skipped. With 2 input and 3 new
    // symbols, runs of 2 and 3 give flags 0 0 1 1 1 and export just the new ones.
    value ^= 1;
  }
  JBIG2SymbolArray* out = seg->exported;
  for (uint64_t k = 0; k < total; ++k) {
    bool isInput = k < numInput;
    JBIG2Bitmap* sym = isInput ? const_cast<JBIG2Bitmap*>(JBIG2FindSymbol(input, uint32_t(k)))
                               : (k - numInput < newSyms->count ? newSyms->items[k - numInput] : nullptr);
    if (flags[k]) {
      if (JBIG2SymbolArrayAppend(out, sym)) return kJBIG2ListFull;
      // Inputs are visited before new symbols, so firstOwned ends up as the number of re-exported
      // inputs. Those bitmaps still belong to the referred dictionary, which must outlive this
      // array; releasing the array starts at firstOwned.
      if (isInput) out->firstOwned = out->count;
    } else if (!isInput) {
      // A new symbol that isn't exported has no other owner once the caller frees its working
      // array.
      JBIG2BitmapRelease(sym);
    }
  }
  JBIG2Free(flags);
  return kJBIG2Ok;
}

// Every value and bitmap comes from the one arithmetic decoder d, so the order of the decode calls
// is the order of the data. Moving a call corrupts everything after it.
int JBIG2DecodeSymbolDictionaryArith(JBIG2Segment* seg, const Header& h) {
  JBIG2SymbolList input;
  int status = CollectInputs(seg, &input, nullptr);
  if (status) return status;
  const uint32_t numInput = input.total;
  // Symbol numbers are as wide as the final total needs, even while few new symbols exist: 5
  // inputs and 4 new symbols give 4 bits from the start.
  const uint32_t codeLen = CeilLog2(uint64_t(numInput) + h.numNew);
  JBIG2ArithDecoder d;
  d.reader = seg->reader;
  if (JBIG2ArithAllocContexts(&d, 16)) return kJBIG2NoMemory;
  JBIG2ArithStart(&d);
  if (h.contextUsed) {
    const JBIG2ContextSet* saved = nullptr;
    // Searches from the back, so the last referred dictionary that kept its contexts wins.
    for (uint32_t i = seg->resolvedCount; i-- > 0 && !saved;)
      if (seg->resolvedSegments[i]->type == 0 && seg->resolvedSegments[i]->retained) saved = seg->resolvedSegments[i]->retained;
    if (!saved) return kJBIG2NoRetainedContexts;
    // Copies no more than the smaller set holds. Being a copy, it leaves the saved contexts as
    // they were for other dictionaries that may reuse them.
    uint32_t n = 1u << (saved->log2Size < d.contexts->log2Size ? saved->log2Size : d.contexts->log2Size);
    std::memcpy(d.contexts->index, saved->index, n);
    std::memcpy(d.contexts->mps, saved->mps, n);
  }
  JBIG2SymbolArray* newSyms = JBIG2SymbolArrayCreate(h.numNew, &status);
  if (!newSyms) return status;
  newSyms->count = 0;
  // Appended while still empty, so it adds nothing to input.total; the loop raises the total per
  // symbol. Lookups read the live count, so a finished symbol can be referred to at once.
  if (JBIG2SymbolListAppend(&input, newSyms)) return kJBIG2ListFull;
  JBIG2GenericParams gp;
  gp.templateId = h.templateId;
  for (int i = 0; i < 4; ++i) gp.atX[i] = h.atX[i], gp.atY[i] = h.atY[i];
  JBIG2IntegerDecoders ints;
  status = JBIG2InitIntegerDecoders(&ints, codeLen);
  if (status) return status;
  ints.decoder = &d;
  uint32_t decodedCount = 0, emptyClasses = 0;
  int64_t height = 0;
  // One pass per height class. The height carries over from class to class, while the width starts
  // again from zero.
  while (decodedCount < h.numNew) {
    int oob = 0;
    int32_t dh = JBIG2DecodeInteger(&ints, kIADH, &oob);
    if (oob && ++emptyClasses > 0x10000) return kJBIG2Inconsistent;
    height += dh;
    int64_t width = 0;
    int32_t dw = JBIG2DecodeInteger(&ints, kIADW, &oob);
    if (oob) {
      // An empty class decodes no symbol, so the loop condition alone would never end on a stream
      // of them. The limit is for the whole dictionary.
      if (++emptyClasses > 0x10000) return kJBIG2Inconsistent;
      continue;
    }
    for (;;) {
      // Each class ends with an OOB width, the last one too. A real width after the final declared
      // symbol is therefore an error.
      if (decodedCount >= h.numNew) return kJBIG2Inconsistent;
      width += dw;
      if (width < 0 || height < 0 || width > INT32_MAX || height > INT32_MAX) return kJBIG2InvalidParameter;
      JBIG2Bitmap* sym = JBIG2BitmapNew(int32_t(width), int32_t(height), 0, &status);
      if (!sym) return status;
      if (!h.refAgg) {
        gp.width = uint32_t(width);
        gp.height = uint32_t(height);
        JBIG2DecodeGenericRegion(&d, &gp, sym);
      } else {
        int32_t nInst = JBIG2DecodeInteger(&ints, kIAAI, &oob);
        // The unsigned view turns a negative count into a huge one, which the instance limit then
        // rejects. A count of 0 takes neither branch and leaves the symbol as created.
        if (uint32_t(nInst) > 1) {
          JBIG2TextParams tp;
          tp.refine = 1;
          tp.numInstances = uint32_t(nInst);
          if (tp.numInstances > kJBIG2MaxInstances) return kJBIG2Inconsistent;
          tp.symbols = &input;
          tp.combOp = kJBIG2OpOr;
          tp.refCorner = 1;
          tp.rTemplate = h.rTemplate;
          tp.rAtX[0] = h.rAtX[0], tp.rAtX[1] = h.rAtX[1], tp.rAtY[0] = h.rAtY[0], tp.rAtY[1] = h.rAtY[1];
          tp.ints = &ints;
          // An aggregate symbol is drawn as a small text region straight into its own bitmap, from
          // the input symbols and the new ones finished so far.
          status = JBIG2DecodeTextRegionArith(&tp, sym);
          if (status) return status;
        } else if (nInst == 1) {
          // A single instance has a short form: number and offset only, as its size is already
          // known from the class.
          uint32_t id = JBIG2DecodeIAID(&ints);
          int32_t rdx = JBIG2DecodeInteger(&ints, kIARDX, &oob);
          int32_t rdy = JBIG2DecodeInteger(&ints, kIARDY, &oob);
          const JBIG2Bitmap* ref = JBIG2FindSymbol(&input, id);
          // Catches numbers past the list as well as new symbols not decoded yet, since the lookup
          // stops at the current count.
          if (!ref) return kJBIG2Inconsistent;
          JBIG2RefinementParams rp;
          rp.width = uint32_t(width);
          rp.height = uint32_t(height);
          rp.templateId = h.rTemplate;
          rp.reference = ref;
          rp.dx = rdx;
          rp.dy = rdy;
          rp.atX[0] = h.rAtX[0], rp.atX[1] = h.rAtX[1], rp.atY[0] = h.rAtY[0], rp.atY[1] = h.rAtY[1];
          JBIG2DecodeRefinement(&d, &rp, sym);
        }
      }
      if (JBIG2SymbolArrayAppend(newSyms, sym)) return kJBIG2ListFull;
      ++input.total;
      ++decodedCount;
      // The decodes above share this flag, and a leftover value would end the class early.
      oob = 0;
      dw = JBIG2DecodeInteger(&ints, kIADW, &oob);
      if (oob) break;
    }
  }
  status = Export(seg, &input, numInput, newSyms, [&](int* oob) { return JBIG2DecodeInteger(&ints, kIAEX, oob); });
  if (status) return status;
  JBIG2FreeIntegerDecoders(&ints);
  // Just the pointer array goes: Export has moved each new bitmap to seg->exported or released it.
  JBIG2Free(newSyms->items);
  JBIG2Free(newSyms);
  JBIG2SymbolListFree(&input);
  if (h.contextRetained) {
    auto* keep = static_cast<JBIG2ContextSet*>(JBIG2Malloc(sizeof(JBIG2ContextSet)));
    if (!keep) return kJBIG2NoMemory;
    *keep = *d.contexts;
    // The struct was copied with its array pointers, so the segment now owns those arrays and only
    // the old outer struct is freed. Freeing d's whole set here would leave the segment with
    // dangling pointers.
    seg->retained = keep;
    JBIG2Free(d.contexts);
  } else {
    JBIG2ArithFreeContexts(&d);
  }
  d.contexts = nullptr;
  return kJBIG2Ok;
}

// Hands out user tables in the order they were referred to, and null once they run out. Callers
// must therefore select in the order height, width, bitmap size, instance count.
const JBIG2HuffmanTable* SelectUser(JBIG2TableList* tables) {
  return tables->next < tables->count ? tables->items[tables->next++] : nullptr;
}

int JBIG2DecodeSymbolDictionaryHuffman(JBIG2Segment* seg, const Header& h) {
  JBIG2SymbolList input;
  JBIG2TableList tables;
  int status = CollectInputs(seg, &input, &tables);
  if (status) return status;
  const uint32_t numInput = input.total;
  const JBIG2HuffmanTable *tDH, *tDW, *tBM, *tAgg;
  if (h.huffDH == 2) velloria::ThrowRuntimeError(velloria::kVellorRuntimeCorruptDataErr, "JBIG2 invalid table selector");
  // Selectors 0 and 1 are standard tables and 3 takes the next user table. Indexes are one below
  // the table number, so 3 and 4 mean B.4 and B.5.
  tDH = h.huffDH == 3 ? SelectUser(&tables) : JBIG2StandardTable(h.huffDH == 0 ? 3 : 4);
  if (h.huffDW == 2) return kJBIG2Inconsistent;
  tDW = h.huffDW == 3 ? SelectUser(&tables) : JBIG2StandardTable(h.huffDW == 0 ? 1 : 2);
  if (!tDH || !tDW) return kJBIG2Inconsistent;
  tBM = h.huffBMSize ? SelectUser(&tables) : JBIG2StandardTable(0);
  tAgg = h.huffAggInst ? SelectUser(&tables) : JBIG2StandardTable(0);
  if (!tBM || !tAgg) return kJBIG2Inconsistent;
  const uint64_t totalSyms = uint64_t(numInput) + h.numNew;
  const uint32_t codeLen = CeilLog2(totalSyms);
  JBIG2ByteReader* r = seg->reader;
  JBIG2AlignReader(r);
  JBIG2HuffmanTable* symbolIds = nullptr;
  JBIG2ArithDecoder d;
  d.reader = r;
  JBIG2MMRDecoder mmr;
  mmr.reader = r;
  if (h.refAgg) {
    if (totalSyms * 4 > 0xFFFFFFFFu) return kJBIG2InvalidParameter;
    auto* lengths = static_cast<uint8_t*>(JBIG2Calloc(uint32_t(totalSyms ? totalSyms : 1), 1));
    if (!lengths) return kJBIG2NoMemory;
    // Equal lengths make the symbol numbers a fixed-length code: 6 symbols all get 3 bits. A lone
    // symbol would get 0 bits, so it is raised to 1.
    std::memset(lengths, codeLen ? codeLen : 1, size_t(totalSyms));
    symbolIds = JBIG2BuildTableFromLengths(lengths, uint32_t(totalSyms));
    JBIG2Free(lengths);
    if (!symbolIds) return kJBIG2NoMemory;
    // Refinement bitmaps are arithmetic coded even in a Huffman dictionary; without refinement,
    // the class bitmaps need the MMR decoder instead. The cleanup below tests the same flag.
    if (JBIG2ArithAllocContexts(&d, 16)) return kJBIG2NoMemory;
  } else {
    if (JBIG2InitMMRDecoder(&mmr)) return kJBIG2NoMemory;
  }
  JBIG2SymbolArray* newSyms = JBIG2SymbolArrayCreate(h.numNew, &status);
  if (!newSyms) return status;
  if (JBIG2SymbolListAppend(&input, newSyms)) return kJBIG2ListFull;
  // Without refinement, pixels arrive only after the whole class, so the widths are kept for
  // cutting it up.
  uint32_t* widths = nullptr;
  if (!h.refAgg) {
    widths = static_cast<uint32_t*>(JBIG2Calloc(h.numNew ? h.numNew : 1, sizeof(uint32_t)));
    if (!widths) return kJBIG2NoMemory;
  }
  JBIG2HuffmanDecoder hd{r, nullptr};
  auto decode = [&](const JBIG2HuffmanTable* t, int* oob) {
    hd.table = t;
    return JBIG2HuffmanDecode(&hd, oob);
  };
  uint32_t decodedCount = 0;
  int64_t height = 0;
  while (decodedCount < h.numNew) {
    int oob = 0;
    height += decode(tDH, &oob);
    if (height < 0 || height > INT32_MAX) return kJBIG2InvalidParameter;
    int64_t width = 0, totalWidth = 0;
    uint32_t classFirst = decodedCount;
    for (;;) {
      oob = 0;
      int32_t dw = decode(tDW, &oob);
      if (oob) break;
      if (decodedCount >= h.numNew) return kJBIG2Inconsistent;
      width += dw;
      // Width differences of 5, 2 and -1 give symbols 5, 7 and 6 wide and a shared bitmap 18 wide,
      // with the symbols at x = 0, 5 and 12.
      totalWidth += width;
      if (width < 0 || width > INT32_MAX || totalWidth > INT32_MAX) return kJBIG2InvalidParameter;
      if (h.refAgg) {
        JBIG2Bitmap* sym = JBIG2BitmapNew(int32_t(width), int32_t(height), 0, &status);
        if (!sym) return status;
        int32_t nInst = decode(tAgg, &oob);
        if (uint32_t(nInst) > 1) {
          JBIG2TextParams tp;
          tp.huff = 1;
          tp.refine = 1;
          tp.numInstances = uint32_t(nInst);
          if (tp.numInstances > kJBIG2MaxInstances) return kJBIG2Inconsistent;
          tp.symbols = &input;
          tp.combOp = kJBIG2OpOr;
          tp.refCorner = 1;
          tp.rTemplate = h.rTemplate;
          tp.rAtX[0] = h.rAtX[0], tp.rAtX[1] = h.rAtX[1], tp.rAtY[0] = h.rAtY[0], tp.rAtY[1] = h.rAtY[1];
          tp.reader = r;
          tp.arith = &d;
          tp.symbolIds = symbolIds;
          tp.fs = JBIG2StandardTable(5);
          tp.ds = JBIG2StandardTable(7);
          tp.dt = JBIG2StandardTable(10);
          tp.rdw = tp.rdh = tp.rdx = tp.rdy = JBIG2StandardTable(14);
          tp.rsize = JBIG2StandardTable(0);
          status = JBIG2DecodeTextRegionHuffman(&tp, sym);
          if (status) return status;
        } else if (nInst == 1) {
          hd.table = symbolIds;
          uint32_t id = uint32_t(JBIG2HuffmanDecode(&hd, &oob));
          int32_t rdx = decode(JBIG2StandardTable(14), &oob);
          int32_t rdy = decode(JBIG2StandardTable(14), &oob);
          uint32_t bmSize = uint32_t(decode(JBIG2StandardTable(0), &oob));
          // The refinement data starts on a byte boundary, right after the size field.
          JBIG2AlignReader(r);
          const JBIG2Bitmap* ref = JBIG2FindSymbol(&input, id);
          if (!ref) return kJBIG2Inconsistent;
          JBIG2RefinementParams rp;
          rp.width = uint32_t(width);
          rp.height = uint32_t(height);
          rp.templateId = h.rTemplate;
          rp.reference = ref;
          rp.dx = rdx;
          rp.dy = rdy;
          rp.atX[0] = h.rAtX[0], rp.atX[1] = h.rAtX[1], rp.atY[0] = h.rAtY[0], rp.atY[1] = h.rAtY[1];
          status = JBIG2RefineOnByteRange(r, bmSize, &d, &rp, sym);
          if (status) return status;
        }
        if (JBIG2SymbolArrayAppend(newSyms, sym)) return kJBIG2ListFull;
        ++input.total;
      } else {
        widths[decodedCount] = uint32_t(width);
      }
      ++decodedCount;
    }
    if (!h.refAgg) {
      JBIG2Bitmap* collective = JBIG2BitmapNew(int32_t(totalWidth), int32_t(height), 0, &status);
      if (!collective) return status;
      oob = 0;
      uint32_t bmSize = uint32_t(decode(tBM, &oob));
      JBIG2AlignReader(r);
      // A size of zero marks uncompressed rows, read one byte at a time; any other size is the
      // length of MMR data.
      if (bmSize > 0) {
        if (bmSize > JBIG2Remaining(r)) return kJBIG2Inconsistent;
        JBIG2ByteReader range;
        // The MMR decoder sees only its own bytes, and the main reader then advances by the
        // declared size however many were used.
        JBIG2ResetReader(&range, r->current, bmSize);
        JBIG2AlignReader(&range);
        mmr.reader = &range;
        status = JBIG2DecodeMMR(&mmr, collective, 0);
        if (status) return status;
        r->current += bmSize;
      } else {
        for (int32_t y = 0; y < collective->height; ++y) {
          uint8_t* row = collective->rows + size_t(y) * collective->stride;
          for (int32_t b = 0; b < collective->bytesPerRow; ++b) row[b] = JBIG2ReadByte(r);
          // Clears the padding bits after the last pixel. For a width of 13, 0xFF00 >> 5 keeps
          // 0xF8, the top five bits.
          if (collective->width & 7) row[collective->bytesPerRow - 1] &= uint8_t(0xFF00 >> (collective->width & 7));
        }
      }
      JBIG2AlignReader(r);
      int32_t x = 0;
      for (uint32_t k = classFirst; k < decodedCount; ++k) {
        JBIG2Bitmap* sym = JBIG2BitmapExtract(collective, x, 0, int32_t(widths[k]), int32_t(height));
        x += int32_t(widths[k]);
        if (!sym) return kJBIG2NoMemory;
        if (JBIG2SymbolArrayAppend(newSyms, sym) == kJBIG2Ok) ++input.total;
        else JBIG2BitmapRelease(sym);
      }
      JBIG2BitmapRelease(collective);
    }
  }
  if (h.refAgg) {
    JBIG2ArithFreeContexts(&d);
    JBIG2ReleaseHuffmanTable(symbolIds);
  } else {
    JBIG2ReleaseMMRDecoder(&mmr);
  }
  // The export runs follow in the main stream, coded with B.1. The lambda sets the table on each
  // call, so the symbol table just released is not touched again.
  status = Export(seg, &input, numInput, newSyms, [&](int* oob) { return decode(JBIG2StandardTable(0), oob); });
  if (status) return status;
  JBIG2Free(newSyms->items);
  JBIG2Free(newSyms);
  JBIG2SymbolListFree(&input);
  JBIG2Free(tables.items);
  JBIG2Free(widths);
  return kJBIG2Ok;
}

}  // namespace

int JBIG2DecodeSymbolDictionary(JBIG2Segment* seg) {
  Header h;
  JBIG2ParseSymbolDictionaryHeader(seg->reader, &h);
  // Both counts come straight from the data and size the allocations below, so they are checked
  // first.
  if (h.numExported > kJBIG2MaxSymbols || h.numNew > kJBIG2MaxSymbols) return kJBIG2Inconsistent;
  int status;
  seg->exported = JBIG2SymbolArrayCreate(h.numExported, &status);
  if (!seg->exported) return status;
  return h.huff ? JBIG2DecodeSymbolDictionaryHuffman(seg, h) : JBIG2DecodeSymbolDictionaryArith(seg, h);
}

// Bitmaps re-exported from a referred dictionary are left alone; they go with the dictionary that
// decoded them.
void JBIG2ReleaseSymbolDictionary(JBIG2Segment* seg) {
  JBIG2SymbolArrayRelease(seg->exported);
  seg->exported = nullptr;
  JBIG2FreeContextSet(seg->retained);
  seg->retained = nullptr;
}
