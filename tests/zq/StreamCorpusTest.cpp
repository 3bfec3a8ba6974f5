// Every corpus file through the interface layer: read through its escaped file URL and the
// partition that serves it, written back with the partition's writer, listed by folder, and its
// first bytes through a base64 "data:" URL made by Python.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include "testkit/Corpus.h"
#include "testkit/Process.h"
#include "StreamTestSupport.h"
#include "platform/crypto/CommonCrypto.h"
#include "zq/DataStream.h"
#include "zq/Devices.h"
#include "zq/FileOperations.h"

namespace zqio {
namespace {

using mira::testkit::Corpus;
using mira::testkit::CorpusDir;
using testing::RecordingListener;
using testing::ScratchFolder;

// Returns 64 lowercase digits, the high half of each byte first, so 0xA3 becomes "a3". The result
// is compared as text with the manifest's digest, so the case matters.
std::string sha256(std::string_view bytes) {
  platform::crypto::DigestContext ctx(platform::crypto::DigestAlgorithm::kSHA256);
  uint8_t out[32];
  ctx.Update(bytes.data(), bytes.size());
  ctx.Final(out);
  std::string hex;
  static constexpr char kHex[] = "0123456789abcdef";
  for (uint8_t b : out) {
    hex.push_back(kHex[b >> 4]);
    hex.push_back(kHex[b & 15]);
  }
  return hex;
}

// Reads a stream in 4096-byte requests from the running offset until the end flag.
class WholeReader : public StreamClient {
 public:
  void propertyReady(const zq::String&, const zq::String&) override {}
  void totalLengthReady(uint32_t) override {}
  void propertiesReady() override {}
  void bytesReady(uint32_t offset, const zq::Data& data, bool end) override {
    // The bytes received so far give the offset expected next. A gap or a repeat is only flagged
    // here, and readAll then reports failure.
    if (offset != bytes.size()) outOfOrder = true;
    bytes.append(data.view());
    // Once set, the end flag stays set, whatever later deliveries say.
    ended = ended || end;
    ++deliveries;
  }
  void reportError(const zq::String& message) override { errors.emplace_back(message.view()); }

  // Needs a stream that delivers inside requestBytes, as it compares the delivery count before and
  // after each call. The guard allows 1 << 20 requests, which at 4096 bytes each is 4 GiB, so a
  // stream that never ends cannot hang the test.
  bool readAll(Stream& s) {
    for (int guard = 0; !ended && errors.empty() && guard < (1 << 20); ++guard) {
      const size_t before = deliveries;
      s.requestBytes(static_cast<uint32_t>(bytes.size()), 4096);
      // A request that brought neither data nor an end flag would be repeated without progress, so
      // reading stops.
      if (deliveries == before) return false;
    }
    return ended && !outOfOrder && errors.empty();
  }

