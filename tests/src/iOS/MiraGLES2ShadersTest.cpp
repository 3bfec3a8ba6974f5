// The page display's shader programs on Mesa: every program compiles and links with and without
// framebuffer fetch; the deferred-blend programs give the CPU blend painters' colours for every
// mode; the display and night-mode programs wrap coordinates and turn colours to inverted grey.
#include <GLES2/gl2.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "platform/gles/EglContext.h"
#include "talvoreader/iOS/MiraGLES2Context.h"
#include "testkit/MesaSuppressions.h"
#include "velloria/gpu/ShaderSource.h"
#include "velloria/gpu/gpuGlobals.h"
#include "velloria/gpu/gpuProgram.h"
#include "velloria/imaging_model/BlendOperations.h"

namespace talvoreader::testing {
namespace {

namespace im = velloria::imaging_model;

using Rgba = std::array<uint8_t, 4>;

class MiraGLES2ShadersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    display_ = ::gles::Display::shared();
    if (!display_) GTEST_SKIP() << ::gles::Display::openFailure();
    context_ = ::gles::Context::create(display_);
    if (!context_) GTEST_SKIP() << "no OpenGL ES 2 context";
    ASSERT_TRUE(context_->makeCurrent());
    glGenBuffers(1, &vbo_);
  }
  void TearDown() override {
    if (!context_) return;
    MiraGLES2Context::unloadShaders(globals_);
    glDeleteBuffers(1, &vbo_);
    for (GLuint t : textures_) glDeleteTextures(1, &t);
    if (fbo_) glDeleteFramebuffers(1, &fbo_);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    ::gles::Context::releaseCurrent();
  }

  // An RGBA texture of `pixels` (width x 1), nearest sampling.
  GLuint Texture(const std::vector<Rgba>& pixels, GLint unit) {
    GLuint t = 0;
    glGenTextures(1, &t);
    textures_.push_back(t);
    glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(unit));
    glBindTexture(GL_TEXTURE_2D, t);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, static_cast<GLsizei>(pixels.size()), 1, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                 pixels.data());
    glActiveTexture(GL_TEXTURE0);
    return t;
  }
  // A width x 1 target, cleared to transparent black.
  void Target(int width) {
    const GLuint t = Texture(std::vector<Rgba>(static_cast<size_t>(width), Rgba{0, 0, 0, 0}), 7);
    glGenFramebuffers(1, &fbo_);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, t, 0);
    ASSERT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
    glViewport(0, 0, width, 1);
    width_ = width;
  }
  std::vector<Rgba> ReadBack() {
    std::vector<Rgba> out(static_cast<size_t>(width_));
    glReadPixels(0, 0, width_, 1, GL_RGBA, GL_UNSIGNED_BYTE, out.data());
    return out;
  }
  // Uploads a triangle strip of vertices of `floats` floats each.
  void Vertices(const std::vector<float>& data) {
    glBindBuffer(GL_ARRAY_BUFFER, vbo_);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(data.size() * sizeof(float)), data.data(), GL_STREAM_DRAW);
  }

  // Draws the uploaded strip (per vertex a position and a texture position of four floats each)
  // with `p` reading the backdrop texture on unit 0; a night mode given sets the program's switch.
  void DrawBackdrop(gpu::gpuProgram* p, std::optional<bool> nightMode = std::nullopt) {
    p->Use();
    p->SetUniform1i("backdropTexture", 0);
    if (nightMode) p->SetUniform1i("nightMode", *nightMode ? 1 : 0);
    glBindBuffer(GL_ARRAY_BUFFER, vbo_);
    p->SetVertexAttribute("position", 4, GL_FLOAT, 0, 32);
    p->SetVertexAttribute("texturePosition", 4, GL_FLOAT, 16, 32);
    p->DrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    p->Unuse();
  }

  gpu::gpuGlobals globals_;
  std::shared_ptr<::gles::Display> display_;
  std::unique_ptr<::gles::Context> context_;
  std::vector<GLuint> textures_;
  GLuint vbo_ = 0, fbo_ = 0;
  int width_ = 0;
};

