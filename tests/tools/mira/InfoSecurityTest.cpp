// `mira info` on encrypted files: passwords, exit codes and the security lines.
#include "testkit/Corpus.h"
#include "testkit/PdfBuilder.h"
#include "testkit/Process.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>

namespace mira::testkit {
namespace {

// An empty result means the corpus lacks the file, which the callers turn into a skipped test.
std::string CorpusPath(const std::string& rel) {
  for (const CorpusFile& f : Corpus())
    if (f.rel == rel) return f.path.string();
  return {};
}

TEST(InfoSecurityTest, PasswordsDecideExitCodeAndLines) {
  const std::string r3 = CorpusPath("qpdf/c-r3.pdf"), r6 = CorpusPath("qpdf/c-r6-in.pdf");
  if (r3.empty() || r6.empty()) GTEST_SKIP() << "corpus absent";
  // A password is either empty or an option followed by its value, which is why password[1] is
  // read below. For the first file the user password reports -2052, which is -4 with the 2048 bit
  // cleared as well; the owner password reports -4.
  const struct {
    std::string file;
    std::vector<std::string> password;
    int exit_code;
    std::vector<std::string> out;  // lines expected on standard output, or text expected on standard error
  } cases[] = {
      {r3, {}, 3, {"a password is needed"}},
      {r3, {"--password", "hunter2"}, 3, {"password is not correct"}},
      {r3, {"--password", "user2"}, 0,
       {"pages: 30\n", "encrypted: yes\n", "security: Standard R3 V2 RC4 128-bit\n", "permissions: -2052\n"}},
      {r3, {"--password", "owner2"}, 0, {"security: Standard R3 V2 RC4 128-bit owner\n", "permissions: -4\n"}},
      {r6, {"--password", "user4"}, 0, {"pages: 30\n", "security: Standard R6 V5 AESV3 256-bit\n"}},
      {r6, {"--password", "owner4"}, 0, {"security: Standard R6 V5 AESV3 256-bit owner\n", "permissions: -4\n"}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> argv{MiraPath(), "info"};
    argv.insert(argv.end(), c.password.begin(), c.password.end());
    argv.push_back(c.file);
    const auto r = RunProcess(argv);
    const std::string what = c.file + (c.password.empty() ? "" : " " + c.password[1]);
    EXPECT_EQ(r.exit_code, c.exit_code) << what << "\n" << r.err;
    // A successful run is searched on standard output, a refused one on standard error.
    for (const std::string& text : c.out)
      EXPECT_NE((c.exit_code == 0 ? r.out : r.err).find(text), std::string::npos) << what << ": " << text;
    if (c.exit_code != 0) {
      EXPECT_NE(r.err.find(c.file), std::string::npos);
    }
    // The password itself never appears in anything the driver prints.
    if (!c.password.empty()) {
      // The owner lines end in "owner" and a newline, so they do not match "owner2". A new case
      // needs a password that occurs neither in the expected lines nor in the file's path, which
      // error messages print.
      EXPECT_EQ(r.out.find(c.password[1]), std::string::npos) << what;
      EXPECT_EQ(r.err.find(c.password[1]), std::string::npos) << what;
    }
  }
}

// Exit code 3 is for a password that is needed or wrong. Here no password could help, so the code
// must be 1 and the message must name the obstacle.
TEST(InfoSecurityTest, UnreadableEncryptionIsAFailureNotAPasswordQuestion) {
  // Each case stops at a different point: the handler's name, the algorithm version, and the
  // method of the crypt filter.
  const struct {
    const char* name;
    std::string encrypt;
    const char* message;
  } cases[] = {
      {"pubsec.pdf", "<< /Filter /Adobe.PubSec /V 4 /R 4 >>", "unsupported security handler (Adobe.PubSec)"},
      {"v3.pdf", "<< /Filter /Standard /V 3 /R 3 /Length 128 /P -4 /O <00> /U <00> >>", "not supported"},
      {"cfm.pdf",
       "<< /Filter /Standard /V 4 /R 4 /Length 128 /P -4 /O <00> /U <00> /CF << /X << /CFM /Rot13 >> >> "
       "/StmF /X /StrF /X >>",
       "crypt filter method) is not supported"},
  };
  for (const auto& c : cases) {
    PdfBuilder b;
    const int pages = b.Add("<< /Type /Pages /Kids [] /Count 0 >>");
    const int catalog = b.Add("<< /Type /Catalog /Pages " + std::to_string(pages) + " 0 R >>");
    const int encrypt = b.Add(c.encrypt);
    const auto path = std::filesystem::temp_directory_path() /
                      ("mira-info-security-" + std::to_string(::getpid()) + "-" + c.name);
    // The reference can be written only after Add has given the dictionary its number.
    std::ofstream(path, std::ios::binary) << b.Build(catalog, "/Encrypt " + std::to_string(encrypt) + " 0 R");
    const auto r = RunProcess({MiraPath(), "info", path.string()});
    std::filesystem::remove(path);
    EXPECT_EQ(r.exit_code, 1) << c.name << "\n" << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  }
}

// /StmF naming a crypt filter that /CF lacks (found by the fuzz run): the document still opens and
// the security line says the algorithm is unknown, where mira used to abort.
TEST(InfoSecurityTest, StreamFilterMissingFromTheFilterTable) {
  const std::string source = CorpusPath("pdfjs/secHandler.pdf");
  if (source.empty()) GTEST_SKIP() << "corpus absent";
  std::ifstream in(source, std::ios::binary);
  // The extra parentheses keep this from being parsed as a function declaration.
  std::string bytes((std::istreambuf_iterator<char>(in)), {});
  const size_t at = bytes.find("/StmF/StdCF");
  ASSERT_NE(at, std::string::npos);
  // Both names are 11 bytes long, so no object moves and the cross-reference data stays correct;
  // the missing filter is the only change.
  bytes.replace(at, 11, "/StmF/StdCX");
  const std::string path =
      (std::filesystem::temp_directory_path() / ("mira-stmf-" + std::to_string(::getpid()) + ".pdf")).string();
  std::ofstream(path, std::ios::binary) << bytes;
  auto r = RunProcess({MiraPath(), "info", path});
  std::filesystem::remove(path);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.out.find("security: Standard R6 V5 unknown 256-bit\n"), std::string::npos) << r.out;
}

// The cross-reference entry of the encryption dictionary is damaged: three bytes off, or pointing
// at the file's first line. The table is rebuilt by scanning, as for any other misplaced object:
// the passwords work as they do on the sound file, and the text decrypts.
TEST(InfoSecurityTest, AMisplacedEncryptionDictionaryIsFoundByRepair) {
  const std::string source = CorpusPath("qpdf/20-pages.pdf");
  if (source.empty()) GTEST_SKIP() << "corpus absent";
  std::ifstream in(source, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), {});
  // The classic table's entry for the /Encrypt object.
  const size_t ref = bytes.find("/Encrypt ");
  ASSERT_NE(ref, std::string::npos);
  // Skips the 9 characters of "/Encrypt "; stoi then stops at the space after the object number.
  const int number = std::stoi(bytes.substr(ref + 9));
  const size_t table = bytes.rfind("\nxref\n");
  ASSERT_NE(table, std::string::npos);
  const size_t first = bytes.find('\n', table + 6) + 1;  // after "xref\n0 N\n"
  // The entry is found by object number alone, which works only if the table's section starts at
  // object 0.
  ASSERT_EQ(bytes.compare(table + 6, 2, "0 "), 0);
  // Classic entries are exactly 20 bytes each, the first ten being the offset. Object 45, for
  // instance, would have its entry 900 bytes after the first.
  const size_t entry = first + 20 * static_cast<size_t>(number);
  const long offset = std::stol(bytes.substr(entry, 10));
  // Confirms that the sound entry does lead to the object's header, so that the damage made below
  // is the only fault. The 6 is the length of " 0 obj".
  ASSERT_EQ(bytes.compare(static_cast<size_t>(offset), std::to_string(number).size() + 6,
                          std::to_string(number) + " 0 obj"),
            0);
  for (const long wrong : {offset + 3, 1L}) {
    SCOPED_TRACE(wrong);
    std::string damaged = bytes;
    char field[16];
    // Ten digits padded with zeros replace ten digits, so everything else in the file keeps its
    // place.
    std::snprintf(field, sizeof field, "%010ld", wrong);
    damaged.replace(entry, 10, field);
    const std::string path = (std::filesystem::temp_directory_path() /
                              ("mira-encrypt-entry-" + std::to_string(::getpid()) + ".pdf"))
                                 .string();
    std::ofstream(path, std::ios::binary) << damaged;
    const auto none = RunProcess({MiraPath(), "info", path});
    // Asking for a password shows that the dictionary was found again; a file taken as unencrypted
    // would give 0, and one with unreadable encryption 1.
    EXPECT_EQ(none.exit_code, 3) << none.err;
    EXPECT_NE(none.err.find("a password is needed"), std::string::npos) << none.err;
    const auto info = RunProcess({MiraPath(), "info", "--password", "user", path});
    EXPECT_EQ(info.exit_code, 0) << info.err;
    EXPECT_NE(info.out.find("pages: 20\n"), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("xref: repaired\n"), std::string::npos) << info.out;
    // Reading the text goes further than info does: page contents come out right only if the
    // recovered dictionary gives a working key. It also tries the owner password, where info used
    // the user one.
    const auto text = RunProcess({MiraPath(), "text", "--password", "owner", path});
    std::filesystem::remove(path);
    EXPECT_EQ(text.exit_code, 0) << text.err;
    EXPECT_NE(text.out.find("Original page 19"), std::string::npos) << text.out;
  }
}

}  // namespace
}  // namespace mira::testkit
