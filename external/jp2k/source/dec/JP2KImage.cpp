// The image object and the entry points of the C interface.
#include <algorithm>
#include <new>

#include "jp2k/source/common/JP2KBlkAllocator.h"
#include "jp2k/source/common/JP2KCompTransform.h"
#include "jp2k/source/common/JP2KImageData.h"
#include "jp2k/source/common/JP2KLib.h"
#include "jp2k/source/dec/JP2KCodestream.h"
#include "jp2k/source/dec/JP2KDecDataMgr.h"
#include "jp2k/source/dec/JP2KFileFormat.h"
#include "jp2k/source/dec/JP2KTileDecoder.h"

// The host's per-image record: its own copy of the last parsed codestream's geometry, which stays
// valid after the image is destroyed.
struct JP2KDecodeContext {
  // Null until the first successful parse creates it. Later parses copy into the same object, and
  // JP2KDecodeContextDestroy frees it.
  JP2KGeometry* geometry;
};

// Converted samples of one component of one tile. The record comes from a pool calloc and no
// constructor runs on it, so all-zero bytes have to be a valid empty state.
struct JP2KTileComponentDecoder {
  JP2KImageData data;
};

// One image, from create through any number of parses and tile decodes to destroy. It lives in
// calloc'd memory with placement new, so destruction takes an explicit destructor call followed by
// JP2KMemFree.
struct JP2KImage {
  // Cleared at the start of each parse and filled by Guard when a call throws. A successful tile
  // decode does not clear it, so the return code tells whether a call failed.
  JP2KErrorRecord error{0, 0xFFFFFFFFu, nullptr, 0};
  const JP2KStreamProcs* procs = nullptr;
  void* stream = nullptr;
  // Opened by the first parse, kept across later parses and closed in JP2KImageDestroy through
  // procs.
  void* handle = nullptr;
  // Borrowed from the host. DecodeTile reads its requestFlag long after the parse, so it has to
  // outlive the last decode.
  JP2KInput* input = nullptr;
  int32_t options[2] = {0, 0};
  bool parsed = false;
  bool isFile = false;
  JP2KInputStream* input_stream = nullptr;
  JP2KDecDataMgr reader;
  JP2KFileFormat file;
  JP2KCodestream cs;
  // Indexed tile × numComps + component: with 3 components, tile 2 component 1 is slot 2 × 3 + 1 =
  // 7. A slot is null until its tile is first decoded.
  JP2KVector<JP2KTileComponentDecoder*> tileComps;  // tile × component, created on decode
  // The tile-component records come from the small pool, the code-block records of tile decoding
  // from the large one; both are set up at each parse.
  JP2KBlkAllocator smallBlocks;
  JP2KBlkAllocator largeBlocks;

  // The reader was initialised with the stream object, so it lets go first. Clearing the pointer
  // makes a second call harmless, as when a parse follows a failed one.
  void ReleaseInput() {
    reader.Release();
    if (input_stream) {
      input_stream->~JP2KInputStream();
      JP2KMemFree(input_stream);
      input_stream = nullptr;
    }
  }

  // Gives back the sample data and then the record itself, which belongs to smallBlocks. It
  // therefore has to run before that pool is released. The vector keeps its size, with null slots.
  void ReleaseTileComps() {
    for (auto*& t : tileComps) {
      if (t) {
        t->data.Release();
        JP2KMemPoolFree(t, &smallBlocks);
        t = nullptr;
      }
    }
  }
};

