// Interning every dictionary key and name of 50 corpus files (from qpdf --json), then releasing them
// all: only the predefined atoms remain (LeakSanitizer finds nothing), and equal texts were the same
// atom throughout.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <unordered_map>
#include <vector>

#include "CorpusTexts.h"
#include "zq/PredefinedAtoms.h"
#include "zq/RuntimeImpl.h"
#include "zq/String.h"

namespace vqt {
namespace {

constexpr size_t kFiles = 50;

TEST(AtomCorpus, KeysAndNamesInternToOneAtomPerTextAndAllGo) {
  if (mira::testkit::Corpus().empty()) GTEST_SKIP() << "corpus absent";
  if (!mira::testkit::HaveTool("qpdf")) GTEST_SKIP() << "qpdf absent";
  RuntimeImpl& rt = runtimeImpl();
  const auto before = rt.atomTableState();

  std::vector<String> held;
  std::unordered_map<std::string, Word> atomOf;
  size_t files = 0, mismatches = 0;
  for (const auto* f : corpus::JsonFiles()) {
    if (files == kFiles) break;
    const auto json = corpus::QpdfJson(*f);
    if (!json) continue;
    ++files;
    corpus::Texts texts;
    corpus::Collect(*json, texts);
    for (const std::string& text : texts.keysAndNames) {
      // Half through a fresh string block, half straight from the bytes.
      const String atom = held.size() % 2 ? String::intern(String(text.data(), text.size()))
                                           : String::intern(std::string_view(text));
      const auto [it, inserted] = atomOf.emplace(text, atom.word());
      if (!inserted && it->second != atom.word()) ++mismatches;
      if (atom.view() != text || !atom.isAtom()) ++mismatches;
      held.push_back(atom);
    }
  }
  EXPECT_EQ(files, kFiles);
  EXPECT_EQ(mismatches, 0u);
  size_t predefined = 0;
  for (const auto& [text, word] : atomOf) {
    if (String::findAtom(text).atomIndex() <= kPredefinedAtomCount) ++predefined;
  }
  std::printf("files %zu, keys and names %zu, distinct %zu (predefined %zu), table 2^%u\n", files, held.size(),
              atomOf.size(), predefined, rt.atomTableState().log2Size);
  EXPECT_GT(atomOf.size(), mira::testkit::SweepShare(200));
  EXPECT_EQ(rt.atomTableState().atoms, before.atoms + atomOf.size() - predefined);

  held.clear();
  const auto after = rt.atomTableState();
  EXPECT_EQ(after.atoms, before.atoms) << "only the atoms there before remain";
  for (const auto& [text, word] : atomOf) {
    const String found = String::findAtom(text);
    if (found.isNull()) continue;
    EXPECT_LE(found.atomIndex(), kPredefinedAtomCount) << text;
  }
}

}  // namespace
}  // namespace vqt
