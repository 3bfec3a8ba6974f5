// The OpenSSL calls of a program linking the run-time entry points: they are this program's own
// functions, libcrypto is mapped only by the first of them, and the digest and cipher vectors
// (CommonCryptoTest.cpp, built into this program too) hold through them.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <string>

#include "platform/crypto/CommonCrypto.h"
#include "testkit/LoadedObject.h"

namespace {

using mira::testkit::ObjectOf;

TEST(CryptoEntryPoints, CallsGoThroughTheProgramsOwnEntryPointsToTheSystemLibrary) {
  for (const void* entry : {reinterpret_cast<const void*>(&EVP_sha256), reinterpret_cast<const void*>(&EVP_CipherUpdate)})
    EXPECT_EQ(ObjectOf(entry), ObjectOf(reinterpret_cast<const void*>(&ObjectOf)));
  platform::crypto::DigestContext digest(platform::crypto::DigestAlgorithm::kSHA256);
  ASSERT_TRUE(digest.ok());
  // Mapped now, and what a digest returns comes from it.
  void* library = dlopen("libcrypto.so.3", RTLD_NOW | RTLD_NOLOAD);
  ASSERT_NE(library, nullptr);
  EXPECT_NE(ObjectOf(dlsym(library, "EVP_sha256")), ObjectOf(reinterpret_cast<const void*>(&ObjectOf)));
  EXPECT_EQ(ObjectOf(EVP_sha256()), ObjectOf(dlsym(library, "EVP_sha256")));
  dlclose(library);
}

}  // namespace
