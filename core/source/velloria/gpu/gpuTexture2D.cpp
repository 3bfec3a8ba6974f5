/*
 * Creates GL textures, fills them and hands their names back for reuse. A plain texture's size and
 * formats are checked and made into a key, TextureName takes a matching name from the pool or
 * generates one, and the constructor then allocates storage or overwrites what the recycled name
 * has. The pixel-buffer texture bypasses the pool: it owns its name and pairs it with CPU memory.
 * Upload methods without a bind of their own act on the texture currently bound.
 */
#include "velloria/gpu/gpuTexture2D.h"

#include <GLES2/gl2.h>
#include <GLES2/gl2ext.h>

#include "velloria/gpu/GLChecks.h"
#include "velloria/gpu/GLES2Exceptions.h"
#include "velloria/runtime/Error.h"

namespace gpu {

int BytesPerTexel(int32_t format) {
  switch (format) {
    case GL_ALPHA:
    case GL_LUMINANCE: return 1;
    case GL_LUMINANCE_ALPHA: return 2;
    case GL_RGB: return 3;
    default: return 4;
  }
}

TextureName::TextureName(const TexturePoolKey& key) : key_(key) {
  pool_ = TextureRecycler::ForCurrentContext();
  if (pool_) {
    const auto taken = pool_->Take(key);
    if (taken.name) {
      name_ = taken.name;
      owned_ = taken.owned;
      recycled_ = true;
      return;
    }
  }
  glGenTextures(1, &name_);
  // The name stays 0 when generation fails, for instance with no current context. A recorded GL
  // error is reported first; the second test covers a failure that left none.
  if (!name_) CheckGLError();
  if (!name_) velloria::ThrowRuntimeError(velloria::kVellorRuntimeOperationErr, "no texture name");
  owned_ = true;
}

void TextureName::release() {
  if (name_ && owned_) {
    // The pool can refuse the name, and then it is deleted. Zeroing name_ afterwards lets the
    // destructor call release again without returning the name twice.
    if (!pool_ || !pool_->Give(name_, key_)) glDeleteTextures(1, &name_);
  }
  name_ = 0;
  owned_ = false;
}

void TextureName::discard() {
  if (name_ && owned_) glDeleteTextures(1, &name_);
  name_ = 0;
  owned_ = false;
}

TextureName::~TextureName() { release(); }

namespace {

TexturePoolKey checkedKey(int32_t width, int32_t height, int32_t internalFormat, int32_t format, bool bitPacked) {
  if (width < 0 || height < 0) {
    velloria::ThrowRuntimeError(velloria::kVellorRuntimeLimitErr, "negative texture size");
  }
  // Widths round up to whole bytes: 10 pixels need (10 + 7) / 8 = 2. The sum is done in 64 bits so
  // that a width near the int32_t limit cannot overflow.
  if (bitPacked) width = static_cast<int32_t>((static_cast<int64_t>(width) + 7) / 8);
  CheckTextureSize(width, height, "texture");
  // OpenGL ES 2 wants the internal format equal to the pixel format; BGRA pixels
  // (GL_EXT_texture_format_BGRA8888) therefore need GL_BGRA_EXT on both sides.
  if (format == GL_BGRA_EXT) internalFormat = GL_BGRA_EXT;
  return {width, height, internalFormat, format};
}

}  // namespace

gpuTexture2D::gpuTexture2D(int32_t width, int32_t height, int32_t magFilter, int32_t minFilter, int32_t wrapS,
                           int32_t wrapT, int32_t internalFormat, int32_t format, const void* pixels,
                           bool bitPacked, int32_t maxAnisotropy)
    : name_(checkedKey(width, height, internalFormat, format, bitPacked)) {
  // The key holds the adjusted width and internal format, and UploadPixels reads them from the
  // members, so they are set before it runs.
  width_ = name_.key().width;
  height_ = name_.key().height;
  internalFormat = name_.key().internalFormat;
  width = width_;
  internalFormat_ = internalFormat;
  bitPacked_ = bitPacked;
  unpackAlignment_ = 1;
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glBindTexture(GL_TEXTURE_2D, name_.name());
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrapS);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrapT);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, magFilter);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, minFilter);
  if (maxAnisotropy == 1) {
    GLfloat most = 0;
    glGetFloatv(GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT, &most);
    // Without the anisotropy extension the query raises a GL error; reading it here also clears
    // it, so CheckGLError below does not fail the texture for it.
    if (glGetError() == GL_NO_ERROR && most >= 1.0f) {
      glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAX_ANISOTROPY_EXT, most);
    }
  }
  if (!name_.recycled()) {
    UploadPixels(format, pixels);
  } else if (pixels) {
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width, height, format, GL_UNSIGNED_BYTE, pixels);
  } else if (auto poison = TextureRecycler::PoisonColor(); poison && width > 0 && height > 0) {
    const int bpt = BytesPerTexel(format);
    // The colour is packed as red, green, blue, alpha from the top byte: 0x11223344 fills a
    // GL_RGBA texture with 11 22 33 44, and a one-byte format with 44.
    const uint8_t rgba[4] = {static_cast<uint8_t>(*poison >> 24), static_cast<uint8_t>(*poison >> 16),
                             static_cast<uint8_t>(*poison >> 8), static_cast<uint8_t>(*poison)};
    std::vector<uint8_t> fill(static_cast<size_t>(width) * static_cast<size_t>(height) * static_cast<size_t>(bpt));
    for (size_t i = 0; i < fill.size(); ++i) fill[i] = bpt == 1 ? rgba[3] : rgba[i % static_cast<size_t>(bpt)];
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width, height, format, GL_UNSIGNED_BYTE, fill.data());
  }
  // A throw here still destroys name_, whose destructor would offer the name to the pool; discard
  // empties it first.
  try {
    CheckGLError();
  } catch (...) {
    name_.discard();  // never pool a name whose storage failed
    throw;
  }
}