GLint ActiveCount(const gpu::gpuProgram* p, GLenum what) {
  GLint n = 0;
  glGetProgramiv(p->GetName(), what, &n);
  return n;
}

TEST_F(MiraGLES2ShadersTest, EveryProgramBuildsWithAndWithoutFramebufferFetch) {
  std::vector<bool> variants = {false};
  if (gpu::SupportsFramebufferFetch()) variants.push_back(true);
  for (bool fetch : variants) {
    SCOPED_TRACE(fetch ? "framebuffer fetch" : "backdrop texture");
    ASSERT_NO_THROW(MiraGLES2Context::loadShaders(globals_, fetch));
    for (gpu::gpuProgram* p : {globals_.mBackdropDisplayProgram, globals_.mTextProgram, globals_.mImageProgram,
                               globals_.mPathProgram, globals_.mNightModeProgram, globals_.mDeferredBlendLevel1Program,
                               globals_.mDeferredBlendLevel2Program, globals_.mDeferredBlendLevel3Program}) {
      ASSERT_NE(p, nullptr);
      GLint linked = 0;
      glGetProgramiv(p->GetName(), GL_LINK_STATUS, &linked);
      EXPECT_EQ(linked, GL_TRUE);
    }
    EXPECT_EQ(globals_.mTextBlendProgram, nullptr);
    EXPECT_EQ(globals_.mImageBlendProgram, nullptr);
    EXPECT_EQ(globals_.mPathBlendProgram, nullptr);
    // Night mode reads the framebuffer, or the backdrop texture through a second attribute.
    EXPECT_EQ(ActiveCount(globals_.mNightModeProgram, GL_ACTIVE_ATTRIBUTES), fetch ? 1 : 2);
    EXPECT_EQ(globals_.mNightModeProgram->GetUniformLocation("backdropTexture") >= 0, !fetch);
    // The binding lists place the attributes.
    EXPECT_EQ(glGetAttribLocation(globals_.mPathProgram->GetName(), "aaPosition"), 1);
    EXPECT_EQ(glGetAttribLocation(globals_.mImageProgram->GetName(), "opacityIndex"), 13);
    EXPECT_EQ(glGetAttribLocation(globals_.mDeferredBlendLevel3Program->GetName(), "colorTexturePosition"), 2);
    MiraGLES2Context::unloadShaders(globals_);
    MiraGLES2Context::unloadShaders(globals_);  // harmless: every field is null now
    EXPECT_EQ(globals_.mDeferredBlendLevel3Program, nullptr);
  }
}

TEST_F(MiraGLES2ShadersTest, BlendLevelsHoldTheirModesInOrder) {
  auto modesOf = [](int level) {
    std::string text;
    MiraGLES2Context::prepareBlendStrForLevel(level, &text);
    std::vector<int> modes;
    const std::string opening = "if(shaderBlendMode == ";
    for (size_t at = text.find(opening); at != std::string::npos; at = text.find(opening, at + 1))
      modes.push_back(std::atoi(text.c_str() + at + opening.size()));
    return modes;
  };
  EXPECT_EQ(modesOf(1), (std::vector<int>{0, 1, 2, 4, 5, 10, 11}));
  EXPECT_EQ(modesOf(2), (std::vector<int>{3, 6, 7, 8, 9}));
  EXPECT_EQ(modesOf(3), (std::vector<int>{12, 13, 14, 15}));
  EXPECT_EQ(modesOf(0).size(), 16u);
  EXPECT_EQ(modesOf(-1).size(), 16u);
}

