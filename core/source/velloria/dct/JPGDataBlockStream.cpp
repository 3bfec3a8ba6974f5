#include "velloria/dct/JPGDataBlockStream.h"

#include "velloria/io/DataBlock.h"
#include "velloria/runtime/Error.h"
#include "velloria/runtime/MemoryContext.h"

#include <algorithm>
#include <climits>
#include <csetjmp>
#include <cstdio>
#include <new>

// clang-format off
#include <jpeglib.h>
#include <jerror.h>
// clang-format on

namespace velloria::data_io {

namespace {

// Room for libjpeg's working memory besides the whole-image buffers: tables, row groups and the
// like, a few megabytes for the widest images.
constexpr uint64_t kWorkingRoom = uint64_t{16} << 20;
constexpr uint64_t kWorkingRowsPerColumn = 64;

// Bytes of the whole-image coefficient buffers that a multi-scan (progressive) image keeps until
// its last scan: one block of 64 coefficients per 8 × 8 samples of each component, padded to the
// component's sampling unit as libjpeg pads it. 0 for a single-scan image, which streams.
uint64_t WholeImageBytes(j_decompress_ptr c) {
  if (!jpeg_has_multiple_scans(c)) return 0;
  uint64_t total = 0;
  for (int i = 0; i < c->num_components; ++i) {
    const jpeg_component_info& comp = c->comp_info[i];
    const uint64_t h = static_cast<uint64_t>(std::max(comp.h_samp_factor, 1));
    const uint64_t v = static_cast<uint64_t>(std::max(comp.v_samp_factor, 1));
    const uint64_t w = (uint64_t{comp.width_in_blocks} + h - 1) / h * h;
    const uint64_t rows = (uint64_t{comp.height_in_blocks} + v - 1) / v * v;
    total += w * rows * sizeof(JBLOCK);  // at most 2^16 · 2^16 · 128 per component: no overflow
  }
  return total;
}

// What the decoder may take: half the engine's memory ceiling, as for any decoded data.
uint64_t DecoderRoom() { return kz4::memory_detail::memory_ceiling() / 2; }

// Scans of a progressive image: every scan rereads the image's coefficients, so their number is
// bounded by the data read so far. Each scan takes at least ten bytes (its SOS segment), so no valid
// image reaches the bound; small images may always have this many.
constexpr int kMinScanLimit = 1000;
constexpr uint64_t kMinScanBytes = 10;

// White space as the PDF tokenizer sees it.
bool IsPdfWhiteSpace(uint8_t c) { return c == 0 || c == 9 || c == 10 || c == 12 || c == 13 || c == 32; }

const JOCTET kFakeEndOfImage[2] = {0xFF, JPEG_EOI};

}  // namespace

struct JPGDataBlockStream::Decoder {
  // The library's records first; client_data of the decompressor points back here.
  jpeg_decompress_struct cinfo{};
  jpeg_error_mgr jerr{};
  jpeg_source_mgr src{};
  jpeg_progress_mgr progress{};

  JPGDataBlockStream* owner = nullptr;
  std::jmp_buf jump;

  // The error bridge: set while tearing down (library errors are then swallowed), the pending
  // engine error (points at `storage` or is null) and a pending thread termination.
  bool destroying = false;
  error* pending = nullptr;
  error storage;
  bool termination = false;

  bool created = false;
  bool started = false;
  bool finished = false;
  bool first_read = true;  // no byte has been handed to the library since the last (re)start
  bool at_start = true;    // the library has not yet been given any data
  bool at_eof = false;     // the source ended and the fake end-of-image was supplied
  uint64_t input_bytes = 0;  // bytes handed to the library
  uint32_t components = 0;

  Decoder() = default;
  Decoder(const Decoder&) = delete;
  Decoder& operator=(const Decoder&) = delete;
  // Runs also when the stream's constructor throws after the decompressor was created.
  ~Decoder() {
    destroying = true;
    pending = nullptr;
    if (created) Guard([&] { jpeg_destroy_decompress(&cinfo); });
  }

  static Decoder* From(j_common_ptr c) { return static_cast<Decoder*>(c->client_data); }
  static Decoder* From(j_decompress_ptr c) { return static_cast<Decoder*>(c->client_data); }

  // Runs one library call. A library error longjmps back here (through library frames only, no
  // C++ object lives between) and the call answers false.
  template <class F>
  bool Guard(F&& f) {
    if (setjmp(jump) != 0) return false;
    f();
    return true;
  }

  // After every library call: a termination or a recorded error is raised.
  void Raise(bool ok) {
    if (termination) throw ThreadTerminationException{};
    if (pending) throw error(*pending);
    if (!ok) ThrowRuntimeError(kVellorRuntimeCorruptDataErr);
  }

  void SetPending(const error& e) {
    if (pending) return;
    storage = e;
    pending = &storage;
  }

  // --- libjpeg callbacks ---------------------------------------------------------------------

  static void OutputMessage(j_common_ptr) {}

