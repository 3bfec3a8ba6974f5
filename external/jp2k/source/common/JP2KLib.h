// C interface of the JPEG 2000 library. Records are opaque to the host; every entry returns an
// integer code (or a failure value) and never lets an exception out.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {

typedef void* JP2KHandle;

// Memory callbacks installed once per process; every allocation of the library goes through them.
struct JP2KCallbackTable {
  JP2KHandle (*NewHandle)(int32_t size);
  void* (*LockHandle)(JP2KHandle handle);
  int (*UnlockHandle)(JP2KHandle handle);
  int (*DisposeHandle)(JP2KHandle handle);
  void* (*Malloc)(int32_t size);
  void (*Free)(void* block);
  void* (*Memcpy)(void* destination, const void* source, int32_t count);
  void* (*Memset)(void* block, int fill, int32_t count);
};

// Input callbacks for one image; stream is the host's object, handle what Open returned.
struct JP2KStreamProcs {
  void* (*Open)(void* stream, int mode);
  int (*Close)(void* handle);
  int32_t (*Read)(void* handle, void* buffer, int32_t count);
  int32_t (*Write)(void* handle, const void* buffer, int32_t count);
  int64_t (*Seek)(void* handle, int whence, int32_t offset);  // 0 current, 1 absolute, 2 end
  int64_t (*Tell)(void* handle);
  int (*IsSeekable)(void* stream);
  int (*CanRead)(void* stream);
  int (*CanWrite)(void* stream);
};

struct JP2KErrorRecord {
  int32_t code;
  uint32_t line;
  const char* file;
  int32_t severity;
};

enum {
  kJP2KSuccess = 0,
  kJP2KBufferTooSmall = 5,
  JP2KNotAllocSpaceErr = 8,
  JP2KMemAllocErr = 9,
  kJP2KInvalidCodestream = 10,
  kJP2KTilePartIndex = 11,
  kJP2KLateCodingStyle = 12,
  kJP2KLateQuantization = 13,
  kJP2KBeyondLimits = 14,
  kJP2KInvalidArgument = 15,
  kJP2KNotJPEG2000 = 17,
  kJP2KInvalidStyle = 18,
  kJP2KMissingMarker = 20,
  kJP2KMalformedBox = 21,
  kJP2KShortBox = 22,
  kJP2KCodestreamBoxReached = 23,
  kJP2KBadBoxHeader = 25,
  kJP2KBoxOverrun = 26,
  kJP2KEndOfCodestream = 27,
  kJP2KUnsupported = 29,
  kJP2KForeignException = 32,
  kJP2KNoImageHeader = 33,
};

// One colour box, "colr" (file order, linked); ICC data points into the image's input.
struct JP2KColourSpec {
  uint8_t method, precedence, approximation;
  uint32_t enumCS;
  int32_t iccLength;
  const uint8_t* icc;
  const JP2KColourSpec* next;
};

// Palette ('pclr') and component mapping ('cmap'): column i holds numEntries values of depths[i]
// (bit depth minus one, sign in bit 7); mapping entry k takes component cmp[k], directly (mtyp 0)
// or through palette column pcol[k] (mtyp 1).
struct JP2KPalette {
  int32_t numEntries, numColumns;
  const uint8_t* depths;
  const int32_t* const* columns;
  int32_t numMappings;
  const uint16_t* cmp;
  const uint8_t* mtyp;
  const uint8_t* pcol;
};

// Metadata boxes, in file order; their bytes stay owned by the image until JP2KImageDestroy.
struct JP2KUUIDBox {
  int32_t length;  // bytes of data after the UUID
  uint8_t uuid[16];
  const uint8_t* data;
};
struct JP2KXMLBox {
  int32_t length;
  const uint8_t* data;
};
// A GML association: the "gml.data" label, then labelled XML documents, the first being the
// "gml.root-instance".
struct JP2KGMLEntry {
  const char* label;
  int32_t xmlLength;
  const uint8_t* xml;
  const JP2KGMLEntry* next;
};
struct JP2KGML {
  const char* label;
  const JP2KGMLEntry* first;
};

// The public copy of a geometry; the arrays are the geometry's own.
struct JP2KGeometryInfo {
  int32_t numComponents;
  const int32_t* precision;
  int32_t Xsiz, Ysiz, XOsiz, YOsiz;
  const int32_t* XRsiz;
  const int32_t* YRsiz;
  int32_t XTsiz, YTsiz, XTOsiz, YTOsiz;
};

struct JP2KImage;
struct JP2KDecodeContext;
struct JP2KImageData;
struct JP2KGeometry;
struct JP2KTileComponentDecoder;

// The host's input record: request flag first, then the decode context it is linked to.
struct JP2KInput {
  int32_t requestFlag;
  JP2KDecodeContext* context;
};

int JP2KSetCallbackTable(const JP2KCallbackTable* table);
const JP2KCallbackTable* JP2KGetCallbackTable();