// The CPU painters' result of blending premultiplied `s` over premultiplied `b` with `mode`: the
// blend operation's source colour, then the source composited over the backdrop.
Rgba CpuBlend(int mode, Rgba b, Rgba s) {
  Rgba out{};
  const uint32_t as = s[3], ab = b[3];
  uint8_t blended[3];
  if (mode == im::kBlendNormal) {
    for (int c = 0; c < 3; ++c) blended[c] = s[c];
  } else if (mode <= im::kBlendExclusion) {
    const im::BlendChannelFn f = im::SeparableBlendChannel(mode, false);
    for (int c = 0; c < 3; ++c) blended[c] = f(as, ab, s[c], b[c]);
  } else {
    const uint8_t sa[3] = {s[3], s[3], s[3]}, ba[3] = {b[3], b[3], b[3]};
    const uint8_t sc[3] = {s[0], s[1], s[2]}, bc[3] = {b[0], b[1], b[2]};
    switch (mode) {
      case im::kBlendHue: im::NonSeparableBlendRGBOperation<im::HueBlendMode>::Pixel(sa, ba, sc, bc, blended); break;
      case im::kBlendSaturation:
        im::NonSeparableBlendRGBOperation<im::SaturationBlendMode>::Pixel(sa, ba, sc, bc, blended);
        break;
      case im::kBlendColor: im::NonSeparableBlendRGBOperation<im::ColorBlendMode>::Pixel(sa, ba, sc, bc, blended); break;
      default: im::NonSeparableBlendRGBOperation<im::LuminosityBlendMode>::Pixel(sa, ba, sc, bc, blended); break;
    }
  }
  for (int c = 0; c < 3; ++c)
    out[static_cast<size_t>(c)] =
        static_cast<uint8_t>(std::min<uint32_t>(255, blended[c] + im::DivRound255((255 - as) * b[static_cast<size_t>(c)])));
  out[3] = static_cast<uint8_t>(as + ab - im::MulDiv255(as, ab));
  return out;
}

// Colour dodge and burn divide by a colour difference, which the CPU painters take from 8-bit
// premultiplied products: with a light backdrop of low alpha they round it far off. For those two
// the blend of the un-premultiplied colours, worked out in doubles, is the second reference.
Rgba ExactDodgeBurn(int mode, Rgba b, Rgba s) {
  const double as = s[3] / 255.0, ab = b[3] / 255.0;
  Rgba out{};
  for (size_t c = 0; c < 3; ++c) {
    const double cb = b[c] / 255.0, cs = s[c] / 255.0;
    const double pb = ab > 0 ? cb / ab : 0, ps = as > 0 ? cs / as : 0;
    double blended = 0;
    if (mode == im::kBlendColorDodge) {
      blended = pb == 0 ? 0 : ps == 1 ? 1 : std::min(1.0, pb / (1 - ps));
    } else {
      blended = pb == 1 ? 1 : ps == 0 ? 0 : 1 - std::min(1.0, (1 - pb) / ps);
    }
    const double v = (1 - as) * cb + (1 - ab) * cs + as * ab * blended;
    out[c] = static_cast<uint8_t>(std::clamp(v, 0.0, 1.0) * 255 + 0.5);
  }
  out[3] = static_cast<uint8_t>(std::clamp(as + ab - as * ab, 0.0, 1.0) * 255 + 0.5);
  return out;
}

Rgba Premultiply(uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
  return {static_cast<uint8_t>(im::MulDiv255(r, a)), static_cast<uint8_t>(im::MulDiv255(g, a)),
          static_cast<uint8_t>(im::MulDiv255(b, a)), a};
}

// A backdrop of a blend: the premultiplied pixel of the target, and the alpha its non-isolated
// ancestors put under it (0 for an isolated group).
struct Backdrop {
  Rgba pixel;
  uint8_t parentAlpha;
};