namespace {

// Limit of 1,073,741,824 bytes handed to LoadIntoMemory, so it concerns only streams that cannot
// seek.
constexpr int64_t kMaxInput = int64_t{1} << 30;
// The reader's window: 100 KiB at first, at most 200 KiB.
constexpr int32_t kReaderWindow = 102400, kReaderCapacity = 204800;

// Runs the body of an entry point and keeps exceptions from crossing the C interface. A library
// exception is copied into the image's error record, anything else becomes kJP2KForeignException.
// When T is int the error code itself is returned and failure goes unused; other types, such as
// pointers, return failure.
template <class T, class F>
T Guard(JP2KImage* image, T failure, uint32_t line, F&& body) {
  try {
    return body();
  } catch (const IJP2KException& e) {
    if (image) image->error = e.record;
    if constexpr (std::is_same_v<T, int>) return e.record.code;
    return failure;
  } catch (...) {
    // A foreign exception carries no position, so the record gets the line of the entry point that
    // called Guard.
    if (image) image->error = JP2KErrorRecord{kJP2KForeignException, line, __FILE__, 3};
    if constexpr (std::is_same_v<T, int>) return kJP2KForeignException;
    return failure;
  }
}

// Zeroed memory with a T constructed in it, or null when allocation or construction fails, so the
// C create functions need no Guard. The matching release is JP2KMemFree, not delete.
template <class T>
T* CreateZeroed() {
  try {
    void* p = JP2KMemCalloc(1, sizeof(T));
    return p ? new (p) T() : nullptr;
  } catch (...) {
    return nullptr;
  }
}

// Number of colour channels implied by the first colour specification; further ones are ignored.
// Without a specification every component counts as colour. The result never exceeds the component
// count, and -1 marks an enumerated space that is not handled.
int32_t ChannelsOfSpec(const JP2KImage& im) {
  const int32_t comps = im.cs.geometry.numComps;
  if (im.file.colourSpecs.empty()) return comps;
  const JP2KColourSpec& s = im.file.colourSpecs.front();
  // With four components this gives min(3, 4) = 3, so without channel definitions ChannelType
  // reports component 3 as 0xFFFF and it stays out of the interleaved result.
  if (s.method == 2) return std::min(3, comps);
  if (s.method != 1) return comps;
  static constexpr int8_t kTable[26] = {1, 3, -1, 3, 3, -1, -1, -1, -1, 3, -1, 3, 4, 4, 3, 1, 3, 1,
                                        3, 3, 3, 3, 3, 3, 3, 3};
  // The table ends at index 25. Within it, enumCS 17 in a four-component image gives min(1, 4) =
  // 1, while a -1 entry stays -1 through the min and makes DecodeTile throw kJP2KInvalidStyle.
  if (s.enumCS > 25) return -1;
  return std::min<int32_t>(kTable[s.enumCS], comps);
}

// Channel definitions take precedence over the colour specification. Definitions of types 0, 0, 0,
// 1 give 3 colour channels.
int32_t NumColorChannels(const JP2KImage& im) {
  if (!im.file.channelDefs.empty()) {
    int32_t n = 0;
    for (const auto& d : im.file.channelDefs) n += d.type == 0;
    return std::min(n, im.cs.geometry.numComps);
  }
  return ChannelsOfSpec(im);
}

// Type of component c, where 0 means colour. Once any definitions exist, a component they do not
// list is 0xFFFF. Without them the first ChannelsOfSpec components are colour, and a count of -1
// leaves none.
int32_t ChannelType(const JP2KImage& im, int32_t c) {
  if (!im.file.channelDefs.empty()) {
    for (const auto& d : im.file.channelDefs)
      if (d.channel == c) return d.type;
    return 0xFFFF;
  }
  int32_t n = ChannelsOfSpec(im);
  return c < n ? 0 : 0xFFFF;
}

// Colour position of component c: its channel association (1-based) or its index.
int32_t ChannelPosition(const JP2KImage& im, int32_t c) {
  // An association of 3 gives position 2. Association 0 names no particular colour, so the
  // component's own index serves.
  for (const auto& d : im.file.channelDefs)
    if (d.channel == c) return d.association == 0 ? c : d.association - 1;
  return c;
}

// Drops the previous parse, opens or reuses the stream, tells a bare codestream from a JP2/JPX
// file, reads the boxes and the codestream headers, then publishes the geometry. A throw after the
// teardown leaves parsed false, which makes DecodeTile refuse to run.
int ParseHeader(JP2KImage* image, void* stream, const JP2KStreamProcs* procs, JP2KInput* input,
                const int32_t* options) {
  image->error = JP2KErrorRecord{0, 0xFFFFFFFFu, nullptr, 0};
  // Tested before anything is torn down, so a null argument leaves the previous parse usable.
  if (!stream || !procs || !input) JP2K_THROW(kJP2KInvalidArgument);
  // The records must go back to smallBlocks while that pool still exists; releasing the pool first
  // would leave these pointers dangling.
  image->ReleaseTileComps();
  image->tileComps.clear();
  image->parsed = false;
  image->smallBlocks.Release();
  image->largeBlocks.Release();
  if (image->smallBlocks.Init(16384, 32) != 0 || image->largeBlocks.Init(102400, 32) != 0)
    JP2K_THROW(JP2KNotAllocSpaceErr);
  const bool seekable = procs->IsSeekable(stream) != 0;
  if (!procs->CanRead(stream)) JP2K_THROW(kJP2KInvalidArgument);
  if (!image->handle) {
    void* h = procs->Open(stream, 0);
    if (!h) JP2K_THROW(kJP2KInvalidArgument);
    // The procs are stored together with the handle they opened, so JP2KImageDestroy closes it
    // through the same table.
    image->handle = h;
    image->procs = procs;
    image->stream = stream;
  }
  image->input = input;
  // Passing null keeps the options of an earlier call.
  if (options) {
    image->options[0] = options[0];
    image->options[1] = options[1];
  }
  if (seekable && procs->Seek(image->handle, 1, 0) < 0) JP2K_THROW(kJP2KInvalidArgument);
  // Must come before input_stream is overwritten below, or the earlier stream object would leak.
  image->ReleaseInput();
  void* memory = JP2KMemMalloc(sizeof(JP2KInputStream));
  image->input_stream = new (memory) JP2KInputStream(procs, stream, image->handle);
  // A stream that cannot seek is read once into memory; a seekable one is read through a window.
  if (!seekable) image->input_stream->LoadIntoMemory(kMaxInput);
  JP2KDecDataMgr& rd = image->reader;
  rd.Init(kReaderWindow, kReaderCapacity, image->input_stream);
  static constexpr uint8_t kSignature[12] = {0, 0, 0, 0x0C, 0x6A, 0x50, 0x20, 0x20, 0x0D, 0x0A, 0x87, 0x0A};
  // The signature comparison peeks at bytes 0 to 11. A source too short for that is refused, even
  // if it starts like a bare codestream.
  if (rd.Ensure(12) != 0) JP2K_THROW(kJP2KNotJPEG2000);
  // The standard puts the SIZ marker straight after SOC, so these four bytes identify a bare
  // codestream.
  bool raw = rd.PeekByte(0) == 0xFF && rd.PeekByte(1) == 0x4F && rd.PeekByte(2) == 0xFF && rd.PeekByte(3) == 0x51;
  bool file = true;
  for (int i = 0; i < 12; ++i) file = file && rd.PeekByte(i) == kSignature[i];
  if (!raw && !file) JP2K_THROW(kJP2KNotJPEG2000);
  image->isFile = file;
  // Starts from an empty record so that colour specifications, palette or channel definitions of
  // an earlier file do not carry over, notably when a bare codestream follows a JP2 file.
  image->file = JP2KFileFormat();
  // These values fit a bare codestream: it starts at byte 0 and runs to the end.
  int64_t offset = 0, length = -1;
  if (file) {
    image->file.Parse(rd);
    offset = image->file.codestreamOffset;
    length = image->file.codestreamLength;
  }
  image->cs = JP2KCodestream();
  image->cs.Parse(rd, offset, length);
  const JP2KGeometry& g = image->cs.geometry;
  // The image header box gives the size of the image area, not of the reference grid: with Xsiz
  // 1000 and XOsiz 200 its width has to be 800. A file without that box skips the test.
  if (file && image->file.haveImageHeader &&
      (image->file.ihdrWidth != static_cast<uint32_t>(g.Xsiz - g.XOsiz) ||
       image->file.ihdrHeight != static_cast<uint32_t>(g.Ysiz - g.YOsiz) ||
       image->file.ihdrComps != static_cast<uint32_t>(g.numComps)))
    JP2K_THROW(kJP2KMalformedBox);
  if (!input->context) JP2K_THROW(kJP2KInvalidArgument);
  JP2KDecodeContext& context = *input->context;
  // An existing object is reused, so a geometry pointer the host took from the context stays valid
  // over later parses.
  if (!context.geometry) {
    context.geometry = CreateZeroed<JP2KGeometry>();
    if (!context.geometry) JP2K_THROW(JP2KNotAllocSpaceErr);
  }
  // Comes after the checks, so a file rejected above leaves the context's earlier geometry as it
  // was.
  context.geometry->CopyFrom(g);
  image->tileComps.assign(static_cast<size_t>(JP2KCheckedMul(g.NumTiles(), g.numComps)), nullptr);
  // Set last, once the slot vector matches the new geometry; DecodeTile and the tile getter index
  // that vector on the strength of this flag.
  image->parsed = true;
  return 0;
}

// Decodes one tile into its component records, converting each to bitDepth. With out null the
// planes stay there for JP2KImageGetTileComponentData. Otherwise the colour planes are put in
// order, interleaved into a new handle for the host and released.
int DecodeTile(JP2KImage* image, int32_t tile, int32_t level, int32_t bitDepth, int32_t maxValue,
               int32_t minValue, JP2KImageData* out) {
  if (!image->parsed) JP2K_THROW(kJP2KInvalidArgument);
  const JP2KGeometry& g = image->cs.geometry;
  if (tile < 0 || tile >= g.NumTiles()) JP2K_THROW(kJP2KInvalidArgument);
  if (bitDepth < 1 || bitDepth > 16 || maxValue < minValue) JP2K_THROW(kJP2KInvalidArgument);
  const int32_t levels = image->cs.main.style[0].levels;
  // Level 0 is the smallest size and levels the full one. An out-of-range request is clamped, not
  // refused. With 5 levels, level 3 means 5 - 3 = 2 reductions of the tile rectangle.
  level = std::clamp(level, 0, levels);
  const JP2KRect tileAtLevel = JP2KGeometry::Reduce(g.TileRect(tile), levels - level);
  // A tile can shrink to nothing at a low level. That counts as success, and both out and the
  // tile's records stay untouched.
  if (tileAtLevel.empty()) return 0;
  JP2KVector<JP2KDecodedComponent> comps;
  JP2KDecodeTileComponents(image->cs, image->reader, &image->largeBlocks, tile, level, levels, comps);
  // Convert each component, up-sample it to the tile's size and keep it in its decoder.
  for (int32_t c = 0; c < g.numComps; ++c) {
    // A reference, so the record created below lands in the vector and a repeated decode of this
    // tile reuses it.
    JP2KTileComponentDecoder*& slot = image->tileComps[static_cast<size_t>(tile) * g.numComps + c];
    if (!slot) {
      slot = static_cast<JP2KTileComponentDecoder*>(
          JP2KMemPoolCalloc(1, sizeof(JP2KTileComponentDecoder), &image->smallBlocks));
    }
    // Frees the samples of an earlier decode, which ends the use of any data handle the host took
    // from this record. On a fresh record there is nothing to free.
    slot->data.Release();
    JP2KDecodedComponent& dc = comps[static_cast<size_t>(c)];
    const int32_t w = dc.rect.width(), h = std::max(0, dc.rect.height());
    const int64_t size = JP2KConvertedSize(std::max(0, w), h, bitDepth);
    JP2KHandle handle = JP2KMemNewHandle(size);
    uint8_t* dst = static_cast<uint8_t*>(JP2KMemLockHandle(handle));
    // An empty component still gets a handle and a record but has no samples to convert. isFloat
    // decides which source pointer is passed; the other is null.
    if (w > 0 && h > 0)
      JP2KConvertSamples(dc.isFloat ? nullptr : dc.ints.data(), dc.isFloat ? dc.floats.data() : nullptr, w, h,
                         g.depth[static_cast<size_t>(c)], bitDepth, maxValue, minValue, dst);
    JP2KMemUnlockHandle(handle);
    // The coefficients are done with: the next component's conversion and the interleaving
    // below do not hold them too.
    JP2KVector<int32_t>().swap(dc.ints);
    JP2KVector<float>().swap(dc.floats);
    JP2KImageData& d = slot->data;
    d.data = handle;
    d.width = std::max(0, w);
    d.height = h;
    d.bytesPerSample = bitDepth == 8 ? 1 : (bitDepth == 16 ? 2 : bitDepth / 8);
    d.sampleType = 0;
    d.borrowed = 0;
    const int32_t fx = g.XRsiz[static_cast<size_t>(c)], fy = g.YRsiz[static_cast<size_t>(c)];
    // Other depths keep a sub-sampled component at its own size. If the planes then differ, the
    // size test before interleaving rejects the tile.
    if ((fx != 1 || fy != 1) && (bitDepth == 8 || bitDepth == 16))
      d.Upsample(tileAtLevel.width(), tileAtLevel.height(), fx, fy);
  }
  // Sub-sampled YCbCr of a JP2/JPX file becomes RGB when the host asked for it.
  if (image->isFile && g.numComps >= 3 && image->input && image->input->requestFlag != 0 &&
      (bitDepth == 8 || bitDepth == 16) &&
      !(g.XRsiz[0] == g.XRsiz[1] && g.XRsiz[0] == g.XRsiz[2] && g.YRsiz[0] == g.YRsiz[1] &&
        g.YRsiz[0] == g.YRsiz[2])) {
    JP2KImageData* planes[3];
    for (int32_t c = 0; c < 3; ++c) planes[c] = &image->tileComps[static_cast<size_t>(tile) * g.numComps + c]->data;
    // The conversion walks all three planes with one width and height, so planes of unequal size
    // are left as they are.
    if (planes[0]->width == planes[1]->width && planes[0]->width == planes[2]->width &&
        planes[0]->height == planes[1]->height && planes[0]->height == planes[2]->height) {
      // The conversion works in place, so all three buffers are locked together and the RGB result
      // replaces the component samples used below.
      void* p[3];
      for (int32_t c = 0; c < 3; ++c) p[c] = JP2KMemLockHandle(planes[c]->data);
      if (bitDepth == 8)
        JP2KYCbCrToRGB8(static_cast<uint8_t*>(p[0]), static_cast<uint8_t*>(p[1]), static_cast<uint8_t*>(p[2]),
                        planes[0]->width, planes[0]->height);
      else
        JP2KYCbCrToRGB16(static_cast<uint16_t*>(p[0]), static_cast<uint16_t*>(p[1]), static_cast<uint16_t*>(p[2]),
                         planes[0]->width, planes[0]->height);
      for (int32_t c = 0; c < 3; ++c) JP2KMemUnlockHandle(planes[c]->data);
    }
  }
  if (!out) return 0;
  const int32_t channels = std::min(NumColorChannels(*image), g.numComps);
  // Reached when the colour space has no usable channel count or the channel definitions list no
  // colour channel.
  if (channels <= 0) JP2K_THROW(kJP2KInvalidStyle);
  // Maps output position to component, with -1 for a position not yet filled. Components
  // associated with colours 3, 2, 1 give {2, 1, 0}, so component 2 is written first.
  JP2KVector<int32_t> order(static_cast<size_t>(channels), -1);
  for (int32_t c = 0; c < g.numComps; ++c) {
    if (ChannelType(*image, c) != 0) continue;
    const int32_t pos = ChannelPosition(*image, c);
    // Keeps the store below inside order, since associations come straight from the file.
    if (pos < 0 || pos >= channels) JP2K_THROW(kJP2KInvalidStyle);
    order[static_cast<size_t>(pos)] = c;
  }
  JP2KVector<const uint8_t*> planes;
  JP2KVector<uint8_t> depths;
  int32_t width = -1, height = -1;
  for (int32_t k = 0; k < channels; ++k) {
    // Two components claiming the same position leave another one at -1. This must be caught
    // before the value is used as an index.
    if (order[static_cast<size_t>(k)] < 0) JP2K_THROW(kJP2KInvalidStyle);
    JP2KImageData& d = image->tileComps[static_cast<size_t>(tile) * g.numComps + order[static_cast<size_t>(k)]]->data;
    // The first plane sets the size and the others must match it, because JP2KInterleave takes a
    // single width and height.
    if (width < 0) {
      width = d.width;
      height = d.height;
    } else if (d.width != width || d.height != height) {
      JP2K_THROW(kJP2KInvalidCodestream);
    }
    planes.push_back(static_cast<const uint8_t*>(JP2KMemLockHandle(d.data)));
    depths.push_back(static_cast<uint8_t>(bitDepth));
  }
  int32_t err = 0;
  JP2KHandle result = JP2KInterleave(planes.data(), channels, depths.data(), width, height, &err);
  // The colour planes go whether or not interleaving succeeded, hence before result is tested.
  // Components that are not colour, such as opacity, keep their samples for the tile getter.
  for (int32_t k = 0; k < channels; ++k) {
    JP2KImageData& d = image->tileComps[static_cast<size_t>(tile) * g.numComps + order[static_cast<size_t>(k)]]->data;
    d.Release();
  }
  // A null result with err still 0 is reported as an allocation failure.
  if (!result) JP2K_THROW(err ? err : JP2KNotAllocSpaceErr);
  // The host takes over the handle. Whatever out held is overwritten without being released, so an
  // earlier result has to be released first.
  out->data = result;
  out->width = width;
  out->height = height;
  // Rounds up to whole bytes: 12 bits give (12 + 7) / 8 = 2.
  out->bytesPerSample = (bitDepth + 7) / 8;
  out->sampleType = 0;
  out->borrowed = 0;
  return 0;
}

}  // namespace

