/*
 * Checks how colour spaces are made from names and arrays in a document, and which malformed ones
 * are refused. Each test writes a small PDF in memory through Doc, asks for a space by name or by
 * array, and then looks at its kind, components and initial colour or converts sample values with
 * it. Objects and the resource entries must be in place before the first request, because that
 * request builds the file. Spaces that share a Doc also share one device space cache, so some
 * checks compare pointers.
 */
#include "velloria/color/CreateColorSpace.h"

#include "ColorTestUtil.h"
#include "testkit/PdfBuilder.h"
#include "velloria/color/DeviceNColorSpace.h"
#include "velloria/color/IndexedColorSpace.h"
#include "velloria/io/DataStore.h"
#include "velloria/objectstore/Object.h"
#include "velloria/objectstore/Store.h"

#include <gtest/gtest.h>

#include <string>

namespace velloria::pdf::pdfcolor {
namespace {

using color::testing::ConvertByte;
using color::testing::ConvertFloat;
using color::testing::ErrorCode;

// A document whose object 2 is a resources dictionary with the given ColorSpace entries; further
// objects (functions, streams) are added before Open.
class Doc {
 public:
  explicit Doc(std::string spaces = "") : spaces_(std::move(spaces)) {}
  int Add(std::string body) { return b_.Add(std::move(body)); }
  int AddStream(std::string dict, std::string_view data) { return b_.AddStream(std::move(dict), data); }
  std::string Ref(int n) { return std::to_string(n) + " 0 R"; }
  // Needed when the entries refer to other objects, whose numbers are known only after they have
  // been added. It has no effect once the first space has been requested.
  void SetSpaces(std::string spaces) { spaces_ = std::move(spaces); }

  // Passes no array, so the name alone decides: a family, an abbreviation where allowed, or a key
  // in the resources.
  ColorSpaceInfo Create(std::string_view name, bool abbreviations = true, bool separations = true,
                        bool sixteen = false) {
    Open();
    return CreateColorSpace(env_, name, abbreviations, separations, nullptr, 0, sixteen);
  }
  // Creates the space of the ColorSpace resource `key` from its array, as an image would.
  ColorSpaceInfo CreateArray(std::string_view key, bool sixteen = false) {
    Open();
    CSArray array(LookupColorSpaceResource(env_.resources, key).AsArray());
    return CreateColorSpace(env_, array.GetName(0), true, true, &array, 0, sixteen);
  }
  color::DeviceColorSpaceCache& cache() { return cache_; }

 private:
  // Builds the file on the first request and returns at once on later ones, so anything added
  // afterwards never reaches the store. The reserved resources object has to be filled before
  // Build writes the bytes.
  void Open() {
    if (store_) return;
    b_.Set(resources_, "<< /ColorSpace << " + spaces_ + " >> >>");
    bytes_ = b_.Build(catalog_);
    store_ = std::make_shared<store::Store>(data_io::MakeMemoryStore(std::string_view(bytes_)));
    env_.resources = store_->ResolveReference({resources_, 0}).AsDictionary();
    env_.cache = &cache_;
  }