  [[noreturn]] static void ErrorExit(j_common_ptr c) {
    Decoder* d = From(c);
    if (!d->destroying) {
      c->err->output_message(c);
      error e;
      e.code = c->err->msg_code == JERR_OUT_OF_MEMORY ? kVellorRuntimeOutOfMemoryErr : kVellorRuntimeCorruptDataErr;
      d->SetPending(e);
    }
    std::longjmp(d->jump, 1);
  }

  static void InitSource(j_decompress_ptr c) { From(c)->at_start = true; }

  static boolean FillInput(j_decompress_ptr c) {
    Decoder* d = From(c);
    const uint8_t* bytes = nullptr;
    size_t n = d->at_eof ? 0 : d->owner->FillInputBuffer(&bytes);
    if (n == 0) {
      if (d->at_start) ERREXIT(c, JERR_INPUT_EMPTY);
      WARNMS(c, JWRN_JPEG_EOF);
      d->at_eof = true;
      d->src.next_input_byte = kFakeEndOfImage;
      d->src.bytes_in_buffer = sizeof kFakeEndOfImage;
      return TRUE;
    }
    d->at_start = false;
    d->input_bytes += n;
    d->src.next_input_byte = bytes;
    d->src.bytes_in_buffer = n;
    return TRUE;
  }

  static void SkipInput(j_decompress_ptr c, long count) {
    Decoder* d = From(c);
    if (count <= 0) return;
    // Marker segments are at most 65535 bytes, so the loop is bounded; at the end of the data the
    // fake end-of-image is left in place.
    while (static_cast<unsigned long>(count) > d->src.bytes_in_buffer) {
      count -= static_cast<long>(d->src.bytes_in_buffer);
      d->src.bytes_in_buffer = 0;
      FillInput(c);
      if (d->at_eof) return;
    }
    d->src.next_input_byte += count;
    d->src.bytes_in_buffer -= static_cast<size_t>(count);
  }

  static void TermSource(j_decompress_ptr) {}

