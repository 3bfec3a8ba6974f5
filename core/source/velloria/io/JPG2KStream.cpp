/*
 * Decodes a JPEG 2000 image into interleaved 8-bit rows by driving the jp2k library. The
 * constructor creates the library objects and parses the header; NextBlock then decodes one row of
 * tiles per call and copies it into a new block. The library pulls its input through callbacks
 * that use the stream object as their handle and share its read position. Channel selection and
 * reduction take effect only before the first NextBlock.
 */
#include "velloria/io/JPG2KStream.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>

#include "jp2k/source/common/JP2KLib.h"
#include "velloria/io/DataBlock.h"
#include "velloria/runtime/ApplicationContext.h"
#include "velloria/runtime/Error.h"
#include "velloria/runtime/Logging.h"

namespace velloria::pdf::render {

namespace {

const JP2KMemoryCallbacks& Engine() { return SharedApplicationContext().jp2k_callbacks(); }

// The library's table over the application context's callbacks (sizes are signed 32-bit there).
const ::JP2KCallbackTable kLibraryTable = {
    [](int32_t n) -> JP2KHandle { return n < 0 ? nullptr : Engine().allocate_handle(static_cast<size_t>(n)); },
    [](JP2KHandle h) -> void* { return Engine().lock_handle(h); },
    [](JP2KHandle h) -> int { return Engine().unlock_handle(h); },
    [](JP2KHandle h) -> int { return Engine().free_handle(h); },
    [](int32_t n) -> void* { return n < 0 ? nullptr : Engine().allocate(static_cast<size_t>(n)); },
    [](void* p) { Engine().free(p); },
    [](void* d, const void* s, int32_t n) -> void* { return n > 0 ? Engine().copy(d, s, static_cast<size_t>(n)) : d; },
    [](void* p, int v, int32_t n) -> void* { return n > 0 ? Engine().fill(p, v, static_cast<size_t>(n)) : p; },
};

}  // namespace

// Input callbacks: the stream object is the JPG2KStream itself, reading its store or its bytes.
// An engine error of the store is kept and raised once the library call returns.
struct JPG2KInputCallbacks {
  static void* Open(void* s, int) { return s; }
  static int Close(void*) { return 0; }
  static int32_t Read(void* h, void* buf, int32_t n) {
    auto* s = static_cast<JPG2KStream*>(h);
    if (n < 0 || s->pending_) return -1;
    if (!s->store_) {
      // Seek keeps position_ at or below the size, so the subtraction cannot wrap. With 10 bytes
      // held, position 8 and n = 5, k is 2 and the next read returns 0.
      const uint64_t k = std::min<uint64_t>(static_cast<uint64_t>(n), s->bytes_.size() - s->position_);
      if (k) std::memcpy(buf, s->bytes_.data() + s->position_, k);
      s->position_ += k;
      return static_cast<int32_t>(k);
    }
    try {
      auto* out = static_cast<uint8_t*>(buf);
      int32_t done = 0;
      // A store block may be shorter than the request, so blocks are gathered until n bytes are
      // there. A missing or empty block ends the read with a short count.
      while (done < n && s->position_ < s->length_) {
        data_io::DataBlockRef b = s->store_->GetBlock(s->position_);
        if (!b || b->empty()) break;
        const uint32_t k = static_cast<uint32_t>(std::min<uint64_t>(b->size, static_cast<uint64_t>(n - done)));
        std::memcpy(out + done, b->data, k);
        done += static_cast<int32_t>(k);
        s->position_ += k;
      }
      return done;
    } catch (...) {
      // The exception is not let out through the library's frames: the library sees -1, and Check
      // raises the stored error.
      s->pending_ = std::current_exception();
      return -1;
    }
  }
  static int32_t Write(void*, const void*, int32_t) { return 0; }
  // Here whence 0 counts from the current position, 2 from the end and other values from the
  // start. With size 1000, whence 2 and offset -100 give 900; offset 1 fails and leaves position_
  // alone.
  static int64_t Seek(void* h, int whence, int32_t offset) {
    auto* s = static_cast<JPG2KStream*>(h);
    if (s->pending_) return -1;
    const int64_t size = static_cast<int64_t>(s->store_ ? s->length_ : s->bytes_.size());
    const int64_t base = whence == 0 ? static_cast<int64_t>(s->position_) : whence == 2 ? size : 0;
    const int64_t p = base + offset;
    if (p < 0 || p > size) return -1;
    s->position_ = static_cast<uint64_t>(p);
    return p;
  }
  static int64_t Tell(void* h) {
    auto* s = static_cast<JPG2KStream*>(h);
    return s->pending_ ? -1 : static_cast<int64_t>(s->position_);
  }
  static int One(void*) { return 1; }
  static int Zero(void*) { return 0; }
};

namespace {
const JP2KStreamProcs kProcs = {JPG2KInputCallbacks::Open, JPG2KInputCallbacks::Close, JPG2KInputCallbacks::Read,
                                JPG2KInputCallbacks::Write, JPG2KInputCallbacks::Seek, JPG2KInputCallbacks::Tell,
                                JPG2KInputCallbacks::One,  JPG2KInputCallbacks::One,   JPG2KInputCallbacks::Zero};
}  // namespace

// Codes outside the ranges, 0 and negative ones included, end as an operation error, so Check
// filters out 0 first.
int32_t MapJP2KError(int code) {
  if (code == 8 || code == 9) return kVellorRuntimeOutOfMemoryErr;
  if ((code >= 1 && code <= 7) || (code >= 10 && code <= 27)) return kVellorRuntimeCorruptDataErr;
  if (code == 28) return kVellorRuntimeOperationErr;
  if (code >= 29 && code <= 31) return kVellorRuntimeUnsupportedErr;
  return kVellorRuntimeOperationErr;
}

void InstallJP2KCallbacks() {
  static std::once_flag once;
  std::call_once(once, [] { JP2KSetCallbackTable(&kLibraryTable); });
}

// The stored error goes first because it is the cause behind the library's own code. pending_ is
// never cleared, so each later Check raises it again, even for code 0.
void JPG2KStream::Check(int code) {
  if (pending_) std::rethrow_exception(pending_);
  if (code == 0) return;
  if (code == 8 || code == 9) LogFlow("JPEG 2000: out of memory (library code %d; 8 and 9 are the memory codes)\n", code);
  ThrowRuntimeError(MapJP2KError(code));
}

// The destructor does not run when construction fails, so the failure paths call Release
// themselves once library objects may exist.
JPG2KStream::JPG2KStream(data_io::DataBlockStreamRef source) {
  InstallJP2KCallbacks();
  kz4::shared_leakproof_heap* heap = kz4::jp2k_leakproof_heap();
  if (!heap) ThrowRuntimeError(kVellorRuntimeOutOfMemoryErr);
  // The heap scope opens before the first library object is created and closes last in Release, so
  // the objects live entirely within it.
  scope_ = std::make_unique<kz4::shared_leakproof_heap::ScopeHolder>(*heap);
  context_ = JP2KDecodeContextCreate();
  input_ = JP2KInputCreate();
  image_ = JP2KImageCreate();
  if (!context_ || !input_ || !image_) {
    Release();
    ThrowRuntimeError(kVellorRuntimeOutOfMemoryErr);
  }
  input_->context = context_;
  input_->requestFlag = 0;
  try {
    // With a store, only the store is kept. Any other source is drained into bytes_, up to 1 GiB,
    // and length_ stays 0, which is why Seek then takes the size from bytes_. Either input has to
    // be ready before the header is parsed.
    if (auto* random = dynamic_cast<data_io::DataStoreStream*>(source.get()); random && random->store()) {
      store_ = random->store();
      length_ = store_->GetLength();
    } else if (source) {
      for (;;) {
        data_io::DataBlockRef b = source->NextBlock();
        if (!b || b->empty()) break;
        if (bytes_.size() + b->size > (size_t{1} << 30)) ThrowRuntimeError(kVellorRuntimeLimitErr);
        bytes_.insert(bytes_.end(), b->data, b->data + b->size);
      }
    }
    int32_t options[2] = {0, 0};
    Check(JP2KImageParseHeader(image_, this, &kProcs, input_, options));
  } catch (...) {
    Release();
    throw;
  }
  // A tile decodes to as many channels as the colour channels the components provide.
  const int32_t components = JP2KImageGetNumComponents(image_);
  const int32_t c = std::min(JP2KImageGetNumColorChannels(image_), components);
  channels_ = c > 0 ? static_cast<uint32_t>(c) : 0;
  color_channels_ = channels_;
  levels_ = static_cast<uint32_t>(std::max(0, JP2KImageGetNumResolutionLevels(image_)));
  alpha_kind_ = JP2KImageGetOpacityType(image_);
  if (alpha_kind_ != 0 && alpha_kind_ != 1) alpha_kind_ = 4;
  // The first component with a non-zero type sets alpha_component_ and a second one turns it into
  // -2. Types 0, 0, 0, 1 give 3; types 0, 1, 1 give -2.
  for (int32_t k = 0; k < components; ++k) {
    if (JP2KImageGetChannelType(image_, k) == 0) continue;
    alpha_component_ = alpha_component_ == -1 ? k : -2;
  }
  if (alpha_component_ == -1) alpha_component_ = -2;
  if (const JP2KPalette* palette = JP2KImageGetPalette(image_)) {
    // Samples of a palette image are indices into it: they leave the library unscaled.
    const int32_t index = palette->numMappings > 0 ? palette->cmp[0] : 0;
    const int32_t* depths = JP2KImageGetBitDepths(image_);
    index_bits_ = index >= 0 && index < components && depths ? depths[index] : 0;
  }
}

// Ignored once decoding has started, because channels_ fixes the row width of the blocks. Any
// value but 0 counts as 1.
void JPG2KStream::SelectChannels(uint32_t selection) {
  if (started_) return;
  selection_ = selection == 0 ? 0 : 1;
  channels_ = selection_ == 0 ? 1 : color_channels_;
}

// The top sample value asked of the decoder. A 4-bit palette index gives 15, so indices are not
// stretched to 0..255; everything else uses the full 8-bit range.
int32_t JPG2KStream::OutputMax() const {
  if (selection_ == 1 && index_bits_ > 0 && index_bits_ <= 8) return (1 << index_bits_) - 1;
  return 255;
}

// Gives back the samples the library keeps for each component of the tile, so that they do not
// pile up across a row of tiles.
void JPG2KStream::ReleaseTileComponents(int32_t tile) {
  const int32_t components = JP2KImageGetNumComponents(image_);
  for (int32_t k = 0; k < components; ++k) {
    if (JP2KTileComponentDecoder* d = JP2KImageGetTileComponentData(image_, tile, k))
      JP2KImageDataRelease(JP2KTileComponentGetData(d), nullptr);
  }
}

namespace {

// The locked 8-bit samples of one component of a decoded tile, when it has w x h of them.
struct ComponentSamples {
  JP2KHandle handle = nullptr;
  const uint8_t* px = nullptr;
  // A missing component, another sample width or another size leaves px null, which callers must
  // test. When px is set, they can index all w x h samples.
  ComponentSamples(JP2KImage* image, int32_t tile, int32_t component, int32_t w, int32_t h) {
    JP2KTileComponentDecoder* d = JP2KImageGetTileComponentData(image, tile, component);
    JP2KImageData* data = d ? JP2KTileComponentGetData(d) : nullptr;
    if (!data || JP2KImageDataGetBytesPerSample(data) != 1 || JP2KImageDataGetWidth(data) != w ||
        JP2KImageDataGetHeight(data) != h)
      return;
    handle = JP2KImageDataGetData(data);
    px = handle ? static_cast<const uint8_t*>(JP2KGetCallbackTable()->LockHandle(handle)) : nullptr;
  }
  ~ComponentSamples() {
    if (px) JP2KGetCallbackTable()->UnlockHandle(handle);
  }
  ComponentSamples(const ComponentSamples&) = delete;
  ComponentSamples& operator=(const ComponentSamples&) = delete;
};

}  // namespace

// Works in place on the decoded tile, before the copy, while colour and alpha samples still share
// the same width. Without a matching alpha component the colours stay as they are.
void JPG2KStream::Unpremultiply(int32_t tile, uint8_t* px, int32_t w, int32_t h) {
  if (alpha_component_ < 0 || w <= 0 || h <= 0) return;
  ComponentSamples alpha(image_, tile, alpha_component_, w, h);
  if (!alpha.px) return;
  const uint32_t n = color_channels_;
  const uint64_t count = uint64_t(w) * uint64_t(h);
  for (uint64_t i = 0; i < count; ++i) {
    const uint32_t a = alpha.px[i];
    uint8_t* c = px + i * n;
    // Rounds to nearest and clamps: sample 64 at alpha 128 gives (16320 + 64) / 128 = 128, while
    // sample 200 at alpha 100 gives 510 and becomes 255. Alpha 0 yields 0 without dividing.
    for (uint32_t k = 0; k < n; ++k)
      c[k] = a == 0 ? 0 : static_cast<uint8_t>(std::min<uint32_t>(255, (uint32_t{c[k]} * 255 + a / 2) / a));
  }
}

// One alpha sample is one byte, so dst_x and left are also byte offsets. The area is cut to the
// component's own size, and what it does not cover keeps the block's zeros.
void JPG2KStream::CopyAlpha(int32_t tile, uint8_t* dst, uint64_t row_bytes, int64_t dst_x, int64_t left,
                            int64_t copy_w, int64_t copy_h) {
  JP2KTileComponentDecoder* d = JP2KImageGetTileComponentData(image_, tile, alpha_component_);
  JP2KImageData* data = d ? JP2KTileComponentGetData(d) : nullptr;
  if (!data) return;
  const int32_t w = JP2KImageDataGetWidth(data), h = JP2KImageDataGetHeight(data);
  ComponentSamples alpha(image_, tile, alpha_component_, w, h);
  if (!alpha.px) return;
  const int64_t cw = std::min<int64_t>(copy_w, w - left), ch = std::min<int64_t>(copy_h, h);
  for (int64_t y = 0; y < ch; ++y)
    std::memcpy(dst + uint64_t(y) * row_bytes + uint64_t(dst_x), alpha.px + uint64_t(y) * uint64_t(w) + uint64_t(left),
                uint64_t(std::max<int64_t>(0, cw)));
}

JPG2KStream::~JPG2KStream() { Release(); }

// The input points at the context, so it is destroyed before it. The pointers are cleared, so a
// second call finds nothing left to destroy.
void JPG2KStream::Release() {
  if (image_) JP2KImageDestroy(image_);
  image_ = nullptr;
  if (input_) JP2KInputDestroy(input_);
  input_ = nullptr;
  if (context_) JP2KDecodeContextDestroy(context_, nullptr);
  context_ = nullptr;
  scope_.reset();
}

uint32_t JPG2KStream::num_components() const { return static_cast<uint32_t>(JP2KImageGetNumComponents(image_)); }

uint32_t JPG2KStream::width() const {
  int32_t x0 = 0, x1 = 0, y0 = 0, y1 = 0;
  JP2KGeometryGetImageRect(JP2KImageGetGeometry(image_), static_cast<int32_t>(levels_ - reduction_levels_),
                           static_cast<int32_t>(levels_), &x0, &x1, &y0, &y1);
  return static_cast<uint32_t>(x1 - x0);
}

uint32_t JPG2KStream::height() const {
  int32_t x0 = 0, x1 = 0, y0 = 0, y1 = 0;
  JP2KGeometryGetImageRect(JP2KImageGetGeometry(image_), static_cast<int32_t>(levels_ - reduction_levels_),
                           static_cast<int32_t>(levels_), &x0, &x1, &y0, &y1);
  return static_cast<uint32_t>(y1 - y0);
}

// Rounds up to a power of two, then caps: with 5 levels a request for 3 gives n = 2 and the answer
// 4; with 1 level the answer is 2. The out sizes are not written when the answer is 0.
uint32_t JPG2KStream::StartReducedDecoding(uint32_t reduction, uint32_t* out_width, uint32_t* out_height) {
  if (started_ || reduction == 0) return 0;
  uint32_t n = 0;
  while (n < 31 && (uint32_t{1} << n) < reduction) ++n;
  reduction_levels_ = std::min(n, levels_);
  if (out_width) *out_width = width();
  if (out_height) *out_height = height();
  return uint32_t{1} << reduction_levels_;
}

namespace {
std::atomic<uint64_t> g_decodes_begun{0};
}  // namespace

uint64_t JPG2KStream::DecodesBegun() { return g_decodes_begun.load(std::memory_order_relaxed); }

data_io::DataBlockRef JPG2KStream::NextBlock() {
  if (finished_) return data_io::data_io_detail::EmptyBlock::Get();
  // Counted before the test for rows and channels, so a stream that turns out to be empty counts
  // too.
  if (!started_) g_decodes_begun.fetch_add(1, std::memory_order_relaxed);
  started_ = true;
  const JP2KGeometry* g = JP2KImageGetGeometry(image_);
  const int32_t gridW = JP2KGetTileGridWidth(g), gridH = JP2KGetTileGridHeight(g);
  // finished_ is set by the call after the last row, so AtEnd stays false until an empty block has
  // been returned.
  if (next_row_ >= gridH || channels_ == 0) {
    finished_ = true;
    return data_io::data_io_detail::EmptyBlock::Get();
  }
  const int32_t levels = static_cast<int32_t>(levels_), level = levels - static_cast<int32_t>(reduction_levels_);
  int32_t ix0 = 0, ix1 = 0, iy0 = 0, iy1 = 0;
  JP2KGeometryGetImageRect(g, level, levels, &ix0, &ix1, &iy0, &iy1);
  int32_t rx0 = 0, rx1 = 0, ry0 = 0, ry1 = 0;
  JP2KGetTileRect(g, 0, next_row_, level, levels, &rx0, &rx1, &ry0, &ry1);
  // Sizes from the file: empty or inverted rectangles are corrupt, products are checked.
  if (int64_t(ix1) < ix0 || int64_t(ry1) < ry0) ThrowRuntimeError(kVellorRuntimeCorruptDataErr);
  const uint64_t rowBytes = uint64_t(int64_t(ix1) - ix0) * channels_;
  const uint64_t rows = uint64_t(int64_t(ry1) - ry0);
  // Testing by division keeps the product itself from overflowing; the block takes its size as 32
  // bits.
  if (rowBytes > UINT32_MAX || (rows != 0 && rowBytes > UINT32_MAX / rows)) ThrowRuntimeError(kVellorRuntimeLimitErr);
  const uint64_t size = rowBytes * rows;
  // The row's block is made once the first tile is decoded: the decoder's working memory is mostly
  // given back by then, so the two do not add up.
  std::shared_ptr<data_io::VariableMemoryBufferDataBlock> block;
  uint8_t* dst = nullptr;
  // Called after each tile but acts once. The zero fill covers columns and rows that no tile
  // writes.
  auto makeBlock = [&] {
    if (block) return;
    block = data_io::MakeBlock<data_io::VariableMemoryBufferDataBlock>(static_cast<uint32_t>(size));
    dst = block->storage();
    if (size) std::memset(dst, 0, size);
  };
  JP2KImageData* out = JP2KImageDataCreate();
  if (!out) ThrowRuntimeError(kVellorRuntimeOutOfMemoryErr);
  const bool alpha = selection_ == 0;
  if (alpha && alpha_component_ < 0) ThrowRuntimeError(kVellorRuntimeCorruptDataErr);
  try {
    for (int32_t col = 0; col < gridW; ++col) {
      // Tiles are numbered row by row: with 4 columns, row 2 and column 1 make tile 9.
      const int32_t tile = next_row_ * gridW + col;
      if (alpha) {
        // The alpha component stays in the library's tile-component record; only it is copied.
        Check(JP2KImageDecodeTile(image_, tile, level, 8, 255, 0, nullptr));
        makeBlock();
        int32_t tx0 = 0, tx1 = 0, ty0 = 0, ty1 = 0;
        JP2KGetTileRect(g, col, next_row_, level, levels, &tx0, &tx1, &ty0, &ty1);
        const int64_t left = std::max<int64_t>(0, int64_t(ix0) - tx0);
        const int64_t copyW = std::min<int64_t>(int64_t(tx1) - tx0, int64_t(ix1) - tx0) - left;
        if (copyW > 0) CopyAlpha(tile, dst, rowBytes, tx0 + left - ix0, left, copyW, int64_t(rows));
        ReleaseTileComponents(tile);
        continue;
      }
      Check(JP2KImageDecodeTile(image_, tile, level, 8, OutputMax(), 0, out));
      makeBlock();
      JP2KHandle h = JP2KImageDataGetData(out);
      if (!h) continue;
      int32_t tx0 = 0, tx1 = 0, ty0 = 0, ty1 = 0;
      JP2KGetTileRect(g, col, next_row_, level, levels, &tx0, &tx1, &ty0, &ty1);
      const int32_t w = JP2KImageDataGetWidth(out), hgt = JP2KImageDataGetHeight(out);
      // Only the part of the tile that lies inside the image's row of tiles is copied.
      const int64_t left = std::max<int64_t>(0, int64_t(ix0) - tx0);
      // For an image from x 10 to 100 and tiles 64 wide starting at 0, the first tile has left 10
      // and copyW 54, written at column 0. The second has left 0 and copyW 36, written at column
      // 54, which completes the 90 columns.
      const int64_t copyW = std::min<int64_t>(w, int64_t(ix1) - tx0) - left;
      const int64_t copyH = std::min<int64_t>(hgt, rows);
      if (w <= 0 || hgt <= 0 || copyW <= 0 || copyH <= 0) {
        JP2KImageDataRelease(out, nullptr);
        ReleaseTileComponents(tile);
        continue;
      }
      auto* px = static_cast<uint8_t*>(JP2KGetCallbackTable()->LockHandle(h));
      if (unpremultiply_) Unpremultiply(tile, px, w, hgt);
      for (int64_t y = 0; y < copyH; ++y)
        std::memcpy(dst + uint64_t(y) * rowBytes + uint64_t(tx0 + left - ix0) * channels_,
                    px + (uint64_t(y) * uint64_t(w) + uint64_t(left)) * channels_, uint64_t(copyW) * channels_);
      JP2KGetCallbackTable()->UnlockHandle(h);
      // The same out record serves the next column, so its samples are given back here and the
      // record itself is freed after the loop.
      JP2KImageDataRelease(out, nullptr);
      ReleaseTileComponents(tile);  // components that are not colour channels (alpha)
    }
  } catch (...) {
    // next_row_ has not moved yet, so a further call would start on the same row again.
    JP2KImageDataRelease(out, nullptr);
    JP2KGetCallbackTable()->Free(out);
    throw;
  }
  JP2KGetCallbackTable()->Free(out);
  // Needed when the grid has no columns: the loop then made no block.
  makeBlock();
  ++next_row_;
  return block;
}

JPG2KColorChoice JPG2KStream::ChooseColorSpace() {
  JPG2KColorChoice choice;
  const JP2KColourSpec* best = nullptr;
  auto approx = [](const JP2KColourSpec* c) { return c->approximation == 0 ? 5 : c->approximation; };
  auto known = [](uint32_t e) { return e == 0 || e == 12 || e == 14 || e == 15 || e == 16 || e == 17 || e == 18 || e == 19; };
  for (const JP2KColourSpec* c = JP2KImageGetColorSpecs(image_); c; c = c->next) {
    if (c->method == 1 && !known(c->enumCS)) {
      unknown_color_space_ = true;
      continue;
    }
    if (c->method < 1 || c->method > 3) continue;
    // Both comparisons are strict, so the earlier box wins a full tie. At equal precedence,
    // approximations 0 and 3 compare as 5 and 3, and the second box wins.
    if (!best || c->precedence < best->precedence ||
        (c->precedence == best->precedence && approx(c) < approx(best)))
      best = c;
  }
  choice.indexed = JP2KImageHasPalette(image_) != 0;
  // This uses the selected channel count, so after SelectChannels(0) the fallback is gray whatever
  // colours the image has.
  if (!best) {
    choice.kind = channels_ == 1 ? JPG2KColorChoice::kGray
                                 : channels_ == 3 ? JPG2KColorChoice::kRGB : JPG2KColorChoice::kCMYK;
    return choice;
  }
  if (best->method == 2 || best->method == 3) {
    choice.kind = JPG2KColorChoice::kICC;
    choice.icc = best->icc;
    choice.icc_length = static_cast<size_t>(std::max(0, best->iccLength));
    return choice;
  }
  switch (best->enumCS) {
    case 0: case 15: case 17: choice.kind = JPG2KColorChoice::kGray; return choice;
    case 16: case 18: choice.kind = JPG2KColorChoice::kRGB; return choice;
    case 12: choice.kind = JPG2KColorChoice::kCMYK; return choice;
    // 14 and 19 count as known, so such a box can win the choice above and then raises the error
    // instead of being passed over.
    default: break;  // CIELab and 19
  }
  ThrowReportedRuntimeError(kVellorRuntimeUnsupportedErr);
}

// The constructor parses the header, so a corrupt image raises here, not at the first block.
void JPXDecodeFactory(data_io::DataBlockStreamRef& stream, const data_io::FilterParams*, const data_io::FilterContext&) {
  stream = std::make_shared<JPG2KStream>(std::move(stream));
}

void InstallJPXDecodeFilter() { data_io::SetImageFilterFactory(data_io::ImageFilter::kJPX, JPXDecodeFactory); }

}  // namespace velloria::pdf::render
