// A render context for the GPU renderer's tests: the drawing helpers over small programs of its
// own (the display program draws texture regions; the element programs draw a colour-table colour
// times coverage, or a texture's colour), the shared buffers, one texture in each table ring, and a
// root raster of the given size on its raster stack. Draws and yields are counted.
#pragma once

#include <GLES2/gl2.h>

#include <memory>
#include <string>
#include <vector>

#include "velloria/gpu/gpuDrawState.h"
#include "velloria/gpu/gpuFramebuffer.h"
#include "velloria/gpu/gpuGlobals.h"
#include "velloria/gpu/gpuProgram.h"
#include "velloria/gpu/gpuRaster.h"
#include "velloria/gpu/gpuRenderContext.h"
#include "velloria/gpu/gpuRenderResources.h"
#include "velloria/gpu/gpuTexture2D.h"
#include "velloria/gpu/gpuVertexBatch.h"

namespace gpu_test {

// The programs and buffers, shared by a context and the contexts it makes for scopes.
struct TestPrograms {
  // Needs a current GL context, because it compiles shaders and creates buffers and textures right
  // here.
  TestPrograms() {
    // A colour table cell is 2 × 2 texels, and the index is turned into a texel centre inside its
    // cell. For a table of 64 × 4 there are 32 cells in a row, so index 33 gives column mod(33.5,
    // 32) = 1.5 and u = 3.5 / 64, and row 33 / 32 = 1 and v = 2.5 / 4. Adding 0.5 before the
    // conversion to int keeps an index that arrives slightly low, such as 32.999, in its own cell.
    static const char* kElementVertex =
        "attribute vec4 position;\n"
        "attribute vec4 colorTexturePosition;\n"
        "attribute vec4 clipTexturePosition;\n"
        "attribute float colorIndex;\n"
        "uniform mat3 objectMatrix;\n"
        "uniform mat3 transformationMatrix;\n"
        "uniform bool normalizeColorTexture;\n"
        "uniform int colorTextureWidth;\n"
        "uniform int colorTextureHeight;\n"
        "varying highp vec2 colorTexCoord;\n"
        "varying highp vec2 clipTexCoord;\n"
        "void main() {\n"
        "  vec3 p = transformationMatrix * (objectMatrix * vec3(position.xy, 1.0));\n"
        "  gl_Position = vec4(p.xy, 0.0, p.z);\n"
        "  clipTexCoord = clipTexturePosition.xy;\n"
        "  if (normalizeColorTexture) {\n"
        "    int cells = colorTextureWidth / 2;\n"
        "    colorTexCoord = vec2((2.0 * mod(colorIndex + 0.5, float(cells)) + 0.5) / float(colorTextureWidth),\n"
        "                         (2.0 * float(int(colorIndex + 0.5) / cells) + 0.5) / float(colorTextureHeight));\n"
        "  } else {\n"
        "    colorTexCoord = colorTexturePosition.xy;\n"
        "  }\n"
        "}\n";
    // Coverage scales alpha as well as colour, so the output is premultiplied.
    static const char* kCoverageFragment =
        "precision mediump float;\n"
        "uniform sampler2D colorTexture;\n"
        "uniform sampler2D clipTexture;\n"
        "varying highp vec2 colorTexCoord;\n"
        "varying highp vec2 clipTexCoord;\n"
        "void main() { gl_FragColor = vec4(texture2D(colorTexture, colorTexCoord).rgb, 1.0) *"
        " texture2D(clipTexture, clipTexCoord).a; }\n";
    // Clip coverage is not sampled here, so pixels from the programs built on this shader cannot
    // show whether a clip was applied.
    static const char* kTextureFragment =
        "precision mediump float;\n"
        "uniform sampler2D colorTexture;\n"
        "varying highp vec2 colorTexCoord;\n"
        "varying highp vec2 clipTexCoord;\n"
        "void main() { gl_FragColor = texture2D(colorTexture, colorTexCoord); }\n";
    // Positions are taken as clip space without a matrix, so drawRegion has to convert pixels
    // before it uploads them.
    static const char* kDisplayVertex =
        "attribute vec4 position;\n"
        "attribute vec4 texturePosition;\n"
        "varying highp vec2 texCoord;\n"
        "void main() { gl_Position = vec4(position.xy, 0.0, 1.0); texCoord = texturePosition.xy; }\n";
    static const char* kDisplayFragment =
        "precision mediump float;\n"
        "uniform sampler2D backdropTexture;\n"
        "varying highp vec2 texCoord;\n"
        "void main() { gl_FragColor = texture2D(backdropTexture, texCoord); }\n";
    const std::vector<std::string> elementAttributes = {"position", "colorTexturePosition", "clipTexturePosition",
                                                        "colorIndex"};
    // The globals receive plain pointers; the vectors at the end of the struct own the programs.
    globals.mBackdropDisplayProgram = make(kDisplayVertex, kDisplayFragment, {"position", "texturePosition"});
    globals.mTextProgram = make(kElementVertex, kCoverageFragment, elementAttributes);
    globals.mImageProgram = make(kElementVertex, kTextureFragment, elementAttributes);
    globals.mPathProgram = make(kElementVertex, kTextureFragment, elementAttributes);
    globals.mDeferredBlendLevel1Program = make(kElementVertex, kTextureFragment, elementAttributes);
    globals.mDeferredBlendLevel2Program = make(kElementVertex, kTextureFragment, elementAttributes);
    globals.mDeferredBlendLevel3Program = make(kElementVertex, kTextureFragment, elementAttributes);

    GLuint b[4];
    glGenBuffers(4, b);
    buffers = {b[0], b[1], b[2]};
    displayBuffer = b[3];
    // The quad indices are uploaded once and shared by the draws that follow. The byte count of
    // size × 2 relies on 16-bit indices.
    const auto indices = gpu::MakeQuadIndices();
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffers.quadIndexBuffer);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(indices.size() * 2), indices.data(), GL_STATIC_DRAW);
    // The element buffer binding is global GL state, so it is cleared to keep later uploads from
    // landing in the quad indices by accident.
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    // The ring textures start without any size and get it when a table is uploaded: a flush with
    // two colours leaves this one 4 × 2. Nearest filtering keeps neighbouring cells from mixing.
    colorRing = std::make_unique<gpu::gpuTexture2D>(0, 0, GL_NEAREST, GL_NEAREST, GL_CLAMP_TO_EDGE, GL_CLAMP_TO_EDGE,
                                                    GL_RGB, GL_RGB, nullptr);
    opacityRing = std::make_unique<gpu::gpuTexture2D>(0, 0, GL_NEAREST, GL_NEAREST, GL_CLAMP_TO_EDGE, GL_CLAMP_TO_EDGE,
                                                      GL_ALPHA, GL_ALPHA, nullptr);
    // With a single texture per ring, a test knows which one the last flush filled and can read
    // the table's size from it.
    resources.mMultiColorTextures.push_back(colorRing.get());
    resources.mMultiOpacityTextures.push_back(opacityRing.get());
  }
  // Runs before the members are destroyed. A program still in use would only be marked for
  // deletion by GL, so it is released first. The GL context must still be current.
  ~TestPrograms() {
    GLuint b[4] = {buffers.vertexBuffer, buffers.pathIndexBuffer, buffers.quadIndexBuffer, displayBuffer};
    glDeleteBuffers(4, b);
    glUseProgram(0);
  }
  gpu::gpuProgram* make(const char* v, const char* f, const std::vector<std::string>& attributes) {
    shaders.push_back(std::make_unique<gpu::gpuShader>(GL_VERTEX_SHADER, v));
    // This pointer stays valid when the next push_back makes the vector grow, because the shader
    // itself is on the heap and only its owner moves.
    gpu::gpuShader* vs = shaders.back().get();
    shaders.push_back(std::make_unique<gpu::gpuShader>(GL_FRAGMENT_SHADER, f));
    pairs.push_back(std::make_unique<gpu::gpuShaderPair>(vs, shaders.back().get()));
    programs.push_back(std::make_unique<gpu::gpuProgram>(pairs.back().get(), attributes));
    return programs.back().get();
  }

  gpu::gpuGlobals globals;
  gpu::gpuRenderResources resources;
  gpu::gpuBatchBuffers buffers;
  GLuint displayBuffer = 0;
  std::unique_ptr<gpu::gpuTexture2D> colorRing, opacityRing;
  // Members are destroyed from the bottom up, so programs go before the pairs they were built
  // from, and pairs before their shaders.
  std::vector<std::unique_ptr<gpu::gpuShader>> shaders;
  std::vector<std::unique_ptr<gpu::gpuShaderPair>> pairs;
  std::vector<std::unique_ptr<gpu::gpuProgram>> programs;
};

