#include "velloria/security/SecurityHandler.h"
#include "velloria/security/StandardSecurityHandler.h"

#include "velloria/crypto/MD5.h"
#include "velloria/crypto/RC4.h"
#include "velloria/objectstore/ObjectParser.h"
#include "velloria/runtime/Error.h"
#include "velloria/security/StandardSecurityAlgorithms.h"

#include <gtest/gtest.h>

#include <string>
#include "testkit/EngineError.h"

namespace velloria::pdf::security {
namespace {

store::Dictionary Dict(const std::string& text) {
  return store::ParseStandaloneValue({reinterpret_cast<const uint8_t*>(text.data()), text.size()}).AsDictionary();
}

using mira::testkit::ErrorCode;

// c-r3.pdf of the corpus: R 3, 128-bit RC4, user "user2", owner "owner2".
const std::string kR3Encrypt =
    "/Filter /Standard /Length 128 /O <592497ab8b5ff92458336fbe82fc3b249b2be129617c59a403ffa9727c7743e6> /P -2052 "
    "/R 3 /U <67d9be6955fe883503c895150c5785d70122456a91bae5134273a6db134c87c4> /V 2";
const std::string kId = "/ID [<31415926535897932384626433832795> <31415926535897932384626433832795>]";
// c-r6-in.pdf: R 6, AES-256, user "user4", owner "owner4".
const std::string kR6Encrypt =
    "/CF << /StdCF << /AuthEvent /DocOpen /CFM /AESV3 /Length 32 >> >> /Filter /Standard /Length 256 "
    "/O <763da292b812f8dc28b06a3c761cf326d10d3ce4466c57e1190591c46ef175908a6937494850bf868acadf7895f624d3> "
    "/OE <05fccc7814374c557cb73488072c88fa7451c9d57b4a24fb3576d6cd87ff7423> /P -2052 "
    "/Perms <621cc3103607094f6e8d6ca7ae92ab91> /R 6 /StmF /StdCF /StrF /StdCF "
    "/U <f13b5bad8897f5dd742a2ba8ce3054421fd9e1aa129dae482b3e78a79809f64a3e2b28a0c0600c55b869930d80c56e9c> "
    "/UE <1d6380d0205dd324bf64913a1a2f7455bf594b90540d3b843765e713f8cd1b72> /V 5";

std::string Trailer(const std::string& encrypt, const std::string& extra = kId) {
  return "<< /Size 9 /Encrypt << " + encrypt + " >> " + extra + " >>";
}

TEST(SecurityHandlerFactoryTest, ChoosesTheHandler) {
  {
    auto r = CreateSecurityHandler(Dict("<< /Size 3 >>"), "anything");
    EXPECT_TRUE(r.handler->IsAccessGranted());
    EXPECT_EQ(r.handler->GetPermissions(), -4);
    EXPECT_EQ(r.handler->CreateDecrypter({4, 0}), nullptr);
    EXPECT_TRUE(r.filter.empty());
  }
  {
    auto r = CreateSecurityHandler(Dict(Trailer("/Filter /Adobe.APS /V 2")), "");
    EXPECT_FALSE(r.handler->IsAccessGranted());
    EXPECT_EQ(r.handler->GetPermissions(), 0);
    EXPECT_EQ(r.filter, "Adobe.APS");
    EXPECT_FALSE(r.created_known);
    EXPECT_EQ(ErrorCode([&] { r.handler->CreateDecrypter({4, 0}); }), kVellorRuntimeOperationErr);
  }
  // An unreadable crypt filter counts unless its /AuthEvent says it is not for opening.
  const struct {
    const char* auth_event;
    bool unknown;
  } events[] = {{"/AuthEvent /DocOpen", true}, {"/AuthEvent /EFOpen", true}, {"", true}, {"/AuthEvent /Other", false}};
  for (const auto& e : events) {
    const std::string enc = "/Filter /Standard /V 4 /R 4 /Length 128 /P -4 /O <00> /U <00> /StmF /Identity "
                            "/StrF /Identity /CF << /X << /CFM /FooBar " +
                            std::string(e.auth_event) + " >> >>";
    auto r = CreateSecurityHandler(Dict(Trailer(enc)), "");
    EXPECT_EQ(!r.created_known, e.unknown) << e.auth_event;
  }
  EXPECT_EQ(ErrorCode([] { CreateSecurityHandler(Dict("<< /Encrypt 5 >>"), ""); }), kVellorRuntimeCorruptDataErr);
  EXPECT_EQ(ErrorCode([] { CreateSecurityHandler(Dict("<< /Encrypt << /V 1 >> >>"), ""); }),
            kVellorRuntimeCorruptDataErr);
}

TEST(StandardSecurityHandlerTest, PasswordsDecideAccessAndPermissions) {
  const struct {
    const std::string* encrypt;
    const char* password;
    bool granted, owner;
    int32_t permissions;
  } cases[] = {
      {&kR3Encrypt, "", false, false, -2052},        {&kR3Encrypt, "user2", true, false, -2052},
      {&kR3Encrypt, "owner2", true, true, -4},       {&kR3Encrypt, "wrong", false, false, -2052},
      {&kR6Encrypt, "user4", true, false, -2052},    {&kR6Encrypt, "owner4", true, true, -4},
      {&kR6Encrypt, "owner4x", false, false, -2052}, {&kR6Encrypt, nullptr, false, false, -2052},
  };
  for (const auto& c : cases) {
    auto r = CreateSecurityHandler(Dict(Trailer(*c.encrypt)), c.password);
    auto* h = dynamic_cast<StandardSecurityHandler*>(r.handler.get());
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->IsAccessGranted(), c.granted) << (c.password ? c.password : "(none)");
    EXPECT_EQ(h->owner_access(), c.owner) << c.password;
    EXPECT_EQ(h->GetPermissions(), c.permissions) << c.password;
    if (!c.granted) {
      EXPECT_THROW(h->CreateDecrypter({1, 0}), error);
    }
  }
}

TEST(StandardSecurityHandlerTest, RevisionSixKeyIsThirtyTwoBytesWhateverLength) {
  std::string enc = kR6Encrypt;
  enc.replace(enc.find("/Length 256"), 11, "/Length 128");
  auto r = CreateSecurityHandler(Dict(Trailer(enc)), "user4");
  auto* h = dynamic_cast<StandardSecurityHandler*>(r.handler.get());
  ASSERT_TRUE(h->IsAccessGranted());
  EXPECT_EQ(h->key_length(), 32);
  EXPECT_EQ(h->CreateDecrypter({3, 0})->file_key().size(), 32u);
}

TEST(StandardSecurityHandlerTest, KeyLengthDefaults) {
  const struct {
    const char* encrypt;
    int bytes;
  } cases[] = {
      {"/R 2 /V 1 /Length 128", 5},  // revision 2 is always 40 bits
      {"/R 3 /V 2", 5},              // the standard's default of 40 bits
      {"/R 3 /V 2 /Length 96", 12},
      {"/R 4 /V 4", 16},             // version 4 without /Length: 128 bits
      {"/R 4 /V 4 /Length 40", 5},
      {"/R 5 /V 5 /Length 40", 32},  // revisions 5 and 6: always 256 bits
  };
  for (const auto& c : cases) {
    const std::string enc = std::string("/Filter /Standard /P -4 /O <00> /U <00> /StmF /Identity /StrF /Identity ") +
                            c.encrypt + " /UE <00> /OE <00> /Perms <00>";
    auto r = CreateSecurityHandler(Dict(Trailer(enc)), "");
    auto* h = dynamic_cast<StandardSecurityHandler*>(r.handler.get());
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->key_length(), c.bytes) << c.encrypt;
  }
}

