// Every colour space named in the corpus (ColorSpace resources, images, shadings, groups) builds,
// and converts a colour into RGB.
#include "velloria/color/CreateColorSpace.h"

#include "testkit/Corpus.h"
#include "velloria/io/FileDataStore.h"
#include "velloria/objectstore/Object.h"
#include "velloria/objectstore/Store.h"
#include "velloria/runtime/Error.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace velloria::pdf::pdfcolor {
namespace {

using store::Array;
using store::Dictionary;
using store::DictionaryIterator;
using store::Object;

struct Tally {
  int spaces = 0;
  int unsupported = 0;  // stream data the store cannot decode yet
  std::vector<std::string> failures;
};

bool IsFamily(std::string_view name) {
  for (std::string_view f : {"DeviceGray", "DeviceRGB", "DeviceCMYK", "Pattern", "CalGray", "CalRGB", "CalCMYK",
                             "Lab", "G", "RGB", "CMYK"}) {
    if (name == f) return true;
  }
  return false;
}

void Build(const Object& value, const ColorSpaceEnvironment& env, const std::string& where, Tally& tally) {
  std::unique_ptr<CSArray> array;
  std::string_view name;
  if (value.IsName()) {
    name = value.NameValue();
    if (!IsFamily(name)) return;  // resource names belong to content streams
  } else if (value.IsArray()) {
    array = std::make_unique<CSArray>(value.AsArray());
    if (array->Length() == 0 || array->GetType(0) != store::kNameTag) return;
    name = array->GetName(0);
  } else {
    return;
  }
  ++tally.spaces;
  try {
    ColorSpaceInfo info = CreateColorSpace(env, name, true, true, array.get(), 0, false);
    if (!info.space) return;
    color::ColorSpaceRef rgb = color::GetUnmanagedColorSpace(*env.cache, color::kFamilyRGB);
    auto f = info.space->MakeFloatConverter(*rgb, 1, 1, false);
    auto b = info.space->MakeByteConverter(*rgb, 1, 1, false);
    std::vector<float> in(static_cast<size_t>(info.components), 0.5f), out(3);
    std::vector<uint8_t> bin(static_cast<size_t>(info.components), 128), bout(3);
    f->Convert(out.data(), sizeof(float), in.data(), sizeof(float));
    b->Convert(bout.data(), 1, bin.data(), 1);
    for (float v : out) {
      if (!(v >= 0.0f && v <= 1.0f)) {
        tally.failures.push_back(where + ": " + std::string(name) + " converts to " + std::to_string(v));
        return;
      }
    }
  } catch (const velloria::error& e) {
    if (e.code == kVellorRuntimeUnsupportedErr) {
      ++tally.unsupported;
    } else {
      tally.failures.push_back(where + ": " + std::string(name) + " failed with error " + std::to_string(e.code));
    }
  }
}

// Visits /ColorSpace entries (a resources dictionary of spaces, or one space of an image, shading
// or group) inside one object's value.
void Walk(const Object& value, int depth, const ColorSpaceEnvironment& env, const std::string& where, Tally& tally,
          int& budget) {
  if (depth > 12 || --budget < 0) return;
  if (value.IsDictionary()) {
    const Dictionary dict = value.AsDictionary();
    const Object cs = dict.Get("ColorSpace");
    if (cs.IsDictionary()) {
      for (DictionaryIterator it(cs.AsDictionary()); !it.AtEnd(); it.Next()) Build(it.CurrentValue(), env, where, tally);
    } else if (!cs.IsNull()) {
      Build(cs, env, where, tally);
    }
    for (DictionaryIterator it(dict); !it.AtEnd(); it.Next()) {
      const Object v = it.MakeKey(1);
      if (v.IsDictionary() || v.IsArray()) Walk(v, depth + 1, env, where, tally, budget);
    }
  } else if (value.IsArray()) {
    const Array array = value.AsArray();
    for (size_t i = 0, count = array.Count(); i < count; ++i) {
      const Object v = array.GetDirect(i);
      if (v.IsDictionary() || v.IsArray()) Walk(v, depth + 1, env, where, tally, budget);
    }
  }
}

TEST(ColorSpaceCorpusTest, EveryNamedColorSpaceBuilds) {
  const auto& corpus = mira::testkit::Corpus();
  if (corpus.empty()) GTEST_SKIP() << "corpus not found";
  Tally tally;
  for (const auto& file : corpus) {
    const auto& encrypted = file.facts["encrypted"];
    if (!encrypted.is_boolean() || encrypted.get<bool>()) continue;
    const auto& size = file.facts["size"];
    if (!size.is_number() || size.get<int64_t>() > (4 << 20)) continue;
    std::shared_ptr<store::Store> store;
    try {
      store = std::make_shared<store::Store>(data_io::FileDataStore::Open(file.path.string()));
    } catch (const velloria::error&) {
      continue;
    }
    color::DeviceColorSpaceCache cache;
    ColorSpaceEnvironment env;
    env.cache = &cache;
    const auto start = std::chrono::steady_clock::now();
    const int32_t highest = std::min(store->highest_object_number(), 200000);
    for (int32_t num = 1; num <= highest; ++num) {
      if ((num & 255) == 0 && std::chrono::steady_clock::now() - start > std::chrono::milliseconds(500)) break;
      try {
        const Object root = Object::MakeFromIndirectObject(store->GetIndirectObject(num), store.get());
        int budget = 100000;
        Walk(root, 0, env, file.rel + " object " + std::to_string(num), tally, budget);
      } catch (const velloria::error&) {
        // an object or container the store cannot read: not a colour space's fault
      }
    }
  }
  std::string list;
  for (const std::string& f : tally.failures) list += "\n  " + f;
  EXPECT_TRUE(tally.failures.empty()) << tally.failures.size() << " of " << tally.spaces << " spaces failed:" << list;
  EXPECT_GT(tally.spaces, 0);
  std::printf("%d colour spaces, %d with unreadable stream data, %zu failures\n", tally.spaces, tally.unsupported,
              tally.failures.size());
}

}  // namespace
}  // namespace velloria::pdf::pdfcolor