// A non-isolated group's pixel: its colours are the backdrop's, carried at the alpha of the
// backdrop and the group together, while its own alpha is the group's alone.
Backdrop NonIsolated(uint8_t r, uint8_t g, uint8_t b, uint8_t groupAlpha, uint8_t parentAlpha) {
  const uint8_t together = static_cast<uint8_t>(parentAlpha + groupAlpha - im::MulDiv255(parentAlpha, groupAlpha));
  Rgba pixel = Premultiply(r, g, b, together);
  pixel[3] = groupAlpha;
  return {pixel, parentAlpha};
}

TEST_F(MiraGLES2ShadersTest, DeferredBlendsGiveTheCpuPaintersColours) {
  ASSERT_NO_THROW(MiraGLES2Context::loadShaders(globals_, false));
  // Backdrops and sources (straight colour and alpha), every pair a case. A non-isolated backdrop
  // blends against the alpha of the group and its parents together: the CPU painters' result for
  // the backdrop at that alpha gives its colour, and the alpha stays the group's own.
  const std::vector<Backdrop> backdrops = {
      {Premultiply(200, 40, 90, 255), 0},     {Premultiply(20, 220, 128, 255), 0},
      {Premultiply(128, 128, 128, 160), 0},   {Premultiply(250, 180, 10, 90), 0},
      {Premultiply(64, 10, 200, 255), 0},     NonIsolated(200, 40, 90, 0, 255),
      NonIsolated(20, 220, 128, 100, 180),    NonIsolated(250, 180, 10, 60, 90),
      NonIsolated(128, 128, 128, 0, 140)};
  const std::vector<Rgba> sources = {Premultiply(30, 120, 240, 255), Premultiply(240, 200, 60, 200),
                                     Premultiply(128, 64, 32, 128), Premultiply(10, 250, 130, 40),
                                     Premultiply(200, 200, 200, 255)};
  std::vector<Rgba> b, s, parent;
  for (const Backdrop& bd : backdrops)
    for (const Rgba& sc : sources) b.push_back(bd.pixel), s.push_back(sc), parent.push_back({0, 0, 0, bd.parentAlpha});
  const int n = static_cast<int>(b.size());
  Target(n);
  Texture(s, 0);
  Texture(b, 1);
  Texture(parent, 2);
  const float w = static_cast<float>(n);
  // position (x, y, 0, 1), backdrop (u, v, 0, 0), colour (u, v, 0, 0).
  Vertices({0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0,  //
            w, 0, 0, 1, 1, 0, 0, 0, 1, 0, 0, 0,  //
            0, 1, 0, 1, 0, 1, 0, 0, 0, 1, 0, 0,  //
            w, 1, 0, 1, 1, 1, 0, 0, 1, 1, 0, 0});
  const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  const float toClip[9] = {2 / w, 0, 0, 0, 2, 0, -1, -1, 1};
  int worst = 0;
  for (int mode = 0; mode < 16; ++mode) {
    SCOPED_TRACE("mode " + std::to_string(mode));
    gpu::gpuProgram* p = gpu::BlendModeInProgramGroup(mode, 1)   ? globals_.mDeferredBlendLevel1Program
                         : gpu::BlendModeInProgramGroup(mode, 2) ? globals_.mDeferredBlendLevel2Program
                                                                 : globals_.mDeferredBlendLevel3Program;
    p->Use();
    p->SetUniform1i("colorTexture", 0);
    p->SetUniform1i("backdropTexture", 1);
    p->SetUniform1i("backdropAlphaTexture", 2);
    // An isolated backdrop's parent alpha is 0, which leaves the formula as it is.
    p->SetUniform1i("isNonIsolatedBackdrop", 1);
    p->SetUniform1i("shaderBlendMode", mode);
    p->SetUniform1f("blenderOpacity", 1.0f);
    p->SetUniformMatrix3("objectMatrix", identity);
    p->SetUniformMatrix3("transformationMatrix", toClip);
    glBindBuffer(GL_ARRAY_BUFFER, vbo_);
    p->SetVertexAttribute("position", 4, GL_FLOAT, 0, 48);
    p->SetVertexAttribute("backdropTexturePosition", 4, GL_FLOAT, 16, 48);
    p->SetVertexAttribute("colorTexturePosition", 4, GL_FLOAT, 32, 48);
    p->DrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    p->Unuse();
    const std::vector<Rgba> got = ReadBack();
    for (int i = 0; i < n; ++i) {
      const size_t k = static_cast<size_t>(i);
      const uint8_t groupAlpha = b[k][3], pa = parent[k][3];
      Rgba seen = b[k];
      seen[3] = static_cast<uint8_t>(pa + groupAlpha - im::MulDiv255(pa, groupAlpha));
      Rgba want = CpuBlend(mode, seen, s[k]);
      const bool dodgeOrBurn = mode == im::kBlendColorDodge || mode == im::kBlendColorBurn;
      Rgba exact = dodgeOrBurn ? ExactDodgeBurn(mode, seen, s[k]) : want;
      want[3] = exact[3] = static_cast<uint8_t>(s[k][3] + groupAlpha - im::MulDiv255(s[k][3], groupAlpha));
      for (size_t c = 0; c < 4; ++c) {
        const int g = got[k][c];
        const int d = std::min(std::abs(g - int(want[c])), std::abs(g - int(exact[c])));
        worst = std::max(worst, d);
        EXPECT_LE(d, 2) << "case " << i << (pa ? " (non-isolated)" : "") << " channel " << c << ": " << g
                        << " against " << int(want[c]);
      }
    }
  }
  std::printf("deferred blends: %d cases x 16 modes, largest difference %d\n", n, worst);
}

