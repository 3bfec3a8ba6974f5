// An offscreen colour target for tests that draw with OpenGL ES: a width x height RGBA4
// renderbuffer attached to a framebuffer, both bound and the viewport set to them. remove()
// deletes both (a test checks glGetError after it); the end of the scope does if the test did not.
#pragma once

#include <GLES2/gl2.h>

namespace mira::testkit {

class GlesTarget {
 public:
  GlesTarget(GLsizei width, GLsizei height) {
    glGenRenderbuffers(1, &rb_);
    glBindRenderbuffer(GL_RENDERBUFFER, rb_);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA4, width, height);
    glGenFramebuffers(1, &fb_);
    glBindFramebuffer(GL_FRAMEBUFFER, fb_);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, rb_);
    glViewport(0, 0, width, height);
  }
  ~GlesTarget() { remove(); }
  GlesTarget(const GlesTarget&) = delete;
  GlesTarget& operator=(const GlesTarget&) = delete;
  void remove() {
    if (fb_) glDeleteFramebuffers(1, &fb_);
    if (rb_) glDeleteRenderbuffers(1, &rb_);
    fb_ = rb_ = 0;
  }

 private:
  GLuint rb_ = 0, fb_ = 0;
};

}  // namespace mira::testkit