extern "C" {

JP2KDecodeContext* JP2KDecodeContextCreate() { return CreateZeroed<JP2KDecodeContext>(); }

// Frees the geometry along with the context. Tile decoding does not read the context, so it may go
// before the image does.
int JP2KDecodeContextDestroy(JP2KDecodeContext* context, void*) {
  if (!context) return 0;
  JP2KGeometryDestroy(context->geometry);
  JP2KMemFree(context);
  return 0;
}

JP2KInput* JP2KInputCreate() { return CreateZeroed<JP2KInput>(); }

int JP2KInputDestroy(JP2KInput* input) {
  if (input) {
    // Only detaches the context, which remains the host's to destroy.
    input->context = nullptr;
    JP2KMemFree(input);
  }
  return 0;
}

JP2KImageData* JP2KImageDataCreate() { return CreateZeroed<JP2KImageData>(); }

JP2KImage* JP2KImageCreate() { return CreateZeroed<JP2KImage>(); }

int JP2KImageParseHeader(JP2KImage* image, void* stream, const JP2KStreamProcs* procs, JP2KInput* input,
                         const int32_t* options) {
  // Without an image there is no record to hold the error, so the code is returned directly.
  if (!image) return kJP2KInvalidArgument;
  return Guard<int>(image, kJP2KForeignException, __LINE__,
                    [&] { return ParseHeader(image, stream, procs, input, options); });
}

int JP2KImageDecodeTile(JP2KImage* image, int32_t tile, int32_t level, int32_t bitDepth, int32_t maxValue,
                        int32_t minValue, JP2KImageData* out) {
  if (!image) return kJP2KInvalidArgument;
  return Guard<int>(image, kJP2KForeignException, __LINE__,
                    [&] { return DecodeTile(image, tile, level, bitDepth, maxValue, minValue, out); });
}

// Tile records go back before their pool is released, and the stream object goes before the handle
// it was built on is closed. The error record dies with the image.
int JP2KImageDestroy(JP2KImage* image) {
  if (!image) return kJP2KInvalidArgument;
  return Guard<int>(image, kJP2KForeignException, __LINE__, [&] {
    image->ReleaseTileComps();
    image->ReleaseInput();
    image->smallBlocks.Release();
    image->largeBlocks.Release();
    if (image->handle && image->procs) image->procs->Close(image->handle);
    image->~JP2KImage();
    JP2KMemFree(image);
    return 0;
  });
}

// Points into the image: the next parse resets its contents and destroying the image ends it.
const JP2KErrorRecord* JP2KImageGetErrorRecord(const JP2KImage* image) { return image ? &image->error : nullptr; }

int32_t JP2KImageGetNumComponents(const JP2KImage* image) { return image->cs.geometry.numComps; }

// Taken from component 0, like the limit in DecodeTile. A result of 5 allows levels 0 to 5, six
// sizes in all.
int32_t JP2KImageGetNumResolutionLevels(const JP2KImage* image) {
  return image->parsed ? image->cs.main.style[0].levels : 0;
}

const JP2KGeometry* JP2KImageGetGeometry(const JP2KImage* image) { return &image->cs.geometry; }

// One entry per component. The array belongs to the parsed codestream, which the next parse
// replaces, so the pointer must not be kept across it.
const int32_t* JP2KImageGetBitDepths(const JP2KImage* image) { return image->cs.geometry.depth.data(); }

// Null for a tile not yet decoded as well as for an index out of range. The record belongs to the
// image's pool and lasts until the next parse or destroy.
JP2KTileComponentDecoder* JP2KImageGetTileComponentData(JP2KImage* image, int32_t tile, int32_t component) {
  return Guard<JP2KTileComponentDecoder*>(image, nullptr, __LINE__, [&]() -> JP2KTileComponentDecoder* {
    const JP2KGeometry& g = image->cs.geometry;
    if (!image->parsed || tile < 0 || tile >= g.NumTiles() || component < 0 || component >= g.numComps)
      return nullptr;
    return image->tileComps[static_cast<size_t>(tile) * g.numComps + component];
  });
}

int32_t JP2KImageGetNumColorChannels(JP2KImage* image) {
  return Guard<int32_t>(image, -1, __LINE__, [&] { return NumColorChannels(*image); });
}

// A JPX opacity box wins. Otherwise the first definition that applies to the whole image
// (association 0) decides: type 1, opacity, gives 0 and type 2, premultiplied opacity, gives 1.
// With neither the answer is 4.
int32_t JP2KImageGetOpacityType(JP2KImage* image) {
  return Guard<int32_t>(image, 5, __LINE__, [&]() -> int32_t {
    if (image->file.opacityType >= 0) return image->file.opacityType;
    for (const auto& d : image->file.channelDefs)
      if (d.association == 0 && (d.type == 1 || d.type == 2)) return d.type == 1 ? 0 : 1;
    return 4;
  });
}

int32_t JP2KImageGetChannelType(JP2KImage* image, int32_t component) {
  return Guard<int32_t>(image, 0xFFFF, __LINE__, [&] { return ChannelType(*image, component); });
}

int32_t JP2KImageHasPalette(JP2KImage* image) {
  return Guard<int32_t>(image, 0, __LINE__, [&] { return image->file.hasPalette ? 1 : 0; });
}

// Points into the image's file record, so it is valid until the next parse or destroy.
const JP2KPalette* JP2KImageGetPalette(JP2KImage* image) {
  return Guard<const JP2KPalette*>(image, nullptr, __LINE__, [&]() -> const JP2KPalette* {
    return image->parsed && image->file.hasPalette ? &image->file.palette : nullptr;
  });
}

// First element of an array whose length JP2KGetColourSpecCount returns. The channel count is
// derived from this first entry.
const JP2KColourSpec* JP2KImageGetColorSpecs(JP2KImage* image) {
  return Guard<const JP2KColourSpec*>(image, nullptr, __LINE__, [&]() -> const JP2KColourSpec* {
    return image->parsed && !image->file.colourSpecs.empty() ? image->file.colourSpecs.data() : nullptr;
  });
}

int32_t JP2KGetColourSpecCount(JP2KImage* image) {
  return image && image->parsed ? static_cast<int32_t>(image->file.colourSpecs.size()) : 0;
}

int32_t JP2KImageHasUUIDBoxes(JP2KImage* image) {
  return Guard<int32_t>(image, 0, __LINE__, [&] { return image->parsed && !image->file.uuidBoxes.empty() ? 1 : 0; });
}

int32_t JP2KImageGetNumUUIDBoxes(JP2KImage* image) {
  return Guard<int32_t>(image, -1, __LINE__,
                        [&] { return image->parsed ? static_cast<int32_t>(image->file.uuidBoxes.size()) : 0; });
}

// Array of JP2KImageGetNumUUIDBoxes entries. They refer to box payloads kept by the image, so both
// become invalid at the next parse or destroy.
const JP2KUUIDBox* JP2KImageGetUUIDBoxes(JP2KImage* image) {
  return Guard<const JP2KUUIDBox*>(image, nullptr, __LINE__, [&]() -> const JP2KUUIDBox* {
    return image->parsed && !image->file.uuidBoxes.empty() ? image->file.uuidBoxes.data() : nullptr;
  });
}

int32_t JP2KImageHasXMLBoxes(JP2KImage* image) {
  return Guard<int32_t>(image, 0, __LINE__, [&] { return image->parsed && !image->file.xmlBoxes.empty() ? 1 : 0; });
}

int32_t JP2KImageGetNumXMLBoxes(JP2KImage* image) {
  return Guard<int32_t>(image, -1, __LINE__,
                        [&] { return image->parsed ? static_cast<int32_t>(image->file.xmlBoxes.size()) : 0; });
}

const JP2KXMLBox* JP2KImageGetXMLBoxes(JP2KImage* image) {
  return Guard<const JP2KXMLBox*>(image, nullptr, __LINE__, [&]() -> const JP2KXMLBox* {
    return image->parsed && !image->file.xmlBoxes.empty() ? image->file.xmlBoxes.data() : nullptr;
  });
}

int32_t JP2KImageHasGML(JP2KImage* image) {
  return Guard<int32_t>(image, 0, __LINE__, [&] { return image->parsed && image->file.hasGML ? 1 : 0; });
}

const JP2KGML* JP2KImageGetGML(JP2KImage* image) {
  return Guard<const JP2KGML*>(image, nullptr, __LINE__, [&]() -> const JP2KGML* {
    return image->parsed && image->file.hasGML ? &image->file.gml : nullptr;
  });
}

// Returns 1 only when a positive horizontal resolution was read. On 0 the outputs are untouched,
// and either pointer may be null.
int32_t JP2KImageGetCaptureResolution(JP2KImage* image, float* horizontal, float* vertical) {
  if (!image || !image->parsed || !image->file.hasResolution || image->file.captureResolutionH <= 0) return 0;
  if (horizontal) *horizontal = image->file.captureResolutionH;
  if (vertical) *vertical = image->file.captureResolutionV;
  return 1;
}

int32_t JP2KImageDataGetBytesPerSample(const JP2KImageData* data) { return data ? data->bytesPerSample : 0; }
int32_t JP2KImageDataGetWidth(const JP2KImageData* data) { return data ? data->width : 0; }
int32_t JP2KImageDataGetHeight(const JP2KImageData* data) { return data ? data->height : 0; }
// Returns a handle, not a sample pointer; it has to be locked before the samples can be read.
JP2KHandle JP2KImageDataGetData(const JP2KImageData* data) { return data ? data->data : nullptr; }

// Releases the samples but not the JP2KImageData record itself. Exceptions are swallowed because
// there is no return code to report them.
void JP2KImageDataRelease(JP2KImageData* data, void*) {
  if (!data) return;
  try {
    data->Release();
  } catch (...) {
  }
}

// Null for a record without samples. The result points into the record, so decoding the same tile
// again changes what it describes.
JP2KImageData* JP2KTileComponentGetData(JP2KTileComponentDecoder* decoder) {
  return decoder && decoder->data.data ? &decoder->data : nullptr;
}

}  // extern "C"
