/*
 * Checks that the RC4 and AES decrypting streams return the known plaintext however the ciphertext
 * is cut into upstream blocks. Pattern makes reproducible bytes, RC4Crypt or AesStream encrypts
 * them, a memory store or PiecewiseStream feeds them to the stream under test, and ReadAll drains
 * it up to the empty block that marks the end. A rewound stream must yield the same bytes again.
 * Truncated input must raise the corrupt-data error, while bad padding only shortens the output.
 */
#include "velloria/crypto/AESCrypt.h"
#include "velloria/io/DataStore.h"
#include "velloria/runtime/Error.h"
#include "velloria/security/AESDataBlockStream.h"
#include "velloria/security/RC4DataBlockStream.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velloria::data_io {
namespace {

// Hands out fixed bytes in pieces of the given sizes (cycled), to cut data at awkward places.
class PiecewiseStream final : public DataBlockStream {
 public:
  PiecewiseStream(std::vector<uint8_t> bytes, std::vector<uint32_t> pieces)
      : bytes_(std::move(bytes)), pieces_(std::move(pieces)) {}
  DataBlockRef NextBlock() override {
    if (pos_ >= bytes_.size()) return data_io_detail::EmptyBlock::Get();
    // With pieces {7, 16, 3}, 37 bytes come out as 7, 16, 3, 7 and 4. The list must not be empty,
    // since the index is taken modulo its size.
    const uint32_t n = std::min<uint32_t>(pieces_[k_++ % pieces_.size()], uint32_t(bytes_.size() - pos_));
    auto b = VariableMemoryBufferDataBlock::Copy({bytes_.data() + pos_, n});
    pos_ += n;
    return b;
  }
  // Resetting k_ too makes the second pass cut at the same places as the first.
  void Rewind() override { pos_ = 0, k_ = 0; }
  bool AtEnd() override { return pos_ >= bytes_.size(); }
  uint32_t GetMemorySize() override { return sizeof(*this); }

