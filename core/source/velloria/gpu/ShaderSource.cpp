#include "velloria/gpu/ShaderSource.h"

#include <GLES2/gl2.h>

#include <cstdlib>
#include <cstring>

namespace gpu {

namespace {

std::string_view precisionWord(int precision) {
  switch (precision) {
    case 0: return "lowp ";
    case 1: return "mediump ";
    default: return "highp ";
  }
}

#define MIRA_MASK_VALUE                                                                             \
  "float lMask = selectValOnBool(1.0, selectValOnFloat(1.0, texture2D(imageMaskTexture, "           \
  "imageMaskTexCoord).a, imageMaskVal), enableImageMask) * selectValOnBool(1.0, "                   \
  "texture2D(maskTexture, maskTexCoord).a, enableConstantMask);\n"

const char* const kBodies[4] = {
    // 0: images and transparency groups
    "applyHardClip();\n" MIRA_MASK_VALUE
    "antiAliasClip(lMask);\n"
    "lResult = lMask * getImageVal()",
    // 1: text and shapes
    "applyHardClip();\n" MIRA_MASK_VALUE
    "antiAliasClip(lMask);\n"
    "vec4 lCoverage = enableSampling ? imageFilter(clipTexture, clipTexCoord) : texture2D(clipTexture, "
    "clipTexCoord);\n"
    "lResult = (lCoverage.a * lMask) * vec4(texture2D(colorTexture, colorTexCoord).rgb, 1.0)",
    // 2: paths and clip coverage
    "applyHardClip();\n"
    "float lA = 1.0;\n"
    "if (enableAA) {\n"
    "  lA = clamp(aaCoord.x, 0.0, 1.0);\n"
    "  if (thinstrokeFlag != 0.0) {\n"
    "    lA = clamp((aaCoord.x == 0.0 ? 1.0 : 0.5) - aaCoord.x, 0.0, 1.0);\n"
    "    if (orthogonalFillFlag != 0.0) {\n"
    "      float lB = aaCoord.y * aaCoord.y - 4.0 * aaCoord.x * aaCoord.z;\n"
    "      lA = clamp(lB * aaCoord.w / length(vec2(dFdx(lB), dFdy(lB))) + 0.5, 0.0, 1.0);\n"
    "    }\n"
    "  }\n"
    "}\n"
    "lResult = vec4(0.0, 0.0, 0.0, lA);\n"
    "if (!isSoftClip) {\n"
    "  " MIRA_MASK_VALUE
    "  lA *= lMask;\n"
    "  antiAliasClip(lA);\n"
    "  if (isNonPmObject) {\n"
    "    vec4 lTexel = texture2D(colorTexture, colorTexCoord);\n"
    "    lResult = vec4(lTexel.rgb, lTexel.a * lA);\n"
    "  } else if (isPattern) {\n"
    "    highp vec4 lP = patternParameters;\n"
    "    highp mat3 lPM = patternTransformationMatrix;\n"
    "    highp vec2 lFrag = gl_FragCoord.xy;\n"
    "    highp vec3 lPos = lPM * vec3(lFrag, 1.0);\n"
    "    lPos.x = mod(lPos.x, abs(lP.z));\n"
    "    lPos.y = mod(lPos.y, abs(lP.w));\n"
    "    highp vec2 lGap = vec2(abs(lP.z) - lP.x, abs(lP.w) - lP.y);\n"
    "    if (lP.z >= 0.0) { if (lPos.x >= lP.x) discard; } else { if (lPos.x < lGap.x) discard; lPos.x -= lGap.x; }\n"
    "    if (lP.w >= 0.0) { if (lPos.y >= lP.y) discard; } else { if (lPos.y < lGap.y) discard; lPos.y -= lGap.y; }\n"
    "    lResult = lA * texture2D(colorTexture, vec2(lPos.x / ceil(lP.x), lPos.y / ceil(lP.y)));\n"
    "  } else {\n"
    "    lResult = lA * texture2D(colorTexture, colorTexCoord);\n"
    "  }\n"
    "}",
    // 3: blend composites
    "applyHardClip();\n"
    "vec4 lTexel = texture2D(colorTexture, colorTexCoord);\n"
    "if (isNonPmObject) {\n"
    "  lResult = blend(lTexel.a * vec4(lTexel.rgb, 1.0));\n"
    "} else {\n"
    "  lResult = blend(blenderOpacity * lTexel);\n"
    "}",
};

#undef MIRA_MASK_VALUE

bool probeFramebufferFetch() {
  if (const char* forced = std::getenv("MIRA_GPU_FRAMEBUFFER_FETCH"); forced && std::strcmp(forced, "0") == 0) {
    return false;
  }
  const auto* list = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
  if (!list) return false;
  static constexpr std::string_view kName = "GL_EXT_shader_framebuffer_fetch";
  const std::string_view all(list);
  for (size_t at = all.find(kName); at != std::string_view::npos; at = all.find(kName, at + 1)) {
    const size_t end = at + kName.size();
    if ((at == 0 || all[at - 1] == ' ') && (end == all.size() || all[end] == ' ')) return true;
  }
  return false;
}

}  // namespace

void ShaderSource::AddAttribute(std::string_view name, std::string_view type) {
  attributes_.append("attribute ").append(type).append(" ").append(name).append(";\n");
}

void ShaderSource::AddUniform(std::string_view name, std::string_view type, int precision) {
  uniforms_.append("uniform ");
  if (type != "bool") uniforms_.append(precisionWord(precision));
  uniforms_.append(type).append(" ").append(name).append(";\n");
}

void ShaderSource::AddVarying(std::string_view name, std::string_view type, int precision) {
  varyings_.append("varying ").append(precisionWord(precision)).append(type).append(" ").append(name).append(";\n");
}

void ShaderSource::AddPreambleLine(std::string_view text) { preamble_.append(text).append("\n"); }

void ShaderSource::AddDefinitions(std::string_view text) { definitions_.append(text); }

void ShaderSource::AddStatement(std::string_view text) { body_.append(text).append(";\n"); }

std::string ShaderSource::Assemble() const {
  std::string text;
  text.reserve(preamble_.size() + attributes_.size() + uniforms_.size() + varyings_.size() + definitions_.size() +
               body_.size() + 16);
  text.append(preamble_).append(attributes_).append(uniforms_).append(varyings_).append(definitions_);
  text.append("void main()\n{\n").append(body_).append("}\n");
  return text;
}

const char* GetFragmentShaderBody(int index) {
  if (index < 0 || index > 3) return "";
  return kBodies[index];
}

bool SupportsFramebufferFetch() {
  static const bool supported = probeFramebufferFetch();
  return supported;
}

bool BlendModeInProgramGroup(int mode, int group) {
  switch (group) {
    case 0: return true;
    case 1: return mode == 0 || mode == 1 || mode == 2 || mode == 4 || mode == 5 || mode == 10 || mode == 11;
    case 2: return mode == 3 || (mode >= 6 && mode <= 9);
    case 3: return mode >= 12 && mode <= 15;
    default: return false;
  }
}

}  // namespace gpu