TEST(StandardSecurityHandlerTest, RefusesWhatItCannotRead) {
  const struct {
    std::string encrypt;
    int code;
  } cases[] = {
      {"/Filter /Standard /R 1 /P -4 /O <00> /U <00>", kVellorRuntimeUnsupportedErr},
      {"/Filter /Standard /R 7 /P -4 /O <00> /U <00>", kVellorRuntimeUnsupportedErr},
      {"/Filter /Standard /R 3 /Length 44 /P -4 /O <00> /U <00>", kVellorRuntimeUnsupportedErr},
      {"/Filter /Standard /R 3 /Length 264 /P -4 /O <00> /U <00>", kVellorRuntimeUnsupportedErr},
      {"/Filter /Standard /R 3 /V 3 /Length 128 /P -4 /O <00> /U <00>", kVellorRuntimeUnsupportedErr},
      {"/Filter /Standard /R 3 /Length 128 /O <00> /U <00>", kVellorRuntimeCorruptDataErr},
      {"/Filter /Standard /R 3 /Length 128 /P 1.5 /O <00> /U <00>", kVellorRuntimeCorruptDataErr},
      // An owner password with a short /O is corrupt data.
      {"/Filter /Standard /R 3 /Length 128 /P -4 /O <00> /U <00>", kVellorRuntimeCorruptDataErr},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ErrorCode([&] { CreateSecurityHandler(Dict(Trailer(c.encrypt)), "pw"); }), c.code) << c.encrypt;
  EXPECT_EQ(ErrorCode([&] { CreateSecurityHandler(Dict(Trailer(kR3Encrypt, "/ID [5]")), "user2"); }),
            kVellorRuntimeCorruptDataErr);
  // An /ID that is no array adds nothing to the key (so this file's key comes out wrong).
  EXPECT_FALSE(CreateSecurityHandler(Dict(Trailer(kR3Encrypt, "/ID 5")), "user2").handler->IsAccessGranted());
}

