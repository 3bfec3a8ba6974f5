// The shading factory on shading dictionaries written by the test: malformed entries, degenerate
// shadings, and mesh data that ends early or is garbled.
#include "velloria/pdf/render/SmoothShade.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>

#include "ShadingTestData.h"
#include "testkit/PdfBuilder.h"
#include "velloria/color/UnmanagedColorSpace.h"
#include "velloria/imaging_model/Blitter.h"
#include "velloria/io/DataStore.h"
#include "velloria/objectstore/Store.h"
#include "velloria/runtime/ThreadLocalStore.h"

namespace velloria::pdf::render {
namespace {

using testing::FreeFormMesh;
using testing::kMeshDict;
using testing::LatticeMesh;
using testing::PatchMesh;

const std::string kRamp = "<< /FunctionType 2 /Domain [0 1] /C0 [1 0 0] /C1 [0 0 1] /N 1 >>";
// This function has one output, so an RGB shading needs an array of three of them, whereas kRamp
// gives three components by itself.
const std::string kGray = "<< /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [1] /N 1 >>";

// A document with one shading object (a dictionary, or a stream when `data` is given).
class ShadingDoc {
 public:
  // The body is written without brackets in both forms: the plain dictionary gets them here, and
  // the builder adds them for a stream. A pointer to an empty string still makes a stream; a null
  // pointer does not.
  ShadingDoc(const std::string& body, const std::string* data = nullptr) {
    mira::testkit::PdfBuilder b;
    const int catalog = b.Add("<< /Type /Catalog >>");
    shading_ = data ? b.AddStream(body, *data) : b.Add("<< " + body + " >>");
    bytes_ = b.Build(catalog);
    store_ = std::make_shared<store::Store>(data_io::MakeMemoryStore(std::string_view(bytes_)));
  }
  store::Dictionary Shading() { return store_->ResolveReference({shading_, 0}).AsDictionary(); }

