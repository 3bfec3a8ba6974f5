// Opens arbitrary bytes as a PDF file and builds every colour-space array of its objects (with each
// object as the resources dictionary too, so that resource names and Default spaces resolve), then
// converts one colour of each into RGB.
#include "velloria/color/CreateColorSpace.h"
#include "velloria/io/DataStore.h"
#include "velloria/objectstore/Object.h"
#include "velloria/objectstore/Store.h"
#include "velloria/runtime/ApplicationContext.h"
#include "velloria/runtime/ContextLock.h"
#include "velloria/runtime/Error.h"

#include <cstddef>
#include <cstdint>
#include <vector>

using namespace velloria::pdf;

namespace {

// Builds one space from a name or an array and runs a float and a byte conversion on it. Values of
// other types are ignored. A velloria::error is a normal outcome for malformed input and ends just
// this attempt; other exceptions escape to the caller.
void Try(const pdfcolor::ColorSpaceEnvironment& env, const store::Object& value) {
  try {
    std::unique_ptr<pdfcolor::CSArray> array;
    std::string_view name;
    if (value.IsName()) {
      name = value.NameValue();
    } else if (value.IsArray()) {
      array = std::make_unique<pdfcolor::CSArray>(value.AsArray());
      name = array->GetName(0);
    } else {
      return;
    }
    pdfcolor::ColorSpaceInfo info = pdfcolor::CreateColorSpace(env, name, true, true, array.get(), 0, false);
    if (!info.space) return;
    auto rgb = velloria::color::GetUnmanagedColorSpace(*env.cache, velloria::color::kFamilyRGB);
    auto f = info.space->MakeFloatConverter(*rgb, 1, 1, false);
    auto b = info.space->MakeByteConverter(*rgb, 1, 1, false);
    // The buffers follow the component count of the space just built. Both sample types are run
    // because the converters have separate code for them: in an indexed space 0.5 floors to row 0,
    // while byte 200 is clamped to the last row if the palette is shorter.
    std::vector<float> in(static_cast<size_t>(info.components), 0.5f), out(3);
    std::vector<uint8_t> bin(static_cast<size_t>(info.components), 200), bout(3);
    f->Convert(out.data(), sizeof(float), in.data(), sizeof(float));
    b->Convert(bout.data(), 1, bin.data(), 1);
  } catch (const velloria::error&) {
  }
}

}  // namespace

// The engine lock is taken first, so the store and the cache, declared later, are destroyed while
// it is still held.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  velloria::ContextLock<KZ3AppTraits> engine(&velloria::SharedApplicationContext());
  try {
    store::Store s(velloria::data_io::MakeMemoryStore(std::span<const uint8_t>(data, size)));
    velloria::color::DeviceColorSpaceCache cache;
    // At most 64 objects are tried, which bounds the work for one input. Numbering starts at 1
    // because PDF reserves object 0 for the free list.
    const int32_t highest = s.highest_object_number() < 64 ? s.highest_object_number() : 64;
    for (int32_t num = 1; num <= highest; ++num) {
      // An error while loading or trying one object moves on to the next number; only a failure
      // outside this block, such as opening the store, ends the run.
      try {
        const store::Object root = store::Object::MakeFromIndirectObject(s.GetIndirectObject(num), &s);
        pdfcolor::ColorSpaceEnvironment env;
        env.cache = &cache;
        if (root.IsDictionary()) {
          env.resources = root.AsDictionary();
          const store::Object spaces = env.resources->Get("ColorSpace");
          if (spaces.IsDictionary()) {
            for (store::DictionaryIterator it(spaces.AsDictionary()); !it.AtEnd(); it.Next()) {
              Try(env, it.CurrentValue());
              // Try catches its own errors, but this direct call needs its own handler, or one bad
              // name would end the walk over the remaining entries.
              try {
                pdfcolor::CreateColorSpace(env, it.Key(), false, true, nullptr, 0, false);  // as the cs operator
              } catch (const velloria::error&) {
              }
            }
          }
        }
        Try(env, root);
      } catch (const velloria::error&) {
      }
    }
  } catch (const velloria::error&) {
  }
  return 0;
}