  std::string spaces_;
  // Must stay above the two numbers below, whose initialisers call it; members are initialised in
  // the order of declaration.
  mira::testkit::PdfBuilder b_;
  int catalog_ = b_.Add("<< /Type /Catalog >>");
  int resources_ = b_.Reserve();
  // Held as a member, and above the store, so that the view given to the store stays valid for as
  // long as the store exists.
  std::string bytes_;
  std::shared_ptr<store::Store> store_;
  color::DeviceColorSpaceCache cache_;
  ColorSpaceEnvironment env_;
};

color::ColorSpaceRef Device(color::DeviceColorSpaceCache& cache, int32_t family) {
  return color::GetUnmanagedColorSpace(cache, family);
}

// The same name can mean different things: RGB is DeviceRGB with three components when
// abbreviations are allowed, but the resource /RGB, here DeviceCMYK with four, when they are not.
// A resource may name a family, as Gr does, but not another resource, so Twice fails.
TEST(CreateColorSpaceTest, FamiliesAbbreviationsAndResourceNames) {
  Doc doc("/Gr /DeviceGray /Twice /Gr /RGB /DeviceCMYK");
  struct Case {
    const char* name;
    bool abbreviations;
    int32_t components;  // -1: error 2
  } cases[] = {
      {"DeviceGray", false, 1}, {"DeviceRGB", false, 3}, {"DeviceCMYK", false, 4}, {"CalCMYK", false, 4},
      {"G", true, 1},           {"CMYK", true, 4},       {"RGB", true, 3},
      {"RGB", false, 4},  // a resource name for the CS operator
      {"G", false, -1},   {"Gr", false, 1},
      {"Twice", false, -1},  // a resource naming another resource
      {"Missing", false, -1},
  };
  for (const Case& c : cases) {
    if (c.components < 0) {
      EXPECT_EQ(ErrorCode([&] { doc.Create(c.name, c.abbreviations); }), kVellorRuntimeCorruptDataErr) << c.name;
    } else {
      ColorSpaceInfo info = doc.Create(c.name, c.abbreviations);
      EXPECT_EQ(info.kind, kKindColorSpace) << c.name;
      EXPECT_EQ(info.components, c.components) << c.name;
      ASSERT_TRUE(info.space) << c.name;
      EXPECT_EQ(info.initial.size(), static_cast<size_t>(c.components));
    }
  }
  // Both requests return the very same object from the cache. The pointers are compared, not just
  // the families.
  EXPECT_EQ(doc.Create("DeviceRGB").space.get(), doc.Create("DeviceRGB").space.get());
  // The starting colour in CMYK is black, which needs 1 in the last component; all zeros would be
  // white.
  EXPECT_EQ(doc.Create("CMYK").initial, (std::vector<float>{0, 0, 0, 1}));
}

TEST(CreateColorSpaceTest, PatternsAndIndexedSpaces) {
  Doc doc;
  // The length is given because the data starts with zero bytes, at which a plain C string would
  // end.
  const int lookup = doc.AddStream("", std::string("\x00\x00\x00\xff\xff\xff", 6));
  const int tint = doc.Add("<< /FunctionType 2 /Domain [0 1] /C0 [1] /C1 [0] /N 1 >>");
  doc.SetSpaces("/P1 [/Pattern] /P2 [/Pattern /DeviceRGB] /P3 [/Pattern /Pattern] /I1 [/Indexed /DeviceRGB 1 <FF000000FF00>]"
                " /I2 [/Indexed /DeviceRGB 1 " + doc.Ref(lookup) + "] /I3 [/Indexed /Pattern 1 <00>]"
                " /I4 [/Indexed [/Indexed /DeviceGray 0 <00>] 0 <00>] /I5 [/Indexed [/Separation /None /DeviceGray " +
                doc.Ref(tint) + "] 1 <00FF>] /I6 [/Indexed /DeviceRGB 2 <FF0000>] /I7 [/I /RGB 0 <000000>]");
  ColorSpaceInfo p1 = doc.CreateArray("P1");
  EXPECT_EQ(p1.kind, kKindPattern);
  // A pattern alone has no space and no components. With /DeviceRGB beneath it, the components are
  // those of the underlying space, and a pattern beneath a pattern is refused.
  EXPECT_FALSE(p1.space);
  EXPECT_EQ(p1.components, 0);
  ColorSpaceInfo p2 = doc.CreateArray("P2");
  EXPECT_EQ(p2.kind, kKindPattern);
  EXPECT_EQ(p2.components, 3);
  EXPECT_TRUE(p2.has_underlying_space);
  EXPECT_EQ(ErrorCode([&] { doc.CreateArray("P3"); }), kVellorRuntimeCorruptDataErr);

  auto rgb = Device(doc.cache(), color::kFamilyRGB);
  // The table may be a string or a stream. Index 1 selects the second group of three bytes:
  // 00FF00, green, in I1 and FFFFFF, white, in I2.
  for (const char* key : {"I1", "I2"}) {
    ColorSpaceInfo info = doc.CreateArray(key);
    EXPECT_EQ(info.kind, kKindIndexed);
    EXPECT_EQ(info.components, 1);
    ASSERT_TRUE(info.space && info.space->IsIndexed());
    auto cv = info.space->MakeByteConverter(*rgb, 1, 1, false);
    EXPECT_EQ(ConvertByte(*cv, {1}), std::string(key) == "I1" ? (std::vector<int>{0, 255, 0}) : (std::vector<int>{255, 255, 255}));
  }
  EXPECT_EQ(ErrorCode([&] { doc.CreateArray("I3"); }), kVellorRuntimeCorruptDataErr);
  EXPECT_EQ(ErrorCode([&] { doc.CreateArray("I4"); }), kVellorRuntimeCorruptDataErr);
  // The base is a Separation named None, and the indexed space on top of it inherits that it
  // paints nothing.
  EXPECT_TRUE(doc.CreateArray("I5").paints_nothing);
  // A highest index of 2 means three entries of three bytes, nine in all, and the string holds
  // only three.
  EXPECT_EQ(ErrorCode([&] { doc.CreateArray("I6"); }), kVellorRuntimeCorruptDataErr);  // lookup too short
  EXPECT_EQ(doc.CreateArray("I7").kind, kKindIndexed);
}

// Of these defaults only the Lab array changes the family. The others leave RGB: some have the
// wrong form or family, one can't be built, and two lead back to each other through DefaultGray.
TEST(CreateColorSpaceTest, DefaultSpacesSubstituteOnlyMatchingFamilies) {
  struct Case {
    const char* spaces;
    int32_t family;  // of the space DeviceRGB becomes
  } cases[] = {
      {"/DefaultRGB [/Lab << >>]", color::kFamilyLab},
      {"/DefaultRGB [/CalRGB << >>]", color::kFamilyRGB},
      {"/DefaultRGB [/CalGray << >>]", color::kFamilyRGB},
      {"/DefaultRGB /Lab", color::kFamilyRGB},
      {"/DefaultRGB [/DeviceRGB]", color::kFamilyRGB},
      {"/DefaultRGB [/Pattern]", color::kFamilyRGB},
      {"/DefaultRGB [/Lab 5]", color::kFamilyRGB},  // fails, dropped
      // Defaults naming each other's families end rather than substituting for ever.
      {"/DefaultRGB [/DeviceGray] /DefaultGray [/DeviceRGB]", color::kFamilyRGB},
      {"/DefaultRGB [/CalGray << >>] /DefaultGray [/Lab << >>]", color::kFamilyRGB},
  };
  for (const Case& c : cases) {
    Doc doc(c.spaces);
    // The abbreviation must go through the same substitution as the full name.
    for (const char* name : {"DeviceRGB", "RGB"}) {
      ColorSpaceInfo info = doc.Create(name);
      auto* space = dynamic_cast<color::UnmanagedColorSpace*>(info.space.get());
      ASSERT_TRUE(space) << c.spaces;
      EXPECT_EQ(space->family(), c.family) << c.spaces << " " << name;
    }
  }
  Doc icc;
  const int profile = icc.AddStream("/N 3", "profile");
  icc.SetSpaces("/DefaultRGB [/ICCBased " + icc.Ref(profile) + "]");
  // The mark that a space built from an ICCBased array carries in the next test is absent, so this
  // default did not take the place of DeviceRGB.
  EXPECT_FALSE(icc.Create("DeviceRGB").space->icc_origin());
  // A Default array whose first element is not a name is not caught.
  Doc bad("/DefaultGray [5]");
  // This differs from the failing Lab default above, which is dropped without an error; here the
  // error reaches the caller.
  EXPECT_EQ(ErrorCode([&] { bad.Create("DeviceGray"); }), kVellorRuntimeCorruptDataErr);
}

TEST(CreateColorSpaceTest, ICCBasedAndCIEBasedSpaces) {
  Doc doc;
  const int rgb3 = doc.AddStream("/N 3", "p");
  const int bad_alt = doc.AddStream("/N 3 /Alternate /DeviceGray", "p");
  const int lab_alt = doc.AddStream("/N 3 /Alternate [/Lab << >>]", "p");
  const int n2 = doc.AddStream("/N 2", "p");
  // The alternate names ICCBased again, so building it never reaches an end. The expected result
  // is the stack limit error, not a crash.
  const int loop = doc.AddStream("/N 3 /Alternate /ICCBased", "p");
  doc.SetSpaces("/A [/ICCBased " + doc.Ref(rgb3) + "] /B [/ICCBased " + doc.Ref(bad_alt) + "] /C [/ICCBased " +
                doc.Ref(lab_alt) + "] /D [/ICCBased " + doc.Ref(n2) + "] /E [/ICCBased " + doc.Ref(loop) +
                "] /L [/Lab << /Range [-100 100 -100 100] >>] /L2 [/Lab << /Range [0 1] >>] /Cal [/CalRGB << /Gamma [2 2 2] >>]");
  ColorSpaceInfo a = doc.CreateArray("A");
  // With three components and no alternate, the profile stream leads to the shared device RGB
  // space.
  EXPECT_EQ(a.space.get(), Device(doc.cache(), color::kFamilyRGB).get());
  EXPECT_TRUE(a.space->icc_origin());
  // The stream says three components but its alternate, DeviceGray, has one.
  EXPECT_EQ(ErrorCode([&] { doc.CreateArray("B"); }), kVellorRuntimeCorruptDataErr);
  ColorSpaceInfo c = doc.CreateArray("C");
  EXPECT_EQ(dynamic_cast<color::UnmanagedColorSpace&>(*c.space).family(), color::kFamilyLab);
  EXPECT_TRUE(c.space->extra_data().empty());
  EXPECT_EQ(ErrorCode([&] { doc.CreateArray("D"); }), kVellorRuntimeCorruptDataErr);
  EXPECT_EQ(ErrorCode([&] { doc.CreateArray("E"); }), kVellorRuntimeStackLimitErr);
  ColorSpaceInfo l = doc.CreateArray("L");
  // The values are minimum and maximum pairs, 0 to 100 for the first component and then the two
  // from /Range. With the sixteen-bit flag, the pairs from /Range are halved to -50 and 50, while
  // the first stays as it is.
  EXPECT_EQ(std::vector<float>(l.space->extra_data().begin(), l.space->extra_data().end()),
            (std::vector<float>{0, 100, -100, 100, -100, 100}));
  ColorSpaceInfo l16 = doc.CreateArray("L", true);
  EXPECT_EQ(std::vector<float>(l16.space->extra_data().begin(), l16.space->extra_data().end()),
            (std::vector<float>{0, 100, -50, 50, -50, 50}));
  // /Range needs two pairs, and this one has only a single pair.
  EXPECT_EQ(ErrorCode([&] { doc.CreateArray("L2"); }), kVellorRuntimeCorruptDataErr);
  // The gamma makes no difference: the result is the cached device RGB space itself.
  EXPECT_EQ(doc.CreateArray("Cal").space.get(), Device(doc.cache(), color::kFamilyRGB).get());
}

TEST(CreateColorSpaceTest, SeparationAndDeviceN) {
  Doc doc;
  // Tint transforms that would give recognisably different colours from the process shortcut.
  const int f1 = doc.Add("<< /FunctionType 2 /Domain [0 1] /C0 [0 0 0 0] /C1 [0 0 0 1] /N 1 >>");
  const int g1 = doc.Add("<< /FunctionType 2 /Domain [0 1] /N 1 >>");
  const int f3 = doc.Add("<< /FunctionType 2 /Domain [0 1] /C0 [0 0 0] /C1 [1 1 1] /N 1 >>");
  // Throws both inputs away and returns four zeros, so an all-zero result proves that the function
  // really ran.
  const int f2 = doc.AddStream("/FunctionType 4 /Domain [0 1 0 1] /Range [0 1 0 1 0 1 0 1]", "{ pop pop 0 0 0 0 }");
  const int f43 = doc.AddStream("/FunctionType 4 /Domain [0 1 0 1 0 1 0 1] /Range [0 1 0 1 0 1]", "{ pop pop pop }");
  // Takes six inputs and drops the top two, leaving the first four as CMYK.
  const int f6 = doc.AddStream("/FunctionType 4 /Domain [0 1 0 1 0 1 0 1 0 1 0 1] /Range [0 1 0 1 0 1 0 1]",
                               "{ pop pop }");
  doc.SetSpaces("/Cy [/Separation /Cyan /DeviceCMYK " + doc.Ref(f1) + "] /Spot [/Separation /Spot /DeviceCMYK " +
                doc.Ref(f3) + "] /MB [/DeviceN [/Magenta /Black] /DeviceCMYK " + doc.Ref(f2) +
                "] /MBP [/DeviceN [/Magenta /Black] /DeviceCMYK " + doc.Ref(f2) + " << /Process << >> >>]" +
                " /RGBC [/DeviceN [/Red /Green /Blue /Cyan] /DeviceRGB " + doc.Ref(f43) + " << /Process << >> >>]" +
                " /All [/Separation /All /DeviceGray " + doc.Ref(f1) + "] /Id2 [/DeviceN [/A /B] /DeviceGray /Identity]" +
                " /Id1 [/DeviceN [/A] /DeviceGray /Identity] /Six [/DeviceN [/A /B /C /D /E /F] /DeviceCMYK " +
                doc.Ref(f6) + "] /SixShort [/DeviceN [/A /B /C /D /E /F] /DeviceCMYK " + doc.Ref(f1) + "]" +
                " /None [/Separation /None /DeviceGray " + doc.Ref(g1) + "] /Nones [/DeviceN [/None /None] /DeviceCMYK " +
                doc.Ref(f2) + "] /Sep2 [/Separation /Cyan [/Separation /Cyan /DeviceCMYK " + doc.Ref(f1) + "] /Identity]");
  auto cmyk = Device(doc.cache(), color::kFamilyCMYK);
  auto rgb = Device(doc.cache(), color::kFamilyRGB);
  auto gray = Device(doc.cache(), color::kFamilyGray);

  auto cy = doc.CreateArray("Cy").space->MakeFloatConverter(*cmyk, 1, 1, false);
  // Tint 0.7 lands directly in the cyan component. Had f1 been evaluated, it would have given 0.7
  // of black instead.
  EXPECT_EQ(ConvertFloat(*cy, {0.7f}), (std::vector<float>{0.7f, 0, 0, 0}));
  auto cy8 = doc.CreateArray("Cy").space->MakeByteConverter(*cmyk, 1, 1, false);
  EXPECT_EQ(ConvertByte(*cy8, {128}), (std::vector<int>{128, 0, 0, 0}));
  // The function f3 returns three values where DeviceCMYK needs four.
  EXPECT_EQ(ErrorCode([&] { doc.CreateArray("Spot"); }), kVellorRuntimeCorruptDataErr);
  auto mb = doc.CreateArray("MB").space->MakeFloatConverter(*cmyk, 1, 1, false);
  EXPECT_EQ(ConvertFloat(*mb, {0.5f, 0.25f}), (std::vector<float>{0, 0, 0, 0}));  // f2 evaluated
  auto mbp = doc.CreateArray("MBP").space->MakeFloatConverter(*cmyk, 1, 1, false);
  // The attributes with a /Process entry are the only difference from MB. They let Magenta and
  // Black go straight to the second and fourth components, so f2 is not used.
  EXPECT_EQ(ConvertFloat(*mbp, {0.5f, 0.25f}), (std::vector<float>{0, 0.5f, 0, 0.25f}));
  EXPECT_EQ(doc.CreateArray("RGBC").components, 4);

  ColorSpaceInfo all = doc.CreateArray("All");
  auto all_rgb = all.space->MakeFloatConverter(*rgb, 1, 1, false);
  EXPECT_EQ(ConvertFloat(*all_rgb, {1}), (std::vector<float>{0, 0, 0}));
  // Identity returns as many values as it takes, so two colorants can't feed the single component
  // of DeviceGray. With one colorant, as in Id1, it fits and 0.3 passes through.
  EXPECT_EQ(ErrorCode([&] { doc.CreateArray("Id2"); }), kVellorRuntimeCorruptDataErr);
  auto id1 = doc.CreateArray("Id1").space->MakeFloatConverter(*gray, 1, 1, false);
  EXPECT_EQ(ConvertFloat(*id1, {0.3f}), (std::vector<float>{0.3f}));

  ColorSpaceInfo six = doc.CreateArray("Six");
  EXPECT_EQ(six.components, 6);
  EXPECT_EQ(six.initial, (std::vector<float>{0, 0, 0, 1, 0, 0}));
  auto six_cv = six.space->MakeFloatConverter(*cmyk, 1, 1, false);
  EXPECT_EQ(ConvertFloat(*six_cv, {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f}), (std::vector<float>{0.1f, 0.2f, 0.3f, 0.4f}));
  // The function f1 takes one input, while six colorants need six.
  EXPECT_EQ(ErrorCode([&] { doc.CreateArray("SixShort"); }), kVellorRuntimeCorruptDataErr);

  EXPECT_TRUE(doc.CreateArray("None").paints_nothing);
  // DeviceN paints nothing when all its colorants are None; ordinary colorants such as those of MB
  // do paint.
  EXPECT_TRUE(doc.CreateArray("Nones").paints_nothing);
  EXPECT_FALSE(doc.CreateArray("MB").paints_nothing);
  EXPECT_EQ(ErrorCode([&] { doc.CreateArray("Sep2"); }), kVellorRuntimeCorruptDataErr);  // alternate may not be a Separation
  // The same resource is refused when the caller does not allow separations.
  EXPECT_EQ(ErrorCode([&] { doc.Create("Cy", true, false); }), kVellorRuntimeCorruptDataErr);
}

}  // namespace
}  // namespace velloria::pdf::pdfcolor
