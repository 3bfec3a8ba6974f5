// Shared fixtures of the font tests: small in-memory documents, file reading and error codes.
#pragma once

#include <fstream>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "testkit/PdfBuilder.h"
#include "velloria/io/DataStore.h"
#include "velloria/objectstore/Dictionary.h"
#include "velloria/objectstore/Object.h"
#include "velloria/objectstore/Store.h"
#include "velloria/runtime/Error.h"
#include "testkit/EngineError.h"

namespace velloria::pdf::text::fonttest {

inline std::string ReadFile(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

using mira::testkit::ErrorCode;

// A document whose objects from 3 on are the given bodies; streams are given as {dict, data}.
struct Doc {
  Doc(std::initializer_list<std::pair<std::string, std::string>> objects)
      : Doc(std::vector<std::pair<std::string, std::string>>(objects)) {}
  explicit Doc(const std::vector<std::pair<std::string, std::string>>& objects) {
    mira::testkit::PdfBuilder b;
    const int catalog = b.Add("<< /Type /Catalog /Pages 2 0 R >>");
    b.Add("<< /Type /Pages /Kids [] /Count 0 >>");
    for (const auto& [body, data] : objects) {
      if (data.empty()) b.Add(body);
      else b.AddStream(body, data);
    }
    store = std::make_shared<store::Store>(std::make_shared<data_io::MemoryBufferDataStore>(b.Build(catalog)));
  }
  store::Dictionary Dict(int number) { return store->ResolveReference({number, 0}).AsDictionary(); }
  std::shared_ptr<store::Store> store;
};

}  // namespace velloria::pdf::text::fonttest
