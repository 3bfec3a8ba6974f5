// The page display's shader programs: the display and night-mode programs the tile quads use, the
// text, image and path programs of the GPU renderer's elements, and the three deferred-blend
// programs, each holding the blend modes of one level.
#include <GLES2/gl2.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "talvoreader/iOS/MiraGLES2Context.h"
#include "talvoreader/iOS/MiraGLES2RenderContext.h"
#include "velloria/gpu/GLES2Exceptions.h"
#include "velloria/gpu/GlyphTextureCache.h"
#include "velloria/gpu/ImageTextureCache.h"
#include "velloria/gpu/ShaderSource.h"
#include "velloria/gpu/gpuDrawState.h"
#include "velloria/gpu/gpuElements.h"
#include "velloria/gpu/gpuFramebuffer.h"
#include "velloria/gpu/gpuGlobals.h"
#include "velloria/gpu/gpuProgram.h"
#include "velloria/gpu/gpuRaster.h"
#include "velloria/gpu/gpuTexture2D.h"
#include "velloria/runtime/Error.h"

namespace talvoreader {

namespace {

// Precision codes passed to ShaderSource with each varying and uniform.
constexpr int kMediump = 1;
constexpr int kHighp = 2;

// With "require", a shader fails to compile where the extension is missing, so this line goes in
// only when framebuffer fetch was chosen.
constexpr const char* kFetchDirective = "#extension GL_EXT_shader_framebuffer_fetch : require";

// Declares the attributes of all the element and blend programs at once. The list handed to
// MakeProgram names just those that a given program is fed, so an attribute added here must also
// go into the lists of the programs that use it.
void AddBaseVertex(gpu::ShaderSource& s) {
  s.AddAttribute("position", "vec4");
  s.AddAttribute("aaPosition", "vec2");
  for (const char* name : {"backdropTexturePosition", "clipTexturePosition", "colorTexturePosition",
                           "imageMaskTexturePosition"})
    s.AddAttribute(name, "vec4");
  for (const char* name : {"imageTileMinX", "imageTileMinY", "imageTileMaxX", "imageTileMaxY", "imageTileDisplayWidth",
                           "imageTileDisplayHeight", "colorSamplerIndex", "hasImageMask", "colorIndex", "opacityIndex"})
    s.AddAttribute(name, "float");
}

// The varyings of every element program, the same on both sides.
void AddBaseVaryings(gpu::ShaderSource& s) {
  // Texture coordinates and the anti-aliasing values are highp. Mediump guarantees only about ten
  // bits of fraction, too few to tell apart neighbouring texels across a texture 2048 wide.
  s.AddVarying("aaCoord", "vec4", kHighp);
  s.AddVarying("orthogonalFillFlag", "float", kHighp);
  s.AddVarying("thinstrokeFlag", "float", kHighp);
  for (const char* name : {"backdropTexCoord", "clipTexCoord", "maskTexCoord", "colorTexCoord", "imageMaskTexCoord"})
    s.AddVarying(name, "vec2", kHighp);
  s.AddVarying("imageTileBBox", "vec4", kMediump);
  s.AddVarying("imageTileDisplaySize", "vec2", kMediump);
  s.AddVarying("samplingUnit", "float", kMediump);
  s.AddVarying("imageMaskVal", "float", kMediump);
}

// The uniforms and statements shared by every vertex stage built from BaseVertex. Statements run
// in the order they are added, so whatever a program appends later can rely on these values and
// may overwrite them.
void AddBaseVertexUniformsAndStatements(gpu::ShaderSource& s) {
  s.AddUniform("transformationMatrix", "mat3", kMediump);
  s.AddUniform("objectMatrix", "mat3", kMediump);
  s.AddUniform("enableAA", "bool", kMediump);
  s.AddUniform("enableSampling", "bool", kMediump);
  s.AddUniform("colorTextureWidth", "int", kMediump);
  s.AddUniform("colorTextureHeight", "int", kMediump);
  s.AddUniform("normalizeColorTexture", "bool", kMediump);
  s.AddUniform("opacityTextureWidth", "int", kMediump);
  s.AddUniform("opacityTextureHeight", "int", kMediump);
  s.AddUniform("normalizeOpacityTexture", "bool", kMediump);
  // objectMatrix applies first and moves the raster's origin to zero; transformationMatrix then
  // scales to clip space. setupViewportAndMatrices sends both.
  s.AddStatement("mediump vec3 pos3 = transformationMatrix * (objectMatrix * vec3(position.xy, 1))");
  // The third component becomes w. It stays 1 with the matrices setupViewportAndMatrices sends, so
  // the division by w changes nothing.
  s.AddStatement("gl_Position = vec4(pos3.xy, 0, pos3.z)");
  s.AddStatement("backdropTexCoord = backdropTexturePosition.xy");
  s.AddStatement("clipTexCoord = clipTexturePosition.xy");
  // Table entry i of the opacity and colour textures sits in a cell two texels wide and two high,
  // the cells filling the texture's rows.
  s.AddStatement(
      "if (normalizeOpacityTexture) {\n"
      "  int lCells = opacityTextureWidth / 2;\n"
      "  maskTexCoord = vec2((2.0 * mod(opacityIndex + 0.5, float(lCells)) + 0.5) / float(opacityTextureWidth),\n"
      "                      (2.0 * float(int(opacityIndex + 0.5) / lCells) + 0.5) / float(opacityTextureHeight));\n"
      "}");
  // For a texture 64 wide there are 32 cells per row. Entry 33 gives mod(33.5, 32) = 1.5, so x =
  // 3.5 / 64, the centre of texel 3 in cell 1, which covers texels 2 and 3. Its row is 33 / 32 =
  // 1, so y is 2.5 over the height, the centre of texel row 2. The added 0.5 keeps an index that
  // arrives slightly low from falling into the previous cell. Without normalising, the vertex's
  // own coordinate is used.
  s.AddStatement(
      "if (normalizeColorTexture) {\n"
      "  int lCells = colorTextureWidth / 2;\n"
      "  colorTexCoord = vec2((2.0 * mod(colorIndex + 0.5, float(lCells)) + 0.5) / float(colorTextureWidth),\n"
      "                       (2.0 * float(int(colorIndex + 0.5) / lCells) + 0.5) / float(colorTextureHeight));\n"
      "} else {\n"
      "  colorTexCoord = colorTexturePosition.xy;\n"
      "}");
  s.AddStatement("imageMaskTexCoord = imageMaskTexturePosition.xy");
  s.AddStatement("imageMaskVal = hasImageMask");
}

// A base vertex source; `extraFunctions` and `extraStatements` come before and after the base ones.
gpu::ShaderSource BaseVertex(const char* extraFunctions = nullptr) {
  // Returned before assembly, so a caller can still append statements of its own; these then run
  // after the base ones.
  gpu::ShaderSource s;
  AddBaseVertex(s);
  AddBaseVaryings(s);
  AddBaseVertexUniformsAndStatements(s);
  if (extraFunctions) s.AddDefinitions(extraFunctions);
  return s;
}

// Builds the part common to the element and blend fragments: extensions, clip macros, helpers,
// uniforms and varyings. The programs add their functions and body through ElementFragment.
gpu::ShaderSource BaseFragment(bool framebufferFetch) {
  gpu::ShaderSource s;
  // GLSL ES wants #extension lines ahead of any other code, which is why they go into the
  // preamble.
  s.AddPreambleLine("#extension GL_OES_standard_derivatives : enable");
  if (framebufferFetch) s.AddPreambleLine(kFetchDirective);
  // Scales a value by the alpha of the stencil anti-aliasing texture at the backdrop coordinate,
  // and leaves it alone when stencilBufferAA is off.
  s.AddPreambleLine(
      "#define antiAliasClip(val) if (stencilBufferAA) { val *= texture2D(stencilBufferAATexture, "
      "backdropTexCoord).a; }");
  // hardClip holds x0, y0, x1, y1, with the upper edges excluded. For x from 10 to 20, a fragment
  // at 19.5 truncates to 19 and is kept, while one at 20.5 becomes 20 and is discarded.
  s.AddPreambleLine(
      "#define applyHardClip() if (enableHardClip && !(hardClip.x <= int(gl_FragCoord.x) && int(gl_FragCoord.x) < "
      "hardClip.z && hardClip.y <= int(gl_FragCoord.y) && int(gl_FragCoord.y) < hardClip.w)) { discard; }");
  // Fragment shaders have no default float precision in GLSL ES, so it must be set before any
  // function that uses floats. selectValOnFloat rounds its selector: 0.4 still picks val1 and 0.6
  // picks val2. selectValOnBool picks val1 for false.
  s.AddDefinitions(
      "precision mediump float;\n"
      "#define selectValOnFloat(val1, val2, selector) ((int((selector) + 0.5) == 0) ? (val1) : (val2))\n"
      "#define selectValOnBool(val1, val2, selector) ((selector) ? (val2) : (val1))\n");
  for (const char* name : {"secondaryColorTexture", "colorTexture", "backdropTexture", "backdropAlphaTexture",
                           "clipTexture", "maskTexture", "stencilBufferAATexture", "imageMaskTexture"})
    s.AddUniform(name, "sampler2D", kMediump);
  for (const char* name : {"enableConstantMask", "enableImageMask", "enableBlend"}) s.AddUniform(name, "bool", kMediump);
  s.AddUniform("shaderBlendMode", "int", kMediump);
  for (const char* name : {"isNonIsolatedBackdrop", "enableAA", "enableSampling", "stencilBufferAA", "isSoftClip",
                           "isNonPmObject", "isPattern"})
    s.AddUniform(name, "bool", kMediump);
  s.AddUniform("patternParameters", "vec4", kMediump);
  s.AddUniform("patternTransformationMatrix", "mat3", kMediump);
  // Integer pixel edges, to match the truncated gl_FragCoord in applyHardClip.
  s.AddUniform("hardClip", "ivec4", kMediump);
  s.AddUniform("enableHardClip", "bool", kMediump);
  s.AddUniform("blenderOpacity", "float", kMediump);
  AddBaseVaryings(s);
  return s;
}

// Image lookups: one sample, or the average of seven inside the tile's box when the image is drawn
// at under a third of its size (the box is in texels of the 2048 x 2048 atlas).
constexpr const char* kImageSampling =
    "vec2 getClampedCoord(vec2 texCoord, vec4 box) {\n"
    "  return vec2(clamp(texCoord.x, box.x, box.z), clamp(texCoord.y, box.y, box.w));\n"
    "}\n"
    "vec4 imageFilter(sampler2D sampler, vec2 texCoord) {\n"
    "  float sx = (imageTileBBox.z - imageTileBBox.x) / imageTileDisplaySize.x;\n"
    "  float sy = (imageTileBBox.w - imageTileBBox.y) / imageTileDisplaySize.y;\n"
    "  if (sx <= 1.0 || sy <= 1.0 || (sx < 3.0 && sy < 3.0)) return texture2D(sampler, texCoord);\n"
    "  vec4 box = imageTileBBox / 2048.0;\n"
    "  vec2 r = vec2(sx, sy) / (2.0 * 2048.0);\n"
    "  vec4 sum = texture2D(sampler, getClampedCoord(texCoord, box));\n"
    "  sum += texture2D(sampler, getClampedCoord(texCoord + r * vec2(0.991444861, 0.130526192), box));\n"
    "  sum += texture2D(sampler, getClampedCoord(texCoord + r * vec2(0.382683432, 0.923879533), box));\n"
    "  sum += texture2D(sampler, getClampedCoord(texCoord + r * vec2(-0.608761429, 0.79335334), box));\n"
    "  sum += texture2D(sampler, getClampedCoord(texCoord - r * vec2(0.991444861, 0.130526192), box));\n"
    "  sum += texture2D(sampler, getClampedCoord(texCoord - r * vec2(0.382683432, 0.923879533), box));\n"
    "  sum += texture2D(sampler, getClampedCoord(texCoord - r * vec2(-0.608761429, 0.79335334), box));\n"
    "  return sum / 7.0;\n"
    "}\n"
    "vec4 getImageVal() {\n"
    "  if (int(samplingUnit + 0.5) == 0)\n"
    "    return enableSampling ? imageFilter(colorTexture, colorTexCoord) : texture2D(colorTexture, colorTexCoord);\n"
    "  float a = (enableSampling ? imageFilter(secondaryColorTexture, colorTexCoord)\n"
    "                            : texture2D(secondaryColorTexture, colorTexCoord)).a;\n"
    "  return vec4(a, a, a, 1.0);\n"
    "}\n";

// Fills the two varyings imageFilter reads. imageTileDisplaySize is a divisor there, so they must
// be set whenever the filter runs; getImageVal tests the same enableSampling uniform before
// calling it. A tile 400 texels wide and high drawn at 100 x 100 has sx = sy = 4 and is averaged,
// with sample offsets of up to 2 texels. Drawn at 200 x 200 the ratio is 2, below 3, and one
// sample is taken.
constexpr const char* kSamplingStatement =
    "if (enableSampling) {\n"
    "  imageTileBBox = vec4(imageTileMinX, imageTileMinY, imageTileMaxX, imageTileMaxY);\n"
    "  imageTileDisplaySize = vec2(imageTileDisplayWidth, imageTileDisplayHeight);\n"
    "}";

// The path program's vertex stage: thin strokes carry their width in aaPosition.x with y at
// -120000; curve fills carry the curve's (u, v) with y offset by 20000 for the outer side, and
// -20000 marks an edge without a curve.
constexpr const char* kPathAntiAliasing =
    "vec4 pathAntiAliasingVertexShader(vec2 vTex) {\n"
    "  thinstrokeFlag = 10000.0;\n"
    "  if (vTex.y == -120000.0) {\n"
    "    thinstrokeFlag = 0.0;\n"
    "    float w = abs(vTex.x);\n"
    "    float intensity = min(0.35 + 0.65 * w, 0.4 + 0.6 * w);\n"
    "    return vec4(vTex.x > 0.0 ? intensity : 0.0, intensity * 0.75 / (0.5 * w + 0.75), 0.0, 0.0);\n"
    "  }\n"
    "  orthogonalFillFlag = 10000.0;\n"
    "  float lSign = -1.0;\n"
    "  if (vTex.y >= 10000.0) {\n"
    "    vTex.y -= 20000.0;\n"
    "    lSign = 1.0;\n"
    "  }\n"
    "  if (vTex.y == -20000.0) orthogonalFillFlag = 0.0;\n"
    "  return vec4(vTex.x, vTex.y, 1.0 - vTex.x - vTex.y, lSign);\n"
    "}\n";

// The blend of a premultiplied source over the backdrop: B(backdrop, source) from the mode blocks
// in lBlendVal.rgb, composited as (1 - as) Cb + (1 - ab) Cs + as ab B.
std::string BlendPrefix(bool framebufferFetch) {
  // Opens both the function and an if block that kBlendSuffix closes, so the mode statements must
  // go between the two. There they can read pBackdrop and pSource, the colours with alpha divided
  // out.
  std::string s =
      "vec4 blend(vec4 pPmSource) {\n"
      "  vec4 lBlendVal = vec4(0.0);\n";
  // With framebuffer fetch the backdrop is the pixel already in the target; otherwise it is
  // sampled from a texture.
  s += framebufferFetch ? "  vec4 Bpm = gl_LastFragData[0];\n" : "  vec4 Bpm = texture2D(backdropTexture, backdropTexCoord);\n";
  // lBlendVal.a keeps the backdrop's own alpha before the parent's is joined in. With 0.5 for
  // both, Bpm.a becomes 0.5 + 0.5 * 0.5 = 0.75 for the colour, while the suffix still builds the
  // output alpha from 0.5. The test for zero alpha avoids dividing by zero; the skipped blend term
  // has a factor of zero anyway.
  s +=
      "  lBlendVal.a = Bpm.a;\n"
      "  if (isNonIsolatedBackdrop) {\n"
      "    float lParent = texture2D(backdropAlphaTexture, backdropTexCoord).a;\n"
      "    Bpm.a = clamp(lParent + (1.0 - lParent) * Bpm.a, 0.0, 1.0);\n"
      "  }\n"
      "  if (Bpm.a != 0.0 && pPmSource.a != 0.0) {\n"
      "    vec3 pBackdrop = Bpm.rgb / Bpm.a;\n"
      "    vec3 pSource = pPmSource.rgb / pPmSource.a;\n";
  return s;
}

// For Multiply over an opaque backdrop of 0.5, a source of colour 0.5 and alpha 0.5 arrives
// premultiplied as 0.25. B is 0.25, and the sum is 0.5 * 0.5 + 0 * 0.25 + 0.5 * 1 * 0.25 = 0.375.
// The output stays premultiplied.
constexpr const char* kBlendSuffix =
    "  }\n"
    "  vec4 lOut;\n"
    "  lOut.rgb = (1.0 - pPmSource.a) * Bpm.rgb + (1.0 - Bpm.a) * pPmSource.rgb + pPmSource.a * Bpm.a * lBlendVal.rgb;\n"
    "  lOut.a = (1.0 - pPmSource.a) * lBlendVal.a + pPmSource.a;\n"
    "  return clamp(lOut, 0.0, 1.0);\n"
    "}\n";

// Luminosity, saturation and colour clipping of the non-separable modes.
constexpr const char* kLuminosityHelpers =
    "float Lum(vec3 c) { return clamp(0.3 * c.r + 0.59 * c.g + 0.11 * c.b, 0.0, 1.0); }\n"
    "float Sat(vec3 c) { return max(max(c.r, c.g), c.b) - min(min(c.r, c.g), c.b); }\n"
    "vec3 ClipColor(vec3 c) {\n"
    "  float l = Lum(c);\n"
    "  float n = min(min(c.r, c.g), c.b);\n"
    "  float x = max(max(c.r, c.g), c.b);\n"
    "  if (n < 0.0) c = l + (c - l) * l / (l - n);\n"
    "  if (x > 1.0) c = l + (c - l) * (1.0 - l) / (x - l);\n"
    "  return clamp(c, 0.0, 1.0);\n"
    "}\n"
    "vec3 SetLum(vec3 c, float l) { return ClipColor(c + (l - Lum(c))); }\n"
    "vec3 SetSat(vec3 c, float s) {\n"
    "  float mx = max(max(c.r, c.g), c.b);\n"
    "  float mn = min(min(c.r, c.g), c.b);\n"
    "  if (mx > mn) return (c - mn) * s / (mx - mn);\n"
    "  return vec3(0.0);\n"
    "}\n";

// The statements of each mode, B(b = pBackdrop, s = pSource) into lBlendVal.rgb.
const char* const kModeStatements[16] = {
    // 0 Normal
    "lBlendVal.rgb = pSource;",
    // 1 Multiply
    "lBlendVal.rgb = pBackdrop * pSource;",
    // 2 Screen
    "lBlendVal.rgb = pBackdrop + pSource - pBackdrop * pSource;",
    // 3 Overlay: hard light with backdrop and source exchanged
    "lBlendVal.rgb = mix(pSource + (2.0 * pBackdrop - 1.0) - pSource * (2.0 * pBackdrop - 1.0), "
    "2.0 * pBackdrop * pSource, vec3(lessThanEqual(pBackdrop, vec3(0.5))));",
    // 4 Darken
    "lBlendVal.rgb = min(pBackdrop, pSource);",
    // 5 Lighten
    "lBlendVal.rgb = max(pBackdrop, pSource);",
    // 6 ColorDodge
    "lBlendVal.rgb = mix(mix(min(vec3(1.0), pBackdrop / max(1.0 - pSource, vec3(0.00001))), vec3(1.0), "
    "vec3(equal(pSource, vec3(1.0)))), vec3(0.0), vec3(equal(pBackdrop, vec3(0.0))));",
    // 7 ColorBurn
    "lBlendVal.rgb = mix(mix(vec3(1.0) - min(vec3(1.0), (1.0 - pBackdrop) / max(pSource, vec3(0.00001))), "
    "vec3(0.0), vec3(equal(pSource, vec3(0.0)))), vec3(1.0), vec3(equal(pBackdrop, vec3(1.0))));",
    // 8 HardLight
    "lBlendVal.rgb = mix(pBackdrop + (2.0 * pSource - 1.0) - pBackdrop * (2.0 * pSource - 1.0), "
    "2.0 * pBackdrop * pSource, vec3(lessThanEqual(pSource, vec3(0.5))));",
    // 9 SoftLight
    "mediump vec3 dx;\n"
    "dx.r = pBackdrop.r <= 0.25 ? ((16.0 * pBackdrop.r - 12.0) * pBackdrop.r + 4.0) * pBackdrop.r : sqrt(pBackdrop.r);\n"
    "dx.g = pBackdrop.g <= 0.25 ? ((16.0 * pBackdrop.g - 12.0) * pBackdrop.g + 4.0) * pBackdrop.g : sqrt(pBackdrop.g);\n"
    "dx.b = pBackdrop.b <= 0.25 ? ((16.0 * pBackdrop.b - 12.0) * pBackdrop.b + 4.0) * pBackdrop.b : sqrt(pBackdrop.b);\n"
    "lBlendVal.rgb = mix(pBackdrop + (2.0 * pSource - 1.0) * (dx - pBackdrop), "
    "pBackdrop - (1.0 - 2.0 * pSource) * pBackdrop * (1.0 - pBackdrop), vec3(lessThanEqual(pSource, vec3(0.5))));",
    // 10 Difference
    "lBlendVal.rgb = abs(pBackdrop - pSource);",
    // 11 Exclusion
    "lBlendVal.rgb = pBackdrop + pSource - 2.0 * pBackdrop * pSource;",
    // 12 Hue
    "lBlendVal.rgb = SetLum(SetSat(pSource, Sat(pBackdrop)), Lum(pBackdrop));",
    // 13 Saturation
    "lBlendVal.rgb = SetLum(SetSat(pBackdrop, Sat(pSource)), Lum(pBackdrop));",
    // 14 Color
    "lBlendVal.rgb = SetLum(pSource, Lum(pBackdrop));",
    // 15 Luminosity
    "lBlendVal.rgb = SetLum(pBackdrop, Lum(pSource));",
};

std::string BlendText(int level, bool framebufferFetch) {
  // GLSL needs functions declared before use, so the helpers precede blend(). Only modes 12 to 15
  // call them, and only level 3 includes them, so those modes must stay in the level 3 group.
  std::string text = level == 3 ? kLuminosityHelpers : "";
  text += BlendPrefix(framebufferFetch);
  MiraGLES2Context::prepareBlendStrForLevel(level, &text);
  text += kBlendSuffix;
  return text;
}

// A fragment source: the base, the program's function text, then its body.
std::string ElementFragment(bool framebufferFetch, const std::string& functions, int body) {
  // The body number picks the fragment body: 0 for image, 1 for text, 2 for path and 3 for the
  // deferred blends. The functions go in ahead of it because the body may call them.
  gpu::ShaderSource s = BaseFragment(framebufferFetch);
  s.AddDefinitions(functions);
  // Declared here for the body to fill; nothing else in this wrapper assigns it before it becomes
  // gl_FragColor.
  s.AddStatement("mediump vec4 lResult");
  s.AddStatement(gpu::GetFragmentShaderBody(body));
  s.AddStatement("gl_FragColor = lResult");
  return s.Assemble();
}

gpu::gpuProgram* MakeProgram(const std::string& vertex, const std::string& fragment,
                             const std::vector<std::string>& attributes) {
  // The unique pointers hold the shaders and the pair until the program exists, so an exception at
  // any step frees what was already made.
  auto v = std::make_unique<gpu::gpuShader>(GL_VERTEX_SHADER, vertex);
  auto f = std::make_unique<gpu::gpuShader>(GL_FRAGMENT_SHADER, fragment);
  auto pair = std::make_unique<gpu::gpuShaderPair>(v.get(), f.get());
  auto* program = new gpu::gpuProgram(pair.get(), attributes);
  // From here on the shaders and the pair are reached only through the program, and deleteProgram
  // frees all four objects together.
  v.release();
  f.release();
  pair.release();
  return program;
}

// The positions come from drawStrip already in clip space, so no matrix is applied. Without a
// texture, neither texturePosition nor texCoord is declared, which suits the framebuffer-fetch
// night-mode program.
std::string DisplayVertex(bool withTexture) {
  gpu::ShaderSource s;
  s.AddAttribute("position", "vec4");
  if (withTexture) {
    s.AddAttribute("texturePosition", "vec4");
    s.AddVarying("texCoord", "vec2", kHighp);
  }
  s.AddStatement("gl_Position = vec4(position.xy, 0.0, 1.0)");
  if (withTexture) s.AddStatement("texCoord = texturePosition.xy");
  return s.Assemble();
}

std::string DisplayFragment() {
  gpu::ShaderSource s;
  s.AddVarying("texCoord", "vec2", kHighp);
  s.AddUniform("backdropTexture", "sampler2D", kMediump);
  s.AddUniform("nightMode", "bool", kMediump);
  // Coordinates wrap by their integer part.
  s.AddStatement("mediump vec4 lColor = texture2D(backdropTexture, texCoord - floor(texCoord))");
  // Inverts the average of the channels into a grey: (0.9, 0.6, 0.3) averages 0.6 and becomes 0.4
  // in all three. Alpha is kept.
  s.AddStatement("if (nightMode) lColor.rgb = vec3(1.0 - (lColor.r + lColor.g + lColor.b) / 3.0)");
  s.AddStatement("gl_FragColor = lColor");
  return s.Assemble();
}

// The variant must agree with the vertex stage: only the sampled form reads texCoord, so it needs
// DisplayVertex(true). The grey is the same as in DisplayFragment, but it is applied without a
// switch.
std::string NightModeFragment(bool framebufferFetch) {
  gpu::ShaderSource s;
  if (framebufferFetch) {
    s.AddPreambleLine(kFetchDirective);
    s.AddStatement("mediump vec4 lColor = gl_LastFragData[0]");
  } else {
    s.AddVarying("texCoord", "vec2", kHighp);
    s.AddUniform("backdropTexture", "sampler2D", kMediump);
    s.AddStatement("mediump vec4 lColor = texture2D(backdropTexture, texCoord)");
  }
  s.AddStatement("gl_FragColor = vec4(vec3(1.0 - (lColor.r + lColor.g + lColor.b) / 3.0), lColor.a)");
  return s.Assemble();
}

}  // namespace

// Appends to the string and leaves what is there, as BlendText relies on when it calls this
// between prefix and suffix.
void MiraGLES2Context::prepareBlendStrForLevel(int level, std::string* str) {
  for (int mode = 0; mode < 16; ++mode) {
    // A negative level is treated as level 0.
    if (!gpu::BlendModeInProgramGroup(mode, level < 0 ? 0 : level)) continue;
    // For mode 1 this yields "if(shaderBlendMode == 1) {lBlendVal.rgb = pBackdrop * pSource;}".
    // The mode is chosen at run time by the uniform, and a mode outside the program's group
    // matches no block and leaves the blend colour at zero. The caller must therefore pick the
    // program whose level holds the mode.
    str->append("if(shaderBlendMode == ").append(std::to_string(mode)).append(") {");
    str->append(kModeStatements[mode]);
    str->append("}\n");
  }
}

gpu::gpuProgram* MiraGLES2Context::makeDisplayProgram() {
  return MakeProgram(DisplayVertex(true), DisplayFragment(), {"position", "texturePosition"});
}

// Uses the framebuffer-fetch support found at run time; the overload below lets the caller decide.
bool MiraGLES2Context::loadShaders(gpu::gpuGlobals& globals) {
  return loadShaders(globals, gpu::SupportsFramebufferFetch());
}

// The same framebufferFetch value must reach the render contexts that use these globals.
// resolveToOutput passes no texture when it is set, and the sampled night-mode program would then
// have nothing to read.
bool MiraGLES2Context::loadShaders(gpu::gpuGlobals& globals, bool framebufferFetch) {
  // The fields are overwritten without freeing their old programs, so call unloadShaders before
  // loading again.
  globals.mBackdropDisplayProgram = makeDisplayProgram();
  globals.mNightModeProgram =
      MakeProgram(DisplayVertex(!framebufferFetch), NightModeFragment(framebufferFetch),
                  framebufferFetch ? std::vector<std::string>{"position"}
                                   : std::vector<std::string>{"position", "texturePosition"});

  gpu::ShaderSource sampledVertex = BaseVertex();
  sampledVertex.AddStatement(kSamplingStatement);
  // Text is fed colorIndex, which addresses a cell of the colour table, and no
  // colorTexturePosition; the image program below is the reverse.
  globals.mTextProgram = MakeProgram(
      sampledVertex.Assemble(), ElementFragment(framebufferFetch, kImageSampling, 1),
      {"position", "backdropTexturePosition", "clipTexturePosition", "imageTileMinX", "imageTileMinY", "imageTileMaxX",
       "imageTileMaxY", "imageTileDisplayWidth", "imageTileDisplayHeight", "colorIndex", "opacityIndex"});

  gpu::ShaderSource imageVertex = BaseVertex();
  // getImageVal reads this to choose the texture: 0 samples colorTexture in full colour, while any
  // other unit takes only the alpha of secondaryColorTexture and repeats it as an opaque grey.
  imageVertex.AddStatement("samplingUnit = colorSamplerIndex");
  imageVertex.AddStatement(kSamplingStatement);
  globals.mImageProgram = MakeProgram(
      imageVertex.Assemble(), ElementFragment(framebufferFetch, kImageSampling, 0),
      {"position", "backdropTexturePosition", "clipTexturePosition", "colorTexturePosition",
       "imageMaskTexturePosition", "imageTileMinX", "imageTileMinY", "imageTileMaxX", "imageTileMaxY",
       "imageTileDisplayWidth", "imageTileDisplayHeight", "colorSamplerIndex", "hasImageMask", "opacityIndex"});

  // The anti-aliasing function is passed as a definition, so that it stands outside main, where
  // the statement below calls it.
  gpu::ShaderSource pathVertex = BaseVertex(kPathAntiAliasing);
  // A thin stroke vertex of (0.5, -120000) has w = 0.5 and gets intensity min(0.675, 0.7) = 0.675,
  // with 0.675 * 0.75 / 1 = 0.50625 as the second value. A curve vertex of (0.5, 20000.25) drops
  // the offset to y = 0.25 and gives (0.5, 0.25, 0.25, 1). With the offset absent the last value
  // is -1 instead. When enableAA is off, aaCoord and both flags are left unwritten.
  pathVertex.AddStatement("if(enableAA) aaCoord = pathAntiAliasingVertexShader(aaPosition)");
  globals.mPathProgram =
      MakeProgram(pathVertex.Assemble(), ElementFragment(framebufferFetch, "", 2),
                  {"position", "aaPosition", "backdropTexturePosition", "clipTexturePosition", "colorTexturePosition",
                   "colorIndex", "opacityIndex"});

  // One vertex text serves the three levels, but MakeProgram compiles it anew for each, so every
  // program owns its own shader and deleteProgram can free them separately.
  const std::string blendVertex = BaseVertex().Assemble();
  const std::vector<std::string> blendAttributes = {"position", "backdropTexturePosition", "colorTexturePosition"};
  gpu::gpuProgram** levels[3] = {&globals.mDeferredBlendLevel1Program, &globals.mDeferredBlendLevel2Program,
                                 &globals.mDeferredBlendLevel3Program};
  // Levels count from 1 and the array from 0. Splitting the modes over three programs keeps each
  // fragment shader to the branches of its own group.
  for (int level = 1; level <= 3; ++level)
    *levels[level - 1] =
        MakeProgram(blendVertex, ElementFragment(framebufferFetch, BlendText(level, framebufferFetch), 3), blendAttributes);
  return true;
}

bool MiraGLES2Context::deleteProgram(gpu::gpuProgram** program) {
  // A null address or an empty field counts as done, so unloading twice or after a partial load
  // works.
  if (!program || !*program) return true;
  // Fetched before the program is deleted, as the pair is reached through it, just as the shaders
  // are reached through the pair.
  gpu::gpuShaderPair* pair = (*program)->GetShaderPair();
  if (pair) {
    delete pair->GetVertexShader();
    delete pair->GetFragmentShader();
  }
  delete *program;
  // The pair goes last, after the program that refers to it. The field is then cleared so that a
  // later call does not free the program again.
  delete pair;
  *program = nullptr;
  return true;
}

bool MiraGLES2Context::unloadShaders(gpu::gpuGlobals& globals) {
  // Covers every field loadShaders fills, plus the text, image and path blend programs, which it
  // does not set. Those three must be null or hold a program built with its own shaders and pair.
  // A program added to loadShaders needs its field here too, or it is never freed.
  for (gpu::gpuProgram** field :
       {&globals.mBackdropDisplayProgram, &globals.mTextProgram, &globals.mImageProgram, &globals.mPathProgram,
        &globals.mTextBlendProgram, &globals.mImageBlendProgram, &globals.mPathBlendProgram,
        &globals.mNightModeProgram, &globals.mDeferredBlendLevel1Program, &globals.mDeferredBlendLevel2Program,
        &globals.mDeferredBlendLevel3Program})
    deleteProgram(field);
  return true;
}

}  // namespace talvoreader
