// Encryption for writing objects back: every method reads back through the decrypter.
#include "velloria/io/DataStore.h"
#include "velloria/objectstore/ObjectParser.h"
#include "velloria/objectstore/StreamData.h"
#include "velloria/runtime/Error.h"
#include "velloria/security/Decrypter.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace velloria::pdf::security {
namespace {

store::Dictionary Dict(const std::string& text) {
  return store::ParseStandaloneValue({reinterpret_cast<const uint8_t*>(text.data()), text.size()}).AsDictionary();
}

TEST(DecrypterEncryptTest, StringsAndStreamsReadBackThroughTheDecrypter) {
  struct Case {
    const char* what;
    const char* encrypt;  // empty: version 2, RC4 without crypt filters
    int v;
    size_t key_size;
    bool aes;
  };
  const Case cases[] = {
      {"RC4", "", 2, 16, false},
      {"AES-128", "<< /StmF /S /StrF /S /CF << /S << /CFM /AESV2 >> >> >>", 4, 16, true},
      {"AES-256", "<< /StmF /S /StrF /S /CF << /S << /CFM /AESV3 >> >> >>", 5, 32, true},
      {"RC4 filters", "<< /StmF /S /StrF /S /CF << /S << /CFM /V2 >> >> >>", 4, 16, false},
  };
  const std::string text = "Changed title (with 16+ bytes so that AES pads a whole block)";
  const std::span<const uint8_t> plain(reinterpret_cast<const uint8_t*>(text.data()), text.size());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> key(c.key_size);
    for (size_t i = 0; i < key.size(); ++i) key[i] = static_cast<uint8_t>(i * 7 + 1);
    std::unique_ptr<Decrypter> d;
    if (*c.encrypt) {
      auto filters = std::make_shared<CryptFilterTable>(CryptFilterTable::Read(Dict(c.encrypt)));
      d = std::make_unique<StandardV4AndV5Decrypter>(filters, store::Reference{9, 0}, key, c.v);
    } else {
      d = std::make_unique<StandardDecrypter>(nullptr, store::Reference{9, 0}, key, c.v);
    }
    std::vector<uint8_t> sealed = d->EncryptString(plain);
    EXPECT_NE(std::string(sealed.begin(), sealed.end()), text);
    if (c.aes) {
      EXPECT_EQ(sealed.size(), 16 + (text.size() / 16 + 1) * 16);
      EXPECT_NE(d->EncryptString(plain), sealed);  // a fresh IV each time
    }
    sealed.resize(d->DecryptString(sealed.data(), sealed.size()));
    EXPECT_EQ(std::string(sealed.begin(), sealed.end()), text);

    const std::vector<uint8_t> stream = d->EncryptStream(plain);
    auto raw = std::make_shared<data_io::DataStoreStream>(data_io::MakeMemoryStore(std::span<const uint8_t>(stream)));
    const std::vector<uint8_t> back = store::ReadAll(*d->DecryptStream(raw), 1000);
    EXPECT_EQ(std::string(back.begin(), back.end()), text);
  }
}

// /EFF sends embedded files to a filter of their own: with the stream filter Identity and /EFF
// naming an AES or RC4 filter, an embedded file is encrypted and reads back through the object's
// key for that filter, while other streams stay as stored.
TEST(DecrypterEncryptTest, EmbeddedFilesUseTheirOwnFilter) {
  const struct {
    const char* cfm;
    int v;
    size_t key_size;
  } cases[] = {{"AESV2", 4, 16}, {"V2", 4, 16}, {"AESV3", 5, 32}};
  const std::string text = "attachment bytes, more than one AES block long";
  const std::span<const uint8_t> plain(reinterpret_cast<const uint8_t*>(text.data()), text.size());
  const store::Dictionary embedded = Dict("<< /Type /EmbeddedFile /Length 5 >>");
  const store::Dictionary other = Dict("<< /Length 5 >>");
  auto read = [](Decrypter& d, const store::Dictionary& stream, const std::vector<uint8_t>& bytes) {
    auto raw = std::make_shared<data_io::DataStoreStream>(data_io::MakeMemoryStore(std::span<const uint8_t>(bytes)));
    const std::vector<uint8_t> back = store::ReadAll(*d.DecryptStreamOf(stream, raw), 1000);
    return std::string(back.begin(), back.end());
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cfm);
    std::vector<uint8_t> key(c.key_size, 0x5a);
    auto filters = std::make_shared<CryptFilterTable>(CryptFilterTable::Read(
        Dict(std::string("<< /StmF /Identity /StrF /Identity /EFF /E /CF << /E << /CFM /") + c.cfm + " >> >> >>")));
    StandardV4AndV5Decrypter d(filters, store::Reference{12, 0}, key, c.v);
    const std::vector<uint8_t> sealed = d.EncryptStreamOf(embedded, plain);
    EXPECT_NE(std::string(sealed.begin(), sealed.end()), text);
    EXPECT_EQ(read(d, embedded, sealed), text);
    // Another object's key does not read it (the key is per object below AES-256).
    if (c.v == 4) {
      StandardV4AndV5Decrypter other_object(filters, store::Reference{13, 0}, key, c.v);
      EXPECT_NE(read(other_object, embedded, sealed), text);
    }
    // Other streams follow /StmF (Identity): stored and read as they are.
    EXPECT_EQ(d.EncryptStreamOf(other, plain), std::vector<uint8_t>(plain.begin(), plain.end()));
    EXPECT_EQ(read(d, other, std::vector<uint8_t>(plain.begin(), plain.end())), text);
  }
  // /EFF naming a filter missing from /CF fails for embedded files only.
  auto filters = std::make_shared<CryptFilterTable>(
      CryptFilterTable::Read(Dict("<< /StmF /Identity /EFF /Missing /CF << /E << /CFM /V2 >> >> >>")));
  StandardV4AndV5Decrypter d(filters, store::Reference{12, 0}, std::vector<uint8_t>(16, 1), 4);
  EXPECT_THROW(d.EncryptStreamOf(embedded, plain), velloria::error);
  EXPECT_EQ(read(d, other, std::vector<uint8_t>(plain.begin(), plain.end())), text);
}

}  // namespace
}  // namespace velloria::pdf::security
