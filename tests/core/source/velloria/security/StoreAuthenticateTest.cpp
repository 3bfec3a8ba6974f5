// Authentication through the store on small encrypted files assembled in memory: the handler is
// installed once, strings and streams of the objects read afterwards come out decrypted, and a
// refused password never yields object data.
#include "velloria/crypto/MD5.h"
#include "velloria/crypto/RC4.h"
#include "velloria/io/DataStore.h"
#include "velloria/objectstore/Dictionary.h"
#include "velloria/objectstore/ObjectParser.h"
#include "velloria/objectstore/Store.h"
#include "velloria/objectstore/StreamData.h"
#include "velloria/runtime/Error.h"
#include "velloria/security/CryptFilter.h"
#include "velloria/security/Decrypter.h"
#include "velloria/security/SecurityHandler.h"
#include "velloria/security/StandardSecurityAlgorithms.h"

#include "testkit/PdfBuilder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>
#include "testkit/Hex.h"

namespace velloria::pdf::security {
namespace {

using mira::testkit::Hex;
using mira::testkit::ToHex;

// RC4 under the key of object `num` generation 0, for the file key of c-r3.pdf ("user2").
std::string Encrypt(int num, const std::string& plain) {
  const SecureBytes key = ComputeObjectKey(Hex("14cb1e1f0379ef8c1a0a02228563bed6"), uint32_t(num), 0, false);
  std::string out = plain;
  RC4State st;
  RC4Init(&st, key.data(), key.size());
  RC4Crypt(&st, reinterpret_cast<const uint8_t*>(plain.data()), reinterpret_cast<uint8_t*>(out.data()), out.size());
  return out;
}

// A one-page file encrypted like c-r3.pdf: object 4 holds an encrypted string, object 5 an
// encrypted content stream.
std::string EncryptedFile() {
  mira::testkit::PdfBuilder b;
  const int catalog = b.Reserve();
  const int pages = b.Reserve();
  const int page = b.Reserve();
  const int info = b.Reserve();
  const int content = b.Reserve();
  const int encrypt = b.Add(
      "<< /Filter /Standard /Length 128 /O <592497ab8b5ff92458336fbe82fc3b249b2be129617c59a403ffa9727c7743e6> "
      "/P -2052 /R 3 /U <67d9be6955fe883503c895150c5785d70122456a91bae5134273a6db134c87c4> /V 2 >>");
  b.Set(catalog, "<< /Type /Catalog /Pages " + std::to_string(pages) + " 0 R >>");
  b.Set(pages, "<< /Type /Pages /Kids [" + std::to_string(page) + " 0 R] /Count 1 >>");
  b.Set(page, "<< /Type /Page /Parent " + std::to_string(pages) + " 0 R /MediaBox [0 0 612 792] /Contents " +
                  std::to_string(content) + " 0 R >>");
  const std::string title = Encrypt(info, "A secret title");
  b.Set(info, "<< /Title <" + ToHex({reinterpret_cast<const uint8_t*>(title.data()), title.size()}) + "> >>");
  b.SetStream(content, "", Encrypt(content, "BT /F1 12 Tf (Hello) Tj ET"));
  return b.Build(catalog, "/Encrypt " + std::to_string(encrypt) +
                              " 0 R /ID [<31415926535897932384626433832795> <31415926535897932384626433832795>]");
}

std::string TitleOf(store::Store& s) {
  return std::string(s.ResolveReference({4, 0}).AsDictionary().GetRequiredString("Title").view());
}

std::string ContentOf(store::Store& s) {
  const auto bytes = store::ReadStreamData(s.ResolveReference({5, 0}).AsDictionary(), 1 << 20);
  return std::string(bytes.begin(), bytes.end());
}

TEST(StoreAuthenticateTest, UserAndOwnerPasswordsDecryptObjects) {
  const std::string file = EncryptedFile();
  for (const char* password : {"user2", "owner2"}) {
    store::Store s(data_io::MakeMemoryStore(file));
    EXPECT_FALSE(s.Authenticate(""));
    ASSERT_TRUE(s.Authenticate(password)) << password;
    EXPECT_EQ(s.encrypt_filter(), "Standard");
    SecurityHandler* installed = s.security_handler();
    // Once granted, later calls answer at once and keep the handler.
    EXPECT_TRUE(s.Authenticate("anything"));
    EXPECT_EQ(s.security_handler(), installed);
    EXPECT_EQ(TitleOf(s), "A secret title") << password;
    EXPECT_EQ(ContentOf(s), "BT /F1 12 Tf (Hello) Tj ET") << password;
    // The /Encrypt dictionary itself is read as stored.
    EXPECT_EQ(s.ResolveReference({6, 0}).AsDictionary().GetRequiredString("O").bytes().size(), 32u);
  }
}

TEST(StoreAuthenticateTest, RefusedPasswordReadsNoObjectData) {
  store::Store s(data_io::MakeMemoryStore(EncryptedFile()));
  EXPECT_FALSE(s.Authenticate("wrong"));
  ASSERT_NE(s.security_handler(), nullptr);
  EXPECT_FALSE(s.security_handler()->IsAccessGranted());
  try {
    TitleOf(s);
    ADD_FAILURE() << "read an object without a password";
  } catch (const error& e) {
    EXPECT_EQ(e.code, kVellorRuntimeOperationErr);
  }
}

TEST(StoreAuthenticateTest, PlainFilesGrantEverything) {
  store::Store s(data_io::MakeMemoryStore(mira::testkit::PdfBuilder::Pages({"BT ET"})));
  EXPECT_TRUE(s.Authenticate("whatever"));
  EXPECT_EQ(s.security_handler()->GetPermissions(), -4);
  EXPECT_EQ(s.encrypt_filter(), "");
}

// A progressive store over bytes in memory that records the ranges it is asked for.
class RecordingStore final : public data_io::DataStore {
 public:
  explicit RecordingStore(std::string bytes) : DataStore(true), inner_(data_io::MakeMemoryStore(std::move(bytes))) {
    progressive_ = true;
  }
  std::vector<data_io::RangeSet> requests;

