// Draws fuzzed mesh shadings: byte 0 picks ShadingType 4 to 7 and the bit widths, the rest is the
// shading stream's data. The painter is made over a small region and blitted.
#include "velloria/color/UnmanagedColorSpace.h"
#include "velloria/imaging_model/Blitter.h"
#include "velloria/io/DataStore.h"
#include "velloria/objectstore/Store.h"
#include "velloria/pdf/render/SmoothShade.h"
#include "velloria/runtime/Error.h"
#include "velloria/runtime/ThreadLocalStore.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

using namespace velloria;
using namespace velloria::pdf;

namespace {

// A document whose object 1 is the catalog and object 2 the shading stream.
std::string Document(const std::string& dict, const uint8_t* data, size_t size) {
  std::string out = "%PDF-1.7\n";
  const size_t o1 = out.size();
  out += "1 0 obj\n<< /Type /Catalog >>\nendobj\n";
  const size_t o2 = out.size();
  out += "2 0 obj\n<< " + dict + " /Length " + std::to_string(size) + " >>\nstream\n";
  out.append(reinterpret_cast<const char*>(data), size);
  out += "\nendstream\nendobj\n";
  const size_t xref = out.size();
  char line[32];
  out += "xref\n0 3\n0000000000 65535 f \n";
  std::snprintf(line, sizeof line, "%010zu 00000 n \n", o1);
  out += line;
  std::snprintf(line, sizeof line, "%010zu 00000 n \n", o2);
  out += line;
  out += "trailer\n<< /Size 3 /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  static const int kCoordinateBits[] = {1, 8, 16, 32};
  static const int kComponentBits[] = {1, 4, 8, 16};
  const int type = 4 + (data[0] & 3);
  std::string dict = "/ShadingType " + std::to_string(type) + " /ColorSpace /DeviceRGB /BitsPerCoordinate " +
                     std::to_string(kCoordinateBits[(data[0] >> 2) & 3]) + " /BitsPerComponent " +
                     std::to_string(kComponentBits[(data[0] >> 4) & 3]) +
                     " /Decode [-10 80 -10 80 0 1 0 1 0 1]";
  dict += type == 5 ? " /VerticesPerRow " + std::to_string(2 + (data[0] >> 6)) : " /BitsPerFlag 8";
  const std::string pdf = Document(dict, data + 1, size - 1);
  ThreadLocalStoreScope scope;
  TransientHeap& heap = CurrentTransientHeap();
  TransientHeapMark mark(heap);
  try {
    auto store = std::make_shared<store::Store>(data_io::MakeMemoryStore(std::string_view(pdf)));
    color::DeviceColorSpaceCache cache;
    render::SmoothShadeRequest req;
    req.region = imaging_model::DeviceRegion::FromRect({0, 0, 64, 64});
    req.destination = color::GetUnmanagedColorSpace(cache, 1);
    req.dest_components = 3;
    req.device_spaces = &cache;
    imaging_model::RasterPainter* p =
        render::CreateSmoothShadeRasterPainter(heap, req, store->ResolveReference({2, 0}).AsDictionary());
    if (p) {
      imaging_model::PixelLayout l;
      l.color_count = 3, l.pixel_size = 4, l.reversed = 1, l.alpha_kind = 3, l.color_present = 1;
      imaging_model::Raster* r = imaging_model::Raster::CreateCleared(heap, heap, req.region.rect, l, true);
      imaging_model::BlitPainter(req.region, r->stored, nullptr, *p, heap);
    }
  } catch (const velloria::error&) {
  }
  return 0;
}
