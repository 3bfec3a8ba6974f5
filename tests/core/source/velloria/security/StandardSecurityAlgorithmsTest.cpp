/*
 * Checks the standard security handler's algorithms against known answers: the /Encrypt values of
 * real files, their passwords and the file key each pair must yield. The table kVectors feeds both
 * the parameterized suite, which tries right and wrong passwords on each entry, and plain tests
 * that lengthen a password or copy an entry and spoil one part of it. UserCheck and OwnerCheck
 * pick the algorithm family by revision, so the test bodies need not. The last two tests use no
 * vector and compare permission words and object keys with literal values.
 */
#include "velloria/security/StandardSecurityAlgorithms.h"

#include "velloria/runtime/Error.h"

#include <gtest/gtest.h>

#include <string>
#include "testkit/Hex.h"

namespace velloria::pdf::security {
namespace {

using mira::testkit::Hex;
using mira::testkit::ToHex;

// A view, not a copy: the string must outlive the use of the bytes. A temporary made from a
// literal, as in Bytes("owner2"), lives until the end of the full call expression, which is long
// enough.
std::span<const uint8_t> Bytes(const std::string& s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

// /Encrypt values of corpus files (qpdf's test suite) and the file keys qpdf reports for them.
struct Vector {
  // Also becomes the name of the test instance, so it must stay unique once its punctuation has
  // been turned into underscores.
  const char* file;
  StandardEncryptionParams params;
  std::string user, owner;
  // Lowercase hex, compared as text with the output of ToHex: 10 digits for the 5-byte key of
  // c-r2.pdf, 64 for a 32-byte key.
  const char* key;
  bool password_at_limit;  // the user password is exactly as long as the revision reads
};

// n is the key length in bytes: 5 gives a 40-bit key, 16 a 128-bit one.
StandardEncryptionParams R2to4(int r, int v, int n, int p, const char* o, const char* u, const char* id) {
  StandardEncryptionParams e;
  e.R = r, e.V = v, e.n = n, e.P = p, e.O = Hex(o), e.U = Hex(u), e.id0 = Hex(id);
  return e;
}

// id0 stays empty because these revisions do not mix the file identifier into the key. V and n are
// fixed, as the file key has 32 bytes in both; /O and /U have 48 bytes here instead of 32.
StandardEncryptionParams R5R6(int r, int p, const char* o, const char* u, const char* oe, const char* ue,
                              const char* perms) {
  StandardEncryptionParams e;
  e.R = r, e.V = 5, e.n = 32, e.P = p, e.O = Hex(o), e.U = Hex(u), e.OE = Hex(oe), e.UE = Hex(ue),
  e.Perms = Hex(perms);
  return e;
}

// Four runs of 26 letters and 23 more: 4 * 26 + 23 = 127 bytes, the most that a revision 5 or 6
// password uses. It has to stand above kVectors, which copies it during initialization.
const std::string kLong127 =
    "qwertyuiopasdfghjklzxcvbnmqwertyuiopasdfghjklzxcvbnmqwertyuiopasdfghjklzxcvbnmqwertyuiopasdfghjklzxcvbnmqwertyuio"
    "pasdfghjklzxcv";

// The order matters: tests below take index 1 as the revision 3 entry and index 4 as the revision
// 6 one, so new entries belong at the end. Another entry with password_at_limit set also changes
// the count expected by the overlong password test.
const Vector kVectors[] = {
    {"c-r2.pdf",
     R2to4(2, 1, 5, -8, "cfa8d15199a309bdf5a4a29c9bcadacf808df2ea827f6e97ce0966666889ac56",
           "d7a228ec65f5c10278e715e04d0ccc32bbebb2ab9b69f9cc76433e16633616d2", "31415926535897932384626433832795"),
     "user1", "owner1", "ca3434c555", false},
    {"c-r3.pdf",
     R2to4(3, 2, 16, -2052, "592497ab8b5ff92458336fbe82fc3b249b2be129617c59a403ffa9727c7743e6",
           "67d9be6955fe883503c895150c5785d70122456a91bae5134273a6db134c87c4", "31415926535897932384626433832795"),
     "user2", "owner2", "14cb1e1f0379ef8c1a0a02228563bed6", false},
    {"enc-long-password.pdf",
     R2to4(3, 2, 16, -3096, "4804007273e85c3dc9225012e6842e477381a8cad0b8ab211240aaa19980c309",
           "7876c03b7347620b2f002446520ffbdd00000000000000000000000000000000", "66d36a30a97e0f16f39955c6221e0c2a"),
     "asdf asdf asdf asdf asdf asdf qw", "asdf asdf asdf asdf asdf asdf qw", "10695a01952068cb88637fb2ec0b4d06", true},
    {"c-r5-in.pdf",
     R5R6(5, -2052,
          "584a5353c424c1f963b6b5f0a092d720f07bf120eb329add8663fe33a8589adcad4fca2653793d0994948f7f6f30a035",
          "d77cd882af29e7bec7579157187616c324a6a00e8b90f0959e6b01f83972065ec5b7c45121f5963430ffe03a06a22301",
          "50b2415e8dc204235c837e85b6a336ae857b366ede9e9cc7d30657db00033ec3",
          "86560d35a15c067457dcbfb57edd495cb0f5c2c1ce77c9cf462a496ce484ccfd", "89719ce226a730c2189960bb533450ad"),
     "user3", "owner3", "35ea16a48b6a3045133b69ac0906c2e8fb0a2cc97903ae17b51a5786ebdba020", false},
    {"c-r6-in.pdf",
     R5R6(6, -2052,
          "763da292b812f8dc28b06a3c761cf326d10d3ce4466c57e1190591c46ef175908a6937494850bf868acadf7895f624d3",
          "f13b5bad8897f5dd742a2ba8ce3054421fd9e1aa129dae482b3e78a79809f64a3e2b28a0c0600c55b869930d80c56e9c",
          "05fccc7814374c557cb73488072c88fa7451c9d57b4a24fb3576d6cd87ff7423",
          "1d6380d0205dd324bf64913a1a2f7455bf594b90540d3b843765e713f8cd1b72", "621cc3103607094f6e8d6ca7ae92ab91"),
     "user4", "owner4", "be73147b6295376c94585d3e551632601bc4fb9bbfde18753e3a0b59edca16ac", false},
    {"enc-XI-long-password.pdf",
     R5R6(6, -1028,
          "eb4771ec9d0cef4a05fb7eb878cc1de4ec740bdfd302639a9b7e4843e658647eeaee92b489e3cc6bf779a268fbcda541",
          "e6d362adf732e90d79a43722540bd9c27a3d9b75faa91ce0971aa0d172bfee724b122d6ae550e9db3858029ba1b202b2",
          "278390170e6c965b18c402a472ac9335b24fd9ccc7d0849023b8e4e38bc92072",
          "195ea8a5468519a2e49df91fd7b72a61f16f838ce51b4e3b1c04076f9197169d", "ebedb4c88592093cfa09caefcf56fad2"),
     kLong127, kLong127, "cb92f038d03ac4376c3863aeb0f217d70569014cacc41644f1c3b8b9358d508a", true},
};

// key may be null when only the verdict matters.
bool UserCheck(const StandardEncryptionParams& p, const std::string& pw, SecureBytes* key) {
  return p.R >= 5 ? CheckUserPasswordR5R6(p, Bytes(pw), key) : CheckUserPasswordR2to4(p, Bytes(pw), key);
}
bool OwnerCheck(const StandardEncryptionParams& p, const std::string& pw, SecureBytes* key) {
  return p.R >= 5 ? CheckOwnerPasswordR5R6(p, Bytes(pw), key) : CheckOwnerPasswordR2to4(p, Bytes(pw), key);
}

// gtest finds this through the namespace of Vector. Without it a failure would show the parameter
// as raw bytes.
void PrintTo(const Vector& v, std::ostream* os) { *os << v.file; }

class StandardPasswordTest : public ::testing::TestWithParam<Vector> {};

TEST_P(StandardPasswordTest, UserAndOwnerPasswordsYieldTheFileKey) {
  const Vector& v = GetParam();
  SecureBytes key;
  ASSERT_TRUE(UserCheck(v.params, v.user, &key));
  EXPECT_EQ(ToHex(key), v.key);
  // Emptied so that a key left by the user check cannot pass for the result of the owner check.
  key.clear();
  ASSERT_TRUE(OwnerCheck(v.params, v.owner, &key));
  EXPECT_EQ(ToHex(key), v.key);
}

TEST_P(StandardPasswordTest, WrongPasswordsAreRefusedWithoutKey) {
  const Vector& v = GetParam();
  // Nothing, an unrelated word, one character too many and the first character missing; for
  // "user1" the last two are "user1x" and "ser1".
  for (const std::string& wrong : {std::string(), std::string("wrong"), v.user + "x", v.user.substr(1)}) {
    if (v.password_at_limit && wrong == v.user + "x") continue;  // cut back to the right password
    // New for each attempt: if it is still empty after both calls, neither refusal has left a key
    // behind.
    SecureBytes key;
    EXPECT_FALSE(UserCheck(v.params, wrong, &key)) << v.file << " '" << wrong << "'";
    EXPECT_FALSE(OwnerCheck(v.params, wrong, &key)) << v.file << " '" << wrong << "'";
    EXPECT_TRUE(key.empty());
  }
  // The long-password vectors use one password for both roles, so there the exchanged check would
  // rightly succeed.
  if (v.user != v.owner) {
    // Each check accepts only its own password.
    EXPECT_FALSE(UserCheck(v.params, v.owner, nullptr)) << v.file;
    EXPECT_FALSE(OwnerCheck(v.params, v.user, nullptr)) << v.file;
  }
}

// gtest allows only letters, digits and underscores in these names: "c-r2.pdf" becomes "c_r2_pdf".
// The cast to unsigned char is needed because isalnum is undefined for negative values other than
// EOF.
INSTANTIATE_TEST_SUITE_P(CorpusVectors, StandardPasswordTest, ::testing::ValuesIn(kVectors),
                         [](const auto& info) {
                           std::string n = info.param.file;
                           for (char& c : n)
                             if (!isalnum(static_cast<unsigned char>(c))) c = '_';
                           return n;
                         });

TEST(StandardSecurityAlgorithmsTest, OverlongPasswordIsCutToTheRevisionLimit) {
  // Counted so that the test cannot pass by skipping every vector.
  int tried = 0;
  for (const Vector& v : kVectors) {
    if (!v.password_at_limit) continue;
    ++tried;
    SecureBytes key;
    EXPECT_TRUE(UserCheck(v.params, v.user + "tail beyond the limit", &key)) << v.file;
    EXPECT_EQ(ToHex(key), v.key) << v.file;
    EXPECT_TRUE(OwnerCheck(v.params, v.owner + "tail beyond the limit", &key)) << v.file;
  }
  EXPECT_EQ(tried, 2);  // one revision 3 and one revision 6 vector
}

TEST(StandardSecurityAlgorithmsTest, PermsBlockMustAgreeWithDictionary) {
  const Vector& r6 = kVectors[4];
  // /P differing from the encrypted copy, /EncryptMetadata false against a "T" block, a
  // /Perms of the wrong size: all refuse the right password.
  StandardEncryptionParams p = r6.params;
  // The vector holds -2052, and its encrypted copy inside /Perms still says so.
  p.P = -4;
  EXPECT_FALSE(UserCheck(p, r6.user, nullptr));
  // Each deviation starts from a fresh copy, so a refusal has one cause only.
  p = r6.params;
  p.encrypt_metadata = false;
  EXPECT_FALSE(UserCheck(p, r6.user, nullptr));
  p = r6.params;
  p.Perms.pop_back();
  EXPECT_FALSE(UserCheck(p, r6.user, nullptr));
  // The owner path does not look at /Perms.
  EXPECT_TRUE(OwnerCheck(p, r6.owner, nullptr));
  // An absent entry throws, whereas one that disagrees merely refuses the password.
  p.has_perms = false;
  EXPECT_THROW(UserCheck(p, r6.user, nullptr), velloria::error);
}

TEST(StandardSecurityAlgorithmsTest, ShortR5R6StringsAreCorruptData) {
  const Vector& r6 = kVectors[4];
  const struct {
    // A pointer to member lets one loop shorten a different string in each case. keep is one byte
    // less than needed: 48 for /O and /U, 32 for /OE and /UE. /U appears for the owner as well,
    // since the owner's hash takes in the whole /U string.
    std::vector<uint8_t> StandardEncryptionParams::*field;
    size_t keep;
    bool owner;
  } cases[] = {{&StandardEncryptionParams::U, 47, false}, {&StandardEncryptionParams::UE, 31, false},
               {&StandardEncryptionParams::O, 47, true},  {&StandardEncryptionParams::U, 47, true},
               {&StandardEncryptionParams::OE, 31, true}};
  for (const auto& c : cases) {
    StandardEncryptionParams p = r6.params;
    (p.*c.field).resize(c.keep);
    try {
      c.owner ? OwnerCheck(p, r6.owner, nullptr) : UserCheck(p, r6.user, nullptr);
      // Reached when the check returns at all: even false is wrong here, because it would present
      // damaged data as a mistyped password.
      ADD_FAILURE() << "accepted a short string";
    } catch (const velloria::error& e) {
      EXPECT_EQ(e.code, kVellorRuntimeCorruptDataErr);
    }
  }
  StandardEncryptionParams r3 = kVectors[1].params;
  r3.O.resize(31);
  EXPECT_THROW(CheckOwnerPasswordR2to4(r3, Bytes("owner2"), nullptr), velloria::error);
  // A short /U is no match rather than a read past its end.
  r3 = kVectors[1].params;
  // From revision 3 on the first 16 bytes of /U are what is compared, so 15 is the longest string
  // that is too short.
  r3.U.resize(15);
  EXPECT_FALSE(CheckUserPasswordR2to4(r3, Bytes("user2"), nullptr));
}

TEST(StandardSecurityAlgorithmsTest, UserPermissionWord) {
  // R 2 with /P -64: bits 3-6 clear, and 9-12 follow them although /P sets them.
  EXPECT_EQ(static_cast<uint32_t>(UserPermissionWord(2, -64)), 0xFFFFF0C0u);
  // Bit 3 (0x4) is clear in -8, so bit 12 (0x800) is cleared with it: 0xFFFFFFF8 becomes
  // 0xFFFFF7F8.
  EXPECT_EQ(static_cast<uint32_t>(UserPermissionWord(2, -8)), 0xFFFFFFF8u & ~0x804u & ~0x3u);
  // -2052 is 0xFFFFF7FC, with bit 3 set and bit 12 clear. From revision 3 on bit 12 counts by
  // itself, so the word comes back unchanged.
  EXPECT_EQ(UserPermissionWord(3, -2052), -2052);
  EXPECT_EQ(UserPermissionWord(3, -4), -4);
  // Even for a /P of 0 the reserved bits 7, 8 and 13 to 32 come out set.
  EXPECT_EQ(static_cast<uint32_t>(UserPermissionWord(6, 0)), 0xFFFFF0C0u);
  // The top bit is reserved and gets set; the two lowest are cleared.
  EXPECT_EQ(static_cast<uint32_t>(UserPermissionWord(4, 0x7FFFFFFF)), 0xFFFFFFFCu);
}

// The digest is cut to the file key's length plus 5, with 16 bytes as the ceiling: 5 + 5 = 10 in
// the first case, 16 instead of 21 in the second. Object number 0x011234 fills all three of its
// bytes, hashed as 34 12 01, so a lost or swapped byte would change the result.
TEST(StandardSecurityAlgorithmsTest, ObjectKeys) {
  // Object 12, generation 0, 5-byte RC4 key: MD5(key, 0C 00 00, 00 00) cut to 10 bytes.
  EXPECT_EQ(ToHex(ComputeObjectKey(Hex("ca3434c555"), 12, 0, false)), "ec756e5d6e9cd28005c2");
  // 16-byte key, AES salt, object 0x011234 generation 2: all 16 digest bytes.
  EXPECT_EQ(ToHex(ComputeObjectKey(Hex("14cb1e1f0379ef8c1a0a02228563bed6"), 0x011234, 2, true)),
            "6115b3eda7c1841d66d80c31edfba13d");
}

}  // namespace
}  // namespace velloria::pdf::security
