// Every colour space named in the corpus (ColorSpace resources, images, shadings, groups) builds,
// and converts a colour into RGB.
#include "velloria/color/CreateColorSpace.h"

#include "testkit/CorpusObjects.h"
#include "velloria/objectstore/Object.h"
#include "velloria/runtime/Error.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velloria::pdf::pdfcolor {
namespace {

using store::Dictionary;
using store::DictionaryIterator;
using store::Object;

// Results for the whole corpus. Each attempt counts in spaces, including those that end up as
// unsupported or as a failure.
struct Tally {
  int spaces = 0;
  int unsupported = 0;  // stream data the store cannot decode yet
  std::vector<std::string> failures;
};

// Used for bare names only. A name outside this list is taken for a resource name, which can't be
// resolved here because the environment has no resources.
bool IsFamily(std::string_view name) {
  for (std::string_view f : {"DeviceGray", "DeviceRGB", "DeviceCMYK", "Pattern", "CalGray", "CalRGB", "CalCMYK",
                             "Lab", "G", "RGB", "CMYK"}) {
    if (name == f) return true;
  }
  return false;
}

// Builds one space and converts one colour with it. Values that are neither a name nor an array
// starting with a name are passed over without being counted.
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
    // A pattern without an underlying space has no colours of its own, so there is nothing to
    // convert.
    if (!info.space) return;
    color::ColorSpaceRef rgb = color::GetUnmanagedColorSpace(*env.cache, color::kFamilyRGB);
    auto f = info.space->MakeFloatConverter(*rgb, 1, 1, false);
    auto b = info.space->MakeByteConverter(*rgb, 1, 1, false);
    // Every component gets a middle value, 0.5 or 128, and three outputs are enough because the
    // target is RGB.
    std::vector<float> in(static_cast<size_t>(info.components), 0.5f), out(3);
    std::vector<uint8_t> bin(static_cast<size_t>(info.components), 128), bout(3);
    f->Convert(out.data(), sizeof(float), in.data(), sizeof(float));
    // The byte result is not compared with anything; this call only has to finish without an
    // error.
    b->Convert(bout.data(), 1, bin.data(), 1);
    for (float v : out) {
      // Written as a negation so that NaN fails too, since every comparison with NaN is false.
      if (!(v >= 0.0f && v <= 1.0f)) {
        tally.failures.push_back(where + ": " + std::string(name) + " converts to " + std::to_string(v));
        return;
      }
    }
  } catch (const velloria::error& e) {
    // Stream data that can't be read yet is counted apart and does not fail the test; any other
    // engine error does.
    if (e.code == kVellorRuntimeUnsupportedErr) {
      ++tally.unsupported;
    } else {
      tally.failures.push_back(where + ": " + std::string(name) + " failed with error " + std::to_string(e.code));
    }
  }
}

TEST(ColorSpaceCorpusTest, EveryNamedColorSpaceBuilds) {
  if (mira::testkit::Corpus().empty()) GTEST_SKIP() << "corpus not found";
  Tally tally;
  mira::testkit::ForEachPlainCorpusFile([&](const mira::testkit::CorpusFile& file, std::shared_ptr<store::Store> store) {
    // The cache lives as long as one file, so spaces are shared within that file only.
    color::DeviceColorSpaceCache cache;
    ColorSpaceEnvironment env;
    env.cache = &cache;
    // /ColorSpace entries: a resources dictionary of spaces, or one space of an image, shading or group.
    mira::testkit::ForEachDictionaryOfObjects(*store, file.rel, [&](const Dictionary& dict, const std::string& where) {
      const Object cs = dict.Get("ColorSpace");
      if (cs.IsDictionary()) {
        for (DictionaryIterator it(cs.AsDictionary()); !it.AtEnd(); it.Next()) Build(it.CurrentValue(), env, where, tally);
      } else if (!cs.IsNull()) {
        Build(cs, env, where, tally);
      }
    });
  });
  std::string list;
  for (const std::string& f : tally.failures) list += "\n  " + f;
  EXPECT_TRUE(tally.failures.empty()) << tally.failures.size() << " of " << tally.spaces << " spaces failed:" << list;
  // Without this, a corpus in which no space was found would pass unnoticed.
  EXPECT_GT(tally.spaces, 0);
  std::printf("%d colour spaces, %d with unreadable stream data, %zu failures\n", tally.spaces, tally.unsupported,
              tally.failures.size());
}

}  // namespace
}  // namespace velloria::pdf::pdfcolor