gpuTexture2D::gpuTexture2D(Unpooled, int32_t width, int32_t height, int32_t internalFormat)
    : width_(width), height_(height), internalFormat_(internalFormat) {}

gpuTexture2D::~gpuTexture2D() = default;

void gpuTexture2D::UploadPixels(int32_t format, const void* pixels) {
  glTexImage2D(GL_TEXTURE_2D, 0, internalFormat_, width_, height_, 0, format, GL_UNSIGNED_BYTE, pixels);
}

void gpuTexture2D::Respecify(int32_t width, int32_t height, int32_t format, const void* pixels) {
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexImage2D(GL_TEXTURE_2D, 0, internalFormat_, width, height, 0, format, GL_UNSIGNED_BYTE, pixels);
  width_ = width;
  height_ = height;
}

void gpuTexture2D::Bind(int unit) const {
  glActiveTexture(GL_TEXTURE0 + unit);
  glBindTexture(GL_TEXTURE_2D, GetTextureName());
}

void gpuTexture2D::Bind() const { glBindTexture(GL_TEXTURE_2D, GetTextureName()); }

void gpuTexture2D::Update(int32_t x, int32_t y, int32_t width, int32_t height, const void* pixels, int32_t format) {
  if (!pixels) return;
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexSubImage2D(GL_TEXTURE_2D, 0, x, y, width, height, format, GL_UNSIGNED_BYTE, pixels);
}

void gpuTexture2D::UpdatePacked(int32_t x, int32_t y, int32_t width, int32_t height, const void* pixels) {
  if (!pixels) return;
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  // Eight pixels share a byte: x 16 and width 24 address bytes 2 to 4. The divisions drop
  // remainders, so both must be multiples of 8.
  glTexSubImage2D(GL_TEXTURE_2D, 0, x / 8, y, width / 8, height, GL_ALPHA, GL_UNSIGNED_BYTE, pixels);
}

gpuCVTexture2D::gpuCVTexture2D(int32_t width, int32_t height, int32_t internalFormat)
    : gpuTexture2D(Unpooled{}, width, height, internalFormat) {
  if (width <= 0 || height <= 0) {
    velloria::ThrowRuntimeError(velloria::kVellorRuntimeLimitErr, "empty pixel-buffer texture");
  }
  CheckTextureSize(width, height, "pixel-buffer texture");
  // Everything except GL_RGBA is stored as one-byte alpha: 10 texels give a row of 10 bytes,
  // against 40 for RGBA.
  format_ = internalFormat == GL_RGBA ? GL_RGBA : GL_ALPHA;
  internalFormat_ = format_;
  bytesPerRow_ = width * BytesPerTexel(format_);
  pixels_.assign(static_cast<size_t>(bytesPerRow_) * static_cast<size_t>(height), 0);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glGenTextures(1, &externalName_);
  if (!externalName_) CheckGLError();
  glBindTexture(GL_TEXTURE_2D, externalName_);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexImage2D(GL_TEXTURE_2D, 0, format_, width, height, 0, format_, GL_UNSIGNED_BYTE, pixels_.data());
  // The destructor does not run when the constructor throws, so the name is deleted by hand.
  try {
    CheckGLError();
  } catch (...) {
    glDeleteTextures(1, &externalName_);
    throw;
  }
}

gpuCVTexture2D::~gpuCVTexture2D() {
  if (externalName_) glDeleteTextures(1, &externalName_);
}

void* gpuCVTexture2D::LockPixels() {
  locked_ = true;
  return pixels_.data();
}

void gpuCVTexture2D::UnlockPixels() {
  // Without a preceding lock nothing is uploaded. Locks are not counted: the first unlock uploads
  // the whole image and further ones do nothing.
  if (!locked_) return;
  locked_ = false;
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glBindTexture(GL_TEXTURE_2D, externalName_);
  glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width_, height_, format_, GL_UNSIGNED_BYTE, pixels_.data());
}

}  // namespace gpu
