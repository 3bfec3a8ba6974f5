// Fuzzes the security layer: the first byte picks the target.
//   0: the input (after the byte) is a trailer dictionary; the factory builds a handler from its
//      /Encrypt with a few passwords, and a granted handler decrypts a string and a stream.
//   1: the input is AES stream data (IV, blocks) read through the decrypting block stream.
//   2: the input is a catalog dictionary whose signature permissions are computed.
#include "velloria/io/DataStore.h"
#include "velloria/objectstore/ObjectParser.h"
#include "velloria/runtime/Error.h"
#include "velloria/security/AESDataBlockStream.h"
#include "velloria/security/PermissionHandler.h"
#include "velloria/security/SecurityHandler.h"

#include <cstddef>
#include <cstdint>
#include <vector>

using namespace velloria;

namespace {

void Drain(data_io::DataBlockStream& s) {
  for (int i = 0; i < 100000; ++i)
    if (s.NextBlock()->empty()) return;
}

void Handler(std::span<const uint8_t> bytes) {
  const pdf::store::Object trailer = pdf::store::ParseStandaloneValue(bytes);
  if (!trailer.IsDictionary()) return;
  for (const char* password : {"", "user", "owner", "a password longer than thirty-two bytes in all"}) {
    auto made = pdf::security::CreateSecurityHandler(trailer.AsDictionary(), password);
    made.handler->GetPermissions();
    if (!made.handler->IsAccessGranted()) continue;
    auto decrypter = made.handler->CreateDecrypter({1, 0});
    if (!decrypter) return;
    std::vector<uint8_t> s(bytes.begin(), bytes.begin() + std::min<size_t>(bytes.size(), 80));
    decrypter->DecryptString(s.data(), s.size());
    auto raw = std::make_shared<data_io::DataStoreStream>(data_io::MakeMemoryStore(bytes));
    auto stream = decrypter->DecryptStream(raw);
    Drain(*stream);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const std::span<const uint8_t> bytes(data + 1, size - 1);
  try {
    switch (data[0] % 3) {
      case 0:
        Handler(bytes);
        break;
      case 1: {
        static const uint8_t kKey[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
        data_io::AESDataBlockStream s(std::make_shared<data_io::DataStoreStream>(data_io::MakeMemoryStore(bytes)),
                                      kKey);
        Drain(s);
        break;
      }
      default: {
        const pdf::store::Object catalog = pdf::store::ParseStandaloneValue(bytes);
        if (!catalog.IsDictionary()) break;
        pdf::permissions::PermissionHandler h(catalog.AsDictionary());
        h.GetSignaturePermission(1, 2);
        break;
      }
    }
  } catch (const error&) {
  }
  return 0;
}