TEST(StandardSecurityHandlerTest, IdentityFiltersWithoutCryptFiltersOpenWithAnyPassword) {
  const std::string enc =
      "/Filter /Standard /V 4 /R 4 /Length 128 /P -1028 /O <00> /U <00> /StmF /Identity /StrF /Identity";
  for (const char* pw : {"", "whatever"}) {
    auto r = CreateSecurityHandler(Dict(Trailer(enc)), pw);
    EXPECT_TRUE(r.handler->IsAccessGranted()) << pw;
    EXPECT_EQ(r.handler->GetPermissions(), -1028) << pw;
    auto d = r.handler->CreateDecrypter({7, 0});
    EXPECT_EQ(d->GetStreamKey(), nullptr);
    EXPECT_EQ(d->CreateStringDecrypter(), nullptr);
  }
}

std::string HexOf(const std::vector<uint8_t>& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out = "<";
  for (uint8_t b : bytes) out += {digits[b >> 4], digits[b & 15]};
  return out + ">";
}

// A revision 2 dictionary whose owner password is empty and whose user password is "user",
// computed with the standard's algorithms (O from the owner's padded password, U from the key).
std::string R2WithEmptyOwnerPassword() {
  StandardEncryptionParams p;
  p.R = 2;
  p.n = 5;
  p.P = -4;
  p.id0.assign(16, 0x31);
  MD5_CTX md5;
  MD5Init(&md5);
  MD5Update(&md5, kPasswordPadding, 32);  // the empty owner password, padded
  MD5Final(&md5);
  std::vector<uint8_t> user(kPasswordPadding, kPasswordPadding + 32);
  const std::string pw = "user";
  std::copy(pw.begin(), pw.end(), user.begin());
  std::copy(kPasswordPadding, kPasswordPadding + 28, user.begin() + 4);
  p.O.resize(32);
  RC4State rc4;
  RC4Init(&rc4, md5.digest, 5);
  RC4Crypt(&rc4, user.data(), p.O.data(), 32);
  const SecureBytes key = ComputeFileKeyR2to4(p, std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(pw.data()), pw.size()));
  p.U.resize(32);
  RC4Init(&rc4, key.data(), key.size());
  RC4Crypt(&rc4, kPasswordPadding, p.U.data(), 32);
  return "/Filter /Standard /R 2 /V 1 /P -4 /O " + HexOf(p.O) + " /U " + HexOf(p.U);
}