 private:
  std::vector<uint8_t> bytes_;
  std::vector<uint32_t> pieces_;
  size_t pos_ = 0, k_ = 0;
};

std::vector<uint8_t> Pattern(size_t n, int seed) {
  std::vector<uint8_t> v(n);
  // i * 31 repeats every 256 bytes when cut to a byte; adding i >> 8 shifts each further run, so a
  // block returned from the wrong offset shows up.
  for (size_t i = 0; i < n; ++i) v[i] = uint8_t(i * 31 + seed + (i >> 8));
  return v;
}

std::vector<uint8_t> ReadAll(DataBlockStream& s, std::vector<uint32_t>* sizes = nullptr) {
  std::vector<uint8_t> out;
  // The bound turns a stream that never yields an empty block into a test failure instead of an
  // endless loop.
  for (int guard = 0; guard < 100000; ++guard) {
    DataBlockRef b = s.NextBlock();
    if (b->empty()) return out;
    if (sizes) sizes->push_back(b->size);
    out.insert(out.end(), b->data, b->data + b->size);
  }
  ADD_FAILURE() << "stream never ended";
  return out;
}

const std::vector<uint8_t> kKey16 = Pattern(16, 3);

TEST(RC4DataBlockStreamTest, SplitsUpstreamBlocksIntoPiecesOf4096AndRewinds) {
  const auto plain = Pattern(10000, 1);
  std::vector<uint8_t> cipher(plain.size());
  RC4State st;
  RC4Init(&st, kKey16.data(), 5);
  RC4Crypt(&st, plain.data(), cipher.data(), cipher.size());

  auto up = std::make_shared<DataStoreStream>(MakeMemoryStore(std::span<const uint8_t>(cipher)));
  RC4DataBlockStream s(up, std::span<const uint8_t>(kKey16).first(5));
  std::vector<uint32_t> sizes;
  EXPECT_EQ(ReadAll(s, &sizes), plain);
  EXPECT_EQ(sizes, (std::vector<uint32_t>{4096, 4096, 1808}));
  EXPECT_TRUE(s.AtEnd());
  s.Rewind();
  EXPECT_FALSE(s.AtEnd());
  EXPECT_EQ(ReadAll(s), plain);
}

// IV followed by the padded encryption of `plain` under kKey16.
std::vector<uint8_t> AesStream(const std::vector<uint8_t>& plain) {
  std::vector<uint8_t> padded = plain;
  // Between 1 and 16 bytes are added, each holding the count: 5 bytes of input get 11 bytes of
  // value 11, and 16 bytes get a whole extra block of value 16.
  const size_t pad = 16 - plain.size() % 16;
  padded.insert(padded.end(), pad, uint8_t(pad));
  std::vector<uint8_t> out = Pattern(16, 9);  // IV
  auto enc = aescrypt::iAESCryptImpl::create(kKey16.data(), 16, out.data(), 16, 1);
  // Growing keeps the IV in front but may move the buffer, so the output pointer is taken only
  // afterwards.
  out.resize(16 + padded.size());
  enc->EncryptUpdate(padded.data(), padded.size(), out.data() + 16, padded.size());
  return out;
}

TEST(AESDataBlockStreamTest, DecryptsAcrossAnyUpstreamCutAndRewinds) {
  for (size_t n : {size_t(0), size_t(5), size_t(16), size_t(511), size_t(512), size_t(1000), size_t(5000)}) {
    const auto plain = Pattern(n, int(n));
    const auto data = AesStream(plain);
    // The cuts deliver everything at once, byte by byte, split inside the IV (7), and with a
    // single cipher byte attached to the IV (17).
    for (const auto& pieces : std::vector<std::vector<uint32_t>>{{100000}, {1}, {7, 16, 3}, {17, 600}}) {
      AESDataBlockStream s(std::make_shared<PiecewiseStream>(data, pieces), kKey16);
      std::vector<uint32_t> sizes;
      EXPECT_EQ(ReadAll(s, &sizes), plain) << n;
      for (uint32_t sz : sizes) EXPECT_LE(sz, 512u);
      EXPECT_TRUE(s.AtEnd());
      s.Rewind();
      EXPECT_EQ(ReadAll(s), plain) << n << " after rewind";
    }
  }
}

TEST(AESDataBlockStreamTest, NotAtEndWhileTheLastBlockIsHeldBack) {
  const auto plain = Pattern(40, 2);
  // 40 bytes are padded to 48, three cipher blocks. Padding can only be removed once the last
  // block is known, so 32 bytes come first and then 16 - 8 = 8.
  AESDataBlockStream s(std::make_shared<PiecewiseStream>(AesStream(plain), std::vector<uint32_t>{1000}), kKey16);
  // All input is consumed by the first block; the final 8 bytes are still to come.
  EXPECT_EQ(s.NextBlock()->size, 32u);
  EXPECT_FALSE(s.AtEnd());
  EXPECT_EQ(s.NextBlock()->size, 8u);
  EXPECT_TRUE(s.AtEnd());
}

TEST(AESDataBlockStreamTest, IvOnlyIsEmpty) {
  AESDataBlockStream s(std::make_shared<PiecewiseStream>(Pattern(16, 0), std::vector<uint32_t>{16}), kKey16);
  EXPECT_TRUE(ReadAll(s).empty());
}

TEST(AESDataBlockStreamTest, TruncatedDataIsCorrupt) {
  // Shorter than an IV: refused at once.
  try {
    // The constructor itself must throw; returning from it already counts as a failure.
    AESDataBlockStream s(std::make_shared<PiecewiseStream>(Pattern(15, 0), std::vector<uint32_t>{4}), kKey16);
    ADD_FAILURE();
  } catch (const error& e) {
    EXPECT_EQ(e.code, kVellorRuntimeCorruptDataErr);
  }
  // IV plus 24 bytes: the whole block decrypts, the 8 trailing bytes are an error.
  auto data = AesStream(Pattern(20, 1));
  // 20 bytes pad to 32, so the full stream has 48 bytes and the cut leaves the IV and one and a
  // half blocks.
  data.resize(40);
  // Built outside the try block, because here the error may come only while reading.
  AESDataBlockStream s(std::make_shared<PiecewiseStream>(data, std::vector<uint32_t>{40}), kKey16);
  try {
    ReadAll(s);
    ADD_FAILURE();
  } catch (const error& e) {
    EXPECT_EQ(e.code, kVellorRuntimeCorruptDataErr);
  }
}

TEST(AESDataBlockStreamTest, BadPaddingDropsOnlyTheLastBlock) {
  auto data = AesStream(Pattern(40, 1));  // 3 blocks after the IV
  AESDataBlockStream good(std::make_shared<PiecewiseStream>(data, std::vector<uint32_t>{1000}), kKey16);
  const auto plain = ReadAll(good);
  // Flip a bit pattern in the second-to-last cipher block where it lands on the pad byte.
  data[data.size() - 17] ^= 0x5A;  // the pad byte becomes 0x52
  AESDataBlockStream bad(std::make_shared<PiecewiseStream>(data, std::vector<uint32_t>{1000}), kKey16);
  const auto got = ReadAll(bad);
  // Each cipher block is mixed into the decryption of the next one, so the flip turns the pad byte
  // 0x08 into 0x52. That exceeds 16 and cannot be a pad count, so the third block is dropped
  // whole.
  ASSERT_EQ(got.size(), 32u);
  // Only the first 16 bytes are compared, since the altered cipher block itself decrypts to
  // different bytes.
  EXPECT_TRUE(std::equal(got.begin(), got.begin() + 16, plain.begin()));
}

}  // namespace
}  // namespace velloria::data_io
