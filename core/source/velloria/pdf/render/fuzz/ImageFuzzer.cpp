// Opens arbitrary bytes as a PDF file and decodes every image stream of its first objects through
// the image source and the pipe chain, into DeviceRGB and in the image's own space, and reads the
// first tile of each through a tile set.
#include "velloria/color/UnmanagedColorSpace.h"
#include "velloria/dct/JPGStream.h"
#include "velloria/io/DataStore.h"
#include "velloria/io/JPG2KStream.h"
#include "velloria/objectstore/Object.h"
#include "velloria/objectstore/Store.h"
#include "velloria/pdf/render/ImageSource.h"
#include "velloria/pdf/render/ImageTileSet.h"
#include "velloria/runtime/ApplicationContext.h"
#include "velloria/runtime/ContextLock.h"
#include "velloria/runtime/Error.h"
#include "velloria/runtime/ThreadLocalStore.h"

#include <cstddef>
#include <cstdint>

using namespace velloria::pdf;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool installed = [] {
    render::InstallDCTDecodeFilter();
    render::InstallJPXDecodeFilter();
    return true;
  }();
  (void)installed;
  velloria::ContextLock<KZ3AppTraits> engine(&velloria::SharedApplicationContext());
  velloria::ThreadLocalStoreScope thread_store;
  try {
    store::Store s(velloria::data_io::MakeMemoryStore(std::span<const uint8_t>(data, size)));
    auto& spaces = render::ThreadDeviceSpaces();
    const auto rgb = velloria::color::GetUnmanagedColorSpace(spaces, velloria::color::kFamilyRGB);
    const int32_t highest = s.highest_object_number() < 32 ? s.highest_object_number() : 32;
    for (int32_t num = 1; num <= highest; ++num) {
      for (int pass = 0; pass < 3; ++pass) {
        try {
          const store::Object root = store::Object::MakeFromIndirectObject(s.GetIndirectObject(num), &s);
          if (!root.IsStream()) break;
          render::ImageSource src;
          render::OpenImageXObject(src, root.AsDictionary(), std::nullopt, nullptr, spaces);
          // Keep the work bounded: images of at most a million pixels.
          if (int64_t(src.description.width) * src.description.height > (int64_t(1) << 20)) break;
          if (pass < 2) {
            render::DecodeWholeImage(src, pass == 0 ? rgb.get() : nullptr, nullptr, nullptr);
            continue;
          }
          velloria::TransientHeap& heap = velloria::CurrentTransientHeap();
          velloria::TransientHeapMark mark(heap);
          render::ImagePipeChain chain;
          render::ImageSubsection sub;
          sub.width = src.description.width;
          sub.height = src.description.height;
          sub.rect = render::IntRect{0, 0, sub.width, sub.height};
          render::MakeImagePipeChain(chain, heap, *src.pipe, src.description, sub, nullptr, nullptr);
          render::ImageTileSet tiles(*chain.last, sub.width, sub.height);
          tiles.GetTile(tiles.first_column(), tiles.first_row());
        } catch (const velloria::error&) {
        }
      }
    }
  } catch (const velloria::error&) {
  }
  return 0;
}
