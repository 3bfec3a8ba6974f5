// Every encrypted file of the corpus, opened with the passwords the manifest knows: access,
// permission word and page count, then the decrypted strings and streams against qpdf's.
#include "velloria/io/FileDataStore.h"
#include "velloria/objectstore/Dictionary.h"
#include "velloria/objectstore/IndirectObject.h"
#include "velloria/objectstore/PageTree.h"
#include "velloria/objectstore/Store.h"
#include "velloria/objectstore/StreamData.h"
#include "velloria/runtime/Error.h"
#include "velloria/security/SecurityHandler.h"
#include "velloria/security/StandardSecurityAlgorithms.h"

#include "testkit/Corpus.h"
#include "velloria/security/QueryPermission.h"
#include "testkit/Process.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace velloria::pdf::security {
namespace {

using mira::testkit::CorpusFile;
using store::Store;

bool Encrypted(const CorpusFile& f) {
  return f.facts.contains("encrypted") && f.facts["encrypted"].is_boolean() && f.facts["encrypted"].get<bool>() &&
         f.facts.contains("encryption") && f.facts["encryption"].is_object();
}

std::vector<const CorpusFile*> EncryptedFiles() {
  std::vector<const CorpusFile*> out;
  for (const CorpusFile& f : mira::testkit::Corpus())
    if (Encrypted(f)) out.push_back(&f);
  return out;
}

std::string Str(const nlohmann::json& j, const char* key) {
  return j.contains(key) && j[key].is_string() ? j[key].get<std::string>() : std::string();
}
bool Known(const nlohmann::json& j, const char* key) { return j.contains(key) && j[key].is_string(); }

std::vector<uint8_t> Unhex(std::string_view h) {
  std::vector<uint8_t> out;
  for (size_t i = 0; i + 1 < h.size(); i += 2) out.push_back(uint8_t(std::stoi(std::string(h.substr(i, 2)), nullptr, 16)));
  return out;
}

std::vector<uint8_t> Base64(const std::string& s) {
  static const std::string kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::vector<uint8_t> out;
  uint32_t acc = 0;
  int bits = 0;
  for (char c : s) {
    const size_t v = kAlphabet.find(c);
    if (v == std::string::npos) continue;
    acc = (acc << 6) | uint32_t(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(uint8_t(acc >> bits));
    }
  }
  return out;
}

struct Opened {
  std::shared_ptr<Store> store;
  bool granted = false;
  int pages = -1;
};

// Opens and authenticates like the driver: a second open rebuilds the cross-reference data when
// the pages cannot be counted.
Opened Open(const CorpusFile& f, const std::string& password) {
  Opened o;
  for (bool repair : {false, true}) {
    try {
      o.store = std::make_shared<Store>(data_io::FileDataStore::Open(f.path.string()), repair);
      o.granted = o.store->Authenticate(password.c_str());
      if (!o.granted) return o;
      o.pages = document::CountPageLeaves(*o.store);
      if (o.pages > 0) return o;
    } catch (const error&) {
    }
  }
  return o;
}

TEST(SecurityCorpusTest, EveryKnownPasswordOpensWithItsPermissions) {
  const auto files = EncryptedFiles();
  if (files.empty()) GTEST_SKIP() << "corpus absent";
  int opened = 0;
  for (const CorpusFile* f : files) {
    const nlohmann::json& enc = f->facts["encryption"];
    if (!enc.contains("R") || !enc["R"].is_number() || !enc.contains("P") || !enc["P"].is_number()) continue;
    const int r = enc["R"].get<int>();
    const int32_t p = enc["P"].get<int32_t>();
    const std::string user = Str(f->facts, "user_password"), owner = Str(f->facts, "owner_password");
    struct Try {
      std::string password;
      bool owner;
    };
    std::vector<Try> tries;
    if (Known(f->facts, "user_password")) tries.push_back({user, user == owner && Known(f->facts, "owner_password")});
    if (Known(f->facts, "owner_password") && owner != user) tries.push_back({owner, true});
    for (const Try& t : tries) {
      SCOPED_TRACE(f->rel + " with the " + (t.owner ? "owner" : "user") + " password");
      Opened o = Open(*f, t.password);
      if (f->rel == "qpdf/bad-encryption-length.pdf") continue;  // /Length misspelt: no key length
      ASSERT_TRUE(o.granted);
      ++opened;
      EXPECT_EQ(o.store->security_handler()->GetPermissions(), t.owner ? -4 : UserPermissionWord(r, p));
      // For revisions 3 and up the word is /P itself, as qpdf reports it.
      if (!t.owner && r >= 3) {
        EXPECT_EQ(o.store->security_handler()->GetPermissions(), p);
      }
      if (f->expected_pages() > 0) {
        EXPECT_EQ(o.pages, f->expected_pages());
      }
      // Permission questions: the word's bits, less the editing rights an encrypted file never
      // grants (modify, annotate, fill in, assemble). No encrypted corpus file is signed.
      const uint32_t word = static_cast<uint32_t>(t.owner ? -4 : UserPermissionWord(r, p));
      const uint32_t granted = word & ~uint32_t{0x8 | 0x20 | 0x100 | 0x400};
      const std::pair<int, uint32_t> documentOps[] = {{2, 0x8}, {3, 0x10}, {4, 0x800}, {5, 0x4}};
      for (const auto& [op, bit] : documentOps)
        EXPECT_EQ(document::QueryPermission(*o.store, 0, op, 0), (granted & bit) ? 1 : 0) << "operation " << op;
      for (int op = 0; op <= 2; ++op) EXPECT_EQ(document::QueryPermission(*o.store, 1, op, 0), 0) << "annotation " << op;
    }
    // A wrong password is refused, and then no object is read as if it were plain.
    if (!user.empty()) {
      SCOPED_TRACE(f->rel + " with a wrong password");
      try {
        Store store(data_io::FileDataStore::Open(f->path.string()));
        EXPECT_FALSE(store.Authenticate("not the password"));
        EXPECT_THROW(document::CountPageLeaves(store), error);
      } catch (const error&) {
      }
    }
  }
  EXPECT_GT(opened, 40);
}

// Compares a value of qpdf's JSON with ours: binary strings exactly, text strings when ASCII.
void CompareStrings(const nlohmann::json& j, const store::Object& ours, int& compared, const std::string& where) {
  if (compared > 400) return;
  if (j.is_string()) {
    const std::string s = j.get<std::string>();
    std::vector<uint8_t> expected;
    if (s.rfind("b:", 0) == 0) {
      expected = Unhex(s.substr(2));
    } else if (s.rfind("u:", 0) == 0) {
      for (unsigned char c : s.substr(2)) {
        if (c >= 0x80) return;
        expected.push_back(c);
      }
    } else {
      return;
    }
    if (!ours.IsString()) {
      ADD_FAILURE() << where << ": not a string";
      return;
    }
    const auto b = ours.AsString().bytes();
    if (s[0] == 'u' && (b.size() >= 2 && ((b[0] == 0xFE && b[1] == 0xFF) || (b[0] == 0xFF && b[1] == 0xFE)))) return;
    EXPECT_EQ(std::vector<uint8_t>(b.begin(), b.end()), expected) << where;
    ++compared;
  } else if (j.is_object() && ours.IsDictionary()) {
    const store::Dictionary d = ours.AsDictionary();
    for (const auto& [key, value] : j.items()) {
      if (key.empty() || key[0] != '/') continue;
      store::Value* v = store::Dictionary::FindValue(*d.value(), std::string_view(key).substr(1));
      CompareStrings(value, store::Object::FromValue(d, false, v), compared, where + key);
    }
  } else if (j.is_array() && ours.IsArray()) {
    const store::Array a = ours.AsArray();
    for (size_t i = 0; i < j.size() && i < a.Count(); ++i)
      CompareStrings(j[i], a.GetDirect(i), compared, where + "[" + std::to_string(i) + "]");
  }
}

std::vector<uint8_t> ReadStream(const data_io::DataBlockStreamRef& s) { return store::ReadAll(*s, size_t{64} << 20); }

TEST(SecurityCorpusTest, DecryptedStringsAndStreamsMatchQpdf) {
  const auto files = mira::testkit::CorpusSweep(Encrypted);
  if (files.empty()) GTEST_SKIP() << "corpus absent";
  if (!mira::testkit::HaveTool("qpdf")) GTEST_SKIP() << "qpdf absent";
  int strings = 0, raw_streams = 0, decoded_streams = 0;
  for (const CorpusFile* f : files) {
    if (!f->facts["encryption"].contains("R") || !f->facts["encryption"]["R"].is_number() ||
        f->rel == "qpdf/bad-encryption-length.pdf")
      continue;
    const std::string pw = f->facts.contains("tools_password") && f->facts["tools_password"].is_string()
                               ? f->facts["tools_password"].get<std::string>()
                               : f->password();
    SCOPED_TRACE(f->rel);
    Opened o = Open(*f, pw);
    if (!o.granted) continue;  // reported by the test above
    nlohmann::json objs[2];
    bool have = true;
    const char* levels[2] = {"none", "generalized"};
    for (int k = 0; k < 2 && have; ++k) {
      auto run = mira::testkit::RunProcess({"qpdf", "--json=2", "--json-key=qpdf", "--json-stream-data=inline",
                                            std::string("--decode-level=") + levels[k], "--password=" + pw,
                                            f->path.string()},
                                           60);
      if (run.out.empty()) {
        have = false;
        break;
      }
      objs[k] = nlohmann::json::parse(run.out, nullptr, false)["qpdf"][1];
      have = objs[k].is_object();
    }
    if (!have) continue;
    int compared = 0, streams = 0;
    for (const auto& [key, value] : objs[0].items()) {
      int num = 0, gen = 0;
      if (std::sscanf(key.c_str(), "obj:%d %d R", &num, &gen) != 2) continue;
      store::Object ours;
      try {
        ours = o.store->ResolveReference({num, gen});
      } catch (const error& e) {
        ADD_FAILURE() << key << ": error " << e.code;
        continue;
      }
      if (!value.contains("stream")) {
        // Signature dictionaries keep /Contents in the clear, which this reader does not special-case.
        if (value.contains("value") && !(value["value"].is_object() && value["value"].contains("/ByteRange")))
          CompareStrings(value["value"], ours, compared, key);
        continue;
      }
      const nlohmann::json& dict = value["stream"]["dict"];
      CompareStrings(dict, ours, compared, key);
      if (streams >= 8 || !ours.IsStream() || !value["stream"].contains("data")) continue;
      const std::string type = dict.contains("/Type") && dict["/Type"].is_string() ? dict["/Type"].get<std::string>() : "";
      if (type == "/XRef") continue;
      ++streams;
      const store::Dictionary d = ours.AsDictionary();
      const bool crypt_filter = dict.dump().find("/Crypt") != std::string::npos;
      try {
        if (!crypt_filter) {
          // Decrypted but not decoded.
          data_io::DataBlockStreamRef raw = store::GetEncodedFileStream(d);
          auto* dec = ours.indirectObject()->decrypter().get();
          if (dec && dec->DecryptsStream(d)) raw = dec->DecryptStream(raw);
          EXPECT_EQ(ReadStream(raw), Base64(value["stream"]["data"].get<std::string>())) << key << " raw";
          ++raw_streams;
        }
      } catch (const error& e) {
        ADD_FAILURE() << key << " raw: error " << e.code;
      }
      const nlohmann::json& filtered = objs[1][key]["stream"];
      if (filtered["dict"].contains("/Filter")) continue;  // qpdf could not decode it either
      try {
        EXPECT_EQ(ReadStream(store::GetDecodedStream(d)), Base64(filtered["data"].get<std::string>()))
            << key << " decoded";
        ++decoded_streams;
      } catch (const error& e) {
        if (e.code != kVellorRuntimeUnsupportedErr) ADD_FAILURE() << key << " decoded: error " << e.code;
      }
    }
    strings += compared;
  }
  EXPECT_GT(strings, static_cast<int>(mira::testkit::SweepShare(100)));
  EXPECT_GT(raw_streams, static_cast<int>(mira::testkit::SweepShare(50)));
  EXPECT_GT(decoded_streams, static_cast<int>(mira::testkit::SweepShare(50)));
  std::printf("compared %d strings, %d raw and %d decoded streams\n", strings, raw_streams, decoded_streams);
}

}  // namespace
}  // namespace velloria::pdf::security

