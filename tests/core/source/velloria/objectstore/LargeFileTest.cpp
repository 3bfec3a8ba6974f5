// Limits on structural streams follow the memory ceiling: a valid large file whose object stream decodes to
// more than the fixed room small files get opens, and every object in it reads back.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "velloria/io/DataStore.h"
#include "velloria/io/FileDataStore.h"
#include "velloria/io/ZlibDataBlockStream.h"
#include "velloria/objectstore/Dictionary.h"
#include "velloria/objectstore/Store.h"
#include "velloria/objectstore/StreamData.h"

namespace velloria::pdf::store {
namespace {

namespace fs = std::filesystem;

// An entry of a cross-reference stream with /W [1 4 4].
std::string Entry(int type, uint32_t field2, uint32_t field3) {
  std::string e(9, '\0');
  e[0] = static_cast<char>(type);
  for (int k = 0; k < 4; ++k) {
    e[1 + k] = static_cast<char>((field2 >> (24 - 8 * k)) & 0xff);
    e[5 + k] = static_cast<char>((field3 >> (24 - 8 * k)) & 0xff);
  }
  return e;
}

// A 300 MB file: a catalog, one page, 300 MB of unfiltered image-like data, and an object stream
// whose 100,000 objects decode to 100 MB, listed by a cross-reference stream.
TEST(LargeFile, HundredMegabyteObjectStreamInAThreeHundredMegabyteFileOpens) {
  const fs::path path = fs::temp_directory_path() / ("mira-large-" + std::to_string(::getpid()) + ".pdf");
  constexpr int kObjects = 100000;
  constexpr int kFirstInStream = 6;
  constexpr size_t kFiller = size_t{300} << 20;
  const std::string pad(1010, 'x');

  // The object stream's data: the offset table, then the objects.
  std::string table, bodies;
  for (int i = 0; i < kObjects; ++i) {
    table += std::to_string(kFirstInStream + i) + " " + std::to_string(bodies.size()) + " ";
    bodies += "<< /Index " + std::to_string(i) + " /Pad (" + pad + ") >>\n";
  }
  ASSERT_GT(table.size() + bodies.size(), size_t{100} << 20);
  std::vector<uint8_t> packed;
  {
    const std::string data = table + bodies;
    auto source = std::make_shared<data_io::DataStoreStream>(data_io::MakeMemoryStore(std::string_view(data)));
    data_io::ZlibDataBlockStream encoder(source, data_io::ZlibDataBlockStream::kEncode);
    packed = ReadAll(encoder, size_t{1} << 31);
  }

  std::vector<uint32_t> offsets(kFirstInStream, 0);
  {
    std::ofstream out(path, std::ios::binary);
    uint64_t at = 0;
    auto put = [&](const std::string& s) {
      out.write(s.data(), static_cast<std::streamsize>(s.size()));
      at += s.size();
    };
    put("%PDF-1.5\n%\xE2\xE3\xCF\xD3\n");
    offsets[1] = static_cast<uint32_t>(at);
    put("1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n");
    offsets[2] = static_cast<uint32_t>(at);
    put("2 0 obj\n<< /Type /Pages /Kids [3 0 R] /Count 1 >>\nendobj\n");
    offsets[3] = static_cast<uint32_t>(at);
    put("3 0 obj\n<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>\nendobj\n");
    offsets[4] = static_cast<uint32_t>(at);
    put("4 0 obj\n<< /Length " + std::to_string(kFiller) + " >>\nstream\n");
    const std::string chunk(size_t{1} << 20, '\x5a');
    for (size_t written = 0; written < kFiller; written += chunk.size()) put(chunk);
    put("\nendstream\nendobj\n");
    offsets[5] = static_cast<uint32_t>(at);
    put("5 0 obj\n<< /Type /ObjStm /N " + std::to_string(kObjects) + " /First " + std::to_string(table.size()) +
        " /Filter /FlateDecode /Length " + std::to_string(packed.size()) + " >>\nstream\n");
    out.write(reinterpret_cast<const char*>(packed.data()), static_cast<std::streamsize>(packed.size()));
    at += packed.size();
    put("\nendstream\nendobj\n");
    const int xref_number = kFirstInStream + kObjects;
    const uint64_t xref_at = at;
    std::string entries = Entry(0, 0, 65535);
    for (int n = 1; n < kFirstInStream; ++n) entries += Entry(1, offsets[static_cast<size_t>(n)], 0);
    for (int i = 0; i < kObjects; ++i) entries += Entry(2, 5, static_cast<uint32_t>(i));
    entries += Entry(1, static_cast<uint32_t>(xref_at), 0);
    put(std::to_string(xref_number) + " 0 obj\n<< /Type /XRef /Size " + std::to_string(xref_number + 1) +
        " /W [1 4 4] /Root 1 0 R /Length " + std::to_string(entries.size()) + " >>\nstream\n");
    put(entries);
    put("\nendstream\nendobj\nstartxref\n" + std::to_string(xref_at) + "\n%%EOF\n");
    ASSERT_GT(at, uint64_t{300} << 20);
  }

  {
    Store store(data_io::FileDataStore::Open(path.string()));
    EXPECT_FALSE(store.repaired());
    EXPECT_GE(store.StructuralStreamLimit(), size_t{100} << 20);
    for (int i : {0, 1, kObjects / 2, kObjects - 1}) {
      const Object o = store.ResolveReference({kFirstInStream + i, 0});
      ASSERT_TRUE(o.IsDictionary()) << i;
      EXPECT_EQ(o.AsDictionary().GetInteger("Index", -1), i);
    }
  }
  fs::remove(path);
}

}  // namespace
}  // namespace velloria::pdf::store
