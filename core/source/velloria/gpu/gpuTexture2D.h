// 2D textures. Plain textures take their names from the share group's recycling pool; the
// pixel-buffer texture keeps a CPU copy that unlocking uploads.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "velloria/gpu/TextureRecycler.h"

namespace gpu {

// Owner of one GL texture name, recycled through its share group's pool on destruction.
class TextureName {
 public:
  TextureName() = default;
  explicit TextureName(const TexturePoolKey& key);  // takes a pooled name or generates one
  ~TextureName();
  TextureName(const TextureName&) = delete;
  TextureName& operator=(const TextureName&) = delete;
  void release();
  // Deletes the name without pooling it (its storage is in an unknown state).
  void discard();

  unsigned int name() const { return name_; }
  bool owned() const { return owned_; }
  bool recycled() const { return recycled_; }
  const TexturePoolKey& key() const { return key_; }

 private:
  unsigned int name_ = 0;
  bool owned_ = false;
  bool recycled_ = false;
  TexturePoolKey key_{-1, -1, -1, -1};
  std::shared_ptr<TextureRecycler> pool_;
};

class gpuTexture2D {
 public:
  // Internal format and format are GL enums; `pixels` may be null. A bit-packed texture holds one
  // bit per pixel in bytes: its width becomes (width + 7) / 8. maxAnisotropy 1 asks for the
  // largest anisotropy the GL offers. Sizes above the GL's limit are refused with
  // GLES2UnimplementedException before anything is made.
  gpuTexture2D(int32_t width, int32_t height, int32_t magFilter, int32_t minFilter, int32_t wrapS, int32_t wrapT,
               int32_t internalFormat, int32_t format, const void* pixels, bool bitPacked = false,
               int32_t maxAnisotropy = 0);
  virtual ~gpuTexture2D();
  gpuTexture2D(const gpuTexture2D&) = delete;
  gpuTexture2D& operator=(const gpuTexture2D&) = delete;

  virtual void* LockPixels() { return nullptr; }
  virtual void UnlockPixels() {}
  virtual void UploadPixels(int32_t format, const void* pixels);

  int32_t GetWidth() const { return width_; }
  int32_t GetHeight() const { return height_; }
  int32_t GetInternalFormat() const { return internalFormat_; }
  unsigned int GetTextureName() const { return externalName_ ? externalName_ : name_.name(); }
  bool IsRecycled() const { return name_.recycled(); }
  bool IsBitPacked() const { return bitPacked_; }

  void Bind(int unit) const;
  void Bind() const;
  void Update(int32_t x, int32_t y, int32_t width, int32_t height, const void* pixels, int32_t format);
  // Gives the bound texture new storage of width × height (internal format its own) from `pixels`
  // in `format`, and records the new size.
  void Respecify(int32_t width, int32_t height, int32_t format, const void* pixels);
  void UpdatePacked(int32_t x, int32_t y, int32_t width, int32_t height, const void* pixels);

 protected:
  struct Unpooled {};
  gpuTexture2D(Unpooled, int32_t width, int32_t height, int32_t internalFormat);
  TextureName name_;
  unsigned int externalName_ = 0;  // a name this object owns outside the pool
  int32_t unpackAlignment_ = 1;
  int32_t width_ = 0;
  int32_t height_ = 0;
  int32_t internalFormat_ = 0;
  bool bitPacked_ = false;
};

// A texture backed by CPU memory: LockPixels hands out the copy (RGBA or BGRA 4 bytes per texel,
// else 1), UnlockPixels uploads it. Its name is not pooled.
class gpuCVTexture2D : public gpuTexture2D {
 public:
  gpuCVTexture2D(int32_t width, int32_t height, int32_t internalFormat);
  ~gpuCVTexture2D() override;
  void* LockPixels() override;
  void UnlockPixels() override;
  int32_t GetBytesPerRow() const { return bytesPerRow_; }

 private:
  int32_t format_ = 0;
  int32_t bytesPerRow_ = 0;
  std::vector<uint8_t> pixels_;
  bool locked_ = false;
};

// Bytes per texel of an upload format (GL_ALPHA, GL_LUMINANCE 1; GL_LUMINANCE_ALPHA 2; GL_RGB 3;
// others 4).
int BytesPerTexel(int32_t format);

}  // namespace gpu