namespace velloria::pdf::security {
namespace {

// A document that encrypts only its attachments opens without a password, its attachments locked;
// the password given later unlocks them, and a wrong one leaves the document as it was.
TEST(SecurityCorpusTest, LaterPasswordUnlocksAttachments) {
  const CorpusFile* file = nullptr;
  for (const CorpusFile& f : mira::testkit::Corpus())
    if (f.rel == "qpdf/enc-XI-R6,V5,U=attachment,encrypted-attachments.pdf") file = &f;
  if (!file) GTEST_SKIP() << "corpus absent";
  auto s = std::make_shared<Store>(data_io::FileDataStore::Open(file->path.string()), false);
  ASSERT_TRUE(s->Authenticate(""));
  ASSERT_TRUE(s->security_handler()->AttachmentsLocked());
  const auto attachment = [&] {
    return store::ReadStreamData(s->ResolveReference({60, 0}).AsDictionary(), 1 << 20);
  };
  EXPECT_THROW(attachment(), error);
  EXPECT_FALSE(s->Authenticate("wrong"));
  EXPECT_TRUE(s->security_handler()->IsAccessGranted());
  EXPECT_EQ(document::CountPageLeaves(*s), 30);
  ASSERT_TRUE(s->Authenticate("attachment"));
  EXPECT_FALSE(s->security_handler()->AttachmentsLocked());
  const std::vector<uint8_t> bytes = attachment();
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "This is the first attachment.\n");
  // Once unlocked, a password changes nothing.
  EXPECT_TRUE(s->Authenticate("wrong"));
}

}  // namespace
}  // namespace velloria::pdf::security