TEST(StandardSecurityHandlerTest, NoPasswordOpensWhatOtherReadersOpen) {
  const std::string id = "/ID [<31313131313131313131313131313131> <00>]";
  // Only attachments encrypted: the default filters are Identity and /EFF names the crypt filter.
  std::string attachments = kR6Encrypt;
  attachments.replace(attachments.find("/StmF /StdCF /StrF /StdCF"), 25, "/StmF /Identity /StrF /Identity /EFF /StdCF");
  attachments.replace(attachments.find("/AuthEvent /DocOpen"), 19, "/AuthEvent /EFOpen");
  const struct {
    const char* what;
    std::string encrypt, extra;
    const char* password;
    bool granted, owner;
  } cases[] = {
      {"the empty password is the owner's", R2WithEmptyOwnerPassword(), id, "", true, true},
      {"and the user password still opens it", R2WithEmptyOwnerPassword(), id, "user", true, false},
      {"a wrong password does not", R2WithEmptyOwnerPassword(), id, "wrong", false, false},
      {"only attachments encrypted", attachments, kId, "", true, false},
      {"with their user password", attachments, kId, "user4", true, false},
      {"a wrong password is still wrong", attachments, kId, "user5", false, false},
      {"documents encrypted throughout need theirs", kR6Encrypt, kId, "", false, false},
  };
  for (const auto& c : cases) {
    auto r = CreateSecurityHandler(Dict(Trailer(c.encrypt, c.extra)), c.password);
    auto* h = dynamic_cast<StandardSecurityHandler*>(r.handler.get());
    ASSERT_NE(h, nullptr) << c.what;
    EXPECT_EQ(h->IsAccessGranted(), c.granted) << c.what;
    EXPECT_EQ(h->owner_access(), c.owner) << c.what;
  }
  // Opened without a key, a stream that asks for the attachments' filter cannot be decrypted.
  auto r = CreateSecurityHandler(Dict(Trailer(attachments)), "");
  auto d = r.handler->CreateDecrypter({7, 0});
  EXPECT_EQ(d->GetStreamKey(), nullptr);
  EXPECT_EQ(ErrorCode([&] { d->DecryptStreamWithParams(nullptr, store::Object(Dict("<< /Name /StdCF >>"))); }),
            kVellorRuntimeOperationErr);
}

