// Decryption throughput of the block streams (RC4, AES-128 CBC) and the cost of the password
// checks that run when a document opens (R 3 user check, R 6 user check with Algorithm 2.B).
#include "velloria/crypto/AESCrypt.h"
#include "velloria/crypto/RC4.h"
#include "velloria/io/DataStore.h"
#include "velloria/runtime/ContextLock.h"
#include "velloria/security/AESDataBlockStream.h"
#include "velloria/security/RC4DataBlockStream.h"
#include "velloria/security/StandardSecurityAlgorithms.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

using namespace velloria;

// Two digits make one byte: "1d63" gives 0x1d, 0x63. A pair that doesn't start with a hex digit
// makes std::stoi throw.
std::vector<uint8_t> Hex(const std::string& h) {
  std::vector<uint8_t> out;
  for (size_t i = 0; i + 1 < h.size(); i += 2) out.push_back(uint8_t(std::stoi(h.substr(i, 2), nullptr, 16)));
  return out;
}

// Its 16 bytes select AES-128; the AES benchmark encrypts and decrypts with this same key.
const std::vector<uint8_t> kKey(16, 0x5A);

std::vector<uint8_t> Data(size_t n) {
  std::vector<uint8_t> v(n);
  // A repeatable pattern, 7, 138, 13 and so on; 131 is odd, so all 256 byte values appear before
  // it repeats.
  for (size_t i = 0; i < n; ++i) v[i] = uint8_t(i * 131 + 7);
  return v;
}

// Pulls blocks until an empty one, which marks the end of the stream.
void Drain(data_io::DataBlockStream& s) {
  for (;;) {
    auto b = s.NextBlock();
    if (b->empty()) return;
    benchmark::DoNotOptimize(b->data);
  }
}

void BM_RC4Stream(benchmark::State& state) {
  const auto store = data_io::MakeMemoryStore(std::span<const uint8_t>(Data(size_t(state.range(0)))));
  velloria::EngineLock engine(nullptr);  // as on the document thread
  for (auto _ : state) {
    // A new stream for each iteration, since Drain uses one up and RC4's state moves on with every
    // byte. The key setup is therefore part of the time, small beside 1 MiB of data.
    data_io::RC4DataBlockStream s(std::make_shared<data_io::DataStoreStream>(store), kKey);
    Drain(s);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_RC4Stream)->Arg(1 << 20);

void BM_AESStream(benchmark::State& state) {
  // IV then whole blocks, the last one padded.
  std::vector<uint8_t> plain = Data(size_t(state.range(0)));
  // The data length is a multiple of 16, so PKCS#7 padding adds a full block of sixteen bytes,
  // each of value 16.
  plain.insert(plain.end(), 16, 16);
  std::vector<uint8_t> data(16 + plain.size());
  // The first 16 bytes of `data` serve as the IV and stay in place as the prefix the stream reads
  // before the ciphertext.
  auto enc = aescrypt::iAESCryptImpl::create(kKey.data(), 16, data.data(), 16, 1);
  // The padded input is whole blocks, so one update writes as many bytes as it reads: 1,048,592
  // for 1 MiB, filling `data` exactly.
  enc->EncryptUpdate(plain.data(), plain.size(), data.data() + 16, plain.size());
  const auto store = data_io::MakeMemoryStore(std::span<const uint8_t>(data));
  velloria::EngineLock engine(nullptr);  // as on the document thread
  for (auto _ : state) {
    data_io::AESDataBlockStream s(std::make_shared<data_io::DataStoreStream>(store), kKey);
    Drain(s);
  }
  // Counts only the payload, leaving out the 32 bytes of IV and padding.
  state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_AESStream)->Arg(1 << 20);

void BM_UserCheckR3(benchmark::State& state) {
  pdf::security::StandardEncryptionParams p;
  // Revision 3 with a 16-byte key. In this scheme the file identifier `id0` enters the key
  // derivation along with O and P, so the fields belong together and can't be changed singly.
  p.R = 3, p.V = 2, p.n = 16, p.P = -2052;
  p.O = Hex("592497ab8b5ff92458336fbe82fc3b249b2be129617c59a403ffa9727c7743e6");
  p.U = Hex("67d9be6955fe883503c895150c5785d70122456a91bae5134273a6db134c87c4");
  p.id0 = Hex("31415926535897932384626433832795");
  const std::string pw = "user2";
  for (auto _ : state)
    benchmark::DoNotOptimize(pdf::security::CheckUserPasswordR2to4(
        p, {reinterpret_cast<const uint8_t*>(pw.data()), pw.size()}, nullptr));
}
BENCHMARK(BM_UserCheckR3);

// Revision 6 derives nothing from the file identifier, so `id0` stays unset. O and U are 48 bytes
// here: a 32-byte hash, then an 8-byte validation salt and an 8-byte key salt.
void BM_UserCheckR6(benchmark::State& state) {
  pdf::security::StandardEncryptionParams p;
  p.R = 6, p.V = 5, p.n = 32, p.P = -2052;
  p.O = Hex("763da292b812f8dc28b06a3c761cf326d10d3ce4466c57e1190591c46ef175908a6937494850bf868acadf7895f624d3");
  p.U = Hex("f13b5bad8897f5dd742a2ba8ce3054421fd9e1aa129dae482b3e78a79809f64a3e2b28a0c0600c55b869930d80c56e9c");
  p.OE = Hex("05fccc7814374c557cb73488072c88fa7451c9d57b4a24fb3576d6cd87ff7423");
  p.UE = Hex("1d6380d0205dd324bf64913a1a2f7455bf594b90540d3b843765e713f8cd1b72");
  p.Perms = Hex("621cc3103607094f6e8d6ca7ae92ab91");
  const std::string pw = "user4";
  for (auto _ : state)
    benchmark::DoNotOptimize(pdf::security::CheckUserPasswordR5R6(
        p, {reinterpret_cast<const uint8_t*>(pw.data()), pw.size()}, nullptr));
}
BENCHMARK(BM_UserCheckR6);

}  // namespace
