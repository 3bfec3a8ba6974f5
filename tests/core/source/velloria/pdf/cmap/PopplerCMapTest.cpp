// Every CMap file of Debian's poppler-data (Japan1, GB1, CNS1, Korea1) parses, resolving `usecmap`
// within the same collection, and a few well-known codes decode to their published CIDs.
#include "velloria/pdf/cmap/CMapCharCodeMap.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "velloria/runtime/Error.h"

namespace velloria::pdf::cmap {
namespace {

namespace fs = std::filesystem;
// Each collection is a directory of its own below this root, and both tests skip when the root is
// absent.
const char* kRoot = "/usr/share/poppler/cMap";
const char* kCollections[] = {"Adobe-Japan1", "Adobe-GB1", "Adobe-CNS1", "Adobe-Korea1"};

// Binary mode keeps the bytes as stored. When the file cannot be opened, `out` is left as it was.
bool ReadFile(const fs::path& p, std::string& out) {
  std::ifstream in(p, std::ios::binary);
  if (!in) return false;
  std::ostringstream buf;
  buf << in.rdbuf();
  out = buf.str();
  return true;
}

// The returned function holds its own copy of `dir`, so it stays valid after the caller's path is
// gone. A name with a slash or ".." is refused, which keeps `usecmap` within the one collection.
CMapLoader CollectionLoader(const fs::path& dir) {
  return [dir](std::string_view name, std::string& program) {
    if (name.find('/') != std::string_view::npos || name.find("..") != std::string_view::npos) return false;
    return ReadFile(dir / std::string(name), program);
  };
}

TEST(PopplerCMaps, EveryCMapParses) {
  if (!fs::exists(kRoot)) GTEST_SKIP() << "poppler-data absent";
  int parsed = 0;
  for (const char* c : kCollections) {
    const fs::path dir = fs::path(kRoot) / c;
    if (!fs::exists(dir)) continue;
    for (const auto& entry : fs::directory_iterator(dir)) {
      std::string program;
      ASSERT_TRUE(ReadFile(entry.path(), program));
      // The collections' CID-to-Unicode maps have 16-bit units; the rest map to CIDs or byte codes.
      const std::string name = entry.path().filename().string();
      // `rfind` at position 0 is a prefix test: Adobe-Japan1-UCS2 gets width 2, while
      // UniJIS-UCS2-H lacks the prefix and gets 0.
      const int32_t width = name.rfind("Adobe-", 0) == 0 && name.find("UCS2") != std::string::npos ? 2 : 0;
      try {
        CMapCharCodeMap map(std::span(reinterpret_cast<const uint8_t*>(program.data()), program.size()), width,
                            CollectionLoader(dir));
        ++parsed;
      } catch (const velloria::error& e) {
        // A non-fatal failure, so the remaining files are still parsed and reported.
        ADD_FAILURE() << entry.path() << " error " << e.code;
      }
    }
  }
  // Absent collections are passed over above, so this bound keeps a nearly empty installation from
  // passing.
  EXPECT_GT(parsed, 100);
}

struct Known {
  const char* collection;
  const char* name;
  // A std::string carries its length, so a code may contain a zero byte: <0041> is built with an
  // explicit size of 2, where a plain literal would end at its first byte.
  std::string code;
  uint32_t cid;
  int wmode;
};

TEST(PopplerCMaps, KnownCodes) {
  if (!fs::exists(kRoot)) GTEST_SKIP() << "poppler-data absent";
  const Known known[] = {
      {"Adobe-Japan1", "90ms-RKSJ-H", "\x81\x40", 633, 0},
      {"Adobe-Japan1", "90ms-RKSJ-H", "A", 264, 0},  // half-width Latin
      {"Adobe-Japan1", "90ms-RKSJ-V", "\x81\x40", 633, 1},
      {"Adobe-Japan1", "UniJIS-UCS2-H", std::string("\x00\x41", 2), 34, 0},
  };
  for (const Known& k : known) {
    SCOPED_TRACE(k.name);
    const fs::path dir = fs::path(kRoot) / k.collection;
    std::string program;
    // A CMap that is not installed is passed over without a failure.
    if (!ReadFile(dir / k.name, program)) continue;
    CMapCharCodeMap map(std::span(reinterpret_cast<const uint8_t*>(program.data()), program.size()), 0,
                        CollectionLoader(dir));
    CodeResult r;
    const auto* p = reinterpret_cast<const uint8_t*>(k.code.data());
    // NextCode moves `p` past the code it read. The check on `p` below catches a two-byte code
    // such as <8140> being read as one byte.
    map.NextCode(r, p, p + k.code.size());
    EXPECT_EQ(r.value, k.cid);
    EXPECT_EQ(p, reinterpret_cast<const uint8_t*>(k.code.data()) + k.code.size());
    EXPECT_EQ(map.GetWritingMode(), k.wmode);
  }
}

}  // namespace
}  // namespace velloria::pdf::cmap
