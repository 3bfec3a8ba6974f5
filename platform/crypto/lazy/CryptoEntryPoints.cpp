// The OpenSSL entry points the engine calls, each forwarding to libcrypto opened on the first call.
// A program linking these in place of libcrypto maps it, and binds its thousands of symbols, only
// when it first hashes or deciphers something: `mira` links them so that its commands on files that
// are not encrypted start without it (about a millisecond of every start).
//
// Unlike a missing GL library, a missing libcrypto has no fallback: a digest or a cipher that did
// nothing would give wrong keys and garbled text, so the first call that cannot be bound stops the
// program with the reason, as the program would have failed to start when linked directly. The list
// holds every entry point the engine's crypto code calls; a call to one not listed binds to the
// system library at link time as before.
#include <dlfcn.h>
#include <openssl/evp.h>

#include <cstdio>
#include <cstdlib>

namespace {

void* Resolve(const char* name) {
  // Opened once per process and kept.
  static void* const library = dlopen("libcrypto.so.3", RTLD_NOW | RTLD_LOCAL);
  void* entry = library ? dlsym(library, name) : nullptr;
  if (!entry) {
    const char* why = dlerror();
    std::fprintf(stderr, "mira: cannot use libcrypto.so.3 (%s): %s\n", name, why ? why : "not found");
    std::abort();
  }
  return entry;
}

}  // namespace

#define MIRA_CRYPTO_ENTRY_POINTS(X)                                                                        \
  X(EVP_CIPHER_CTX*, EVP_CIPHER_CTX_new, (void), ())                                                     \
  X(void, EVP_CIPHER_CTX_free, (EVP_CIPHER_CTX * c), (c))                                                  \
  X(int, EVP_CIPHER_CTX_set_padding, (EVP_CIPHER_CTX * c, int pad), (c, pad))                              \
  X(int, EVP_CipherInit_ex,                                                                                \
    (EVP_CIPHER_CTX * ctx, const EVP_CIPHER* cipher, ENGINE* impl, const unsigned char* key,               \
     const unsigned char* iv, int enc),                                                                    \
    (ctx, cipher, impl, key, iv, enc))                                                                     \
  X(int, EVP_CipherUpdate, (EVP_CIPHER_CTX * ctx, unsigned char* out, int* outl, const unsigned char* in, int inl), \
    (ctx, out, outl, in, inl))                                                                             \
  X(int, EVP_CipherFinal_ex, (EVP_CIPHER_CTX * ctx, unsigned char* outm, int* outl), (ctx, outm, outl))    \
  X(int, EVP_DecryptInit_ex,                                                                               \
    (EVP_CIPHER_CTX * ctx, const EVP_CIPHER* cipher, ENGINE* impl, const unsigned char* key,               \
     const unsigned char* iv),                                                                             \
    (ctx, cipher, impl, key, iv))                                                                          \
  X(int, EVP_DecryptUpdate, (EVP_CIPHER_CTX * ctx, unsigned char* out, int* outl, const unsigned char* in, int inl), \
    (ctx, out, outl, in, inl))                                                                             \
  X(EVP_MD_CTX*, EVP_MD_CTX_new, (void), ())                                                             \
  X(void, EVP_MD_CTX_free, (EVP_MD_CTX * ctx), (ctx))                                                      \
  X(int, EVP_DigestInit_ex, (EVP_MD_CTX * ctx, const EVP_MD* type, ENGINE* impl), (ctx, type, impl))       \
  X(int, EVP_DigestUpdate, (EVP_MD_CTX * ctx, const void* d, size_t cnt), (ctx, d, cnt))                   \
  X(int, EVP_DigestFinal_ex, (EVP_MD_CTX * ctx, unsigned char* md, unsigned int* s), (ctx, md, s))         \
  X(const EVP_CIPHER*, EVP_aes_128_cbc, (void), ())                                                      \
  X(const EVP_CIPHER*, EVP_aes_128_ecb, (void), ())                                                      \
  X(const EVP_CIPHER*, EVP_aes_192_cbc, (void), ())                                                      \
  X(const EVP_CIPHER*, EVP_aes_192_ecb, (void), ())                                                      \
  X(const EVP_CIPHER*, EVP_aes_256_cbc, (void), ())                                                      \
  X(const EVP_CIPHER*, EVP_aes_256_ecb, (void), ())                                                      \
  X(const EVP_MD*, EVP_md5, (void), ())                                                                  \
  X(const EVP_MD*, EVP_sha1, (void), ())                                                                 \
  X(const EVP_MD*, EVP_sha256, (void), ())                                                               \
  X(const EVP_MD*, EVP_sha384, (void), ())                                                               \
  X(const EVP_MD*, EVP_sha512, (void), ())

#define MIRA_CRYPTO_FORWARD(ret, name, params, args)                              \
  extern "C" ret name params {                                                    \
    using Entry = ret(*) params;                                                  \
    static const Entry entry = reinterpret_cast<Entry>(Resolve(#name));           \
    return entry args;                                                            \
  }

MIRA_CRYPTO_ENTRY_POINTS(MIRA_CRYPTO_FORWARD)