  std::string bytes;
  std::vector<std::string> errors;
  size_t deliveries = 0;
  bool ended = false;
  bool outOfOrder = false;
};

std::string fileBytes(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(StreamCorpus, EveryFileThroughItsPartitionHasTheManifestsSizeAndDigest) {
  if (Corpus().empty()) GTEST_SKIP() << "corpus absent";
  // The provider is registered before the first lookup, because findPartitionForURL is expected to
  // find the partition for local files.
  zqdev::registerLocalDeviceProvider();
  int hardNames = 0;
  for (const auto& f : Corpus()) {
    const std::string name = f.path.filename().string();
    // Counts names with characters that matter in URLs or with a mixed-case extension. The final
    // check makes sure the corpus has some, as otherwise the escaping would go untested.
    if (name.find_first_of(",=#") != std::string::npos || name.find(".Pdf") != std::string::npos) ++hardNames;
    const zq::String url = pathToFileURL(f.path.string());
    Partition* partition = zqdev::findPartitionForURL(url);
    ASSERT_NE(partition, nullptr) << f.rel;
    WholeReader reader;
    // The synchronous mode matters: readAll gives up when a request returns without a delivery.
    Stream* s = partition->readFile(url, &reader, kSynchronousRandomAccess);
    ASSERT_NE(s, nullptr) << f.rel << " " << (reader.errors.empty() ? "" : reader.errors[0]);
    EXPECT_TRUE(reader.readAll(*s)) << f.rel;
    // The reader appended the bytes to its own string, so they can be checked after the stream is
    // released.
    s->release();
    EXPECT_EQ(reader.bytes.size(), f.facts["size"].get<size_t>()) << f.rel;
    EXPECT_EQ(sha256(reader.bytes), f.facts["sha256"].get<std::string>()) << f.rel;
  }
  EXPECT_GT(hardNames, 0);
}

TEST(StreamCorpus, WritingEachFilesStreamGivesIdenticalBytes) {
  if (Corpus().empty()) GTEST_SKIP() << "corpus absent";
  zqdev::registerLocalDeviceProvider();
  ScratchFolder dir;
  for (const auto& f : Corpus()) {
    // The relative path keeps the corpus's subfolders. They do not exist in the scratch folder, so
    // writing has to create them.
    const std::filesystem::path target = dir.path() / f.rel;
    const zq::String targetURL = pathToFileURL(target.string());
    Partition* partition = zqdev::findPartitionForURL(targetURL);
    ASSERT_NE(partition, nullptr);
    // Opened without a client, since the writer is the one that will ask for the bytes.
    Stream* source = partition->readFile(pathToFileURL(f.path.string()), nullptr, kSynchronousRandomAccess);
    ASSERT_NE(source, nullptr) << f.rel;
    RecordingListener listener;
    // The source is handed over here, and the test does not release it afterwards.
    partition->writeFile(targetURL, source, &listener);
    EXPECT_TRUE(listener.errors.empty()) << f.rel;
    EXPECT_EQ(listener.finishedCount, 1);
    EXPECT_EQ(sha256(fileBytes(target)), f.facts["sha256"].get<std::string>()) << f.rel;
  }
}

// Python's view of a folder: names other than "." and "..", one per line.
std::set<std::string> pythonListing(const std::filesystem::path& folder) {
  // os.listdir already leaves out "." and "..". The exit code is not checked: a run that fails at
  // once gives an empty set, which then differs from the listing of any folder with entries. Names
  // must not contain line breaks, as each line is read as one name.
  const auto r = mira::testkit::RunProcess(
      {"python3", "-c", "import os,sys\nfor n in os.listdir(sys.argv[1]): sys.stdout.write(n + '\\n')", folder.string()});
  std::set<std::string> names;
  std::istringstream in(r.out);
  for (std::string line; std::getline(in, line);) names.insert(line);
  return names;
}

TEST(StreamCorpus, FolderListingsMatchPython) {
  if (Corpus().empty() || !mira::testkit::HaveTool("python3")) GTEST_SKIP() << "corpus or python3 absent";
  const std::filesystem::path root = *CorpusDir();
  // A set, so a folder holding many files is listed once. The root is added explicitly in case no
  // corpus file lies directly in it.
  std::set<std::filesystem::path> folders{root};
  for (const auto& f : Corpus()) folders.insert(f.path.parent_path());
  for (const auto& folder : folders) {
    std::map<std::string, std::string> listed;
    std::istringstream in{std::string(listFolder(pathToFileURL(folder.string())).view())};
    for (std::string line; std::getline(in, line);) {
      // The last space separates name and type, because a name may contain spaces: "a b.pdf
      // application/pdf" splits into "a b.pdf" and its type.
      const size_t space = line.rfind(' ');
      ASSERT_NE(space, std::string::npos) << line;
      listed[line.substr(0, space)] = line.substr(space + 1);
    }
    std::set<std::string> names;
    for (const auto& [name, type] : listed) {
      names.insert(name);
      std::string lower = name;
      // The parameter is an unsigned char because std::tolower is undefined for negative values,
      // which UTF-8 bytes would be where char is signed.
      std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
      const std::filesystem::path p = folder / name;
      // symlink_status does not follow links, so a link to a folder is not expected to have the
      // folder type. For an extension outside this list the pointer stays null and the type goes
      // unchecked, though the name still takes part in the comparison with Python.
      const char* expected = std::filesystem::is_directory(std::filesystem::symlink_status(p)) ? "application/x-folder"
                             : lower.ends_with(".pdf")                                         ? "application/pdf"
                             : lower.ends_with(".json") || lower.ends_with(".md")              ? "application/octet-stream"
                                                                                               : nullptr;
      if (expected) {
        EXPECT_EQ(type, expected) << p;
      }
    }
    EXPECT_EQ(names, pythonListing(folder)) << folder;
  }
}

TEST(StreamCorpus, Base64DataURLsOfTheFirstBytes) {
  if (Corpus().empty() || !mira::testkit::HaveTool("python3")) GTEST_SKIP() << "corpus or python3 absent";
  const std::filesystem::path root = *CorpusDir();
  // Python does the encoding, so the decoder is checked against an independent implementation.
  // Each output line holds a path, a tab and the base64 of at most 4096 bytes.
  const auto r = mira::testkit::RunProcess(
      {"python3", "-c",
       "import base64,json,os,sys\n"
       "root=sys.argv[1]\n"
       "for f in json.load(open(os.path.join(root,'manifest.json')))['files']:\n"
       "  b=open(os.path.join(root,f['path']),'rb').read(4096)\n"
       "  sys.stdout.write(f['path']+'\\t'+base64.b64encode(b).decode()+'\\n')\n",
       root.string()},
      300);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  std::istringstream in(r.out);
  size_t count = 0;
  for (std::string line; std::getline(in, line); ++count) {
    // Base64 never contains a tab, so the first tab ends the path as long as the path has none.
    const size_t tab = line.find('\t');
    ASSERT_NE(tab, std::string::npos);
    const std::string rel = line.substr(0, tab);
    const std::string url = "data:application/pdf;base64," + line.substr(tab + 1);
    testing::RecordingClient client;
    DataStream* s = DataStream::createFromDataURL(zq::String(url), &client);
    ASSERT_NE(s, nullptr) << rel;
    // Asks for far more than the URL holds, and the stream must stop at its real end.
    s->requestBytes(0, 0xFFFFFFFFu);
    // For a file shorter than 4096 bytes, substr returns the whole file, just as Python's read
    // does.
    EXPECT_EQ(client.all(), fileBytes(root / rel).substr(0, 4096)) << rel;
    s->release();
  }
  // Confirms that every corpus file was covered, so a shortened Python output cannot pass
  // unnoticed.
  EXPECT_EQ(count, Corpus().size());
}

}  // namespace
}  // namespace zqio
