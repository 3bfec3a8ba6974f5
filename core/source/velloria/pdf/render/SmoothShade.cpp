/*
 * Turns a PDF shading dictionary into a raster painter of the imaging model.
 * CreateSmoothShadeRasterPainter calls SelectSmoothShadeCreator, which picks a creator by
 * ShadingType. The creator reads the common entries through ReadSmoothShadeParameters, adds its
 * own, and has Prepare or PrepareMesh turn them into SmoothShadeParams. Types 1 to 3 need a
 * Function that maps a computed value to colour, while types 4 to 7 pull vertices or patches from
 * a stream. Functions, converters and streams are made on the caller's transient heap. A missing
 * converter means that nothing can be painted, and the mesh path then returns null.
 */
#include "velloria/pdf/render/SmoothShade.h"

#include <algorithm>
#include <memory>
#include <string>

#include "velloria/color/CSArray.h"
#include "velloria/functions/CreateFunction.h"
#include "velloria/gpu/GLES2Exceptions.h"
#include "velloria/imaging_model/GouraudPolygonSampler.h"
#include "velloria/imaging_model/ParametricShadeSamplers.h"
#include "velloria/imaging_model/TensorPatchSampler.h"
#include "velloria/pdf/render/ShadingStreams.h"
#include "velloria/runtime/Error.h"

namespace velloria::pdf::render {

namespace im = imaging_model;

namespace {

// The noreturn attribute lets functions with a result, such as ResolveShadingColorSpace and
// SelectSmoothShadeCreator, end in a call to this without a return statement.
[[noreturn]] void Corrupt(const char* what) { ThrowRuntimeError(kVellorRuntimeCorruptDataErr, what); }

// Converts shading colours (n floats) into the destination space through a colour converter.
class ShadeConverter final : public im::ShadeColorConverter {
 public:
  ShadeConverter(color::ColorSpaceRef source, std::unique_ptr<color::FloatConverter> converter)
      : source_(std::move(source)), converter_(std::move(converter)) {}
  void Convert(float* dst, const float* src) override { converter_->Convert(dst, sizeof(float), src, sizeof(float)); }

