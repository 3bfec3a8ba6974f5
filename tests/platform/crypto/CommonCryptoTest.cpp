/*
 * Checks the digest and AES calls against known answers, then checks how the cipher call refuses
 * bad arguments. Digests go through a context that is updated twice and then finished, while AES
 * goes through one-shot calls whose output is compared as hex and then decrypted back to the
 * plaintext. The refusal test relies on buffers filled with marker values to show what was left
 * untouched.
 */
#include "platform/crypto/CommonCrypto.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>
#include "testkit/Hex.h"

namespace platform::crypto {
namespace {

using mira::testkit::Hex;
using mira::testkit::ToHex;

// FIPS 180-4 example messages; MD5 from RFC 1321's test suite.
TEST(CommonCryptoTest, DigestsMatchPublishedVectors) {
  const std::string abc = "abc";
  // At 56 bytes, the padding byte and the 8-byte length bring this to 65, one more than a 64-byte
  // block, so SHA-1 and SHA-256 must process a second block.
  const std::string two_block = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
  // The same edge for SHA-512, whose blocks are 128 bytes and whose length field is 16: 112 + 1 +
  // 16 is 129.
  const std::string long_512 =
      "abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrs"
      "tnopqrstu";
  struct Case {
    DigestAlgorithm alg;
    const std::string* msg;
    const char* hex;
  } cases[] = {
      {DigestAlgorithm::kSHA1, &abc, "a9993e364706816aba3e25717850c26c9cd0d89d"},
      {DigestAlgorithm::kSHA1, &two_block, "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
      {DigestAlgorithm::kSHA256, &abc, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {DigestAlgorithm::kSHA256, &two_block, "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {DigestAlgorithm::kSHA384, &abc,
       "cb00753f45a35e8bb5a03d699ac65007272c32ab0eded1631a8b605a43ff5bed8086072ba1e7cc2358baeca134c825a7"},
      {DigestAlgorithm::kSHA512, &abc,
       "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a3feebbd454d44236"
       "43ce80e2a9ac94fa54ca49f"},
      {DigestAlgorithm::kSHA512, &long_512,
       "8e959b75dae313da8cf4f72814fc143f8f7779c6eb9f7fa17299aeadb6889018501d289e4900f7e4331b99dec4b5433ac7d329eeb"
       "6dd26545e96e55b874be909"},
      {DigestAlgorithm::kMD5, &abc, "900150983cd24fb0d6963f7d28e17f72"},
  };
  for (const auto& c : cases) {
    // Fed in two pieces to exercise Update continuation.
    DigestContext ctx(c.alg);
    ASSERT_TRUE(ctx.ok());
    // "abc" is fed as 1 byte and then 2, and the 56-byte message as 28 and 28, so the context has
    // to carry a partial block from one call to the next.
    const size_t half = c.msg->size() / 2;
    ASSERT_TRUE(ctx.Update(c.msg->data(), half));
    ASSERT_TRUE(ctx.Update(c.msg->data() + half, c.msg->size() - half));
    // Sized by the context's own length, so the hex comparison also catches a wrong digest length,
    // such as 64 bytes for SHA-384 instead of 48.
    std::vector<uint8_t> out(ctx.length());
    ASSERT_TRUE(ctx.Final(out.data()));
    EXPECT_EQ(ToHex(out.data(), out.size()), c.hex) << *c.msg;
  }
}

// SP 800-38A F.1 (ECB) and F.2 (CBC), AES-128 and AES-256, all four blocks; FIPS 197 C.1.
TEST(CommonCryptoTest, AesMatchesPublishedVectors) {
  const auto plain = Hex(
      "6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e5130c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b"
      "17ad2b417be66c3710");
  // The ECB rows are passed this too, and their expected output holds only if the call ignores it.
  const auto iv = Hex("000102030405060708090a0b0c0d0e0f");
  struct Case {
    const char* key;
    bool ecb;
    const char* cipher;
  } cases[] = {
      {"2b7e151628aed2a6abf7158809cf4f3c", true,
       "3ad77bb40d7a3660a89ecaf32466ef97f5d3d58503b9699de785895a96fdbaaf43b1cd7f598ece23881b00e3ed0306887b0c785e27e8ad"
       "3f8223207104725dd4"},
      {"2b7e151628aed2a6abf7158809cf4f3c", false,
       "7649abac8119b246cee98e9b12e9197d5086cb9b507219ee95db113a917678b273bed6b8e3c1743b7116e69e222295163ff1caa1681fac"
       "09120eca307586e1a7"},
      {"603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4", true,
       "f3eed1bdb5d2a03c064b5a7e3db181f8591ccb10d410ed26dc5ba74a31362870b6ed21b99ca6f4f9f153e7b1beafed1d23304b7a39f9f3"
       "ff067d8d8f9e24ecc7"},
      {"603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4", false,
       "f58c4c04d6e5f1ba779eabfb5f7bfbd69cfc4e967edb808d679f777bc6702c7d39f23369a9d9bacfa530e26304231461b2eb05e2c39be9"
       "fcda6c19078c6a9d1b"},
  };
  for (const auto& c : cases) {
    const auto key = Hex(c.key);
    // No option bits means CBC without padding. Neither mode pads here, so the output is exactly
    // as long as the input.
    const uint32_t opts = c.ecb ? uint32_t(kCCOptionECBMode) : 0u;
    std::vector<uint8_t> out(plain.size());
    size_t moved = 0;
    // The key's length selects the variant: 16 bytes for AES-128 and 32 for AES-256.
    ASSERT_EQ(CCCrypt(kCCEncrypt, kCCAlgorithmAES, opts, key.data(), key.size(), iv.data(), plain.data(),
                      plain.size(), out.data(), out.size(), &moved),
              kCCSuccess);
    EXPECT_EQ(moved, plain.size());
    EXPECT_EQ(ToHex(out.data(), out.size()), c.cipher) << c.key << (c.ecb ? " ECB" : " CBC");
    // Decrypts the ciphertext just produced with the same options, so both directions are tied to
    // the one published vector.
    std::vector<uint8_t> back(plain.size());
    ASSERT_EQ(CCCrypt(kCCDecrypt, kCCAlgorithmAES, opts, key.data(), key.size(), iv.data(), out.data(), out.size(),
                      back.data(), back.size(), &moved),
              kCCSuccess);
    EXPECT_EQ(back, plain);
  }
  const auto key = Hex("000102030405060708090a0b0c0d0e0f");
  const auto block = Hex("00112233445566778899aabbccddeeff");
  uint8_t out[16];
  size_t moved = 0;
  // ECB chains nothing between blocks, so a null IV must be accepted.
  ASSERT_EQ(CCCrypt(kCCEncrypt, kCCAlgorithmAES, kCCOptionECBMode, key.data(), 16, nullptr, block.data(), 16, out,
                    16, &moved),
            kCCSuccess);
  EXPECT_EQ(ToHex(out, 16), "69c4e0d86a7b0430d8cdb78070b4c55a");
}

// Each call below breaks one rule and must return its own status. The last one is the padding
// case: PKCS7 adds a whole block to input that is already aligned, so 32 bytes need 48 and a
// 32-byte buffer is refused.
TEST(CommonCryptoTest, RejectsBadParametersWithoutWriting) {
  const std::vector<uint8_t> key(16, 1), data(32, 2);
  // The marker differs from the input bytes, so anything written to the buffer would show.
  std::vector<uint8_t> out(32, 0xEE);
  // Starts at a nonzero value so that the zero expected below proves the refused call set it.
  size_t moved = 99;
  // Unaligned input without padding, short output, bad key size, null key.
  EXPECT_EQ(CCCrypt(kCCDecrypt, kCCAlgorithmAES, 0, key.data(), 16, nullptr, data.data(), 20, out.data(), 32, &moved),
            kCCAlignmentError);
  EXPECT_EQ(moved, 0u);
  // The buffer really holds 32 bytes; it is the stated capacity of 16 that must be honoured.
  EXPECT_EQ(CCCrypt(kCCDecrypt, kCCAlgorithmAES, 0, key.data(), 16, nullptr, data.data(), 32, out.data(), 16, &moved),
            kCCBufferTooSmall);
  // The key has 16 valid bytes, so the stated size of 15 is the sole cause of the refusal.
  EXPECT_EQ(CCCrypt(kCCDecrypt, kCCAlgorithmAES, 0, key.data(), 15, nullptr, data.data(), 32, out.data(), 32, &moved),
            kCCParamError);
  EXPECT_EQ(CCCrypt(kCCDecrypt, kCCAlgorithmAES, 0, nullptr, 16, nullptr, data.data(), 32, out.data(), 32, &moved),
            kCCParamError);
  // Compared after the four refused decryptions together, so a write by one of them fails here.
  EXPECT_EQ(out, std::vector<uint8_t>(32, 0xEE));
  // With padding, encryption needs one more block of room.
  EXPECT_EQ(CCCrypt(kCCEncrypt, kCCAlgorithmAES, kCCOptionPKCS7Padding, key.data(), 16, nullptr, data.data(), 32,
                    out.data(), 32, &moved),
            kCCBufferTooSmall);
}

}  // namespace
}  // namespace platform::crypto
