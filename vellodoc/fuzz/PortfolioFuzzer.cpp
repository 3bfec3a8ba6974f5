// Fuzzed bytes opened through the document layer as a portfolio browser reads them: every folder
// reachable by path listed, every file of each extracted into a host that only counts the bytes,
// the default file and folder names by index.
#include "vellodoc/HeadlessHost.h"
#include "vellodoc/PDFProvider.h"

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace {

struct CountingSink final : vellodoc::PortfolioSink {
  void begin(const zq::String&) override {}
  void data(const uint8_t*, size_t length) override { bytes += length; }
  void finish() override {}
  size_t bytes = 0;
};

std::vector<std::string> Take(zqdoc::Document& document, char** names) {
  std::vector<std::string> out;
  if (!names) return out;
  for (char** p = names; *p; ++p) out.emplace_back(*p);
  document.freePortfolioNames(names);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vellodoc::HeadlessClient client;
  CountingSink sink;
  client.setPortfolioSink(&sink);
  zqdoc::Document* document = client.createDocument();
  if (!document) return 0;
  client.open(*document, vellodoc::makeDataURL({reinterpret_cast<const char*>(data), size}));
  void* context = vellodoc::createEngineContext();
  (void)document->hasEmbeddedFiles();
  int32_t folder = -1;
  (void)document->getDefaultPortfolioFile(&folder);
  for (int32_t index = -1; index < 16; ++index) (void)document->getFolderNameForIndex(index);
  std::set<int32_t> seen;
  std::vector<std::string> pending{"/"};
  // Bounded: each folder index is walked once, and at most 256 folders in all.
  for (int walked = 0; !pending.empty() && walked < 256; ++walked) {
    const std::string path = pending.back();
    pending.pop_back();
    if (!seen.insert(document->getPortfolioFolderIndex(path.c_str())).second) continue;
    (void)document->listPortfolioChildFiles(path.c_str(), nullptr);
    for (const std::string& name : Take(*document, document->getPortfolioChildrenFileNames(path.c_str()))) {
      (void)document->hasPortfolioFile(path.c_str(), name.c_str());
      (void)document->extractPortfolioFile(path.c_str(), name.c_str());
    }
    for (const std::string& child : Take(*document, document->getPortfolioChildrenFolderNames(path.c_str())))
      pending.push_back(path + "/" + child);
  }
  vellodoc::destroyEngineContext(context);
  document->release();
  return 0;
}
