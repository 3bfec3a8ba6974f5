/*
 * Compiles shaders, links them into programs and passes uniforms, attributes and draw calls to GL
 * by name. Attribute locations are fixed at link time from the order of the name list, whereas
 * uniform locations are looked up on first use and cached. Use() must come before setting uniforms
 * or drawing, since those GL calls act on the current program, not on the object they are called
 * through.
 */
#include "velloria/gpu/gpuProgram.h"

#include <GLES2/gl2.h>

#include "velloria/gpu/GLChecks.h"
#include "velloria/runtime/Error.h"

namespace gpu {

gpuShader::gpuShader(uint32_t type, const std::string& source) : type_(type) {
  name_ = glCreateShader(type);
  if (!name_) {
    CheckGLError();
    velloria::ThrowRuntimeError(velloria::kVellorRuntimeOperationErr, "no shader name");
  }
  const char* text = source.c_str();
  glShaderSource(name_, 1, &text, nullptr);
  glCompileShader(name_);
  // A throwing constructor skips the destructor, so a shader that failed to compile is deleted
  // here.
  try {
    CheckShaderCompiled(name_);
  } catch (...) {
    glDeleteShader(name_);
    throw;
  }
}

gpuShader::~gpuShader() {
  if (name_) glDeleteShader(name_);
}

gpuProgram::gpuProgram(gpuShaderPair* shaderPair, const std::vector<std::string>& attributeNames)
    : pair_(shaderPair) {
  name_ = glCreateProgram();
  if (!name_) {
    CheckGLError();
    velloria::ThrowRuntimeError(velloria::kVellorRuntimeOperationErr, "no program name");
  }
  if (pair_ && pair_->GetVertexShader()) glAttachShader(name_, pair_->GetVertexShader()->GetName());
  if (pair_ && pair_->GetFragmentShader()) glAttachShader(name_, pair_->GetFragmentShader()->GetName());
  // Bindings take effect only at the next link, so they must precede glLinkProgram. With the names
  // {"a", "b"}, "a" gets location 0 and "b" location 1, and the map keeps the same numbers for
  // SetVertexAttribute.
  for (size_t i = 0; i < attributeNames.size(); ++i) {
    glBindAttribLocation(name_, static_cast<GLuint>(i), attributeNames[i].c_str());
    attributes_[attributeNames[i]] = static_cast<int32_t>(i);
  }
  glLinkProgram(name_);
  GLint linked = GL_FALSE;
  glGetProgramiv(name_, GL_LINK_STATUS, &linked);
  if (linked != GL_TRUE) {
    glDeleteProgram(name_);
    name_ = 0;
    velloria::ThrowRuntimeError(velloria::kVellorRuntimeOperationErr, "program did not link");
  }
}

gpuProgram::~gpuProgram() {
  if (name_) glDeleteProgram(name_);
}

void gpuProgram::Use() const { glUseProgram(name_); }

// Enabled attribute arrays belong to the context rather than the program, so they would stay on
// for the next program's draws if not disabled here.
void gpuProgram::Unuse() const {
  for (const auto& [name, location] : attributes_) glDisableVertexAttribArray(static_cast<GLuint>(location));
  glUseProgram(0);
}

int32_t gpuProgram::GetUniformLocation(const std::string& name) {
  auto found = uniforms_.find(name);
  if (found != uniforms_.end()) return found->second;
  ++uniformLookups_;
  const int32_t location = glGetUniformLocation(name_, name.c_str());
  // A result of -1 is stored like any other, so a name the program lacks costs one GL query; the
  // setters then skip it without an error.
  uniforms_.emplace(name, location);
  return location;
}

void gpuProgram::SetUniform1i(const std::string& name, int32_t value) {
  const int32_t location = GetUniformLocation(name);
  if (location != -1) glUniform1i(location, value);
}

void gpuProgram::SetUniform1f(const std::string& name, float value) {
  const int32_t location = GetUniformLocation(name);
  if (location != -1) glUniform1f(location, value);
}

void gpuProgram::SetUniform4f(const std::string& name, float x, float y, float z, float w) {
  const int32_t location = GetUniformLocation(name);
  if (location != -1) glUniform4f(location, x, y, z, w);
}

void gpuProgram::SetUniformMatrix3(const std::string& name, const float* columnMajor9) {
  const int32_t location = GetUniformLocation(name);
  if (location != -1) glUniformMatrix3fv(location, 1, GL_FALSE, columnMajor9);
}

// The offset is passed in GL's pointer parameter: with a buffer bound to GL_ARRAY_BUFFER it counts
// bytes from that buffer's start, so the vertex buffer must be bound before this call. Integer
// components are not normalised (GL_FALSE): a byte of 255 reaches the shader as 255.0, not 1.0.
void gpuProgram::SetVertexAttribute(const std::string& name, int32_t components, uint32_t type, uintptr_t offset,
                                    int32_t stride) {
  auto found = attributes_.find(name);
  if (found == attributes_.end()) return;
  const auto location = static_cast<GLuint>(found->second);
  glEnableVertexAttribArray(location);
  glVertexAttribPointer(location, components, type, GL_FALSE, stride, reinterpret_cast<const void*>(offset));
}

void gpuProgram::DrawArrays(uint32_t mode, int32_t first, int32_t count) const { glDrawArrays(mode, first, count); }

void gpuProgram::DrawElements(uint32_t mode, int32_t count, uint32_t indexType, const void* indices) const {
  glDrawElements(mode, count, indexType, indices);
}

}  // namespace gpu