TEST_F(MiraGLES2ShadersTest, DisplayWrapsCoordinatesAndNightModeTurnsColoursToInvertedGrey) {
  ASSERT_NO_THROW(MiraGLES2Context::loadShaders(globals_, false));
  const std::vector<Rgba> colours = {{200, 40, 90, 255}, {20, 220, 128, 255}, {0, 0, 0, 255}, {255, 255, 254, 200}};
  Target(4);
  Texture(colours, 0);
  // Clip-space positions; texture coordinates 1.0 to 2.0, which wrap onto 0.0 to 1.0.
  Vertices({-1, -1, 0, 1, 1, 0.5f, 0, 0,  //
            1, -1, 0, 1, 2, 0.5f, 0, 0,   //
            -1, 1, 0, 1, 1, 0.5f, 0, 0,   //
            1, 1, 0, 1, 2, 0.5f, 0, 0});
  auto grey = [](const Rgba& c) {
    const int v = 255 - (c[0] + c[1] + c[2]) / 3;
    return Rgba{uint8_t(v), uint8_t(v), uint8_t(v), c[3]};
  };
  auto near = [](const std::vector<Rgba>& got, const std::vector<Rgba>& want) {
    for (size_t i = 0; i < want.size(); ++i)
      for (size_t c = 0; c < 4; ++c)
        if (std::abs(int(got[i][c]) - int(want[i][c])) > 1) return false;
    return true;
  };
  for (bool night : {false, true}) {
    DrawBackdrop(globals_.mBackdropDisplayProgram, night);
    std::vector<Rgba> want = colours;
    if (night)
      for (Rgba& c : want) c = grey(c);
    EXPECT_TRUE(near(ReadBack(), want)) << (night ? "night mode" : "display");
  }
  // The night-mode program reads the backdrop texture at the same place.
  Vertices({-1, -1, 0, 1, 0, 0.5f, 0, 0,  //
            1, -1, 0, 1, 1, 0.5f, 0, 0,   //
            -1, 1, 0, 1, 0, 0.5f, 0, 0,   //
            1, 1, 0, 1, 1, 0.5f, 0, 0});
  DrawBackdrop(globals_.mNightModeProgram);
  std::vector<Rgba> want = colours;
  for (Rgba& c : want) c = grey(c);
  EXPECT_TRUE(near(ReadBack(), want));
}

}  // namespace
}  // namespace talvoreader::testing