class TestRenderContext final : public gpu::gpuRenderContext {
 public:
  // Sets no raster stack and no draw state, so the context cannot draw until someone supplies
  // both, as WithRoot does. The programs are held by reference and must outlive the context.
  explicit TestRenderContext(TestPrograms& programs)
      : gpu::gpuRenderContext(&programs.globals, &programs.resources, false), programs_(programs) {}

  // A context with its own draw state, raster stack and a pushed isolated root raster of w × h.
  static std::unique_ptr<TestRenderContext> WithRoot(TestPrograms& programs, int w, int h) {
    auto c = std::make_unique<TestRenderContext>(programs);
    c->ownedStack_ = std::make_unique<gpu::gpuRasterStack>();
    c->ownedDrawState_ = std::make_unique<gpu::gpuDrawState>(c.get());
    c->setTransparencyStack(c->ownedStack_.get());
    c->setDrawState(c->ownedDrawState_.get());
    c->setBounds({0, 0, w, h});
    c->root_ = std::make_unique<gpu::gpuRaster>(c.get(), nullptr, 0, 0, w, h, true);
    // The pushed root becomes the top of the stack, which is where setupViewportAndMatrices looks
    // for its target.
    c->ownedStack_->Push(c.get(), c->root_.get());
    return c;
  }
  // The stack holds a plain pointer to the root raster, and member order alone would destroy the
  // raster first. Popping everything beforehand leaves no dangling entry. A scoped context owns no
  // stack and skips the loop.
  ~TestRenderContext() override {
    if (ownedStack_) {
      while (ownedStack_->Top()) ownedStack_->Pop();
    }
    root_.reset();
    ownedDrawState_.reset();
  }

