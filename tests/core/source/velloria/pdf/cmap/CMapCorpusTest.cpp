// Every ToUnicode CMap and every embedded encoding CMap of a bounded corpus sample parses.
// Unencrypted files only; objects the store cannot read are passed over (the store's own tests
// cover them). `usecmap` resolves the built-in CMaps.
#include "../../objectstore/StoreTestSupport.h"
#include "testkit/Corpus.h"
#include "velloria/objectstore/Dictionary.h"
#include "velloria/objectstore/Object.h"
#include "velloria/objectstore/Store.h"
#include "velloria/objectstore/StreamData.h"
#include "velloria/objectstore/XRefEntry.h"
#include "velloria/pdf/cmap/CMapCharCodeMap.h"
#include "velloria/runtime/Error.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace velloria::pdf::cmap {
namespace {

using store::Dictionary;
using store::Object;

bool IsEncrypted(const mira::testkit::CorpusFile& f) {
  auto it = f.facts.find("encrypted");
  return !f.password().empty() || (it != f.facts.end() && it->is_boolean() && it->get<bool>());
}

TEST(CMapCorpus, EmbeddedAndToUnicodeCMapsParse) {
  auto files = mira::testkit::Corpus();
  if (files.empty()) GTEST_SKIP() << "corpus absent";
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  int parsed = 0;
  std::vector<std::string> failures;
  for (const auto& f : files) {
    if (std::chrono::steady_clock::now() > deadline) break;
    if (IsEncrypted(f)) continue;
    const std::shared_ptr<store::Store> s = store::testing::OpenInMemory(f.path);
    if (!s) continue;
    const int32_t highest = std::min<int32_t>(s->highest_object_number(), 3000);
    for (int32_t n = 1; n <= highest; ++n) {
      // Collect the CMap streams a font object names, with their unit width.
      std::vector<std::pair<Object, int32_t>> cmaps;
      try {
        const store::XRefEntry e = s->FindXRefEntry(n);
        if (e.kind != store::XRefEntry::kInUse && e.kind != store::XRefEntry::kInObjectStream) continue;
        Object o = s->ResolveReference({n, e.generation});
        if (!o.IsDictionary()) continue;
        const Dictionary d = o.AsDictionary();
        Object tu = d.Get("ToUnicode");
        if (tu.IsStream()) cmaps.push_back({tu, 2});
        Object enc = d.Get("Encoding");
        if (enc.IsStream()) cmaps.push_back({enc, 0});
      } catch (const velloria::error&) {
        continue;
      }
      for (auto& [stream, width] : cmaps) {
        std::vector<uint8_t> data;
        try {
          data = store::ReadStreamData(stream.AsDictionary(), 8 << 20);
        } catch (const velloria::error&) {
          continue;  // undecodable stream data is the filters' concern
        }
        try {
          CMapCharCodeMap map(data, width);
          ++parsed;
        } catch (const velloria::error& err) {
          failures.push_back(f.rel + " object " + std::to_string(n) + " error " + std::to_string(err.code));
        }
      }
    }
  }
  std::cout << "parsed " << parsed << " CMaps\n";
  for (const auto& fail : failures) ADD_FAILURE() << fail;
}

}  // namespace
}  // namespace velloria::pdf::cmap
