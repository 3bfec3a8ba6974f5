// Compiled shaders, shader pairs and linked programs with cached attribute and uniform locations.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace gpu {

class gpuShader {
 public:
  // Compiles `source`; a failed compile raises the engine error of CheckShaderCompiled.
  gpuShader(uint32_t type, const std::string& source);
  virtual ~gpuShader();
  gpuShader(const gpuShader&) = delete;
  gpuShader& operator=(const gpuShader&) = delete;
  unsigned int GetName() const { return name_; }
  uint32_t GetType() const { return type_; }

 private:
  unsigned int name_ = 0;
  uint32_t type_ = 0;
};

// Two shaders, not owned.
class gpuShaderPair {
 public:
  gpuShaderPair(gpuShader* vertexShader, gpuShader* fragmentShader)
      : vertex_(vertexShader), fragment_(fragmentShader) {}
  virtual ~gpuShaderPair() = default;
  gpuShader* GetVertexShader() const { return vertex_; }
  gpuShader* GetFragmentShader() const { return fragment_; }

 private:
  gpuShader* vertex_;
  gpuShader* fragment_;
};

class gpuProgram {
 public:
  // Links the pair, binding attribute i of `attributeNames` to location i.
  gpuProgram(gpuShaderPair* shaderPair, const std::vector<std::string>& attributeNames);
  virtual ~gpuProgram();
  gpuProgram(const gpuProgram&) = delete;
  gpuProgram& operator=(const gpuProgram&) = delete;

  gpuShaderPair* GetShaderPair() const { return pair_; }
  unsigned int GetName() const { return name_; }
  void Use() const;
  void Unuse() const;
  // Location of a uniform, asked of GL once per name (-1 is cached too).
  int32_t GetUniformLocation(const std::string& name);
  void SetUniform1i(const std::string& name, int32_t value);
  void SetUniform1f(const std::string& name, float value);
  void SetUniform4f(const std::string& name, float x, float y, float z, float w);
  void SetUniformMatrix3(const std::string& name, const float* columnMajor9);
  // Enables and points the attribute's array when the program was linked with `name`.
  void SetVertexAttribute(const std::string& name, int32_t components, uint32_t type, uintptr_t offset,
                          int32_t stride);
  void DrawArrays(uint32_t mode, int32_t first, int32_t count) const;
  void DrawElements(uint32_t mode, int32_t count, uint32_t indexType, const void* indices) const;

  size_t UniformLookups() const { return uniformLookups_; }

 private:
  std::map<std::string, int32_t> attributes_;
  std::map<std::string, int32_t> uniforms_;
  unsigned int name_ = 0;
  gpuShaderPair* pair_ = nullptr;
  size_t uniformLookups_ = 0;
};

}  // namespace gpu
