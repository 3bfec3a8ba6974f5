// Permission questions answered through the store: the signature permissions first, then the
// security handler's permission word, with the editing rights an encrypted file never grants.
#include "velloria/security/QueryPermission.h"

#include "velloria/io/DataStore.h"
#include "velloria/objectstore/Store.h"
#include "velloria/runtime/Error.h"

#include "testkit/PdfBuilder.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace velloria::pdf::document {
namespace {

// One page; `catalogExtra` goes into the catalog, `encrypt` (an /Encrypt body) makes the file
// encrypted with the user password "user2".
std::string File(const std::string& catalogExtra, const std::string& p = "") {
  mira::testkit::PdfBuilder b;
  const int catalog = b.Reserve();
  const int pages = b.Add("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  b.Add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>");
  b.Set(catalog, "<< /Type /Catalog /Pages " + std::to_string(pages) + " 0 R " + catalogExtra + " >>");
  if (p.empty()) return b.Build(catalog);
  const int encrypt = b.Add(
      "<< /Filter /Standard /Length 128 /O <592497ab8b5ff92458336fbe82fc3b249b2be129617c59a403ffa9727c7743e6> "
      "/P " + p + " /R 3 /U <67d9be6955fe883503c895150c5785d70122456a91bae5134273a6db134c87c4> /V 2 >>");
  return b.Build(catalog, "/Encrypt " + std::to_string(encrypt) +
                              " 0 R /ID [<31415926535897932384626433832795> <31415926535897932384626433832795>]");
}

// Answers for (object, operation) pairs, as a string of digits.
std::string Answers(store::Store& s, const std::vector<std::pair<int, int>>& asks, int mode = 0) {
  std::string out;
  for (auto [object, operation] : asks) out += char('0' + QueryPermission(s, object, operation, mode));
  return out;
}

const std::vector<std::pair<int, int>> kAsks = {
    {0, 2}, {0, 3}, {0, 4}, {0, 5}, {0, 0}, {0, 7}, {1, 0}, {1, 2}, {1, 3}, {2, 0}, {2, 6}, {2, 4}, {5, 0}, {-1, 0}};

TEST(QueryPermissionTest, AnswersFromHandlersByObjectAndOperation) {
  struct Case {
    const char* name;
    std::string file;
    const char* password;
    std::string expected;  // in the order of kAsks
  };
  std::vector<Case> cases = {
      // A plain file permits everything that applies.
      {"plain", File(""), "", "11113311311322"},
      // The key this fixture was made with computes /O and /U for /P -2052 only, so the
      // encrypted case keeps that word: high-quality print refused, and the editing rights that
      // no encrypted file grants refused whatever /P says.
      {"encrypted", File("", "-2052"), "user2", "01013300300322"},
      // A DocMDP restriction (level 1: no changes) answers before /P is looked at.
      {"docmdp",
       File("/Perms << /DocMDP << /Reference [ << /TransformMethod /DocMDP /TransformParams << /P 1 >> >> ] >> >>"),
       "", "01110300300322"},
  };
  {
    // A damaged file without a readable catalog: no signature restricts it.
    mira::testkit::PdfBuilder b;
    const int root = b.Add("42");
    cases.push_back({"no catalog", b.Build(root), "", "11113311311322"});
  }
  for (const Case& c : cases) {
    store::Store s(data_io::MakeMemoryStore(c.file));
    ASSERT_TRUE(s.Authenticate(c.password)) << c.name;
    EXPECT_EQ(Answers(s, kAsks), c.expected) << c.name;
    EXPECT_EQ(s.CheckPermission(0, 3, 0), QueryPermission(s, 0, 3, 0)) << c.name;
  }
}

TEST(QueryPermissionTest, NeedsAnAuthenticatedStore) {
  store::Store s(data_io::MakeMemoryStore(File("")));
  try {
    QueryPermission(s, 0, 5, 0);
    FAIL() << "answered without a security handler";
  } catch (const velloria::error& e) {
    EXPECT_EQ(e.code, kVellorRuntimeOperationErr);
  }
  // A question that the signature permissions answer needs no security handler.
  EXPECT_EQ(QueryPermission(s, 0, 9, 0), 3);
}

}  // namespace
}  // namespace velloria::pdf::document
