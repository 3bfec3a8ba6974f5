/*
 * Builds soft masks from small PDF documents held in memory and checks their values pixel by
 * pixel, the errors for malformed dictionaries, and the painter that reads a finished mask.
 * MaskDoc supplies the SMask object and the colour environment, and MakeSoftMask turns them into a
 * mask. The content of the mask form is not parsed from the file: a callback made by Painter
 * composites constant rectangles into the group instead. That callback allocates from the current
 * thread's transient heap, so a ThreadLocalStoreScope must be open before a mask is made.
 */
#include "velloria/pdf/render/SoftMask.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "testkit/PdfBuilder.h"
#include "velloria/color/UnmanagedColorSpace.h"
#include "velloria/imaging_model/Blitter.h"
#include "velloria/imaging_model/FastPixelBufferRasterPainter.h"
#include "velloria/io/DataStore.h"
#include "velloria/objectstore/Store.h"
#include "velloria/runtime/Error.h"
#include "velloria/runtime/ThreadLocalStore.h"

namespace velloria::pdf::render {
namespace {

using imaging_model::DeviceRegion;
using imaging_model::FastPixelBufferRasterPainter;
using imaging_model::IntRect;
using imaging_model::Matrix;
using imaging_model::PlaneGeometry;
using imaging_model::PlaneRef;
using imaging_model::RasterPainter;
using imaging_model::TransparencyGroup;

// An SMask dictionary (object 2) beside a mask form (object 3, written "G" in the body).
class MaskDoc {
 public:
  // The form dictionary must start with << and end with >>, because two characters are cut from
  // either end before the builder adds its own. The default form has no /Group, which is enough
  // for an alpha mask but not for a luminosity mask.
  MaskDoc(std::string smask, std::string form_dict = "<< /Subtype /Form /BBox [0 0 10 10] >>") {
    const int root = b_.Add("<< /Type /Catalog >>");
    // The SMask's number is reserved before the form is added and its body is set afterwards,
    // because that body needs the form's number.
    const int smask_num = b_.Reserve();
    // The builder writes the stream dictionary's brackets itself.
    const int form = b_.AddStream(form_dict.substr(2, form_dict.size() - 4), "");
    const std::string ref = std::to_string(form) + " 0 R";
    // The pattern needs a space on both sides, so the key /G is left alone and its value is
    // replaced: "/G G >>" becomes "/G 3 0 R >>". The new text contains no " G ", so the loop ends.
    for (size_t at; (at = smask.find(" G ")) != std::string::npos;) smask.replace(at, 3, " " + ref + " ");
    b_.Set(smask_num, smask);
    bytes_ = b_.Build(root);
    store_ = std::make_shared<store::Store>(data_io::MakeMemoryStore(std::string_view(bytes_)));
    object_ = store_->ResolveReference({smask_num, 0});
    // The environment points at this object's own cache, so a copy of a MaskDoc would still refer
    // to the cache of the one it was copied from.
    env_.cache = &cache_;
  }
  const store::Object& smask() const { return object_; }
  const pdfcolor::ColorSpaceEnvironment& env() const { return env_; }
  color::ColorSpaceRef Space(int32_t family) { return color::GetUnmanagedColorSpace(cache_, family); }

