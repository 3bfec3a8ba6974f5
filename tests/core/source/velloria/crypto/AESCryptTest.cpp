/*
 * Checks digest selection by output length, AES-CBC encryption, streaming CBC decryption with
 * padding removal, and one-shot decryption without padding. Expected values are fixed vectors or
 * come from a round trip: EncryptPadded encrypts a plaintext, and a decryptor with the same key
 * and IV must give it back. The last argument of create picks the direction, 1 to encrypt and 0 to
 * decrypt. In mode 0, Update keeps the newest whole block back, and Final strips the padding from
 * it, so a decryption is complete only after Final.
 */
#include "velloria/crypto/AESCrypt.h"
#include "velloria/runtime/Error.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>
#include "testkit/Hex.h"

namespace aescrypt {
namespace {

using mira::testkit::Hex;
using mira::testkit::ToHex;

const auto kKey128 = Hex("2b7e151628aed2a6abf7158809cf4f3c");
const auto kKey256 = Hex("603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4");
const auto kIv = Hex("000102030405060708090a0b0c0d0e0f");
// Four whole blocks. The tests pass the literal length 64 with this buffer, so it must not get
// shorter.
const auto kPlain = Hex(
    "6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e5130c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17a"
    "d2b417be66c3710");

TEST(ComputeDigestTest, ChoosesTheDigestByOutputLength) {
  const uint8_t abc[] = {'a', 'b', 'c'};
  const struct {
    size_t len;
    const char* prefix;  // first 8 bytes of the FIPS 180-4 "abc" digest
  } cases[] = {{20, "a9993e364706816a"}, {32, "ba7816bf8f01cfea"}, {48, "cb00753f45a35e8b"}, {64, "ddaf35a193617aba"}};
  for (const auto& c : cases) {
    // Four guard bytes of 0xAA follow the digest, so a write past c.len shows up as a changed
    // guard.
    std::vector<uint8_t> out(c.len + 4, 0xAA);
    computeDigest(abc, 3, out.data(), c.len);
    EXPECT_EQ(ToHex(out.data(), 8), c.prefix) << c.len;
    EXPECT_EQ(ToHex(out.data() + c.len, 4), "aaaaaaaa") << "wrote past " << c.len;
  }
}

TEST(ComputeDigestTest, RejectsLengthsOfNoDigestWithoutWriting) {
  const uint8_t abc[] = {'a', 'b', 'c'};
  // 17, 31 and 33 lie next to a block or digest length, so rounding to the nearest valid size
  // would be caught.
  for (size_t len : {size_t(0), size_t(16), size_t(17), size_t(31), size_t(33), size_t(100)}) {
    // The buffer is larger than the longest length tried (100), so even a full write would stay
    // inside it and be seen by the comparison below.
    std::vector<uint8_t> out(128, 0x55);
    try {
      computeDigest(abc, 3, out.data(), len);
      ADD_FAILURE() << "accepted length " << len;
    } catch (const velloria::error& e) {
      EXPECT_EQ(e.code, velloria::kVellorRuntimeOperationErr);
    }
    EXPECT_EQ(out, std::vector<uint8_t>(128, 0x55)) << len;
  }
}

TEST(AESCryptorTest, EncryptUpdateAndEcbBlockMatchSp80038a) {
  const struct {
    const std::vector<uint8_t>* key;
    const char* cbc;
    const char* ecb_first;
  } cases[] = {
      {&kKey128,
       "7649abac8119b246cee98e9b12e9197d5086cb9b507219ee95db113a917678b273bed6b8e3c1743b7116e69e222295163ff1caa1681fac0"
       "9120eca307586e1a7",
       "3ad77bb40d7a3660a89ecaf32466ef97"},
      {&kKey256,
       "f58c4c04d6e5f1ba779eabfb5f7bfbd69cfc4e967edb808d679f777bc6702c7d39f23369a9d9bacfa530e26304231461b2eb05e2c39be9f"
       "cda6c19078c6a9d1b",
       "f3eed1bdb5d2a03c064b5a7e3db181f8"},
  };
  for (const auto& c : cases) {
    auto enc = iAESCryptImpl::create(c.key->data(), c.key->size(), kIv.data(), 16, 1);
    std::vector<uint8_t> out(64);
    EXPECT_EQ(enc->EncryptUpdate(kPlain.data(), 64, out.data(), out.size()), 64u);
    EXPECT_EQ(ToHex(out.data(), 64), c.cbc);
    // Mode 1 decrypts one ECB block.
    auto dec = iAESCryptImpl::create(c.key->data(), c.key->size(), kIv.data(), 16, 0);
    const auto ecb = Hex(c.ecb_first);
    uint8_t block[16];
    // The expected result has no IV mixed in, although the object was created with one. The block
    // also comes back at once, where mode 0 would hold it back.
    EXPECT_EQ(dec->Update(ecb.data(), 16, block, 16, 1), 16u);
    EXPECT_EQ(ToHex(block, 16), ToHex(kPlain.data(), 16));
    EXPECT_EQ(dec->Update(ecb.data(), 16, block, 16, 7), 0u) << "unknown mode writes nothing";
  }
}

// Encrypts `plain` padded to whole blocks (standard padding) under kKey128 / kIv.
std::vector<uint8_t> EncryptPadded(std::vector<uint8_t> plain) {
  // The pad count runs from 1 to 16, never 0: 20 bytes get 12 more, while 16 bytes get a whole
  // extra block. Final therefore has padding to remove for every input length.
  const size_t pad = 16 - plain.size() % 16;
  plain.insert(plain.end(), pad, uint8_t(pad));
  auto enc = iAESCryptImpl::create(kKey128.data(), 16, kIv.data(), 16, 1);
  std::vector<uint8_t> out(plain.size());
  enc->EncryptUpdate(plain.data(), plain.size(), out.data(), out.size());
  return out;
}

TEST(AESCryptorTest, StreamingDecryptionHoldsBackAndUnpadsTheLastBlock) {
  // 0 gives a block of padding only, 15 and 47 leave room for a single pad byte, and 16 adds a
  // full pad block. For 20 the cipher is 32 bytes: the Update calls write 0 and 16, then Final
  // writes 4.
  for (size_t n : {size_t(0), size_t(1), size_t(15), size_t(16), size_t(20), size_t(47)}) {
    std::vector<uint8_t> plain(n);
    for (size_t i = 0; i < n; ++i) plain[i] = uint8_t(i * 13 + 5);
    const auto cipher = EncryptPadded(plain);
    auto dec = iAESCryptImpl::create(kKey128.data(), 16, kIv.data(), 16, 0);
    std::vector<uint8_t> out(dec->MaxOutputSize(cipher.size()));
    size_t written = 0;
    // One block per call: the first call writes nothing, each later one writes the block before.
    for (size_t off = 0; off < cipher.size(); off += 16) {
      // The output position follows written, not off, because the output lags one block behind the
      // input.
      const size_t w = dec->Update(cipher.data() + off, 16, out.data() + written, out.size() - written, 0);
      EXPECT_EQ(w, off == 0 ? 0u : 16u);
      written += w;
    }
    written += dec->Final(out.data() + written, out.size() - written);
    out.resize(written);
    EXPECT_EQ(out, plain) << n;
  }
}

TEST(AESCryptorTest, FinalDropsBlockWithImpossiblePadCount) {
  // The valid counts are 1 to 16, so these are the value just below, the value just above (0x11 is
  // 17) and the largest byte.
  for (uint8_t last : {uint8_t(0x00), uint8_t(0x11), uint8_t(0xFF)}) {
    std::vector<uint8_t> block(16, 0x01);
    block[15] = last;
    // Encrypted directly, since EncryptPadded would append a block with valid padding and hide the
    // bad count.
    auto enc = iAESCryptImpl::create(kKey128.data(), 16, kIv.data(), 16, 1);
    std::vector<uint8_t> cipher(16);
    enc->EncryptUpdate(block.data(), 16, cipher.data(), 16);
    auto dec = iAESCryptImpl::create(kKey128.data(), 16, kIv.data(), 16, 0);
    uint8_t out[32];
    // The only block is held back here, so its pad count first matters in Final.
    EXPECT_EQ(dec->Update(cipher.data(), 16, out, 32, 0), 0u);
    EXPECT_EQ(dec->Final(out, 32), 0u) << int(last);
  }
  // A valid pad count but too little room: nothing written.
  const auto cipher = EncryptPadded(std::vector<uint8_t>(10, 7));
  auto dec = iAESCryptImpl::create(kKey128.data(), 16, kIv.data(), 16, 0);
  uint8_t out[16];
  dec->Update(cipher.data(), 16, out, 16, 0);
  EXPECT_EQ(dec->Final(out, 9), 0u);
  // The refused call above must keep the held block, so a second try with room for all 10 bytes
  // still succeeds.
  EXPECT_EQ(dec->Final(out, 10), 10u);
}

TEST(AESCryptorTest, UpdateLeavesPartialBlocksAndRespectsCapacity) {
  const auto cipher = EncryptPadded(std::vector<uint8_t>(40, 3));  // 48 bytes
  auto dec = iAESCryptImpl::create(kKey128.data(), 16, kIv.data(), 16, 0);
  uint8_t out[64];
  // 40 bytes offered: two whole blocks used, one written (the second is held back).
  EXPECT_EQ(dec->Update(cipher.data(), 40, out, sizeof out, 0), 16u);
  // Room for less than a block: nothing happens.
  EXPECT_EQ(dec->Update(cipher.data() + 32, 16, out, 15, 0), 0u);
  // The 8 bytes left over from the first call were not kept, so the third block is offered again
  // from its start. It releases the second block, which lands at out + 16.
  EXPECT_EQ(dec->Update(cipher.data() + 32, 16, out + 16, 48, 0), 16u);
  EXPECT_EQ(dec->Final(out + 32, 32), 8u);
  EXPECT_EQ(std::vector<uint8_t>(out, out + 40), std::vector<uint8_t>(40, 3));
}

TEST(AESCryptorTest, MaxOutputSize) {
  auto dec = iAESCryptImpl::create(kKey128.data(), 16, kIv.data(), 16, 0);
  // The expected bound is the input rounded up to whole blocks plus one more block: 1 gives 16 +
  // 16, and 17 gives 32 + 16.
  EXPECT_EQ(dec->MaxOutputSize(1), 32u);
  EXPECT_EQ(dec->MaxOutputSize(16), 32u);
  EXPECT_EQ(dec->MaxOutputSize(17), 48u);
  EXPECT_EQ(dec->MaxOutputSize(32), 48u);
}

TEST(AESCryptorTest, WrongKeyOrIvLengthFailsOnUse) {
  const struct {
    size_t key_len, iv_len;
  } cases[] = {{15, 16}, {24, 16}, {16, 8}, {0, 16}};
  // The buffers are at least as long as every length in the table, so a wrong length never points
  // past real data.
  const std::vector<uint8_t> key(32, 9), iv(16, 1), data(32, 2);
  for (const auto& c : cases) {
    // Creation stands outside the try block: a wrong length must not throw here, only at the first
    // Update.
    auto dec = iAESCryptImpl::create(key.data(), c.key_len, iv.data(), c.iv_len, 0);
    uint8_t out[32];
    try {
      dec->Update(data.data(), 32, out, 32, 0);
      ADD_FAILURE() << c.key_len << "/" << c.iv_len;
    } catch (const velloria::error& e) {
      EXPECT_EQ(e.code, velloria::kVellorRuntimeOperationErr);
    }
  }
}

TEST(AESCryptorTest, DecryptCbcWithoutPadding) {
  const auto cipher = Hex(
      "f58c4c04d6e5f1ba779eabfb5f7bfbd69cfc4e967edb808d679f777bc6702c7d39f23369a9d9bacfa530e26304231461b2eb05e2c39be9fc"
      "da6c19078c6a9d1b");
  std::vector<uint8_t> out(64);
  decryptCBCNoPadding(kKey256.data(), 32, kIv.data(), cipher.data(), 64, out.data(), 64);
  EXPECT_EQ(out, kPlain);
  // Unlike Update, which takes what fits and returns a count, this call throws on a partial block,
  // and below on an output shorter than the input.
  EXPECT_THROW(decryptCBCNoPadding(kKey256.data(), 32, kIv.data(), cipher.data(), 63, out.data(), 64),
               velloria::error);
  EXPECT_THROW(decryptCBCNoPadding(kKey256.data(), 32, kIv.data(), cipher.data(), 64, out.data(), 48),
               velloria::error);
}

}  // namespace
}  // namespace aescrypt
