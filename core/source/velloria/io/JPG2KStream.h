// The JPXDecode filter: a JPEG 2000 image (JP2/JPX file or raw codestream) decoded by the jp2k
// library one row of tiles per block, 8 bits per sample, colour channels interleaved.
#pragma once

#include <cstdint>
#include <exception>
#include <memory>
#include <vector>

#include "velloria/io/DataBlockStream.h"
#include "velloria/io/FilterChain.h"
#include "velloria/runtime/LeakproofHeap.h"

struct JP2KImage;
struct JP2KDecodeContext;
struct JP2KInput;


namespace velloria::pdf::render {

// The colour space a JPEG 2000 image asks for, without the colour layer's objects: the family, the
// ICC profile bytes (kICC; valid while the stream lives) and whether samples are palette indices
// (the palette itself through JP2KImageGetPalette on image()).
struct JPG2KColorChoice {
  enum Kind { kGray, kRGB, kCMYK, kICC } kind = kGray;
  const uint8_t* icc = nullptr;
  size_t icc_length = 0;
  bool indexed = false;
};

class JPG2KStream final : public data_io::DataBlockStream {
 public:
  // Parses the header, reading the source through its store when it is one (else its bytes are
  // read once and held); library codes become engine errors.
  explicit JPG2KStream(data_io::DataBlockStreamRef source);
  ~JPG2KStream() override;

  // One row of tiles: rows of width × channels bytes; empty when decoding is finished.
  data_io::DataBlockRef NextBlock() override;
  void Rewind() override {}
  bool AtEnd() override { return finished_; }
  uint32_t GetMemorySize() override { return sizeof(*this); }

  // Asks for 1/reduction of the image (a power of two, capped by the decomposition levels) before
  // the first block; answers the reduction used and the reduced size, or 0 once decoding started.
  uint32_t StartReducedDecoding(uint32_t reduction, uint32_t* out_width, uint32_t* out_height);
  uint32_t width() const;
  uint32_t height() const;
  uint32_t channels() const { return channels_; }
  uint32_t num_components() const;
  uint32_t num_levels() const { return levels_; }
  JP2KImage* image() const { return image_; }

  // The image's own alpha: the library's opacity kind (0 opacity, 1 premultiplied opacity, 4 none).
  int32_t alpha_kind() const { return alpha_kind_; }
  bool HasAlphaChannel() const { return alpha_kind_ != 4; }
  // Before the first block: 1 delivers the colour channels, 0 the one alpha channel (engine error
  // 2 at the first block when the image has no single non-colour component).
  void SelectChannels(uint32_t selection);
  uint32_t channel_selection() const { return selection_; }
  // Colour channels come divided by the alpha channel (data pre-blended with black, /SMaskInData 2).
  void SetUnpremultiply(bool on) { unpremultiply_ = on; }
  bool unpremultiply() const { return unpremultiply_; }
  // Bits of the palette's index component (a palette image's samples are its indices, unscaled).
  int32_t index_bits() const { return index_bits_; }

  // The colour box ("colr") with the lowest precedence, then the lowest approximation (0
  // counting as 5), among ICC boxes and boxes of a known enumerated space; an enumerated space
  // not known here is passed over and remembered (met_unknown_color_space), and other methods are
  // passed over. Without such a box, 1 channel gray, 3 RGB, otherwise CMYK. A space the engine
  // cannot honour (CIELab, value 19) raises kVellorRuntimeUnsupportedErr with the reported flag set.
  JPG2KColorChoice ChooseColorSpace();
  // True once ChooseColorSpace passed over an enumerated colour space it does not know.
  bool met_unknown_color_space() const { return unknown_color_space_; }

  // Decodes begun in this process (streams that delivered their first block), for diagnostics.
  static uint64_t DecodesBegun();

 private:
  std::unique_ptr<kz4::shared_leakproof_heap::ScopeHolder> scope_;
  // The input: read straight from the source's random-access store when it has one, else the
  // source's bytes held here.
  data_io::DataStoreRef store_;
  std::vector<uint8_t> bytes_;
  uint64_t length_ = 0;
  uint64_t position_ = 0;
  std::exception_ptr pending_;  // an engine error met inside a library callback
  JP2KDecodeContext* context_ = nullptr;
  JP2KInput* input_ = nullptr;
  JP2KImage* image_ = nullptr;
  uint32_t channels_ = 0;
  uint32_t color_channels_ = 0;
  uint32_t levels_ = 0;
  uint32_t selection_ = 1;
  int32_t alpha_kind_ = 4;
  int32_t alpha_component_ = -1;  // -2: none or more than one
  int32_t index_bits_ = 0;
  bool unknown_color_space_ = false;
  bool unpremultiply_ = false;
  uint32_t reduction_levels_ = 0;
  int32_t next_row_ = 0;
  bool started_ = false;
  bool finished_ = false;

  friend struct JPG2KInputCallbacks;
  void Check(int code);
  void Release();
  int32_t OutputMax() const;
  void CopyAlpha(int32_t tile, uint8_t* dst, uint64_t row_bytes, int64_t dst_x, int64_t left, int64_t copy_w,
                 int64_t copy_h);
  void Unpremultiply(int32_t tile, uint8_t* px, int32_t w, int32_t h);
  void ReleaseTileComponents(int32_t tile);
};

// Engine error for a library code: 8 and 9 out of memory, 1–7 and 10–27 corrupt data, 28
// operation failed, 29–31 unsupported, anything else operation failed.
int32_t MapJP2KError(int code);

// Installs the engine's JPEG 2000 memory callbacks in the library (once per process).
void InstallJP2KCallbacks();

// The JPXDecode factory: a JPG2KStream over the current stream. Decode parameters are not read.
void JPXDecodeFactory(data_io::DataBlockStreamRef& stream, const data_io::FilterParams* params,
                      const data_io::FilterContext& ctx);
void InstallJPXDecodeFilter();

}  // namespace velloria::pdf::render
