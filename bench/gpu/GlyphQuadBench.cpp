// BM_GlyphQuadsVersusCpuText: a dense page of 60 lines x 90 glyphs of NimbusSans at 10 pixels per
// em, painted by the CPU text painter (warm glyph cache) and, in the same run, drawn on the GPU as
// quads from the glyph atlas through one vertex batch per page into a 640 x 840 offscreen
// framebuffer (glFinish included). Counters: glyphs per second of each and their ratio.
#include <benchmark/benchmark.h>

#include <GLES2/gl2.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

#include "platform/gles/EglContext.h"
#include "velloria/gpu/GlyphTextureCache.h"
#include "velloria/gpu/gpuFramebuffer.h"
#include "velloria/gpu/gpuProgram.h"
#include "velloria/gpu/gpuTexture2D.h"
#include "velloria/gpu/gpuVertexBatch.h"
#include "velloria/imaging_text/TextRasterPainter.h"
#include "velloria/io/DataStore.h"

namespace {

using namespace velloria;
using namespace velloria::imaging_model;
using Clock = std::chrono::steady_clock;

// An empty result means the font could not be opened, and the benchmark then skips.
std::vector<uint8_t> FontBytes() {
  std::vector<uint8_t> bytes;
  if (FILE* f = std::fopen("/usr/share/fonts/opentype/urw-base35/NimbusSans-Regular.otf", "rb")) {
    uint8_t buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) bytes.insert(bytes.end(), buf, buf + n);
    std::fclose(f);
  }
  return bytes;
}

// Builds the same page on every run, because the generator starts from a fixed seed. The last
// glyph origin is at x = 8.3 + 89 x 6.9 = 622.4 and y = 14 + 59 x 13.7 = 822.3, so all origins lie
// inside the 640 x 840 page.
std::vector<std::vector<TextGlyph>> PageLines() {
  std::vector<std::vector<TextGlyph>> lines(60);
  uint32_t s = 2654435762u;
  for (int l = 0; l < 60; ++l) {
    for (int i = 0; i < 90; ++i) {
      // A linear congruential step that relies on unsigned wrap at 32 bits. The glyph is taken
      // from the upper half because the low bits of such a generator repeat after short periods.
      s = s * 1103515245u + 12345u;
      // Gives glyphs 1 to 90 and so leaves out glyph 0, the missing-glyph shape.
      const uint32_t glyph = 1 + (s >> 16) % 90;
      lines[static_cast<size_t>(l)].push_back({glyph, 8.3f + static_cast<float>(i) * 6.9f, 14.0f + l * 13.7f});
    }
  }
  return lines;
}

const DeviceRegion kPage = DeviceRegion::FromRect(IntRect{0, 0, 640, 840});
const Matrix kCache{10, 0, 0, -10, 0, 0};

// Paints each line with its own painter, walking row by row and run by run, and returns a sum over
// the runs. The caller consumes that sum, so the compiler cannot drop the painting.
size_t PaintPageCpu(const std::shared_ptr<fonts::Font>& font, const std::vector<std::vector<TextGlyph>>& lines) {
  TransientHeap& heap = CurrentTransientHeap();
  size_t ink = 0;
  for (const auto& line : lines) {
    // The mark is scoped to one line, so the painter made below belongs to that line and must not
    // be used after the loop body ends.
    TransientHeapMark mark(heap);
    auto* p = heap.New<TextRasterPainter>(heap, kPage, font, Matrix{}, kCache, line);
    for (int32_t y = p->bounds.y0; y < p->bounds.y1; ++y) {
      p->SetYImpl(y);
      for (int32_t x = p->bounds.x0; x < p->bounds.x1;) {
        // Returns where the run starting at x ends; jumping there visits each run once rather than
        // each pixel.
        const int32_t end = p->SetXImpl(x, p->bounds.x1);
        ink += static_cast<size_t>(p->current_set);
        x = end;
      }
    }
  }
  return ink;
}