 private:
  int shading_ = 0;
  // The store is built on a view of these bytes. Being declared before store_, they are destroyed
  // after it, and that order has to stay.
  std::string bytes_;
  std::shared_ptr<store::Store> store_;
};

// Three results can be told apart: a painter, an error code, or neither when the shading is valid
// but has nothing to paint. An error thrown while painting leaves both a code and painter set to
// true.
struct Outcome {
  int32_t code = -1;  // engine error, -1 for none
  bool painter = false;
};

// Creating the painter is not enough to exercise a shading, so the painter is also run over a 64 x
// 64 raster within the same try block. Errors from either step end up in the outcome. Exceptions
// of other types are not caught and fail the test that called this.
Outcome Make(ShadingDoc& doc, bool shading_operator, std::vector<uint8_t>* alpha = nullptr) {
  ThreadLocalStoreScope scope;
  TransientHeap& heap = CurrentTransientHeap();
  // The painter and the raster come from this heap and are gone once the function returns, which
  // is why the alpha values are copied out to the caller's vector.
  TransientHeapMark mark(heap);
  // The request holds a pointer to this cache, so the cache must live as long as the request is in
  // use.
  color::DeviceColorSpaceCache cache;
  SmoothShadeRequest req;
  req.region = imaging_model::DeviceRegion::FromRect({0, 0, 64, 64});
  req.destination = color::GetUnmanagedColorSpace(cache, 1);
  req.dest_components = 3;
  req.shading_operator = shading_operator;
  req.device_spaces = &cache;
  Outcome out;
  try {
    RasterPainter* p = CreateSmoothShadeRasterPainter(heap, req, doc.Shading());
    // This is recorded before painting starts, so a later error does not clear it.
    out.painter = p != nullptr;
    if (p) {
      imaging_model::PixelLayout l;
      l.color_count = 3, l.pixel_size = 4, l.reversed = 1, l.alpha_kind = 3, l.color_present = 1;
      // The raster starts cleared, so an alpha of 0 afterwards marks a pixel the shading did not
      // paint.
      imaging_model::Raster* r = imaging_model::Raster::CreateCleared(heap, heap, req.region.rect, l, true);
      imaging_model::BlitPainter(req.region, r->stored, nullptr, *p, heap);
      if (alpha) {
        // Values are appended row by row, so the caller finds pixel (x, y) at y * 64 + x, provided
        // the vector was empty to begin with.
        for (int32_t y = 0; y < 64; ++y)
          for (int32_t x = 0; x < 64; ++x) alpha->push_back(*r->alpha_ref.Address(x, y));
      }
    }
  } catch (const velloria::error& e) {
    out.code = e.code;
  }
  return out;
}

TEST(SmoothShadeTest, MalformedAndDegenerateShadings) {
  const std::string rgb = "/ColorSpace /DeviceRGB ";
  // An entry that is missing, has the wrong type or is too short gives code 2. The same malformed
  // Background is refused for a pattern but ignored when `sh` is true. The last two cases are
  // valid yet degenerate: two circles of radius 0, and an axis of length 0. They give neither an
  // error nor a painter, even with Extend set on both sides.
  const struct {
    const char* what;
    std::string body;
    bool sh;
    int32_t code;
    bool painter;
  } cases[] = {
      {"axial", "/ShadingType 2 " + rgb + "/Coords [0 0 64 0] /Function " + kRamp, true, -1, true},
      {"no ShadingType", rgb + "/Coords [0 0 64 0] /Function " + kRamp, true, 2, false},
      {"ShadingType 8", "/ShadingType 8 " + rgb, true, 2, false},
      {"no ColorSpace", "/ShadingType 2 /Coords [0 0 64 0] /Function " + kRamp, true, 2, false},
      {"Pattern colour space", "/ShadingType 2 /ColorSpace /Pattern /Coords [0 0 64 0] /Function " + kRamp, true, 2,
       false},
      {"axial without Function", "/ShadingType 2 " + rgb + "/Coords [0 0 64 0]", true, 2, false},
      {"function-based without Function", "/ShadingType 1 " + rgb, true, 2, false},
      {"function of two inputs for an axial shading",
       "/ShadingType 2 " + rgb + "/Coords [0 0 64 0] /Function << /FunctionType 4 /Domain [0 1 0 1] /Range [0 1 0 1 0 1] >>",
       true, 2, false},
      {"two one-output functions for RGB", "/ShadingType 2 " + rgb + "/Coords [0 0 64 0] /Function [" + kGray + kGray + "]",
       true, 2, false},
      {"three one-output functions for RGB",
       "/ShadingType 2 " + rgb + "/Coords [0 0 64 0] /Function [" + kGray + kGray + kGray + "]", true, -1, true},
      {"Background not an array in a pattern",
       "/ShadingType 2 " + rgb + "/Coords [0 0 64 0] /Background 5 /Function " + kRamp, false, 2, false},
      {"Background not read for sh", "/ShadingType 2 " + rgb + "/Coords [0 0 64 0] /Background 5 /Function " + kRamp,
       true, -1, true},
      {"Background too short", "/ShadingType 2 " + rgb + "/Coords [0 0 64 0] /Background [1] /Function " + kRamp, false,
       2, false},
      {"AntiAlias not a boolean", "/ShadingType 2 " + rgb + "/Coords [0 0 64 0] /AntiAlias 1 /Function " + kRamp, true, 2,
       false},
      {"Extend element not a boolean", "/ShadingType 2 " + rgb + "/Coords [0 0 64 0] /Extend [1 0] /Function " + kRamp,
       true, 2, false},
      {"Coords too short", "/ShadingType 3 " + rgb + "/Coords [0 0 64 0] /Function " + kRamp, true, 2, false},
      {"two point circles", "/ShadingType 3 " + rgb + "/Coords [10 10 0 50 50 0] /Extend [true true] /Function " + kRamp,
       true, -1, false},
      {"same start and end", "/ShadingType 2 " + rgb + "/Coords [5 5 5 5] /Extend [true true] /Function " + kRamp, true,
       -1, false},
  };
  for (const auto& c : cases) {
    ShadingDoc doc(c.body);
    const Outcome o = Make(doc, c.sh);
    EXPECT_EQ(o.code, c.code) << c.what;
    EXPECT_EQ(o.painter, c.painter) << c.what;
  }
}

TEST(SmoothShadeTest, BBoxIsNormalised) {
  // Both arrays name the same square by opposite corners, so the checks below must hold for either
  // order.
  for (const char* box : {"[8 8 40 40]", "[40 40 8 8]"}) {
    ShadingDoc doc("/ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 64 0] /Extend [true true] /BBox " +
                   std::string(box) + " /Function " + kRamp);
    std::vector<uint8_t> alpha;
    ASSERT_TRUE(Make(doc, true, &alpha).painter) << box;
    EXPECT_EQ(alpha[20 * 64 + 20], 255) << box;
    EXPECT_EQ(alpha[50 * 64 + 50], 0) << box;
    // At (20, 4) x lies inside the box and y outside it, so clipping in x alone would fail here.
    EXPECT_EQ(alpha[4 * 64 + 20], 0) << box;
  }
}

TEST(SmoothShadeTest, MalformedMeshEntries) {
  const std::string mesh = FreeFormMesh(), lattice = LatticeMesh(), coons = PatchMesh(false);
  std::string tensor_continues = PatchMesh(true);
  tensor_continues[0] = 1;  // the first patch's flag
  // Decode needs a pair for x, for y and for each of three colour components, ten numbers in all;
  // the short one has six. A lattice vertex takes 7 bytes, so a row of 2000000000 vertices would
  // need 14000000000 bytes, more than 32 bits can count. The data holds nine vertices, and the
  // mesh is expected to end without an error.
  const struct {
    const char* what;
    std::string dict;
    const std::string* data;
    int32_t code;
  } cases[] = {
      {"free-form", "/ShadingType 4 /BitsPerFlag 8 " + std::string(kMeshDict), &mesh, -1},
      {"no BitsPerFlag", "/ShadingType 4 " + std::string(kMeshDict), &mesh, 2},
      {"BitsPerCoordinate 0",
       "/ShadingType 4 /BitsPerFlag 8 /ColorSpace /DeviceRGB /BitsPerCoordinate 0 /BitsPerComponent 8 "
       "/Decode [0 64 0 64 0 1 0 1 0 1]",
       &mesh, 2},
      {"Decode too short",
       "/ShadingType 4 /BitsPerFlag 8 /ColorSpace /DeviceRGB /BitsPerCoordinate 16 /BitsPerComponent 8 "
       "/Decode [0 64 0 64 0 1]",
       &mesh, 2},
      {"lattice", "/ShadingType 5 /VerticesPerRow 3 " + std::string(kMeshDict), &lattice, -1},
      {"lattice with one vertex per row", "/ShadingType 5 /VerticesPerRow 1 " + std::string(kMeshDict), &lattice, 2},
      {"lattice row longer than the data", "/ShadingType 5 /VerticesPerRow 2000000000 " + std::string(kMeshDict),
       &lattice, -1},
      {"Coons", "/ShadingType 6 /BitsPerFlag 8 " + std::string(kMeshDict), &coons, -1},
      {"tensor whose first patch continues another", "/ShadingType 7 /BitsPerFlag 8 " + std::string(kMeshDict),
       &tensor_continues, 2},
  };
  for (const auto& c : cases) {
    ShadingDoc doc(c.dict, c.data);
    // The comparison covers the error code and leaves the painter flag out.
    EXPECT_EQ(Make(doc, true).code, c.code) << c.what;
  }
}

// Every prefix of valid mesh data, and random damage to it, ends without a crash: the mesh ends
// where the data does, or the shading is refused as corrupt.
TEST(SmoothShadeTest, TruncatedAndGarbledMeshesEnd) {
  const struct {
    int type;
    std::string extra;
    std::string data;
  } meshes[] = {
      {4, "/BitsPerFlag 8", FreeFormMesh()},
      {5, "/VerticesPerRow 3", LatticeMesh()},
      {6, "/BitsPerFlag 8", PatchMesh(false)},
      {7, "/BitsPerFlag 8", PatchMesh(true)},
  };
  // The fixed seed makes the random damage the same on each run, so a reported type and round can
  // be reproduced.
  std::mt19937 rng(7);
  for (const auto& m : meshes) {
    const std::string dict = "/ShadingType " + std::to_string(m.type) + " " + m.extra + " " + kMeshDict;
    // Lengths rise in steps of three from an empty stream. A free-form vertex takes 8 bytes and a
    // lattice vertex 7, so the cuts fall at changing places: on the flag, inside a coordinate or
    // inside a colour.
    for (size_t len = 0; len <= m.data.size(); len += 3) {
      const std::string cut = m.data.substr(0, len);
      ShadingDoc doc(dict, &cut);
      const Outcome o = Make(doc, true);
      EXPECT_TRUE(o.code == -1 || o.code == 2) << "type " << m.type << " cut at " << len << ": " << o.code;
    }
    for (int round = 0; round < 40; ++round) {
      std::string garbled = m.data;
      // Up to four bytes change in a round, fewer if an index repeats or the new value equals the
      // old one. Flags, coordinates and colours can be hit alike.
      for (int k = 0; k < 4; ++k) garbled[rng() % garbled.size()] = static_cast<char>(rng());
      ShadingDoc doc(dict, &garbled);
      const Outcome o = Make(doc, true);
      EXPECT_TRUE(o.code == -1 || o.code == 2) << "type " << m.type << " round " << round << ": " << o.code;
    }
  }
}

}  // namespace
}  // namespace velloria::pdf::render