  static void Progress(j_common_ptr c) {
    auto* cinfo = reinterpret_cast<j_decompress_ptr>(c);
    if (!c->is_decompressor || cinfo->input_scan_number <= kMinScanLimit) return;
    if (static_cast<uint64_t>(cinfo->input_scan_number) > From(c)->input_bytes / kMinScanBytes)
      ERREXIT(c, JERR_NOT_COMPILED);
  }
};

JPGDataBlockStream::JPGDataBlockStream(DataBlockStreamRef source) : FilteredDataBlockStream(std::move(source)) {
  try {
    dec_ = std::make_unique<Decoder>();
  } catch (const std::bad_alloc&) {
    ThrowRuntimeError(kVellorRuntimeOutOfMemoryErr);
  }
  Decoder& d = *dec_;
  d.owner = this;
  d.cinfo.err = jpeg_std_error(&d.jerr);
  d.jerr.error_exit = Decoder::ErrorExit;
  d.jerr.output_message = Decoder::OutputMessage;
  d.cinfo.client_data = &d;
  bool ok = d.Guard([&] { jpeg_CreateDecompress(&d.cinfo, JPEG_LIB_VERSION, sizeof(d.cinfo)); });
  d.Raise(ok);
  d.created = true;
  d.cinfo.client_data = &d;  // the create call clears the record's own fields
  d.src.init_source = Decoder::InitSource;
  d.src.fill_input_buffer = Decoder::FillInput;
  d.src.skip_input_data = Decoder::SkipInput;
  d.src.resync_to_restart = jpeg_resync_to_restart;
  d.src.term_source = Decoder::TermSource;
  d.cinfo.src = &d.src;
  d.progress.progress_monitor = Decoder::Progress;
  d.cinfo.progress = &d.progress;
  ReadHeader();
}

JPGDataBlockStream::~JPGDataBlockStream() = default;

void JPGDataBlockStream::ReadHeader() {
  Decoder& d = *dec_;
  d.src.next_input_byte = nullptr;
  d.src.bytes_in_buffer = 0;
  bool ok = d.Guard([&] { jpeg_read_header(&d.cinfo, TRUE); });
  d.Raise(ok);
  // libjpeg has no backing store: past this it fails instead of following a hostile header. The
  // bound is what this image's own buffers take, so a large valid image decodes and a header
  // claiming more than it holds gets no more than its size.
  whole_image_bytes_ = WholeImageBytes(&d.cinfo);
  const uint64_t working = kWorkingRoom + uint64_t{d.cinfo.image_width} * static_cast<uint32_t>(std::max(d.cinfo.num_components, 1)) * kWorkingRowsPerColumn;
  d.cinfo.mem->max_memory_to_use =
      static_cast<long>(std::min<uint64_t>(std::min(whole_image_bytes_ + working, DecoderRoom()), LONG_MAX));
  switch (d.cinfo.out_color_space) {
    case JCS_GRAYSCALE:
      d.components = 1;
      break;
    case JCS_RGB:
    case JCS_YCbCr:
      d.components = 3;
      break;
    case JCS_CMYK:
    case JCS_YCCK:
      d.components = 4;
      break;
    default:
      d.components = static_cast<uint32_t>(d.cinfo.num_components);
      break;
  }
}

bool JPGDataBlockStream::StartDecompress(uint32_t reduction) {
  Decoder& d = *dec_;
  d.Raise(true);
  if (d.started || (reduction != 1 && reduction != 2 && reduction != 4 && reduction != 8)) return false;
  // A multi-scan image keeps all its coefficients: one beyond the memory ceiling is refused here,
  // before anything is allocated.
  if (whole_image_bytes_ > DecoderRoom())
    ThrowRuntimeError(kVellorRuntimeOutOfMemoryErr, "the image needs more than the memory ceiling allows");
  d.cinfo.scale_num = 1;
  d.cinfo.scale_denom = reduction;
  bool ok = d.Guard([&] { jpeg_start_decompress(&d.cinfo); });
  d.started = true;
  d.Raise(ok);
  return true;
}

bool JPGDataBlockStream::started() const { return dec_->started; }
uint32_t JPGDataBlockStream::image_width() const { return dec_->cinfo.image_width; }
uint32_t JPGDataBlockStream::image_height() const { return dec_->cinfo.image_height; }
uint32_t JPGDataBlockStream::output_width() const {
  return dec_->started ? dec_->cinfo.output_width : dec_->cinfo.image_width;
}
uint32_t JPGDataBlockStream::output_height() const {
  return dec_->started ? dec_->cinfo.output_height : dec_->cinfo.image_height;
}
uint32_t JPGDataBlockStream::output_components() const { return dec_->components; }
uint64_t JPGDataBlockStream::whole_image_bytes() const { return whole_image_bytes_; }
uint64_t JPGDataBlockStream::decoder_memory_limit() const {
  return static_cast<uint64_t>(dec_->cinfo.mem->max_memory_to_use);
}

DataBlockRef JPGDataBlockStream::NextBlock() {
  Decoder& d = *dec_;
  d.Raise(true);
  if (exhausted_) return data_io_detail::EmptyBlock::Get();
  if (!d.started) StartDecompress(1);
  if (d.cinfo.output_scanline >= d.cinfo.output_height) {
    if (!d.finished) {
      d.finished = true;
      exhausted_ = true;
      bool ok = d.Guard([&] { jpeg_finish_decompress(&d.cinfo); });
      d.Raise(ok);
    }
    exhausted_ = true;
    return data_io_detail::EmptyBlock::Get();
  }
  uint64_t row = uint64_t{d.cinfo.output_width} * static_cast<uint32_t>(d.cinfo.output_components);
  if (row == 0 || row > UINT32_MAX) ThrowRuntimeError(kVellorRuntimeLimitErr);
  auto block = MakeBlock<VariableMemoryBufferDataBlock>(static_cast<uint32_t>(row));
  JSAMPROW rows[1] = {block->storage()};
  JDIMENSION lines = 0;
  bool ok = d.Guard([&] { lines = jpeg_read_scanlines(&d.cinfo, rows, 1); });
  d.Raise(ok);
  if (lines != 1) {
    // Only a suspending source reads no line; treat it as the end of the data.
    exhausted_ = true;
    return data_io_detail::EmptyBlock::Get();
  }
  return block;
}

size_t JPGDataBlockStream::FillInputBuffer(const uint8_t** out) {
  Decoder& d = *dec_;
  if (d.destroying || d.pending || d.termination) return 0;
  try {
    // Each round consumes one non-empty source block, so the loop ends with the source.
    for (;;) {
      if (in_ == in_end_ && !FetchInput()) return 0;
      if (d.first_read) {
        d.first_read = false;
        if (IsPdfWhiteSpace(*in_)) ++in_;
        if (in_ == in_end_) continue;
      }
      *out = in_;
      size_t n = InputLeft();
      in_ = in_end_;
      return n;
    }
  } catch (const error& e) {
    d.SetPending(e);
  } catch (const ThreadTerminationException&) {
    d.termination = true;
  } catch (...) {
    error e;
    e.code = kVellorRuntimeOperationErr;
    d.SetPending(e);
  }
  return 0;
}

void JPGDataBlockStream::Rewind() {
  // The decompressor is reset to the state before the header and the header read again from the
  // rewound source, so decoding starts over instead of continuing where it stopped.
  Decoder& d = *dec_;
  d.Raise(true);
  bool ok = d.Guard([&] { jpeg_abort_decompress(&d.cinfo); });
  d.Raise(ok);
  FilteredDataBlockStream::Rewind();
  d.started = d.finished = d.at_eof = false;
  d.first_read = d.at_start = true;
  ReadHeader();
}

uint32_t JPGDataBlockStream::GetMemorySize() {
  uint32_t size = FilteredDataBlockStream::GetMemorySize();
  return AddMemorySize(size, sizeof(Decoder));
}

size_t JPGDataBlockStream::Decode(uint8_t*, size_t) {
  // Blocks come from NextBlock, one scanline each; the byte-filter path is not used.
  exhausted_ = true;
  return 0;
}

}  // namespace velloria::data_io
