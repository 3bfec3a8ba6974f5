#include "velloria/pdf/render/JPXImageStream.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <vector>

#include "jp2k/source/common/JP2KLib.h"
#include "velloria/color/IndexedColorSpace.h"
#include "velloria/dct/JPGStream.h"
#include "velloria/pdf/render/RenderEvents.h"
#include "velloria/runtime/Error.h"
#include "velloria/runtime/WorkerPool.h"

namespace velloria::pdf::render {

namespace {

// One call of the library's task runner. The calling thread takes indices too, so the call never
// waits on a worker that is busy elsewhere: it ends once every index is taken and the workers that
// took some are done. A worker task that starts after that touches nothing but this record.
struct LaneRun {
  std::mutex mutex;
  std::condition_variable idle;
  bool closed = false;
  int32_t inside = 0;
  std::atomic<int32_t> next{0};
  int32_t count = 0;
  JP2KTaskBody body = nullptr;
  void* arg = nullptr;

  void Drain() {
    for (int32_t i; (i = next.fetch_add(1, std::memory_order_relaxed)) < count;) body(arg, i);
  }
};

struct DecodeThreads {
  std::mutex mutex;
  bool chosen = false;
  size_t workers = 0;
  std::optional<threadpool::pool> pool;
};

// The pool of `t`, its workers started with the first image that decodes on it.
threadpool::pool& DecodePool(DecodeThreads& t) {
  std::lock_guard<std::mutex> g(t.mutex);
  if (!t.pool) t.pool.emplace(t.workers);
  return *t.pool;
}

void RunLanes(void* host, int32_t count, JP2KTaskBody body, void* arg) {
  auto& pool = DecodePool(*static_cast<DecodeThreads*>(host));
  auto run = std::make_shared<LaneRun>();
  run->count = count;
  run->body = body;
  run->arg = arg;
  for (int32_t i = 1; i < count; ++i) {
    pool.schedule([run] {
      {
        std::lock_guard<std::mutex> g(run->mutex);
        if (run->closed) return;
        ++run->inside;
      }
      run->Drain();
      std::lock_guard<std::mutex> g(run->mutex);
      if (--run->inside == 0) run->idle.notify_all();
    });
  }
  run->Drain();
  std::unique_lock<std::mutex> g(run->mutex);
  run->closed = true;
  run->idle.wait(g, [&] { return run->inside == 0; });
}

DecodeThreads& Threads() {
  static DecodeThreads* threads = new DecodeThreads;  // lives to the end of the process
  return *threads;
}

void InstallDecodeThreads(DecodeThreads& t, size_t threads) {
  threads = std::clamp<size_t>(threads, 1, 64);
  t.chosen = true;
  if (threads <= 1) {
    JP2KSetTaskRunner(nullptr);
    return;
  }
  // The workers start with the first image decoded (most documents have none).
  t.workers = threads - 1;
  if (t.pool) t.pool->resize(t.workers);
  const JP2KTaskRunner runner{RunLanes, &t, static_cast<int32_t>(threads)};
  JP2KSetTaskRunner(&runner);
}

}  // namespace

void SetJPXDecodeThreads(size_t threads) {
  DecodeThreads& t = Threads();
  std::lock_guard<std::mutex> g(t.mutex);
  InstallDecodeThreads(t, threads);
}

JPXImageStream::JPXImageStream(JPG2KStream& stream, color::DeviceColorSpaceCache& device_spaces)
    : stream_(stream), device_spaces_(device_spaces) {
  DecodeThreads& t = Threads();
  std::lock_guard<std::mutex> g(t.mutex);
  if (!t.chosen) InstallDecodeThreads(t, HardwareConcurrency());
}

uint32_t JPXImageStream::ReduceResolution(uint32_t reduction, uint32_t* out_width, uint32_t* out_height) {
  return stream_.StartReducedDecoding(reduction, out_width, out_height);
}

namespace {

[[noreturn]] void Unsupported() { ThrowRuntimeError(kVellorRuntimeUnsupportedErr); }

// The palette as an Indexed space's lookup: one entry per palette row, the columns the component
// mapping names, each value scaled from its depth to 8 bits.
color::ColorSpaceRef PaletteSpace(const JP2KPalette& p, int32_t index_bits, color::ColorSpaceRef base) {
  if (index_bits < 1 || index_bits > 8 || p.numEntries < 1 || p.numColumns < 1) Unsupported();
  std::vector<int32_t> columns;
  if (p.numMappings == 0) {
    for (int32_t k = 0; k < p.numColumns; ++k) columns.push_back(k);
  } else {
    for (int32_t k = 0; k < p.numMappings; ++k) {
      if (p.mtyp[k] != 1 || p.pcol[k] >= p.numColumns || p.cmp[k] != p.cmp[0]) Unsupported();
      columns.push_back(p.pcol[k]);
    }
  }
  if (static_cast<int32_t>(columns.size()) != base->components()) Unsupported();
  const int32_t entries = std::min({p.numEntries, 1 << index_bits, 256});
  std::vector<uint8_t> lookup;
  lookup.reserve(size_t(entries) * columns.size());
  for (int32_t e = 0; e < entries; ++e) {
    for (int32_t col : columns) {
      const int32_t bits = (p.depths[col] & 0x7F) + 1;
      const int64_t max = (int64_t{1} << bits) - 1;
      const int64_t v = std::clamp<int64_t>(p.columns[col][e], 0, max);
      lookup.push_back(static_cast<uint8_t>((v * 255 + max / 2) / max));
    }
  }
  return std::make_shared<pdfcolor::IndexedColorSpace>(std::move(base), entries - 1, lookup);
}

}  // namespace

void JPXImageStream::GetColorSpace(std::shared_ptr<color::ColorSpace>& out) {
  if (stream_.channel_selection() == 0) {
    out = color::GetUnmanagedColorSpace(device_spaces_, color::kFamilyGray);
    return;
  }
  const JPG2KColorChoice choice = stream_.ChooseColorSpace();
  const JP2KPalette* palette = choice.indexed ? JP2KImageGetPalette(stream_.image()) : nullptr;
  if (choice.indexed && !palette) Unsupported();
  // Colours per pixel: the palette's mapped columns, else the colour channels delivered.
  int32_t components = static_cast<int32_t>(stream_.channels());
  if (palette) components = palette->numMappings > 0 ? palette->numMappings : palette->numColumns;
  int32_t family = color::kFamilyCMYK;
  switch (choice.kind) {
    case JPG2KColorChoice::kGray: family = color::kFamilyGray; break;
    case JPG2KColorChoice::kRGB: family = color::kFamilyRGB; break;
    case JPG2KColorChoice::kCMYK: family = color::kFamilyCMYK; break;
    case JPG2KColorChoice::kICC:
      // A profile is honoured through its device family, chosen by the channel count.
      if (components == 1) family = color::kFamilyGray;
      else if (components == 3) family = color::kFamilyRGB;
      else if (components == 4) family = color::kFamilyCMYK;
      else Unsupported();
      break;
  }
  const int32_t expected = family == color::kFamilyGray ? 1 : family == color::kFamilyRGB ? 3 : 4;
  if (components != expected) Unsupported();
  color::ColorSpaceRef base = color::GetUnmanagedColorSpace(device_spaces_, family);
  out = palette ? PaletteSpace(*palette, stream_.index_bits(), std::move(base)) : std::move(base);
}

bool JPXImageStream::GetRenderingEvent(uint32_t* a, uint32_t* b, uint32_t* c) {
  if (!stream_.met_unknown_color_space()) return false;
  *a = static_cast<uint32_t>(kEventJpeg2000ColorSpace[0]);
  *b = static_cast<uint32_t>(kEventJpeg2000ColorSpace[1]);
  *c = static_cast<uint32_t>(kEventJpeg2000ColorSpace[2]);
  return true;
}

ImageStream* FindImageDecoder(data_io::DataBlockStream& stream, std::unique_ptr<ImageStream>& holder,
                              color::DeviceColorSpaceCache& device_spaces) {
  if (ImageStream* jpg = GetImageStream(stream)) return jpg;
  if (auto* jpx = dynamic_cast<JPG2KStream*>(&stream)) {
    holder = std::make_unique<JPXImageStream>(*jpx, device_spaces);
    return holder.get();
  }
  return nullptr;
}

}  // namespace velloria::pdf::render
