// The EGL and OpenGL ES 2 entry points the engine calls, each forwarding to the system library
// opened on the first call. A program linking these in place of libEGL and libGLESv2 maps them,
// and the libraries they bring, only when it first draws on the GPU: `mira` links them so that its
// commands start without loading a GL stack they never use, and `mira-view` and `mira-app` so that
// a start on CPU tiles does not load it either.
//
// Until a library can be opened, its functions do nothing and return zero (EGL_FALSE, EGL_NO_DISPLAY,
// a null pointer, GL_NO_ERROR), so a caller sees no display and falls back as when EGL is missing.
// The list holds every entry point the engine's GPU code calls; a call to one not listed binds to
// the system library at link time as before.
#include <EGL/egl.h>
#include <GLES2/gl2.h>
#include <dlfcn.h>

namespace {

enum Library { kEgl, kGles };

// Gives the handle of the library an entry belongs to, or null when dlopen fails. The handles are
// function-local statics, so the first caller opens the library and threads arriving meanwhile
// wait for it. A null from a failed open is kept like any other result and is not tried again. The
// libraries are not closed, because the pointers cached by the forwarders lead into them.
void* Open(Library which) {
  // Each opened once per process and kept.
  static void* const egl = dlopen("libEGL.so.1", RTLD_NOW | RTLD_LOCAL);
  // Returning ahead of the next static is what keeps an EGL call from opening libGLESv2 here. A
  // program that only asks for a display and finds none gets no further than libEGL, so the GLES
  // open must stay below this test.
  if (which == kEgl) return egl;
  // Reached for GL entries only, and after the EGL open above has been tried, so a GL function
  // called first still loads libEGL before libGLESv2. RTLD_LOCAL keeps the library's symbols out
  // of the lookup of objects loaded later; they are reached through the handle instead.
  static void* const gles = dlopen("libGLESv2.so.2", RTLD_NOW | RTLD_LOCAL);
  return gles;
}

// Null covers both a library that did not open and a name it does not export, so the forwarder
// needs a single test. The lookup has to use the library's own handle: a process-wide one could
// find the forwarder of the same name in this program, which would then call itself without end.
void* Resolve(Library which, const char* name) {
  void* library = Open(which);
  return library ? dlsym(library, name) : nullptr;
}

}  // namespace