 private:
  mira::testkit::PdfBuilder b_;
  // The store reads through a view of these bytes, so they are declared before it and destroyed
  // after it.
  std::string bytes_;
  std::shared_ptr<store::Store> store_;
  store::Object object_;
  color::DeviceColorSpaceCache cache_;
  pdfcolor::ColorSpaceEnvironment env_;
};

// Draws a constant colour (bytes in the blending space) at an opacity over a rectangle.
struct Paint {
  IntRect rect;
  // This holds one byte per component, one for gray or three for RGB, and at most four, since
  // Painter allocates four bytes for them.
  std::vector<uint8_t> colour;
  float opacity = 1.0f;
};

// The paints are captured by value, so the callback stays usable after the caller's temporary list
// is gone. `seen` is captured as a pointer, and what it points at must outlive the call to
// MakeSoftMask. It receives the matrix the callback was given, even when there is nothing to
// paint.
SoftMaskPlayer Painter(const std::vector<Paint>& paints, Matrix* seen = nullptr) {
  return [paints, seen](TransparencyGroup& group, const store::Dictionary&, const Matrix& ctm) {
    if (seen) *seen = ctm;
    TransientHeap& heap = CurrentTransientHeap();
    for (const Paint& p : paints) {
      // What one paint allocates is released before the next one starts, so it need only last
      // through its Composite call.
      TransientHeapMark mark(heap);
      const int32_t n = static_cast<int32_t>(p.colour.size());
      auto* bytes = static_cast<uint8_t*>(heap.Allocate(4, 32));
      for (int32_t i = 0; i < n; ++i) bytes[i] = p.colour[static_cast<size_t>(i)];
      auto* geo = imaging_model::NewRecord<PlaneGeometry>(heap, PlaneGeometry{n, 0, 1, 0, 0, 1});
      auto* ref = imaging_model::NewRecord<PlaneRef>(heap, PlaneRef{&imaging_model::UnboundedOrigin(), geo, bytes, 0});
      RasterPainter* colour = heap.New<FastPixelBufferRasterPainter>(&imaging_model::ConstantOnePlane(),
                                                                     &imaging_model::ConstantOnePlane(), ref, heap);
      // Composite is asked for the whole group, and this clip is what confines the paint to its
      // rectangle.
      imaging_model::ClipRegion clip(heap, p.rect);
      group.Composite(group.bounds(), &clip, nullptr, FastPixelBufferRasterPainter::CreateConstantOpacity({}, p.opacity, heap),
                      colour, nullptr);
    }
  };
}

const IntRect kBounds{0, 0, 8, 4};
// This is the left half of kBounds. The tests sample (1, 2) inside it and (6, 3) outside it.
const IntRect kLeft{0, 0, 4, 4};

TEST(SoftMaskTest, MaskValuesByKindBackdropAndTransfer) {
  ThreadLocalStoreScope scope;
  // An opacity of 0.5 comes out as 127, and so does a BC of 0.5. Squaring 127/255 gives about
  // 0.248, which comes out as 63. Pure red has a luminosity of 77, about 0.3 of 255, where taking
  // the first channel would give 255. Components in BC beyond those of the space are ignored.
  const struct {
    const char* name;
    std::string smask;
    int32_t family;  // blending space
    std::vector<Paint> paints;
    int left, right;
  } cases[] = {
      {"alpha of nothing", "<< /S /Alpha /G G >>", color::kFamilyRGB, {}, 0, 0},
      {"alpha of a half-opaque fill", "<< /S /Alpha /G G >>", color::kFamilyRGB, {{kLeft, {9, 9, 9}, 0.5f}}, 127, 0},
      {"luminosity BC 1, empty", "<< /S /Luminosity /BC [1] /G G >>", color::kFamilyGray, {}, 255, 255},
      {"luminosity default BC, empty", "<< /S /Luminosity /G G >>", color::kFamilyGray, {}, 0, 0},
      {"luminosity of red, not its first channel", "<< /S /Luminosity /BC [0 0 0] /G G >>", color::kFamilyRGB,
       {{kLeft, {255, 0, 0}}}, 77, 0},
      {"luminosity of a gray fill", "<< /S /Luminosity /BC [0 0 0] /G G >>", color::kFamilyGray, {{kLeft, {200}}}, 200,
       0},
      {"BC longer than the space", "<< /S /Luminosity /BC [1 0 0 0 0] /G G >>", color::kFamilyGray, {}, 255, 255},
      {"TR Identity", "<< /S /Luminosity /BC [0.5] /TR /Identity /G G >>", color::kFamilyGray, {}, 127, 127},
      {"TR squares", "<< /S /Luminosity /BC [0.5] /TR << /FunctionType 2 /Domain [0 1] /N 2 >> /G G >>",
       color::kFamilyGray, {}, 63, 63},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Luminosity masks name their group's colour space; DeviceGray unless the case blends in RGB.
    const std::string cs = c.family == color::kFamilyRGB ? "/DeviceRGB" : "/DeviceGray";
    MaskDoc doc(c.smask, "<< /Subtype /Form /BBox [0 0 10 10] /Group << /S /Transparency /CS " + cs + " >> >>");
    // The mark is declared before the mask, so the mask is released before the heap is rewound.
    TransientHeapMark mark(CurrentTransientHeap());
    SoftMaskRef mask = MakeSoftMask(doc.smask(), kBounds, doc.Space(c.family), doc.env(), Matrix{}, Painter(c.paints));
    ASSERT_NE(mask, nullptr);
    EXPECT_EQ(mask->at(1, 2), c.left);
    EXPECT_EQ(mask->at(6, 3), c.right);
  }
}

TEST(SoftMaskTest, NoneAndMalformedMasks) {
  ThreadLocalStoreScope scope;
  // A luminosity mask needs a /Group with /S /Transparency and a usable /CS, while an alpha mask
  // does without. A BC with too few components is an error, although the test above accepts one
  // with too many.
  const struct {
    std::string smask;
    std::string form;
    int32_t code;  // -1: no mask
  } cases[] = {
      {"/None", "<< >>", -1},
      {"5", "<< >>", kVellorRuntimeCorruptDataErr},
      {"/Other", "<< >>", kVellorRuntimeCorruptDataErr},
      {"<< /S /Alpha >>", "<< >>", kVellorRuntimeCorruptDataErr},
      {"<< /G G >>", "<< >>", kVellorRuntimeCorruptDataErr},
      {"<< /S /Shape /G G >>", "<< >>", kVellorRuntimeUnsupportedErr},
      {"<< /S /Alpha /G G >>", "<< /Matrix 5 >>", kVellorRuntimeCorruptDataErr},
      {"<< /S /Luminosity /G G >>", "<< >>", kVellorRuntimeCorruptDataErr},
      {"<< /S /Luminosity /G G >>", "<< /Group << /S /Transparency >> >>", kVellorRuntimeCorruptDataErr},
      {"<< /S /Luminosity /G G >>", "<< /Group << /S /Other /CS /DeviceGray >> >>", kVellorRuntimeCorruptDataErr},
      {"<< /S /Luminosity /G G >>", "<< /Group << /S /Transparency /CS /Nonsense >> >>", kVellorRuntimeUnsupportedErr},
      {"<< /S /Luminosity /BC [1 1] /G G >>", "<< /Group << /S /Transparency /CS /DeviceRGB >> >>",
       kVellorRuntimeCorruptDataErr},
      {"<< /S /Luminosity /BC [(a)] /G G >>", "<< /Group << /S /Transparency /CS /DeviceGray >> >>",
       kVellorRuntimeCorruptDataErr},
      {"<< /S /Alpha /TR /Curve /G G >>", "<< >>", kVellorRuntimeCorruptDataErr},
      {"<< /S /Alpha /TR 3 /G G >>", "<< >>", kVellorRuntimeCorruptDataErr},
      {"<< /S /Alpha /TR << /FunctionType 2 /Domain [0 1 0 1] /N 1 >> /G G >>", "<< >>", kVellorRuntimeCorruptDataErr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.smask + " with form " + c.form);
    MaskDoc doc(c.smask, c.form);
    TransientHeapMark mark(CurrentTransientHeap());
    try {
      SoftMaskRef mask = MakeSoftMask(doc.smask(), kBounds, doc.Space(color::kFamilyRGB), doc.env(), Matrix{}, Painter({}));
      // Reaching this line means nothing was thrown, so a case that expects an error fails here.
      // The catch below covers the reverse.
      EXPECT_EQ(c.code, -1);
      EXPECT_EQ(mask, nullptr);
    } catch (const velloria::error& e) {
      EXPECT_EQ(e.code, c.code);
    }
  }
}

// The group's /BBox limits the mask: beyond it a luminosity mask is its backdrop's luminosity
// without the transfer function, an alpha mask the transferred 0.
TEST(SoftMaskTest, TheGroupBoxLimitsTheMask) {
  ThreadLocalStoreScope scope;
  const std::string tr = "/TR << /FunctionType 2 /Domain [0 1] /C0 [0.25] /C1 [0.75] /N 1 >>";
  // The function turns 0 into 0.25, which comes out as 63. The luminosity case paints 0 inside the
  // box and gets 63 there. Beyond it the backdrop of 1 stays at 255, where the function would have
  // made it about 191. The box ends at x = 4, so the sample at x = 6 lies beyond it.
  const struct {
    const char* name;
    std::string smask;
    std::vector<Paint> paints;
    int inside, beyond;
  } cases[] = {
      {"luminosity: BC as it stands beyond the box", "<< /S /Luminosity /BC [1] " + tr + " /G G >>",
       {{kLeft, {0}}}, 63, 255},
      {"alpha: the transferred 0 beyond the box", "<< /S /Alpha " + tr + " /G G >>", {}, 63, 63},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MaskDoc doc(c.smask, "<< /Subtype /Form /BBox [0 0 4 10] /Group << /S /Transparency /CS /DeviceGray >> >>");
    TransientHeapMark mark(CurrentTransientHeap());
    SoftMaskRef mask =
        MakeSoftMask(doc.smask(), kBounds, doc.Space(color::kFamilyGray), doc.env(), Matrix{}, Painter(c.paints));
    ASSERT_NE(mask, nullptr);
    EXPECT_EQ(mask->at(1, 2), c.inside);
    EXPECT_EQ(mask->at(6, 3), c.beyond);
  }
  // The box on the device: pixels whose centres it holds.
  MaskDoc doc("<< /S /Alpha /G G >>", "<< /Subtype /Form /BBox [0.4 0 4.6 10] >>");
  // Doubled in x, the box runs from 0.8 to 9.2. The centre of pixel 0, at 0.5, is outside and that
  // of pixel 1 inside; 8.5 is inside and 9.5 outside. That gives x0 = 1 and an exclusive x1 = 9.
  const std::optional<IntRect> box = FormBoxOnDevice(doc.smask().AsDictionary().Get("G").AsDictionary(), Matrix{2, 0, 0, 1, 0, 0});
  ASSERT_TRUE(box.has_value());
  EXPECT_EQ(box->x0, 1);
  EXPECT_EQ(box->x1, 9);
  EXPECT_EQ(box->y1, 10);
}

// The form's Matrix goes before the CTM: [2 0 0 2 5 0] under a CTM scaling by 3 and moving by
// (10, 20) draws at scale 6 from (25, 20).
TEST(SoftMaskTest, FormMatrixIsAppliedBeforeTheCurrentMatrix) {
  ThreadLocalStoreScope scope;
  MaskDoc doc("<< /S /Alpha /G G >>", "<< /Matrix [2 0 0 2 5 0] >>");
  TransientHeapMark mark(CurrentTransientHeap());
  Matrix seen;
  MakeSoftMask(doc.smask(), kBounds, doc.Space(color::kFamilyGray), doc.env(), Matrix{3, 0, 0, 3, 10, 20},
               Painter({}, &seen));
  EXPECT_FLOAT_EQ(seen.a, 6);
  EXPECT_FLOAT_EQ(seen.d, 6);
  EXPECT_FLOAT_EQ(seen.b, 0);
  EXPECT_FLOAT_EQ(seen.c, 0);
  EXPECT_FLOAT_EQ(seen.e, 25);
  // This offset is what tells the two orders apart. The form's matrix first gives 3 * 0 + 20 = 20,
  // the other order 2 * 20 + 0 = 40. The x offset is 25 either way: 3 * 5 + 10 or 2 * 10 + 5.
  EXPECT_FLOAT_EQ(seen.f, 20);
}

// The mask painter shows the mask as alpha (and as shape when used as coverage); beyond the
// mask's bounds nothing shows through.
TEST(SoftMaskTest, RasterPainterReadsTheMaskAndZeroBeyondIt) {
  ThreadLocalStoreScope scope;
  MaskDoc doc("<< /S /Alpha /G G >>");
  TransientHeap& heap = CurrentTransientHeap();
  TransientHeapMark mark(heap);
  SoftMaskRef mask = MakeSoftMask(doc.smask(), kBounds, doc.Space(color::kFamilyGray), doc.env(), Matrix{},
                                  Painter({{kLeft, {1}, 0.6f}}));
  // An opacity of 0.6 gives 0.6 * 255 = 153. The loop below relies on this value.
  ASSERT_EQ(mask->at(0, 0), 153);
  // The area reaches two pixels past the mask on the left and on the right, so the painter is also
  // asked for pixels the mask does not hold.
  const IntRect wide{-2, 0, 10, 4};
  for (const bool coverage : {false, true}) {
    SCOPED_TRACE(coverage);
    RasterPainter* p = MakeRasterPainter(*mask, DeviceRegion::FromRect(wide), coverage, heap);
    imaging_model::PixelLayout l = imaging_model::MakeGroupLayout(-1, 2, 3);
    imaging_model::Raster* out = imaging_model::Raster::CreateCleared(heap, heap, wide, l, true);
    imaging_model::BlitPainter(DeviceRegion::FromRect(wide), out->stored, nullptr, *p, heap);
    for (int32_t x = wide.x0; x < wide.x1; ++x) {
      // Zero is expected for two reasons: x from 4 to 7 lies in the mask but was not painted,
      // while x below 0 or from 8 on lies outside it.
      const int want = x >= 0 && x < 4 ? 153 : 0;
      EXPECT_EQ(*out->stored.alpha->Address(x, 1), want) << x;
      // Without coverage the shape is 255 across the row, even beyond the mask, and the alpha
      // alone carries the mask's values.
      EXPECT_EQ(*out->stored.shape->Address(x, 1), coverage ? want : 255) << x;
    }
  }
}

}  // namespace
}  // namespace velloria::pdf::render
