// PDF font objects from the corpus.
//   BM_BuildCorpusFonts: every font dictionary on the first pages of up to 150 unencrypted corpus
//     files built into a fresh font cache each iteration (embedded programs parsed, encodings and
//     widths set up); fonts built per second.
//   BM_CachedFontHits: the same dictionaries looked up again in a filled cache; lookups per second.
//   BM_DecodeSimpleString: NextGlyph over a 4096-byte string of a WinAnsi Helvetica; codes per second.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "velloria/io/FileDataStore.h"
#include "velloria/objectstore/PageTree.h"
#include "velloria/objectstore/Store.h"
#include "velloria/pdf/text/PDFFontCache.h"
#include "velloria/runtime/Error.h"

namespace {

namespace fs = std::filesystem;
using namespace velloria::pdf;

struct CorpusFonts {
  std::vector<std::shared_ptr<store::Store>> stores;
  std::vector<store::Dictionary> dicts;
};

// Font dictionaries of the first two pages of corpus files (qpdf and pdfjs folders).
const CorpusFonts& Fonts() {
  static const CorpusFonts fonts = [] {
    CorpusFonts out;
    const char* env = std::getenv("CORPUS_DIR");
    const fs::path dir = env ? fs::path(env) : fs::path("../shared/corpus");
    std::vector<fs::path> files;
    for (const char* sub : {"pdfjs", "qpdf", "pysample"}) {
      std::error_code ec;
      for (const auto& e : fs::directory_iterator(dir / sub, ec)) files.push_back(e.path());
    }
    std::sort(files.begin(), files.end());
    for (const fs::path& path : files) {
      if (out.stores.size() >= 150) break;
      try {
        auto s = std::make_shared<store::Store>(velloria::data_io::FileDataStore::Open(path.string()));
        if (s->IsEncrypted()) continue;
        const int pages = std::min(document::GetPageCount(*s), 2);
        size_t before = out.dicts.size();
        for (int n = 0; n < pages; ++n) {
          store::Dictionary page = document::GetPageDictionary(*s, n);
          store::Object resources;
          document::GetInheritedAttribute(resources, page, "Resources", 0);
          if (!resources.IsDictionary()) continue;
          const auto fontDicts = resources.AsDictionary().GetOptionalDictionary("Font");
          if (!fontDicts) continue;
          for (store::DictionaryIterator it(*fontDicts); !it.AtEnd(); it.Next()) {
            const store::Object d = it.CurrentValue();
            if (d.IsDictionary()) out.dicts.push_back(d.AsDictionary());
          }
        }
        if (out.dicts.size() > before) out.stores.push_back(std::move(s));
      } catch (const velloria::error&) {
      }
    }
    return out;
  }();
  return fonts;
}

void BM_BuildCorpusFonts(benchmark::State& state) {
  const CorpusFonts& fonts = Fonts();
  if (fonts.dicts.empty()) return state.SkipWithError("corpus not found (set CORPUS_DIR)");
  int64_t built = 0;
  for (auto _ : state) {
    // One cache per document, as the renderer keeps them; fresh each iteration.
    std::vector<std::unique_ptr<text::PDFFontCache>> caches;
    std::map<store::Store*, text::PDFFontCache*> byStore;
    for (const store::Dictionary& d : fonts.dicts) {
      auto* owner = static_cast<store::Store*>(d.store());
      auto& cache = byStore[owner];
      if (!cache) cache = caches.emplace_back(std::make_unique<text::PDFFontCache>()).get();
      try {
        benchmark::DoNotOptimize(text::GetCachedPDFFont(*cache, d));
        ++built;
      } catch (const velloria::error&) {
      }
    }
  }
  state.SetItemsProcessed(built);
  state.counters["fonts"] = static_cast<double>(fonts.dicts.size());
}
BENCHMARK(BM_BuildCorpusFonts)->Unit(benchmark::kMillisecond);

void BM_CachedFontHits(benchmark::State& state) {
  const CorpusFonts& fonts = Fonts();
  if (fonts.dicts.empty()) return state.SkipWithError("corpus not found (set CORPUS_DIR)");
  text::PDFFontCache cache;  // keys are per dictionary identity; one cache serves the measurement
  std::vector<store::Dictionary> ok;
  for (const store::Dictionary& d : fonts.dicts) {
    try {
      text::GetCachedPDFFont(cache, d);
      ok.push_back(d);
    } catch (const velloria::error&) {
    }
  }
  for (auto _ : state) {
    for (const store::Dictionary& d : ok) benchmark::DoNotOptimize(text::GetCachedPDFFont(cache, d));
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(ok.size()));
}
BENCHMARK(BM_CachedFontHits);

void BM_DecodeSimpleString(benchmark::State& state) {
  text::PDFFontCache cache;
  const auto font = text::GetHelveticaFont(cache);
  if (!font->valid()) return state.SkipWithError("Helvetica face not installed");
  std::vector<uint8_t> s(4096);
  for (size_t i = 0; i < s.size(); ++i) s[i] = static_cast<uint8_t>(32 + i % 95);
  const text::GlyphInfo* gi = font->glyph_info();
  for (auto _ : state) {
    float width = 0;
    for (const uint8_t* p = s.data(); p < s.data() + s.size();) {
      text::GlyphRecord r;
      gi->NextGlyph(p, s.data() + s.size(), r);
      width += r.advance;
    }
    benchmark::DoNotOptimize(width);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(s.size()));
}
BENCHMARK(BM_DecodeSimpleString);

}  // namespace