  // Null for a context made by newScopedContext.
  gpu::gpuRaster* root() const { return root_.get(); }
  gpu::gpuDrawState& state() { return *getDrawState(); }
  // RGBA bytes of the raster's area, rows bottom-up (row y is device y − raster y).
  static std::vector<uint8_t> Read(const gpu::gpuRaster& raster) {
    raster.BindFramebuffer();
    std::vector<uint8_t> pixels(static_cast<size_t>(raster.Width()) * static_cast<size_t>(raster.Height()) * 4);
    // With an alignment of 8, rows of an odd width would be padded and the read would run past the
    // end of the vector.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, raster.Width(), raster.Height(), GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    return pixels;
  }

  void updateTarget(const gpu::gpuIntRect&) override {}
  // Does the draw as well as the setup: the current batch goes to the raster on top of the stack,
  // which must not be empty. The program is released at the end, so a caller cannot count on it
  // afterwards.
  void setupViewportAndMatrices(gpu::gpuProgram* program) override {
    const gpu::gpuRaster* r = getTransparencyStack()->Top();
    const auto w = static_cast<float>(r->TextureWidth()), h = static_cast<float>(r->TextureHeight());
    // The viewport and the matrix below both use the texture's size, not the raster's, so one unit
    // stays one pixel even if the texture is larger.
    glViewport(0, 0, r->TextureWidth(), r->TextureHeight());
    // Both matrices are stored column by column. The first moves device coordinates to the
    // raster's origin and the second maps 0..size to -1..1. For a raster at x = 8 with a 16-wide
    // texture, device x 12 becomes 4 and then 4 × 2 / 16 - 1 = -0.5.
    const float object[9] = {1, 0, 0, 0, 1, 0, -static_cast<float>(r->X()), -static_cast<float>(r->Y()), 1};
    const float transform[9] = {2 / w, 0, 0, 0, 2 / h, 0, -1, -1, 1};
    program->SetUniformMatrix3("objectMatrix", object);
    program->SetUniformMatrix3("transformationMatrix", transform);
    getDrawState()->GetVertexBatch()->Draw(programs_.buffers, *program);
    program->Unuse();
    ++draws;
  }
  void copyTextureRegion(gpu::gpuFramebuffer& source, gpu::gpuTexture2D& destination, int32_t x, int32_t y,
                         int32_t width, int32_t height, int32_t sourceX, int32_t sourceY) override {
    // The copy reads from the bound framebuffer and writes to the bound texture, so both are bound
    // first. The destination must already have storage, as a sub-image copy does not allocate any.
    source.Bind();
    destination.Bind(0);
    glCopyTexSubImage2D(GL_TEXTURE_2D, 0, x, y, sourceX, sourceY, width, height);
  }
  void drawTextureQuad(gpu::gpuTexture2D& texture, gpu::gpuFramebuffer& target, float sourceX, float sourceY,
                       float textureWidth, float textureHeight, float x, float y, float width, float height,
                       bool) override {
    // Width and height serve for both source and destination, so texels are copied one to one
    // without scaling.
    drawRegion(texture, target, sourceX / textureWidth, sourceY / textureHeight, (sourceX + width) / textureWidth,
               (sourceY + height) / textureHeight, x, y, width, height);
  }
  void drawTexture(gpu::gpuTexture2D& texture, gpu::gpuFramebuffer& target, float x, float y, float width,
                   float height) override {
    drawRegion(texture, target, 0, 0, 1, 1, x, y, width, height);
  }
  void resolveToOutput(int32_t, int32_t, int32_t, int32_t) override {}
  void finishPage(bool) override {}
  bool yieldToAnimation() override {
    ++yields;
    return false;
  }
  gpu::gpuRenderContext* newScopedContext() override {
    // Ownership passes to the caller. The new context shares the programs and bounds but counts
    // its own draws and yields from zero, so work done in a scope does not show in the parent's
    // counters.
    auto* c = new TestRenderContext(programs_);
    c->setBounds(getBounds());
    return c;
  }

