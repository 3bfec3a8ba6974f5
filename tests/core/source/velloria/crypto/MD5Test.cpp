/*
 * Checks MD5 and RC4 against known outputs while splitting the input over several calls, so that
 * state has to carry over correctly from one call to the next. Each MD5 run goes through init,
 * updates and final on its own context, and the digest is read from that context afterwards. Each
 * RC4 run sets up a state from a key and then draws on its keystream in order.
 */
#include "velloria/crypto/MD5.h"
#include "velloria/crypto/RC4.h"

#include <gtest/gtest.h>

#include <string>
#include "testkit/Hex.h"

namespace velloria {
namespace {

using mira::testkit::Hex;
using mira::testkit::ToHex;

// The chunk must not be 0, or the loop would never advance. An empty message makes no update call
// at all, and 80 bytes in chunks of 7 make eleven full updates and one of 3.
std::string Md5(const std::string& msg, size_t chunk) {
  MD5_CTX ctx;
  MD5Init(&ctx);
  for (size_t i = 0; i < msg.size(); i += chunk)
    MD5Update(&ctx, reinterpret_cast<const uint8_t*>(msg.data()) + i, std::min(chunk, msg.size() - i));
  MD5Final(&ctx);
  return ToHex(ctx.digest, 16);
}

// RFC 1321 test suite, plus lengths 55, 56 and 64 (padding into one or two extra blocks).
TEST(MD5Test, MatchesReferenceSuiteInAnyChunking) {
  const struct {
    std::string msg;
    const char* hex;
  } cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
      {std::string(55, 'a'), "ef1772b6dff9a122358552954ad0df65"},
      {std::string(56, 'a'), "3b0c8ac703f828b04c6c197006d17218"},
      {std::string(64, 'a'), "014842d480b571495a4a0363793f7367"},
  };
  for (const auto& c : cases) {
    // 1 and 7 leave partly filled blocks between calls, 64 feeds exact blocks, and 1000 passes
    // each message in one call.
    for (size_t chunk : {size_t(1), size_t(7), size_t(64), size_t(1000)})
      EXPECT_EQ(Md5(c.msg, chunk), c.hex) << "length " << c.msg.size() << " chunk " << chunk;
  }
}

TEST(RC4Test, MatchesKnownKeystreamsAndContinues) {
  const struct {
    std::string key, plain;
    const char* hex;
  } cases[] = {
      {"Key", "Plaintext", "bbf316e8d940af0ad3"},
      {"Wiki", "pedia", "1021bf0420"},
      {"Secret", "Attack at dawn", "4543cb48deea40ac797757fb1333"},
  };
  for (const auto& c : cases) {
    RC4State st;
    RC4Init(&st, reinterpret_cast<const uint8_t*>(c.key.data()), c.key.size());
    std::string out(c.plain.size(), '\0');
    auto* o = reinterpret_cast<uint8_t*>(out.data());
    const auto* in = reinterpret_cast<const uint8_t*>(c.plain.data());
    // Two calls: the state carries the keystream position.
    RC4Crypt(&st, in, o, 3);
    // Every plaintext in the table is longer than 3 bytes, so this size cannot wrap below zero.
    RC4Crypt(&st, in + 3, o + 3, c.plain.size() - 3);
    EXPECT_EQ(ToHex(o, out.size()), c.hex) << c.key;
  }
}

TEST(RC4Test, KeyScheduleUsesAtMostSixteenKeyBytes) {
  uint8_t long_key[32];
  // The values rise from 1 to 218 without wrapping, so the second half is not zero and would
  // change the keystream if it were used.
  for (int i = 0; i < 32; ++i) long_key[i] = uint8_t(i * 7 + 1);
  RC4State a, b;
  RC4Init(&a, long_key, 32);
  RC4Init(&b, long_key, 16);
  // Encrypting zeros yields the keystream itself, here written in place.
  uint8_t za[64] = {}, zb[64] = {};
  RC4Crypt(&a, za, za, 64);
  RC4Crypt(&b, zb, zb, 64);
  EXPECT_EQ(ToHex(za, 64), ToHex(zb, 64));
}

}  // namespace
}  // namespace velloria
