/*
 * Loads the corpus manifest into a static vector on the first call of Corpus() and picks samples
 * from it for tests. The samplers return pointers into that vector, which stay valid because it
 * does not change afterwards. InSweep() relies on the same storage, working out an entry's index
 * from its address. CorpusStride() thins the sweeps, and in sanitizer builds ReferenceSample()
 * multiplies it by a stride of its own.
 */
#include "testkit/Corpus.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <map>

namespace mira::testkit {

std::filesystem::path SourceDir() { return MIRA_SOURCE_DIR; }
std::filesystem::path BinaryDir() { return MIRA_BINARY_DIR; }
std::string AppBundleDir() { return (BinaryDir() / "app-bundle").string(); }

std::optional<std::filesystem::path> CorpusDir() {
  std::filesystem::path dir;
  if (const char* env = std::getenv("CORPUS_DIR"); env && *env) {
    dir = env;
  } else {
    dir = SourceDir() / ".." / "shared" / "corpus";
  }
  std::error_code ec;
  if (!std::filesystem::exists(dir / "manifest.json", ec)) return std::nullopt;
  return std::filesystem::weakly_canonical(dir, ec);
}

std::string CorpusFile::password() const {
  for (const char* key : {"password", "user_password", "owner_password"}) {
    auto it = facts.find(key);
    if (it != facts.end() && it->is_string() && !it->get<std::string>().empty()) return it->get<std::string>();
  }
  return {};
}

int CorpusFile::expected_pages() const {
  auto it = facts.find("pages_by_tool");
  if (it == facts.end() || !it->is_object()) return -1;
  std::map<int, int> votes;
  for (const auto& [tool, v] : it->items()) {
    if (v.is_number_integer() && v.get<int>() > 0) votes[v.get<int>()]++;
  }
  int best = -1, best_votes = 0;
  // The map runs from the smallest page count up and only a strictly larger vote replaces the
  // best, so a tie goes to the smaller count: two tools saying 3 and two saying 5 give 3. With no
  // positive count, -1 remains.
  for (const auto& [pages, n] : votes) {
    if (n > best_votes) best = pages, best_votes = n;
  }
  return best;
}

bool CorpusFile::has_family(const std::string& family) const {
  auto it = facts.find("families");
  if (it == facts.end() || !it->is_array()) return false;
  for (const auto& f : *it) {
    if (f.is_string() && f.get<std::string>() == family) return true;
  }
  return false;
}

bool SanitizerBuild() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
  return true;
#else
  return false;
#endif
#else
  return false;
#endif
}

size_t CorpusStride() {
  static const size_t stride = [] {
    const char* env = std::getenv("MIRA_CORPUS_STRIDE");
    if (!env || !*env) return size_t{1};
    char* end = nullptr;
    unsigned long v = std::strtoul(env, &end, 10);
    // Trailing text or a value outside 1 to 1000 falls back to 1, so "8x" and "0" both mean the
    // full corpus. The loops and divisions that use the stride need it to be non-zero.
    return (end && *end == '\0' && v >= 1 && v <= 1000) ? static_cast<size_t>(v) : size_t{1};
  }();
  return stride;
}

namespace {

std::vector<const CorpusFile*> EveryNth(size_t stride) {
  std::vector<const CorpusFile*> out;
  const auto& all = Corpus();
  for (size_t i = 0; i < all.size(); i += stride) out.push_back(&all[i]);
  return out;
}

// Every `stride`-th of the files `keep` accepts, from the first.
std::vector<const CorpusFile*> EveryNthKept(const std::function<bool(const CorpusFile&)>& keep, size_t stride) {
  std::vector<const CorpusFile*> out;
  size_t kept = 0;
  for (const CorpusFile& f : Corpus()) {
    if (!keep(f)) continue;
    if (kept++ % stride == 0) out.push_back(&f);
  }
  return out;
}

}  // namespace

std::vector<const CorpusFile*> ReferenceSample(size_t sanitizerStride) {
  // A stride of 0 would keep the loop in EveryNth() from advancing, hence the floor of 1.
  const size_t stride = SanitizerBuild() ? std::max<size_t>(sanitizerStride, 1) : 1;
  return EveryNth(stride * CorpusStride());
}

std::vector<const CorpusFile*> ReferenceSample(const std::function<bool(const CorpusFile&)>& keep,
                                               size_t sanitizerStride) {
  return EveryNthKept(keep, (SanitizerBuild() ? std::max<size_t>(sanitizerStride, 1) : 1) * CorpusStride());
}

const CorpusFile* CorpusFileNamed(std::string_view rel) {
  for (const auto& f : Corpus())
    if (f.rel == rel) return &f;
  return nullptr;
}

std::vector<const CorpusFile*> CorpusSweep() { return EveryNth(CorpusStride()); }

std::vector<const CorpusFile*> CorpusSweep(const std::function<bool(const CorpusFile&)>& keep) {
  return EveryNthKept(keep, CorpusStride());
}

bool InSweep(const CorpusFile& f) {
  const auto& all = Corpus();
  // An entry outside the vector, such as a copy, has no index there and counts as visited.
  if (all.empty() || &f < all.data() || &f >= all.data() + all.size()) return true;
  return static_cast<size_t>(&f - all.data()) % CorpusStride() == 0;
}

size_t SweepShare(size_t count) {
  if (count == 0) return 0;
  // This rounds down where a sweep rounds up: of 10 files at stride 4, the sweep visits 0, 4 and
  // 8, while the share is 2.
  return std::max<size_t>(count / CorpusStride(), 1);
}

size_t StressRounds(size_t full, size_t least) {
  if (CorpusStride() == 1) return full;
  // The outer min keeps a small `full` from being raised to `least`: with `least` 25, 200 rounds
  // become 50, 40 become 25 and 10 stay 10.
  return std::min(full, std::max(full / 4, least));
}

const std::vector<CorpusFile>& Corpus() {
  static const std::vector<CorpusFile> files = [] {
    std::vector<CorpusFile> out;
    auto dir = CorpusDir();
    if (!dir) return out;
    std::ifstream in(*dir / "manifest.json");
    // A manifest that fails to parse gives a discarded value, which is not an object, so the
    // corpus comes out empty.
    nlohmann::json manifest = nlohmann::json::parse(in, nullptr, /*allow_exceptions=*/false);
    if (!manifest.is_object() || !manifest.contains("files")) return out;
    for (auto& entry : manifest["files"]) {
      CorpusFile f;
      f.rel = entry.value("path", "");
      f.path = *dir / f.rel;
      f.facts = entry;
      out.push_back(std::move(f));
    }
    return out;
  }();
  return files;
}

}  // namespace mira::testkit