// Maps page pixels to clip space without flipping: in a 640 x 840 viewport (320, 210) becomes (0,
// -0.5). Page row 0 therefore lands on the first row of the framebuffer, which OpenGL counts from
// the bottom.
const char* kVertex =
    "attribute vec2 position;\nattribute vec2 colorTexturePosition;\nuniform vec2 viewport;\n"
    "varying highp vec2 uv;\n"
    "void main() { uv = colorTexturePosition; gl_Position = vec4(position / viewport * 2.0 - 1.0, 0.0, 1.0); }\n";
// The colour is black, with the atlas coverage as alpha. Black is the same premultiplied or not,
// which suits the blend function set further down.
const char* kFragment =
    "precision mediump float;\nuniform sampler2D tex;\nvarying highp vec2 uv;\n"
    "void main() { gl_FragColor = vec4(0.0, 0.0, 0.0, texture2D(tex, uv).a); }\n";

void BM_GlyphQuadsVersusCpuText(benchmark::State& state) {
  // Must be in place before the first call of `PaintPageCpu`, which takes the current transient
  // heap.
  ThreadLocalStoreScope store;
  const std::vector<uint8_t> bytes = FontBytes();
  if (bytes.empty()) return state.SkipWithError("NimbusSans not installed");
  auto display = gles::Display::shared();
  if (!display) return state.SkipWithError(("no EGL display: " + gles::Display::openFailure()).c_str());
  auto context = gles::Context::create(display);
  if (!context || !context->makeCurrent()) return state.SkipWithError("no OpenGL ES context");
  std::shared_ptr<fonts::Font> font;
  fonts::CreateFontProgram(font, fonts::kFontProgramCFF, data_io::MakeMemoryStore(bytes), false);
  if (!font) return state.SkipWithError("font did not load");
  const auto lines = PageLines();
  PaintPageCpu(font, lines);  // warm the CPU glyph cache

  {
    // The inner block makes the destructors of the GPU objects run before the context is released
    // at the end of the function.
    gpu::gpuShader vertex(GL_VERTEX_SHADER, kVertex);
    gpu::gpuShader fragment(GL_FRAGMENT_SHADER, kFragment);
    gpu::gpuShaderPair pair(&vertex, &fragment);
    gpu::gpuProgram program(&pair, {"position", "colorTexturePosition"});
    gpu::gpuRenderbuffer target(640, 840);
    gpu::gpuFramebuffer framebuffer(&target, nullptr, nullptr);
    framebuffer.SetViewport(0, 0, 640, 840);
    GLuint buffers[3];
    glGenBuffers(3, buffers);
    const auto quadIndices = gpu::MakeQuadIndices();
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffers[2]);
    // The indices are 16 bits wide, hence two bytes each. They never change, so they are uploaded
    // once, outside the timed loop.
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(quadIndices.size() * 2), quadIndices.data(),
                 GL_STATIC_DRAW);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);

    // Place every glyph of the page in the glyph cache (warm, as the CPU side).
    gpu::GlyphTextureCache cache;
    gpu::GlyphStrikeKey key;
    // The same 10-pixel scale and y flip as `kCache`, whose bitmaps fill this strike.
    key.matrix[0] = 10;
    key.matrix[3] = -10;
    gpu::GlyphStrike* strike = cache.GetStrike(key);
    auto bitmaps = font->GetBitmapCache(kCache);
    // One side length scales both u and v, so the texture rectangles below are right only for a
    // square atlas.
    const float side = static_cast<float>(cache.GetAtlas()->width());
    std::vector<gpu::gpuQuad> quads;
    for (const auto& line : lines) {
      for (const TextGlyph& g : line) {
        const fonts::Bitmap* b = bitmaps->GetGlyph(fonts::BitmapCacheKey{g.glyph, 0, 0, {}}, font);
        // Glyphs without ink, such as a space, get no quad and are not counted in `quads`.
        if (!b || b->width() <= 0 || b->height() <= 0) continue;
        // The page repeats its 90 glyphs many times; looking first means that a bitmap is added
        // once and its record is shared by later quads.
        const gpu::GlyphRecord* record = strike->FindGlyph(g.glyph);
        if (!record) {
          record = strike->AddGlyph(g.glyph,
                                    {static_cast<int16_t>(b->rect.x0), static_cast<int16_t>(b->rect.y0),
                                     static_cast<int16_t>(b->rect.x1), static_cast<int16_t>(b->rect.y1)},
                                    b->coverage());
        }
        if (!record) continue;
        gpu::gpuQuad q;
        // The origin is cut to a whole pixel before the bitmap's offset is added: x = 15.2 with an
        // offset of 1 starts at 16. Quad and bitmap then have the same size in pixels, and texels
        // fall exactly on pixels.
        const float x = static_cast<float>(static_cast<int>(g.x) + b->rect.x0);
        const float y = static_cast<float>(static_cast<int>(g.y) + b->rect.y0);
        q.SetCorners(x, y, x + static_cast<float>(b->width()), y + static_cast<float>(b->height()));
        q.SetColorTexRect({record->x / side, record->y / side, (record->x + b->width()) / side,
                           (record->y + b->height()) / side});
        quads.push_back(q);
      }
    }
    // Comes after the last `AddGlyph` and before the texture is fetched, so that drawing sees all
    // the glyphs.
    cache.Flush();
    gpu::gpuTexture2D* texture = cache.GetTexture(0);
    gpu::gpuVertexBatch batch;
    gpu::gpuPaint paint;
    glEnable(GL_BLEND);
    // Premultiplied "over": on the white page, a coverage of 0.25 leaves 0 + 1 x (1 - 0.25) =
    // 0.75.
    glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);

    double cpuSeconds = 0, gpuSeconds = 0;
    for (auto _ : state) {
      auto t0 = Clock::now();
      benchmark::DoNotOptimize(PaintPageCpu(font, lines));
      auto t1 = Clock::now();
      framebuffer.Bind();
      gpu::ClearColorBuffer(1, 1, 1, 1);
      program.Use();
      texture->Bind(0);
      program.SetUniform1i("tex", 0);
      glUniform2f(program.GetUniformLocation("viewport"), 640.0f, 840.0f);
      batch.SetLayout(gpu::kAttrPosition | gpu::kAttrColorTexturePosition);
      // The batch is filled again in every iteration, so the GPU time includes building the
      // vertices as well as drawing them.
      for (const gpu::gpuQuad& q : quads) {
        batch.BeginQuadElement(&q, gpu::kElementText, &paint, nullptr);
        batch.EndElement();
      }
      batch.Draw({buffers[0], buffers[1], buffers[2]}, program);
      program.Unuse();
      // Waits until the GPU has finished. Without it `t2` would mark only the end of submission.
      glFinish();
      auto t2 = Clock::now();
      cpuSeconds += std::chrono::duration<double>(t1 - t0).count();
      gpuSeconds += std::chrono::duration<double>(t2 - t1).count();
    }
    // Both rates use the number of quads, so they differ only by the time each side took.
    const double glyphs = static_cast<double>(state.iterations()) * static_cast<double>(quads.size());
    state.counters["cpu_glyphs_per_s"] = cpuSeconds > 0 ? glyphs / cpuSeconds : 0;
    state.counters["gpu_glyphs_per_s"] = gpuSeconds > 0 ? glyphs / gpuSeconds : 0;
    // CPU time over GPU time is the GPU's speed-up: 4 ms against 1 ms gives 4.
    state.counters["gpu_over_cpu"] = gpuSeconds > 0 ? cpuSeconds / gpuSeconds : 0;
    state.counters["quads"] = static_cast<double>(quads.size());
    // Deleting the buffers needs the context to be current still, so it comes before the release.
    glDeleteBuffers(3, buffers);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
  }
  gles::Context::releaseCurrent();
}
BENCHMARK(BM_GlyphQuadsVersusCpuText)->Unit(benchmark::kMillisecond);

}  // namespace