// The host's threads, for work that splits into independent parts (code-blocks, wavelet lines).
// Run calls body(arg, i) exactly once for every i in [0, count), on whichever of its threads it
// likes, and returns once every call has returned; the bodies never call back into the host.
// lanes is how many parts the host can run at once. Installed once per process like the callback
// table (null: the calling thread alone). Decoded samples do not depend on it.
typedef void (*JP2KTaskBody)(void* arg, int32_t index);
struct JP2KTaskRunner {
  void (*Run)(void* host, int32_t count, JP2KTaskBody body, void* arg);
  void* host;
  int32_t lanes;
};
int JP2KSetTaskRunner(const JP2KTaskRunner* runner);

JP2KDecodeContext* JP2KDecodeContextCreate();
int JP2KDecodeContextDestroy(JP2KDecodeContext* context, void* ignored);
JP2KInput* JP2KInputCreate();
int JP2KInputDestroy(JP2KInput* input);
JP2KImageData* JP2KImageDataCreate();

JP2KImage* JP2KImageCreate();
int JP2KImageParseHeader(JP2KImage* image, void* stream, const JP2KStreamProcs* procs, JP2KInput* input,
                         const int32_t* options);
int JP2KImageDecodeTile(JP2KImage* image, int32_t tile, int32_t level, int32_t bitDepth, int32_t maxValue,
                        int32_t minValue, JP2KImageData* out);
int JP2KImageDestroy(JP2KImage* image);
const JP2KErrorRecord* JP2KImageGetErrorRecord(const JP2KImage* image);

int32_t JP2KImageGetNumComponents(const JP2KImage* image);
int32_t JP2KImageGetNumResolutionLevels(const JP2KImage* image);
const JP2KGeometry* JP2KImageGetGeometry(const JP2KImage* image);
const int32_t* JP2KImageGetBitDepths(const JP2KImage* image);
JP2KTileComponentDecoder* JP2KImageGetTileComponentData(JP2KImage* image, int32_t tile, int32_t component);
int32_t JP2KImageGetNumColorChannels(JP2KImage* image);
int32_t JP2KImageGetOpacityType(JP2KImage* image);
int32_t JP2KImageGetChannelType(JP2KImage* image, int32_t component);
int32_t JP2KImageHasPalette(JP2KImage* image);
// Palette and colour specifications stay owned by the image until JP2KImageDestroy.
const JP2KPalette* JP2KImageGetPalette(JP2KImage* image);
const JP2KColourSpec* JP2KImageGetColorSpecs(JP2KImage* image);
int32_t JP2KGetColourSpecCount(JP2KImage* image);
int32_t JP2KImageHasUUIDBoxes(JP2KImage* image);
int32_t JP2KImageGetNumUUIDBoxes(JP2KImage* image);
const JP2KUUIDBox* JP2KImageGetUUIDBoxes(JP2KImage* image);
int32_t JP2KImageHasXMLBoxes(JP2KImage* image);
int32_t JP2KImageGetNumXMLBoxes(JP2KImage* image);
const JP2KXMLBox* JP2KImageGetXMLBoxes(JP2KImage* image);
int32_t JP2KImageHasGML(JP2KImage* image);
const JP2KGML* JP2KImageGetGML(JP2KImage* image);
// Capture resolution of a resolution box ('resc', in its units: 1 when there is one); 0 without.
int32_t JP2KImageGetCaptureResolution(JP2KImage* image, float* horizontal, float* vertical);

int32_t JP2KGetTileGridWidth(const JP2KGeometry* geometry);
int32_t JP2KGetTileGridHeight(const JP2KGeometry* geometry);
int32_t JP2KGetTileColumn(const JP2KGeometry* geometry, int32_t tile);
int32_t JP2KGetTileRow(const JP2KGeometry* geometry, int32_t tile);
void JP2KGetTileRect(const JP2KGeometry* geometry, int32_t column, int32_t row, int32_t level, int32_t levels,
                     int32_t* x0, int32_t* x1, int32_t* y0, int32_t* y1);
void JP2KGeometryGetImageRect(const JP2KGeometry* geometry, int32_t level, int32_t levels, int32_t* x0,
                              int32_t* x1, int32_t* y0, int32_t* y1);
// Copies `source` into `geometry` (its arrays included); 0, also when either is absent, else the
// error code of a source whose grid does not hold together (`geometry` then keeps the copied values).
int JP2KGeometrySet(JP2KGeometry* geometry, const JP2KGeometry* source);
// Frees a geometry the library allocated (a decode context's own copy); 0, also for an absent one.
int JP2KGeometryDestroy(JP2KGeometry* geometry);
// Fills the public copy of a geometry; all zero for an absent geometry.
void JP2KGeometryGetInfo(JP2KGeometryInfo* info, const JP2KGeometry* geometry);

int32_t JP2KImageDataGetBytesPerSample(const JP2KImageData* data);
int32_t JP2KImageDataGetWidth(const JP2KImageData* data);
int32_t JP2KImageDataGetHeight(const JP2KImageData* data);
JP2KHandle JP2KImageDataGetData(const JP2KImageData* data);
void JP2KImageDataRelease(JP2KImageData* data, void* ignored);
JP2KImageData* JP2KTileComponentGetData(JP2KTileComponentDecoder* decoder);

}  // extern "C"
