// Assembly of one shader's source text from typed declarations, preamble lines, definitions and
// main-body statements; the stored fragment bodies; the framebuffer-fetch probe; blend groups.
#pragma once

#include <string>
#include <string_view>

namespace gpu {

class ShaderSource {
 public:
  ShaderSource() = default;
  ShaderSource(const ShaderSource&) = default;
  ShaderSource& operator=(const ShaderSource&) = default;

  // Precision codes: 0 lowp, 1 mediump, anything else highp.
  void AddAttribute(std::string_view name, std::string_view type);
  void AddUniform(std::string_view name, std::string_view type, int precision);  // "bool" takes no precision
  void AddVarying(std::string_view name, std::string_view type, int precision);
  void AddPreambleLine(std::string_view text);
  void AddDefinitions(std::string_view text);
  void AddStatement(std::string_view text);
  void ClearBody() { body_.clear(); }
  // preamble, attributes, uniforms, varyings, definitions, then main with the body.
  std::string Assemble() const;

 private:
  std::string attributes_;
  std::string uniforms_;
  std::string varyings_;
  std::string preamble_;
  std::string body_;
  std::string definitions_;
};

// Stored fragment main bodies: 0 images and groups, 1 text and shapes, 2 paths and clip coverage,
// 3 blend composites. Each assigns the declared "lResult". An index outside 0 to 3 gives "".
const char* GetFragmentShaderBody(int index);

// Whether the GL offers GL_EXT_shader_framebuffer_fetch. Asked once per process, with a context
// current; the environment switch MIRA_GPU_FRAMEBUFFER_FETCH=0 answers no without asking.
bool SupportsFramebufferFetch();

// Group 0 holds every mode; 1 the separable modes drawn with simple formulas (0, 1, 2, 4, 5, 10,
// 11); 2 the piecewise ones (3, 6 to 9); 3 the non-separable ones (12 to 15); others hold none.
bool BlendModeInProgramGroup(int mode, int group);

}  // namespace gpu