 protected:
  data_io::DataBlockRef DoGetBlock(uint64_t offset) override { return inner_->GetBlock(offset); }
  uint64_t DoGetLength() override { return inner_->GetLength(); }
  void DoRequestRanges(const data_io::RangeSet& ranges) override { requests.push_back(ranges); }
  uint32_t DoGetMemorySize() override { return sizeof(*this); }

 private:
  data_io::DataStoreRef inner_;
};

// Authentication first asks a progressive store for the bytes it reads (the whole of a file that
// is not linearized); once access is granted, a later call asks for nothing.
TEST(StoreAuthenticateTest, AsksAProgressiveStoreForItsRangesFirst) {
  const std::string bytes = EncryptedFile();
  auto data = std::make_shared<RecordingStore>(bytes);
  store::Store s(data);
  data->requests.clear();
  EXPECT_FALSE(s.Authenticate("wrong"));
  EXPECT_TRUE(s.Authenticate("user2"));
  ASSERT_EQ(data->requests.size(), 2u);
  ASSERT_EQ(data->requests[0].size(), 1u);
  EXPECT_EQ(data->requests[0].ranges().begin()->second.start, 0u);
  EXPECT_EQ(data->requests[0].ranges().begin()->second.end, bytes.size());
  EXPECT_TRUE(s.Authenticate("user2"));
  EXPECT_EQ(data->requests.size(), 2u);
  EXPECT_EQ(TitleOf(s), "A secret title");
}

store::Dictionary Dict(const std::string& text) {
  return store::ParseStandaloneValue({reinterpret_cast<const uint8_t*>(text.data()), text.size()}).AsDictionary();
}

// A revision 4 file that encrypts only its embedded files: /StmF and /StrF are Identity, /EFF names
// an AES-128 filter, the empty user password opens it. Object 4 is an embedded file (listed by the
// file specification 6 in the catalog's /EmbeddedFiles), object 5 a content stream in the clear.
std::string EmbeddedFilesOnlyFile(const std::string& attachment) {
  StandardEncryptionParams p;
  p.R = 4;
  p.V = 4;
  p.n = 16;
  p.P = -4;
  p.O.assign(32, 0x4f);
  p.id0 = Hex("00112233445566778899aabbccddeeff");
  const SecureBytes key = ComputeFileKeyR2to4(p, {});
  // Algorithm 5: the /U of revisions 3 and 4 for this key.
  MD5_CTX md5;
  MD5Init(&md5);
  MD5Update(&md5, kPasswordPadding, 32);
  MD5Update(&md5, p.id0.data(), p.id0.size());
  MD5Final(&md5);
  std::vector<uint8_t> u(md5.digest, md5.digest + 16);
  for (uint8_t i = 0; i <= 19; ++i) {
    SecureBytes round_key(key);
    for (auto& b : round_key) b ^= i;
    RC4State st;
    RC4Init(&st, round_key.data(), round_key.size());
    RC4Crypt(&st, u.data(), u.data(), u.size());
  }
  u.resize(32, 0);
  const std::string encrypt_entries = "/Filter /Standard /V 4 /R 4 /Length 128 /P -4 /O <" + ToHex(p.O) + "> /U <" +
                                      ToHex(u) + "> /StmF /Identity /StrF /Identity /EFF /EF " +
                                      "/CF << /EF << /CFM /AESV2 /AuthEvent /EFOpen >> >>";
  auto filters = std::make_shared<CryptFilterTable>(CryptFilterTable::Read(Dict("<< " + encrypt_entries + " >>")));
  StandardV4AndV5Decrypter sealer(filters, store::Reference{4, 0}, key, 4);
  const store::Dictionary embedded = Dict("<< /Type /EmbeddedFile >>");
  const std::vector<uint8_t> sealed =
      sealer.EncryptStreamOf(embedded, {reinterpret_cast<const uint8_t*>(attachment.data()), attachment.size()});

  mira::testkit::PdfBuilder b;
  const int catalog =
      b.Add("<< /Type /Catalog /Pages 2 0 R /Names << /EmbeddedFiles << /Names [(a.txt) 6 0 R] >> >> >>");
  b.Add("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  b.Add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 5 0 R >>");
  b.AddStream("/Type /EmbeddedFile", std::string(sealed.begin(), sealed.end()));
  b.AddStream("", "BT ET");
  b.Add("<< /Type /Filespec /F (a.txt) /EF << /F 4 0 R >> >>");
  const int encrypt = b.Add("<< " + encrypt_entries + " >>");
  return b.Build(catalog, "/Encrypt " + std::to_string(encrypt) + " 0 R /ID [<" + ToHex(p.id0) + "> <" +
                              ToHex(p.id0) + ">]");
}

// Embedded files are decrypted with the /EFF filter; other streams follow /StmF (here Identity).
TEST(StoreAuthenticateTest, EmbeddedFilesAreDecryptedWithTheirOwnFilter) {
  const std::string attachment = "the attached file's bytes, longer than one AES block";
  const std::string file = EmbeddedFilesOnlyFile(attachment);
  store::Store s(data_io::MakeMemoryStore(file));
  ASSERT_TRUE(s.Authenticate(""));
  const auto bytes = store::ReadStreamData(s.ResolveReference({4, 0}).AsDictionary(), 1 << 20);
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), attachment);
  EXPECT_EQ(ContentOf(s), "BT ET");
}

}  // namespace
}  // namespace velloria::pdf::security