// One row per function: its library, return type, name, parameter list and the argument names to
// pass on. The last two keep their parentheses so that their commas do not split them into more
// macro arguments, and a function without parameters gives () twice. The arguments must follow the
// order of the parameters, since two of the same type swapped would still compile. Functions
// obtained through eglGetProcAddress, such as eglGetPlatformDisplayEXT, need no row because they
// are called by pointer.
#define MIRA_GLES_ENTRY_POINTS(X) \
  X(kEgl, EGLBoolean, eglBindAPI, (EGLenum api), (api)) \
  X(kEgl, EGLBoolean, eglChooseConfig, (EGLDisplay dpy, const EGLint *attrib_list, EGLConfig *configs, EGLint config_size, EGLint *num_config), (dpy, attrib_list, configs, config_size, num_config)) \
  X(kEgl, EGLContext, eglCreateContext, (EGLDisplay dpy, EGLConfig config, EGLContext share_context, const EGLint *attrib_list), (dpy, config, share_context, attrib_list)) \
  X(kEgl, EGLBoolean, eglDestroyContext, (EGLDisplay dpy, EGLContext ctx), (dpy, ctx)) \
  X(kEgl, EGLDisplay, eglGetDisplay, (EGLNativeDisplayType display_id), (display_id)) \
  X(kEgl, __eglMustCastToProperFunctionPointerType, eglGetProcAddress, (const char *procname), (procname)) \
  X(kEgl, EGLBoolean, eglInitialize, (EGLDisplay dpy, EGLint *major, EGLint *minor), (dpy, major, minor)) \
  X(kEgl, EGLBoolean, eglMakeCurrent, (EGLDisplay dpy, EGLSurface draw, EGLSurface read, EGLContext ctx), (dpy, draw, read, ctx)) \
  X(kEgl, const char *, eglQueryString, (EGLDisplay dpy, EGLint name), (dpy, name)) \
  X(kEgl, EGLBoolean, eglTerminate, (EGLDisplay dpy), (dpy)) \
  X(kGles, void, glActiveTexture, (GLenum texture), (texture)) \
  X(kGles, void, glAttachShader, (GLuint program, GLuint shader), (program, shader)) \
  X(kGles, void, glBindAttribLocation, (GLuint program, GLuint index, const GLchar *name), (program, index, name)) \
  X(kGles, void, glBindBuffer, (GLenum target, GLuint buffer), (target, buffer)) \
  X(kGles, void, glBindFramebuffer, (GLenum target, GLuint framebuffer), (target, framebuffer)) \
  X(kGles, void, glBindRenderbuffer, (GLenum target, GLuint renderbuffer), (target, renderbuffer)) \
  X(kGles, void, glBindTexture, (GLenum target, GLuint texture), (target, texture)) \
  X(kGles, void, glBlendEquation, (GLenum mode), (mode)) \
  X(kGles, void, glBlendFunc, (GLenum sfactor, GLenum dfactor), (sfactor, dfactor)) \
  X(kGles, void, glBlendFuncSeparate, (GLenum sfactorRGB, GLenum dfactorRGB, GLenum sfactorAlpha, GLenum dfactorAlpha), (sfactorRGB, dfactorRGB, sfactorAlpha, dfactorAlpha)) \
  X(kGles, void, glBufferData, (GLenum target, GLsizeiptr size, const void *data, GLenum usage), (target, size, data, usage)) \
  X(kGles, GLenum, glCheckFramebufferStatus, (GLenum target), (target)) \
  X(kGles, void, glClear, (GLbitfield mask), (mask)) \
  X(kGles, void, glClearColor, (GLfloat red, GLfloat green, GLfloat blue, GLfloat alpha), (red, green, blue, alpha)) \
  X(kGles, void, glColorMask, (GLboolean red, GLboolean green, GLboolean blue, GLboolean alpha), (red, green, blue, alpha)) \
  X(kGles, void, glCompileShader, (GLuint shader), (shader)) \
  X(kGles, void, glCopyTexSubImage2D, (GLenum target, GLint level, GLint xoffset, GLint yoffset, GLint x, GLint y, GLsizei width, GLsizei height), (target, level, xoffset, yoffset, x, y, width, height)) \
  X(kGles, GLuint, glCreateProgram, (), ()) \
  X(kGles, GLuint, glCreateShader, (GLenum type), (type)) \
  X(kGles, void, glDeleteBuffers, (GLsizei n, const GLuint *buffers), (n, buffers)) \
  X(kGles, void, glDeleteFramebuffers, (GLsizei n, const GLuint *framebuffers), (n, framebuffers)) \
  X(kGles, void, glDeleteProgram, (GLuint program), (program)) \
  X(kGles, void, glDeleteRenderbuffers, (GLsizei n, const GLuint *renderbuffers), (n, renderbuffers)) \
  X(kGles, void, glDeleteShader, (GLuint shader), (shader)) \
  X(kGles, void, glDeleteTextures, (GLsizei n, const GLuint *textures), (n, textures)) \
  X(kGles, void, glDisable, (GLenum cap), (cap)) \
  X(kGles, void, glDisableVertexAttribArray, (GLuint index), (index)) \
  X(kGles, void, glDrawArrays, (GLenum mode, GLint first, GLsizei count), (mode, first, count)) \
  X(kGles, void, glDrawElements, (GLenum mode, GLsizei count, GLenum type, const void *indices), (mode, count, type, indices)) \
  X(kGles, void, glEnable, (GLenum cap), (cap)) \
  X(kGles, void, glEnableVertexAttribArray, (GLuint index), (index)) \
  X(kGles, void, glFinish, (), ()) \
  X(kGles, void, glFlush, (), ()) \
  X(kGles, void, glFramebufferRenderbuffer, (GLenum target, GLenum attachment, GLenum renderbuffertarget, GLuint renderbuffer), (target, attachment, renderbuffertarget, renderbuffer)) \
  X(kGles, void, glFramebufferTexture2D, (GLenum target, GLenum attachment, GLenum textarget, GLuint texture, GLint level), (target, attachment, textarget, texture, level)) \
  X(kGles, void, glGenBuffers, (GLsizei n, GLuint *buffers), (n, buffers)) \
  X(kGles, void, glGenFramebuffers, (GLsizei n, GLuint *framebuffers), (n, framebuffers)) \
  X(kGles, void, glGenRenderbuffers, (GLsizei n, GLuint *renderbuffers), (n, renderbuffers)) \
  X(kGles, void, glGenTextures, (GLsizei n, GLuint *textures), (n, textures)) \
  X(kGles, void, glGetBooleanv, (GLenum pname, GLboolean *data), (pname, data)) \
  X(kGles, GLenum, glGetError, (), ()) \
  X(kGles, void, glGetFloatv, (GLenum pname, GLfloat *data), (pname, data)) \
  X(kGles, void, glGetIntegerv, (GLenum pname, GLint *data), (pname, data)) \
  X(kGles, void, glGetProgramiv, (GLuint program, GLenum pname, GLint *params), (program, pname, params)) \
  X(kGles, void, glGetRenderbufferParameteriv, (GLenum target, GLenum pname, GLint *params), (target, pname, params)) \
  X(kGles, void, glGetShaderiv, (GLuint shader, GLenum pname, GLint *params), (shader, pname, params)) \
  X(kGles, const GLubyte *, glGetString, (GLenum name), (name)) \
  X(kGles, GLint, glGetUniformLocation, (GLuint program, const GLchar *name), (program, name)) \
  X(kGles, GLboolean, glIsRenderbuffer, (GLuint renderbuffer), (renderbuffer)) \
  X(kGles, void, glLinkProgram, (GLuint program), (program)) \
  X(kGles, void, glPixelStorei, (GLenum pname, GLint param), (pname, param)) \
  X(kGles, void, glReadPixels, (GLint x, GLint y, GLsizei width, GLsizei height, GLenum format, GLenum type, void *pixels), (x, y, width, height, format, type, pixels)) \
  X(kGles, void, glRenderbufferStorage, (GLenum target, GLenum internalformat, GLsizei width, GLsizei height), (target, internalformat, width, height)) \
  X(kGles, void, glScissor, (GLint x, GLint y, GLsizei width, GLsizei height), (x, y, width, height)) \
  X(kGles, void, glShaderSource, (GLuint shader, GLsizei count, const GLchar *const*string, const GLint *length), (shader, count, string, length)) \
  X(kGles, void, glTexImage2D, (GLenum target, GLint level, GLint internalformat, GLsizei width, GLsizei height, GLint border, GLenum format, GLenum type, const void *pixels), (target, level, internalformat, width, height, border, format, type, pixels)) \
  X(kGles, void, glTexParameterf, (GLenum target, GLenum pname, GLfloat param), (target, pname, param)) \
  X(kGles, void, glTexParameteri, (GLenum target, GLenum pname, GLint param), (target, pname, param)) \
  X(kGles, void, glTexSubImage2D, (GLenum target, GLint level, GLint xoffset, GLint yoffset, GLsizei width, GLsizei height, GLenum format, GLenum type, const void *pixels), (target, level, xoffset, yoffset, width, height, format, type, pixels)) \
  X(kGles, void, glUniform1f, (GLint location, GLfloat v0), (location, v0)) \
  X(kGles, void, glUniform1i, (GLint location, GLint v0), (location, v0)) \
  X(kGles, void, glUniform4f, (GLint location, GLfloat v0, GLfloat v1, GLfloat v2, GLfloat v3), (location, v0, v1, v2, v3)) \
  X(kGles, void, glUniform4iv, (GLint location, GLsizei count, const GLint *value), (location, count, value)) \
  X(kGles, void, glUniformMatrix3fv, (GLint location, GLsizei count, GLboolean transpose, const GLfloat *value), (location, count, transpose, value)) \
  X(kGles, void, glUseProgram, (GLuint program), (program)) \
  X(kGles, void, glVertexAttribPointer, (GLuint index, GLint size, GLenum type, GLboolean normalized, GLsizei stride, const void *pointer), (index, size, type, normalized, stride, pointer)) \
  X(kGles, void, glViewport, (GLint x, GLint y, GLsizei width, GLsizei height), (x, y, width, height))


// Turns a row into a function with C linkage that replaces the library's own. For glCreateShader
// it looks up "glCreateShader" on the first call, keeps the pointer in a static of that function,
// and returns entry(type). The Result alias is needed because a type such as `const char *` cannot
// be followed directly by (); Result() gives null or zero, and is also valid for void. A missing
// function leaves output parameters untouched, so callers of glGetIntegerv see the value they
// started with, such as the 0 that makes renderbufferStorageFromDrawable() refuse.
#define MIRA_GLES_FORWARD(library, ret, name, params, args) \
  extern "C" ret name params {                              \
    using Result = ret;                                      \
    using Entry = Result(*) params;                          \
    static const Entry entry = reinterpret_cast<Entry>(Resolve(library, #name)); \
    if (!entry) return Result();                             \
    return entry args;                                       \
  }

// Defines all the forwarders. The EGL and GLES headers above declare the same names with C
// linkage, so a row whose return type or parameters differ from the header's does not compile. A
// misplaced library column is not caught that way: the lookup would go to the wrong handle and
// could leave the function returning zero.
MIRA_GLES_ENTRY_POINTS(MIRA_GLES_FORWARD)
