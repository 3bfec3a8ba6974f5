/*
 * Covers shader text assembly, the lookup of blend groups and stored fragment bodies, and the
 * probe for framebuffer fetch. The text tests compare whole strings and need no GL context, while
 * those on ShaderGLTest compile or query with a live one. The stored bodies rely on names they do
 * not declare, so fragmentDeclarations builds a surrounding program that is copied for each body.
 * The probe remembers its first answer for the life of the process, which is why forcing it off is
 * tested in a process of its own.
 */
#include "velloria/gpu/ShaderSource.h"

#include <GLES2/gl2.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "GLTestSupport.h"
#include "platform/gles/EglContext.h"
#include "velloria/gpu/gpuProgram.h"

namespace {

using gpu::ShaderSource;
// Separates the tests that need a current context from the plain TEST cases, which run without
// one.
class ShaderGLTest : public gpu_test::GLTest {};

TEST(ShaderSource, AssemblesDeclarationsInOrder) {
  struct Case {
    const char* what;
    void (*build)(ShaderSource&);
    const char* expected;
  };
  const Case cases[] = {
      {"empty builder", [](ShaderSource&) {}, "void main()\n{\n}\n"},
      {"precision words",
       [](ShaderSource& s) {
         s.AddUniform("a", "float", 0);
         s.AddUniform("b", "vec2", 1);
         s.AddUniform("c", "mat3", 2);
         // 0, 1 and 2 select lowp, mediump and highp; 7 and -1 show that values outside that range
         // on either side fall back to highp.
         s.AddUniform("d", "vec4", 7);
         s.AddUniform("e", "float", -1);
       },
       "uniform lowp float a;\nuniform mediump vec2 b;\nuniform highp mat3 c;\nuniform highp vec4 d;\n"
       "uniform highp float e;\nvoid main()\n{\n}\n"},
      {"bool uniforms take no precision word",
       [](ShaderSource& s) {
         s.AddUniform("flag", "bool", 1);
         s.AddUniform("other", "bool", 2);
       },
       "uniform bool flag;\nuniform bool other;\nvoid main()\n{\n}\n"},
      {"attributes never carry a precision",
       [](ShaderSource& s) { s.AddAttribute("position", "vec2"); },
       "attribute vec2 position;\nvoid main()\n{\n}\n"},
      {"varyings do",
       [](ShaderSource& s) { s.AddVarying("uv", "vec2", 2); },
       "varying highp vec2 uv;\nvoid main()\n{\n}\n"},
      {"every part in its place, whatever the order of the calls",
       [](ShaderSource& s) {
         // Added in roughly the reverse of the output order. The statement gets its semicolon and
         // newline from the builder, the preamble line just a newline, and the definitions go in
         // as they are.
         s.AddStatement("gl_FragColor = c");
         s.AddDefinitions("#define X 1\n");
         s.AddVarying("v", "float", 0);
         s.AddUniform("u", "float", 1);
         s.AddAttribute("p", "vec4");
         s.AddPreambleLine("precision mediump float;");
       },
       "precision mediump float;\nattribute vec4 p;\nuniform mediump float u;\nvarying lowp float v;\n"
       "#define X 1\nvoid main()\n{\ngl_FragColor = c;\n}\n"},
  };
  for (const Case& c : cases) {
    ShaderSource source;
    c.build(source);
    EXPECT_EQ(source.Assemble(), c.expected) << c.what;
  }
}

TEST(ShaderSource, CopyThenClearBodyKeepsDeclarations) {
  ShaderSource shared;
  shared.AddPreambleLine("precision mediump float;");
  shared.AddUniform("u", "vec4", 1);
  shared.AddStatement("first");
  ShaderSource copy(shared);
  copy.ClearBody();
  copy.AddStatement("second");
  EXPECT_EQ(copy.Assemble(), "precision mediump float;\nuniform mediump vec4 u;\nvoid main()\n{\nsecond;\n}\n");
  // The original must still hold its own body, which shows that clearing and extending the copy
  // does not reach back into it.
  EXPECT_EQ(shared.Assemble(), "precision mediump float;\nuniform mediump vec4 u;\nvoid main()\n{\nfirst;\n}\n");
}

TEST(ShaderSource, BlendModeGroups) {
  const int group1[] = {0, 1, 2, 4, 5, 10, 11};
  const int group2[] = {3, 6, 7, 8, 9};
  const int group3[] = {12, 13, 14, 15};
  // Goes one below and two above the modes 0 to 15. The three lists split those 16 modes without
  // overlap, while group 0 takes any mode tried, even -1 and 17, and group 4 takes none.
  for (int mode = -1; mode <= 17; ++mode) {
    // Takes its list as auto because the three arrays differ in length and so in type.
    auto in = [mode](const auto& list) {
      for (int m : list)
        if (m == mode) return true;
      return false;
    };
    EXPECT_TRUE(gpu::BlendModeInProgramGroup(mode, 0)) << mode;
    EXPECT_EQ(gpu::BlendModeInProgramGroup(mode, 1), in(group1)) << mode;
    EXPECT_EQ(gpu::BlendModeInProgramGroup(mode, 2), in(group2)) << mode;
    EXPECT_EQ(gpu::BlendModeInProgramGroup(mode, 3), in(group3)) << mode;
    EXPECT_FALSE(gpu::BlendModeInProgramGroup(mode, 4)) << mode;
  }
  EXPECT_STREQ(gpu::GetFragmentShaderBody(4), "");
  EXPECT_STREQ(gpu::GetFragmentShaderBody(-1), "");
}

// The declarations, macros and helpers a program around the stored bodies provides.
ShaderSource fragmentDeclarations() {
  ShaderSource s;
  // GLSL ES wants #extension lines ahead of any other code, so this must be the first preamble
  // line.
  s.AddPreambleLine("#extension GL_OES_standard_derivatives : enable");
  s.AddPreambleLine("precision mediump float;");
  for (const char* name : {"enableHardClip", "enableImageMask", "enableConstantMask", "enableSampling", "enableAA",
                           "isSoftClip", "isNonPmObject", "isPattern", "stencilBufferAA"}) {
    s.AddUniform(name, "bool", 1);
  }
  s.AddUniform("hardClip", "ivec4", 2);
  for (const char* name :
       {"imageMaskTexture", "maskTexture", "clipTexture", "colorTexture", "stencilBufferAATexture"}) {
    s.AddUniform(name, "sampler2D", 1);
  }
  s.AddUniform("patternParameters", "vec4", 2);
  s.AddUniform("patternTransformationMatrix", "mat3", 2);
  s.AddUniform("blenderOpacity", "float", 1);
  for (const char* name : {"imageMaskTexCoord", "maskTexCoord", "clipTexCoord", "colorTexCoord", "backdropTexCoord"}) {
    s.AddVarying(name, "vec2", 2);
  }
  s.AddVarying("imageMaskVal", "float", 1);
  s.AddVarying("aaCoord", "vec4", 2);
  s.AddVarying("thinstrokeFlag", "float", 2);
  s.AddVarying("orthogonalFillFlag", "float", 2);
  // These come after the uniforms and varyings in the assembled text, which the helper functions
  // need because they read colorTexture and colorTexCoord. The hard clip keeps x and y as
  // inclusive bounds and z and w as exclusive ones. selectValOnFloat rounds its flag: 0.4 becomes
  // int(0.9) = 0 and picks a, 0.6 becomes 1 and picks b.
  s.AddDefinitions(
      "#define applyHardClip() if (enableHardClip && (int(gl_FragCoord.x) < hardClip.x || "
      "int(gl_FragCoord.x) >= hardClip.z || int(gl_FragCoord.y) < hardClip.y || int(gl_FragCoord.y) >= "
      "hardClip.w)) discard\n"
      "#define antiAliasClip(v) if (stencilBufferAA) v *= texture2D(stencilBufferAATexture, backdropTexCoord).a\n"
      "#define selectValOnBool(a, b, s) ((s) ? (b) : (a))\n"
      "#define selectValOnFloat(a, b, s) ((int(float(s) + 0.5) == 0) ? (a) : (b))\n"
      "vec4 getImageVal() { return texture2D(colorTexture, colorTexCoord); }\n"
      "vec4 imageFilter(sampler2D t, vec2 c) { return texture2D(t, c); }\n"
      "vec4 blend(vec4 s) { return s; }\n");
  return s;
}

TEST_F(ShaderGLTest, StoredBodiesCompile) {
  // The declarations enable this extension, so a driver without it could reject the shader for
  // reasons unrelated to the bodies.
  if (!gles::Display::hasGLExtension("GL_OES_standard_derivatives")) GTEST_SKIP() << "no standard derivatives";
  const ShaderSource declarations = fragmentDeclarations();
  for (int index = 0; index < 4; ++index) {
    ShaderSource source(declarations);
    // Declared ahead of the stored body and read after it, so the body sits between the two and
    // can use lResult without declaring it.
    source.AddStatement("mediump vec4 lResult");
    source.AddStatement(gpu::GetFragmentShaderBody(index));
    source.AddStatement("gl_FragColor = lResult");
    EXPECT_NO_THROW(gpu::gpuShader(GL_FRAGMENT_SHADER, source.Assemble())) << "body " << index << "\n"
                                                                           << source.Assemble();
  }
}

TEST_F(ShaderGLTest, FramebufferFetchProbeAnswersOnce) {
  const bool first = gpu::SupportsFramebufferFetch();
  // With the variable set, the answer may differ from what the driver reports, so the comparison
  // is left out.
  const char* forced = std::getenv("MIRA_GPU_FRAMEBUFFER_FETCH");
  if (!forced) {
    EXPECT_EQ(first, gles::Display::hasGLExtension("GL_EXT_shader_framebuffer_fetch"));
  }
  // Later calls keep the first answer, even without a context.
  gles::Context::releaseCurrent();
  EXPECT_EQ(gpu::SupportsFramebufferFetch(), first);
  // Makes the context current again after the release above, so the fixture ends with it as it
  // began.
  ASSERT_TRUE(context_->makeCurrent());
}

// A fresh process (death-test style "threadsafe" re-runs the binary) with the switch set answers no.
TEST(ShaderSourceDeathTest, FramebufferFetchCanBeForcedOff) {
  // The answer may already be fixed in this process, and a plain fork would inherit it. Re-running
  // the binary starts without one, and setenv then changes the child's environment alone.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The exit code carries the answer back: 0 for no, 1 for yes. If no display or context can be
  // made, the probe is still called and must answer no.
  EXPECT_EXIT(
      {
        setenv("MIRA_GPU_FRAMEBUFFER_FETCH", "0", 1);
        auto display = gles::Display::shared();
        auto context = display ? gles::Context::create(display) : nullptr;
        if (context) context->makeCurrent();
        std::exit(gpu::SupportsFramebufferFetch() ? 1 : 0);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