// A V 4 document whose streams use AES-128 and whose strings use RC4: each method gets the key
// the standard derives for it (salted for AES only).
TEST(DecrypterTest, StringAndStreamKeysFollowTheirOwnMethods) {
  const std::string enc =
      "/Filter /Standard /V 4 /R 4 /Length 128 /P -4 /O <00> /U <00> /StmF /A /StrF /R "
      "/CF << /A << /CFM /AESV2 >> /R << /CFM /V2 >> /N << /CFM /None >> >>";
  const auto filters = std::make_shared<CryptFilterTable>(CryptFilterTable::Read(Dict("<< " + enc + " >>")));
  std::vector<uint8_t> file_key(16);
  for (int i = 0; i < 16; ++i) file_key[i] = uint8_t(i + 1);
  StandardV4AndV5Decrypter d(filters, {12, 0}, file_key, 4);
  EXPECT_EQ(d.stream_method(), kCryptMethodAESV2);
  EXPECT_EQ(d.string_method(), kCryptMethodV2);
  const SecureBytes salted = ComputeObjectKey(file_key, 12, 0, true);
  const SecureBytes plain_key = ComputeObjectKey(file_key, 12, 0, false);
  EXPECT_EQ(*d.GetStreamKey(), salted);
  EXPECT_EQ(*d.GetStringKey(), plain_key);

  // An RC4 string under the unsalted key decrypts.
  std::string text = "Hello, encrypted world";
  std::vector<uint8_t> bytes(text.begin(), text.end());
  RC4State st;
  RC4Init(&st, plain_key.data(), plain_key.size());
  RC4Crypt(&st, bytes.data(), bytes.data(), bytes.size());
  EXPECT_EQ(d.DecryptString(bytes.data(), bytes.size()), text.size());
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), text);

  // /Crypt filter parameters: null and no /Name pass through; a /None method is unsupported.
  auto raw = std::make_shared<data_io::DataStoreStream>(data_io::MakeMemoryStore(std::string_view("x")));
  EXPECT_EQ(d.DecryptStreamWithParams(raw, store::Object()), raw);
  EXPECT_EQ(d.DecryptStreamWithParams(raw, Dict("<< /Type /CryptFilterDecodeParms >>")), raw);
  EXPECT_EQ(d.DecryptStreamWithParams(raw, Dict("<< /Name /Identity >>")), raw);
  EXPECT_EQ(ErrorCode([&] { d.DecryptStreamWithParams(raw, Dict("<< /Name /N >>")); }),
            kVellorRuntimeUnsupportedErr);
  EXPECT_EQ(ErrorCode([&] { d.DecryptStreamWithParams(raw, Dict("<< /Name /Missing >>")); }),
            kVellorRuntimeCorruptDataErr);
  EXPECT_EQ(ErrorCode([&] {
              d.DecryptStreamWithParams(raw, store::ParseStandaloneValue(std::span<const uint8_t>(
                                                 reinterpret_cast<const uint8_t*>("5"), 1)));
            }),
            kVellorRuntimeCorruptDataErr);
  // Versions below 4 have no crypt filters.
  StandardDecrypter v2(nullptr, {12, 0}, file_key, 2);
  EXPECT_EQ(ErrorCode([&] { v2.DecryptStreamWithParams(raw, Dict("<< /Name /A >>")); }),
            kVellorRuntimeOperationErr);
}

TEST(DecrypterTest, StreamsStoredInTheClearAreLeftAlone) {
  const std::vector<uint8_t> key(16, 3);
  const struct {
    const char* encrypt_metadata;
    const char* stream;
    bool decrypted;
  } cases[] = {
      {"", "<< /Type /Metadata /Subtype /XML >>", true},
      {"/EncryptMetadata true", "<< /Type /Metadata >>", true},
      {"/EncryptMetadata false", "<< /Type /Metadata >>", false},
      {"/EncryptMetadata false", "<< /Type /XObject >>", true},
      {"", "<< /Type /XRef /W [1 2 1] >>", false},
      {"", "<< /Length 5 >>", true},
  };
  for (const auto& c : cases) {
    const auto filters = std::make_shared<CryptFilterTable>(CryptFilterTable::Read(
        Dict(std::string("<< /StmF /S /StrF /S /CF << /S << /CFM /V2 >> >> ") + c.encrypt_metadata + " >>")));
    StandardV4AndV5Decrypter d(filters, {5, 0}, key, 4);
    EXPECT_EQ(d.DecryptsStream(Dict(c.stream)), c.decrypted) << c.encrypt_metadata << " " << c.stream;
  }
}

TEST(DecrypterTest, AesStringsShorterThanAnIvAreEmpty) {
  std::vector<uint8_t> key(16, 7);
  StandardAESStringDecrypter d(key);
  uint8_t buf[15] = {};
  size_t cap = sizeof buf;
  d.Decrypt(buf, sizeof buf, buf, &cap);
  EXPECT_EQ(cap, 0u);
}

}  // namespace
}  // namespace velloria::pdf::security
