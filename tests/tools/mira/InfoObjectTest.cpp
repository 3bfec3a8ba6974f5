// `mira info` and `mira object` on small files written by the test.
#include "testkit/PdfBuilder.h"
#include "testkit/Process.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace mira::testkit {
namespace {

class InfoObjectTest : public ::testing::Test {
 protected:
  std::string Write(const std::string& name, const std::string& bytes) {
    auto path = std::filesystem::temp_directory_path() / ("mira-info-object-" + std::to_string(::getpid()) + "-" + name);
    std::ofstream(path, std::ios::binary) << bytes;
    written_.push_back(path);
    return path.string();
  }
  void TearDown() override {
    for (const auto& p : written_) std::filesystem::remove(p);
  }
  std::vector<std::filesystem::path> written_;
};

TEST_F(InfoObjectTest, InfoReportsPagesVersionXRefAndDamage) {
  const std::string good = PdfBuilder::Pages({"BT ET", "0 0 m", "q Q"});
  const std::string plain = Write("plain.pdf", good);
  const std::string damaged = Write("damaged.pdf", good.substr(0, good.rfind("startxref")));
  const std::string junk = Write("junk.pdf", "this is no pdf at all");

  auto r = RunProcess({MiraPath(), "info", plain});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.out.find("pages: 3\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("version: 1.7\n"), std::string::npos);
  EXPECT_NE(r.out.find("xref: table\n"), std::string::npos);
  EXPECT_NE(r.out.find("linearized: no\n"), std::string::npos);
  EXPECT_NE(r.out.find("encrypted: no\n"), std::string::npos);

  r = RunProcess({MiraPath(), "info", damaged});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.out.find("pages: 3\n"), std::string::npos);
  EXPECT_NE(r.out.find("xref: repaired\n"), std::string::npos);

  r = RunProcess({MiraPath(), "info", junk});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.err.find(junk), std::string::npos);
  EXPECT_NE(r.err.find("not a PDF file"), std::string::npos);

  EXPECT_EQ(RunProcess({MiraPath(), "info"}).exit_code, 2);
  EXPECT_EQ(RunProcess({MiraPath(), "info", "/no/such/file.pdf"}).exit_code, 1);
}

TEST_F(InfoObjectTest, ObjectPrintsValuesAndWritesStreamData) {
  PdfBuilder b;
  const int catalog = b.Add("<< /Type /Catalog /Pages 2 0 R >>");
  b.Add("<< /Type /Pages /Kids [] /Count 0 >>");
  const int stream = b.AddStream("/Filter /ASCIIHexDecode", "6869>");
  const std::string path = Write("object.pdf", b.Build(catalog));

  struct Case {
    std::vector<std::string> args;
    int exit_code;
    std::string out;  // expected stdout ("" when not checked)
  };
  const std::string n = std::to_string(stream);
  const Case cases[] = {
      {{"1"}, 0, "<<\n  /Type /Catalog\n  /Pages 2 0 R\n>>\n"},
      {{n, "--decoded"}, 0, "hi"},
      {{n, "--raw"}, 0, "6869>"},
      {{"1", "--raw"}, 1, ""},
      {{"99"}, 0, "null\n"},
      {{n, "1"}, 0, "null\n"},
      {{"x"}, 2, ""},
      {{n, "--raw", "--decoded"}, 2, ""},
  };
  for (const Case& c : cases) {
    std::vector<std::string> argv{MiraPath(), "object", path};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    auto r = RunProcess(argv);
    EXPECT_EQ(r.exit_code, c.exit_code) << c.args[0] << "\n" << r.err;
    if (!c.out.empty()) {
      EXPECT_EQ(r.out, c.out) << c.args[0];
    }
  }
}

}  // namespace
}  // namespace mira::testkit
