// `mira attachments` on the corpus files with attachments (encrypted ones opened with their
// password): the names equal those pdfdetach lists for the name-tree entries, and each extracted
// file equals the one pdfdetach saves (qpdf --show-attachment where pdfdetach cannot decrypt it).
#include "testkit/Corpus.h"
#include "testkit/Process.h"
#include "testkit/ScratchDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace mira::testkit {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

std::string Read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A name as `mira attachments` shows it: up to its first NUL, control characters as "_".
std::string Shown(std::string name) {
  name = name.substr(0, name.find('\0'));
  for (char& c : name)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '_';
  return name;
}

// Concatenation by appending (g++ 12 warns falsely about `"x" + std::string`).
std::string Cat(std::initializer_list<std::string_view> parts) {
  std::string out;
  for (std::string_view p : parts) out.append(p);
  return out;
}

TEST(AttachmentsCorpusTest, NamesAndBytesMatchTheReferenceTools) {
  if (Corpus().empty()) GTEST_SKIP() << "corpus not present";
  if (!HaveTool("pdfdetach") || !HaveTool("qpdf")) GTEST_SKIP() << "pdfdetach or qpdf missing";
  ScratchDir dir("mira-attachments-corpus-");
  int files = 0;
  for (const CorpusFile& f : Corpus()) {
    const int count = f.facts.value("attachments", 0);  // the name-tree entries qpdf counts
    if (count <= 0) continue;
    ++files;
    SCOPED_TRACE(f.rel);
    const std::string pw = f.password();
    std::vector<std::string> mira = {MiraPath(), "attachments"};
    std::vector<std::string> detach = {"pdfdetach"};
    if (!pw.empty()) {
      mira.insert(mira.end(), {"--password", pw});
      detach.insert(detach.end(), {"-upw", pw});
    }
    mira.push_back(f.path.string());

    // Names: pdfdetach lists the name tree first, then the files of attachment annotations.
    ProcessResult listed = RunProcess(mira);
    ASSERT_EQ(listed.exit_code, 0) << listed.err;
    std::vector<std::string> expected;
    std::vector<std::string> args = detach;
    args.insert(args.end(), {"-list", f.path.string()});
    for (const std::string& line : Lines(RunProcess(args).out)) {
      const size_t colon = line.find(": ");
      if (colon == std::string::npos || expected.size() == static_cast<size_t>(count)) continue;
      expected.push_back(Cat({"/", Shown(line.substr(colon + 2))}));
    }
    EXPECT_EQ(Lines(listed.out), expected);

    // Bytes: every file extracted in listing order, compared with the reference's file of the
    // same position. A stream whose filter data is broken is reported and not written.
    const fs::path out = dir.path / std::to_string(files);
    fs::create_directories(out);
    std::vector<std::string> extract = mira;
    extract.insert(extract.end(), {"--extract", out.string()});
    const ProcessResult written = RunProcess(extract);
    const std::vector<std::string> paths = Lines(written.out);
    size_t next = 0;
    for (size_t i = 0; i < expected.size(); ++i) {
      if (written.err.find(Cat({": ", expected[i], ": "})) != std::string::npos) {
        EXPECT_NE(f.rel.find("unfilterable"), std::string::npos) << expected[i] << ": " << written.err;
        continue;
      }
      ASSERT_LT(next, paths.size()) << written.err;
      const std::string ours = Read(paths[next++]);
      const fs::path theirs = dir.path / "reference";
      args = detach;
      args.insert(args.end(), {"-save", std::to_string(i + 1), "-o", theirs.string(), f.path.string()});
      RunProcess(args);
      std::string reference = Read(theirs);
      if (reference.empty() && !ours.empty()) {
        // pdfdetach writes nothing for attachments encrypted with their own crypt filter.
        std::vector<std::string> q = {"qpdf"};
        if (!pw.empty()) q.push_back(Cat({"--password=", pw}));
        q.insert(q.end(), {Cat({"--show-attachment=", std::string_view(expected[i]).substr(1)}), f.path.string()});
        reference = RunProcess(q).out;
      }
      EXPECT_TRUE(ours == reference) << expected[i] << ": " << ours.size() << " bytes, reference " << reference.size();
    }
    EXPECT_EQ(next, paths.size());
  }
  EXPECT_EQ(files, 27);
}

}  // namespace
}  // namespace mira::testkit