 private:
  // Declared before converter_, so that destruction, which runs in reverse order, drops the
  // converter first and its source space after it.
  color::ColorSpaceRef source_;  // keeps what the converter was made from
  std::unique_ptr<color::FloatConverter> converter_;
};

// The numbers of an optional array entry, or `defaults` when it is absent or null.
template <size_t N>
void ReadNumbers(const store::Dictionary& d, const char* key, float (&out)[N]) {
  const store::Object o = d.Get(key);
  // The caller fills `out` with the defaults beforehand; a shading without Matrix, for example,
  // keeps the identity set in CreateFunctionShadeRP.
  if (o.IsNull()) return;
  if (!o.IsArray()) Corrupt("shading: entry is not an array");
  const store::Array a = o.AsArray();
  for (size_t i = 0; i < N; ++i) out[i] = a.GetNumber(i);
}

void ReadExtend(const store::Dictionary& d, bool& e0, bool& e1) {
  const store::Object o = d.Get("Extend");
  // Both flags then keep the values the record started with.
  if (o.IsNull()) return;
  if (!o.IsArray()) Corrupt("shading: Extend is not an array");
  const store::Array a = o.AsArray();
  e0 = a.Get(0).BooleanValue();
  e1 = a.Get(1).BooleanValue();
}

// What the imaging-model samplers read: the colour space's converter, Background and BBox.
struct PreparedParams {
  im::SmoothShadeParams params;
  int32_t mesh_components = 0;  // n'
};

PreparedParams Prepare(TransientHeap& heap, const SmoothShadeRequest& req, SmoothShadeParameters& p) {
  PreparedParams out;
  im::SmoothShadeParams& ip = out.params;
  ip.has_bbox = p.has_bbox;
  std::copy(p.bbox, p.bbox + 4, ip.bbox);
  ip.antialias = p.antialias;
  ip.function = p.function;
  const color::ColorSpaceRef& space = p.space.space;
  // Leaves the converter unset and mesh_components at 0. PrepareMesh and CreateMeshRP test the
  // converter to recognise this case.
  if (!space || p.space.paints_nothing || !req.destination) return out;  // nothing to draw
  ip.components = space->components();
  ip.converter = heap.New<ShadeConverter>(space, space->MakeFloatConverter(*req.destination, req.rendering_intent, 0,
                                                                           false));
  // ReadSmoothShadeParameters leaves the vector empty for the sh operator, so a Background entry
  // reaches the samplers only for shading patterns.
  if (!p.background.empty()) {
    ip.background = p.background.data();
    ip.background_count = static_cast<int32_t>(p.background.size());
  }
  // With a Function each vertex carries one parametric value instead of a colour. A four-component
  // space thus gives 4 without a Function and 1 with one.
  out.mesh_components = p.function ? 1 : ip.components;
  return out;
}

im::SmoothShadeSetup MakeSetup(const SmoothShadeRequest& req) {
  return im::SmoothShadeSetup{req.region, req.dest_components, req.matrix, req.rendering_intent};
}

// ReadSmoothShadeParameters accepts a shading without a Function, because a mesh may carry its
// colours directly, so the creators for types 1 to 3 make this extra check.
void RequireFunction(const SmoothShadeParameters& p) {
  // Types 1 to 3 compute a parametric value; without a function it gives no colour components.
  if (!p.function) Corrupt("shading: Function required");
}

// Meshes and patch meshes of an Indexed space interpolate in the destination space: the stream's
// colours are converted vertex by vertex and the map sees destination colours.
struct MeshSetup {
  im::SmoothShadeParams params;
  // Colour values per vertex as the painter sees them, which for an Indexed space differs from
  // what the stream holds.
  int32_t components = 0;
  // Set only for an Indexed space; null means that the stream goes to the painter unwrapped.
  pdfssdetail::MeshColorConversion* conversion = nullptr;
  bool nothing = false;
};

MeshSetup PrepareMesh(TransientHeap& heap, const SmoothShadeRequest& req, SmoothShadeParameters& p) {
  MeshSetup m;
  PreparedParams prep = Prepare(heap, req, p);
  m.params = prep.params;
  m.components = prep.mesh_components;
  const color::ColorSpaceRef& space = p.space.space;
  // The converter test has to come first: Prepare sets a converter only when the space exists, so
  // it guards the dereference of `space`.
  if (!m.params.converter || !space->IsIndexed()) return m;
  // Colours cannot be interpolated between palette indices, so an Indexed destination gives no
  // painter.
  if (req.destination->IsIndexed()) {
    m.nothing = true;
    return m;
  }
  auto conv = space->MakeFloatConverter(*req.destination, req.rendering_intent, 0, false);
  // The conversion takes over both the converter and the Function, so colours leave the wrapped
  // stream already in the destination space.
  m.conversion = heap.New<pdfssdetail::MeshColorConversion>(std::move(conv), space->components(), true, p.function,
                                                            prep.mesh_components);
  // Background, in the Indexed space, is converted here too.
  float* bg = nullptr;
  if (m.params.background) {
    bg = im::NewArray<float>(heap, static_cast<size_t>(req.dest_components));
    // An index must be whole, so it is rounded to the nearest one: 2.4 becomes 2 and 2.5 becomes
    // 3.
    float index = std::floor(m.params.background[0] + 0.5f);
    // A converter of its own is needed, as the first one has been moved into the conversion.
    auto bconv = space->MakeFloatConverter(*req.destination, req.rendering_intent, 0, false);
    bconv->Convert(bg, sizeof(float), &index, sizeof(float));
  }
  // From here on the parameters describe destination colours. The Function is cleared because the
  // conversion already holds it; left in place, it would be applied to finished colours.
  m.params.components = req.dest_components;
  m.params.function = nullptr;
  // Source and destination are the same space here, since the vertices and the background arrive
  // converted and the samplers still expect a converter.
  m.params.converter = heap.New<ShadeConverter>(
      req.destination, req.destination->MakeFloatConverter(*req.destination, req.rendering_intent, 0, false));
  // Replaces the pointer to the index value read from the dictionary; the count changes with it,
  // from one index to dest_components values.
  m.params.background = bg;
  m.params.background_count = bg ? req.dest_components : 0;
  m.components = req.dest_components;
  return m;
}

// The entries axial and radial shadings share: N coordinates, the parameter domain and the extends.
template <size_t N, class Record>
void ReadAxisEntries(const store::Dictionary& d, Record& r) {
  const store::Array coords = d.GetRequiredArray("Coords");
  // N is 4 for an axial shading (x0 y0 x1 y1) and 6 for a radial one (x0 y0 r0 x1 y1 r1).
  for (size_t i = 0; i < N; ++i) r.coords[i] = coords.GetNumber(i);
  // Without a Domain entry the parameter runs from 0 to 1 along the axis.
  float domain[2] = {0, 1};
  ReadNumbers(d, "Domain", domain);
  r.t0 = domain[0], r.t1 = domain[1];
  ReadExtend(d, r.extend0, r.extend1);
}

RasterPainter* CreateFunctionShadeRP(TransientHeap& heap, const SmoothShadeRequest& req, const store::Dictionary& d) {
  // The Function takes two inputs here, the x and y of a point in the domain; the other shading
  // types use a single parameter.
  SmoothShadeParameters p = ReadSmoothShadeParameters(heap, req, d, 2);
  im::FunctionShadeRecord r;
  ReadNumbers(d, "Domain", r.domain);
  // The identity, so without a Matrix entry the domain coincides with shading space.
  float m[6] = {1, 0, 0, 1, 0, 0};
  ReadNumbers(d, "Matrix", m);
  r.matrix = Matrix{m[0], m[1], m[2], m[3], m[4], m[5]};
  RequireFunction(p);
  PreparedParams prep = Prepare(heap, req, p);
  return im::MakeFunctionShadePainter(heap, MakeSetup(req), prep.params, r);
}

RasterPainter* CreateAxialShadeRP(TransientHeap& heap, const SmoothShadeRequest& req, const store::Dictionary& d) {
  // One function input, the parameter t that runs from t0 to t1 between the two ends of the axis.
  SmoothShadeParameters p = ReadSmoothShadeParameters(heap, req, d, 1);
  im::AxialShadeRecord r;
  ReadAxisEntries<4>(d, r);
  RequireFunction(p);
  PreparedParams prep = Prepare(heap, req, p);
  return im::MakeAxialShadePainter(heap, MakeSetup(req), prep.params, r);
}

RasterPainter* CreateRadialShadeRP(TransientHeap& heap, const SmoothShadeRequest& req, const store::Dictionary& d) {
  SmoothShadeParameters p = ReadSmoothShadeParameters(heap, req, d, 1);
  im::RadialShadeRecord r;
  ReadAxisEntries<6>(d, r);
  RequireFunction(p);
  PreparedParams prep = Prepare(heap, req, p);
  return im::MakeRadialShadePainter(heap, MakeSetup(req), prep.params, r);
}

// Stream reads the mesh data, Converting wraps it when an Indexed space needs its colours
// converted, and `make` is the imaging-model factory that accepts either of them.
template <class Stream, class Converting, class Make>
RasterPainter* CreateMeshRP(TransientHeap& heap, const SmoothShadeRequest& req, const store::Dictionary& d,
                            Make make) {
  SmoothShadeParameters p = ReadSmoothShadeParameters(heap, req, d, 1);
  MeshSetup m = PrepareMesh(heap, req, p);
  // The number of values stored per vertex in the data. It is kept apart from m.components, which
  // for an Indexed space is already the destination's count.
  const int32_t read = m.conversion ? m.conversion->read_components : m.components;
  Stream* stream;
  // Only the lattice stream is told the component count when it is built; the other streams take
  // just the dictionary.
  if constexpr (std::is_same_v<Stream, pdfssdetail::LatticeFormGouraudVertexStream>) {
    stream = heap.New<Stream>(d, read);
  } else {
    stream = heap.New<Stream>(d);
  }
  // Tested after the stream is built, so an error raised by its constructor surfaces even when
  // nothing would be painted.
  if (m.nothing || !m.params.converter) return nullptr;
  if (m.conversion) {
    auto* wrapped = heap.New<Converting>(*stream, *m.conversion);
    return make(heap, MakeSetup(req), m.params, *wrapped, m.components);
  }
  return make(heap, MakeSetup(req), m.params, *stream, m.components);
}

}  // namespace

namespace pdfssdetail {

PDFSmoothShadeFunction::PDFSmoothShadeFunction(const store::Object& entry, uint32_t inputs) {
  // `single` is true for the elements of an array, where each function supplies exactly one colour
  // component.
  auto add = [&](const store::Object& o, bool single) {
    if (!o.IsDictionary()) Corrupt("shading: Function is not a dictionary");
    content::FunctionRef f = content::CreateFunction(o.AsDictionary());
    if (f->inputs() != inputs) Corrupt("shading: Function takes another number of inputs");
    if (single && f->outputs() != 1) Corrupt("shading: Function array element with several outputs");
    functions_.push_back(content::MakeFunctionEvaluator(f, content::FunctionSignal::kFloat));
  };
  if (entry.IsArray()) {
    const store::Array a = entry.AsArray();
    const size_t count = a.Count();
    // An empty array would leave no function to evaluate, and more than 32 entries are refused.
    if (count == 0 || count > 32) Corrupt("shading: Function array size");
    for (size_t i = 0; i < count; ++i) add(a.Get(i), true);
  } else {
    add(entry, false);
  }
}

void PDFSmoothShadeFunction::Evaluate(float* out, const float* in) const {
  // A lone function may have several outputs and writes them all from `out` onwards. In an array,
  // function i writes only out[i], so three functions fill out[0] to out[2].
  if (functions_.size() == 1) {
    functions_[0](out, in);
    return;
  }
  for (size_t i = 0; i < functions_.size(); ++i) functions_[i](out + i, in);
}

int32_t PDFSmoothShadeFunction::OutputCount() const {
  // A one-element array also lands here and gives 1, because the constructor insisted on a single
  // output.
  if (functions_.size() == 1) return static_cast<int32_t>(functions_[0].function().outputs());
  return static_cast<int32_t>(functions_.size());
}

}  // namespace pdfssdetail

pdfcolor::ColorSpaceInfo ResolveShadingColorSpace(const store::Object& entry, const SmoothShadeRequest& req) {
  pdfcolor::ColorSpaceEnvironment env;
  if (req.resources) env.resources = *req.resources;
  env.cache = req.device_spaces;
  if (entry.IsName()) {
    return pdfcolor::CreateColorSpace(env, entry.NameValue(), false, true, nullptr, pdfcolor::kKindPattern, false);
  }
  if (entry.IsArray()) {
    const store::Array a = entry.AsArray();
    // Checked before the family name is taken from element 0; the whole array goes along too,
    // since the other elements hold the family's parameters.
    if (a.Count() == 0 || !a.Get(0).IsName()) Corrupt("shading: ColorSpace array without a family name");
    pdfcolor::CSArray array(a);
    return pdfcolor::CreateColorSpace(env, a.Get(0).NameValue(), false, true, &array, pdfcolor::kKindPattern, false);
  }
  Corrupt("shading: ColorSpace missing or of the wrong type");
}

SmoothShadeParameters ReadSmoothShadeParameters(TransientHeap& heap, const SmoothShadeRequest& req,
                                                const store::Dictionary& d, uint32_t function_inputs) {
  SmoothShadeParameters p;
  p.space = ResolveShadingColorSpace(d.Get("ColorSpace"), req);
  const int32_t n = p.space.space ? p.space.space->components() : 0;
  // The sh operator ignores Background, so for it a malformed entry is not even looked at.
  if (!req.shading_operator && p.space.space) {
    const store::Object bg = d.Get("Background");
    if (!bg.IsNull()) {
      if (!bg.IsArray()) Corrupt("shading: Background is not an array");
      const store::Array a = bg.AsArray();
      // Takes one number per component of the colour space; further entries are ignored.
      for (int32_t i = 0; i < n; ++i) p.background.push_back(a.GetNumber(static_cast<size_t>(i)));
    }
  }
  const store::Object box = d.Get("BBox");
  if (!box.IsNull()) {
    if (!box.IsArray()) Corrupt("shading: BBox is not an array");
    const store::Rect r = store::GetRectangle(box.AsArray());  // normalised like every rectangle
    p.has_bbox = true;
    p.bbox[0] = r.x0, p.bbox[1] = r.y0, p.bbox[2] = r.x1, p.bbox[3] = r.y1;
  }
  p.antialias = d.GetBoolean("AntiAlias", false);
  const store::Object fn = d.Get("Function");
  if (!fn.IsNull()) {
    p.function = heap.New<pdfssdetail::PDFSmoothShadeFunction>(fn, function_inputs);
    // A three-component space needs one function with three outputs or an array of three
    // functions. Without a space n is 0 and there is nothing to compare with.
    if (p.space.space && p.function->OutputCount() != n) Corrupt("shading: Function outputs differ from the colour space");
  }
  return p;
}

RasterPainter* SelectSmoothShadeCreator(TransientHeap& heap, const SmoothShadeRequest& req,
                                        const store::Dictionary& d) {
  using namespace pdfssdetail;
  switch (d.GetRequiredInteger("ShadingType")) {
    case 1: return CreateFunctionShadeRP(heap, req, d);
    case 2: return CreateAxialShadeRP(heap, req, d);
    case 3: return CreateRadialShadeRP(heap, req, d);
    case 4:
      // Types 4 and 5 differ only in how vertices are read; both end in the same Gouraud painter.
      return CreateMeshRP<FreeFormGouraudVertexStream, ColorConverterVertexStream>(heap, req, d,
                                                                                   im::MakeGouraudShadingPainter);
    case 5:
      return CreateMeshRP<LatticeFormGouraudVertexStream, ColorConverterVertexStream>(heap, req, d,
                                                                                      im::MakeGouraudShadingPainter);
    case 6:
      return CreateMeshRP<CoonsPatchStream, ColorConverterCoonsPatchStream>(heap, req, d,
                                                                            im::MakeCoonsPatchShadingPainter);
    case 7:
      return CreateMeshRP<TensorPatchStream, ColorConverterTensorPatchStream>(heap, req, d,
                                                                              im::MakeTensorPatchShadingPainter);
    default: Corrupt("shading: unknown ShadingType");
  }
}

RasterPainter* CreateSmoothShadeRasterPainter(TransientHeap& heap, const SmoothShadeRequest& req,
                                              const store::Dictionary& shading) {
  // The painter is built on either path, so that a malformed shading is the same error on both.
  RasterPainter* painter = SelectSmoothShadeCreator(heap, req, shading);
  // Callers without acceleration get the painter, or null when nothing is painted; accelerated
  // ones get the exception below.
  if (!req.accelerated) return painter;
  static constexpr const char* kCreators[] = {" CreateFunctionShadeRP",           " CreateAxialShadeRP",
                                              " CreateRadialShadeRP",             " CreateFreeFormGouraudShadeRP",
                                              " CreateLatticeFormGouraudShadeRP", " CreateCoonsPatchShadeRP",
                                              " CreateTensorPatchShadeRP"};
  const int64_t type = shading.GetRequiredInteger("ShadingType");
  // The table entries begin with a space and are indexed from type 1, so type 3 gives
  // "CreateSmoothShadeRasterPainter CreateRadialShadeRP".
  throw gpu::GLES2UnimplementedException(std::string("CreateSmoothShadeRasterPainter") +
                                         (type >= 1 && type <= 7 ? kCreators[type - 1] : "Unknown"));
}

}  // namespace velloria::pdf::render