  int draws = 0;
  int yields = 0;

 private:
  void drawRegion(gpu::gpuTexture2D& texture, gpu::gpuFramebuffer& target, float u0, float v0, float u1, float v1,
                  float x, float y, float width, float height) {
    // Draws one textured rectangle given in target pixels. Blending is left as the caller set it.
    // A target without a texture is treated as 1 × 1 and the viewport is not touched, so x and y
    // then act as fractions of the current viewport.
    target.Bind();
    const gpu::gpuTexture2D* t = target.GetTexture();
    const float tw = t ? static_cast<float>(t->GetWidth()) : 1.0f, th = t ? static_cast<float>(t->GetHeight()) : 1.0f;
    if (t) glViewport(0, 0, t->GetWidth(), t->GetHeight());
    // Maps pixels to clip space: with a 64-wide target, 0 gives -1, 16 gives -0.5 and 64 gives 1.
    auto nx = [&](float px) { return px / tw * 2 - 1; };
    auto ny = [&](float py) { return py / th * 2 - 1; };
    // Four corners in strip order, each x, y, u, v. The smaller v goes with the smaller y, so
    // nothing is flipped.
    const float v[16] = {nx(x), ny(y),          u0, v0, nx(x + width), ny(y),          u1, v0,
                         nx(x), ny(y + height), u0, v1, nx(x + width), ny(y + height), u1, v1};
    gpu::gpuProgram& p = *programs_.globals.mBackdropDisplayProgram;
    p.Use();
    texture.Bind(0);
    p.SetUniform1i("backdropTexture", 0);
    glBindBuffer(GL_ARRAY_BUFFER, programs_.displayBuffer);
    glBufferData(GL_ARRAY_BUFFER, sizeof(v), v, GL_DYNAMIC_DRAW);
    // A vertex is 16 bytes, with the position at offset 0 and the texture coordinates at offset 8.
    p.SetVertexAttribute("position", 2, GL_FLOAT, 0, 16);
    p.SetVertexAttribute("texturePosition", 2, GL_FLOAT, 8, 16);
    p.DrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    p.Unuse();
    glBindBuffer(GL_ARRAY_BUFFER, 0);
  }

  TestPrograms& programs_;
  std::unique_ptr<gpu::gpuRasterStack> ownedStack_;
  std::unique_ptr<gpu::gpuDrawState> ownedDrawState_;
  std::unique_ptr<gpu::gpuRaster> root_;
};

}  // namespace gpu_test
