#include "platform/gles/layer/GLLayer.h"

#include <GLES2/gl2.h>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/foundation/Clock.h"
#include "platform/gles/PixelBufferTexture.h"
#include "platform/uikit/Compositor.h"
#include "platform/uikit/Window.h"
#include "testkit/MesaSuppressions.h"

namespace mira::gles {
namespace {

using platform::make;

// Renders the view's frame: a red field with a green square in its top-left quarter, then presents.
void RenderFrame(GLContext& context, GLView& view, GLuint renderbuffer) {
  glBindRenderbuffer(GL_RENDERBUFFER, renderbuffer);
  const int w = view.glLayer().drawablePixelWidth(), h = view.glLayer().drawablePixelHeight();
  GLuint fb = 0;
  glGenFramebuffers(1, &fb);
  glBindFramebuffer(GL_FRAMEBUFFER, fb);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, renderbuffer);
  ASSERT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), GLenum(GL_FRAMEBUFFER_COMPLETE));
  glViewport(0, 0, w, h);
  glClearColor(1, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  glEnable(GL_SCISSOR_TEST);
  glScissor(0, h / 2, w / 2, h / 2);  // GL's origin is the bottom left: this is the top-left quarter
  glClearColor(0, 1, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  glDisable(GL_SCISSOR_TEST);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glDeleteFramebuffers(1, &fb);
  ASSERT_TRUE(context.presentRenderbuffer());
}

TEST(GLLayer, AGLViewAppearsInTheWindowSnapshotWithTheRenderedPixels) {
  if (!GLContext::gpuRenderingSupported()) GTEST_SKIP() << ::gles::Display::openFailure();
  auto context = GLContext::create();
  ASSERT_TRUE(context && context->setCurrent());
  auto window = make<ui::Window>(ui::Rect::make(0, 0, 100, 80));
  window->setContentScaleFactor(2);
  window->setBackgroundColor(platform::Color::whiteColor());
  auto view = make<GLView>(ui::Rect::make(10, 20, 40, 30));
  view->setContentScaleFactor(2);
  window->addSubview(view.get());
  window->layoutIfNeeded();
  EXPECT_EQ(view->glLayer().drawablePixelWidth(), 80);
  EXPECT_EQ(view->glLayer().drawablePixelHeight(), 60);

  GLuint rb = 0;
  glGenRenderbuffers(1, &rb);
  glBindRenderbuffer(GL_RENDERBUFFER, rb);
  ASSERT_TRUE(context->renderbufferStorageFromDrawable(view->glLayer()));
  RenderFrame(*context, *view, rb);

  auto snap = ui::Compositor::snapshotView(*window, 2);
  ASSERT_TRUE(snap);
  auto frame = view->glLayer().lastFrame();
  ASSERT_TRUE(frame);
  // The view's area of the snapshot is the frame pixel for pixel.
  for (int y = 0; y < 60; ++y)
    for (int x = 0; x < 80; ++x) {
      const auto s = snap->pixelAt(20 + x, 40 + y);
      const auto f = frame->pixelAt(x, y);
      ASSERT_TRUE(s.r == f.r && s.g == f.g && s.b == f.b && s.a == f.a) << x << "," << y;
    }
  EXPECT_EQ(frame->pixelAt(5, 5).g, 255);   // top left: green
  EXPECT_EQ(frame->pixelAt(70, 50).r, 255);  // bottom right: red
  EXPECT_EQ(snap->pixelAt(5, 5).r, 255);     // outside the view: the white window
  EXPECT_EQ(snap->pixelAt(5, 5).g, 255);

  // Nothing bound, or no storage made for the bound renderbuffer: refused.
  glBindRenderbuffer(GL_RENDERBUFFER, 0);
  EXPECT_FALSE(context->presentRenderbuffer());
  EXPECT_FALSE(context->renderbufferStorageFromDrawable(view->glLayer()));
  glDeleteRenderbuffers(1, &rb);
  GLContext::clearCurrent();
}

// The main thread presents a GL view while a second thread, with a context of the same share group,
// paints textures (run under ThreadSanitizer in the sanitizer builds).
TEST(GLLayer, PresentingWhileAnotherThreadPaintsTextures) {
  if (!GLContext::gpuRenderingSupported()) GTEST_SKIP() << ::gles::Display::openFailure();
  auto context = GLContext::create();
  auto worker = GLContext::create(context.get());
  ASSERT_TRUE(context && worker && context->setCurrent());
  std::atomic<bool> stop{false};
  std::atomic<int> painted{0};
  std::thread painter([&] {
    if (!worker->setCurrent()) return;
    while (!stop.load()) {
      auto t = PixelBufferTexture::create(64, 64);
      if (!t) break;
      uint8_t* p = t->lock(PixelBufferTexture::Access::ReadWrite);
      if (p) {
        for (int i = 0; i < 64 * 64 * 4; ++i) p[i] = uint8_t(i + painted.load());
        t->unlock();
      }
      ++painted;
    }
    GLContext::clearCurrent();
  });
  auto window = make<ui::Window>(ui::Rect::make(0, 0, 64, 64));
  auto view = make<GLView>(ui::Rect::make(0, 0, 32, 32));
  window->addSubview(view.get());
  window->layoutIfNeeded();
  GLuint rb = 0;
  glGenRenderbuffers(1, &rb);
  glBindRenderbuffer(GL_RENDERBUFFER, rb);
  ASSERT_TRUE(context->renderbufferStorageFromDrawable(view->glLayer()));
  for (int i = 0; i < 20 || painted.load() < 3; ++i) {
    RenderFrame(*context, *view, rb);
    EXPECT_TRUE(window->snapshot());
    if (i > 10000) break;
  }
  stop = true;
  painter.join();
  EXPECT_GE(painted.load(), 3);
  glDeleteRenderbuffers(1, &rb);
  GLContext::clearCurrent();
}

}  // namespace
}  // namespace mira::gles
