// Values crossing threads: four threads intern the
// same texts, and clone and release shared tuples, structs and pinned buffers. Run under
// ThreadSanitizer (build tree with -DMIRA_SANITIZE=thread) to check the counts and the atom table.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "zq/BasicStructs.h"
#include "zq/Buffer.h"
#include "zq/RefStructs.h"
#include "zq/RuntimeImpl.h"
#include "zq/String.h"

namespace vqt {
namespace {

constexpr int kThreads = 4;
constexpr int kTexts = 64;
constexpr int kRounds = 60;

TEST(ValueThreads, FourThreadsShareAtomsTuplesStructsAndPinnedBuffers) {
  RuntimeImpl& rt = runtimeImpl();
  const auto atomsBefore = rt.atomTableState().atoms;
  std::vector<std::string> kept, transient;
  for (int i = 0; i < kTexts; ++i) {
    kept.push_back("kept-" + std::to_string(i));
    transient.push_back("transient-" + std::to_string(i));
  }
  std::vector<String> keptAtoms;
  for (const std::string& t : kept) keptAtoms.push_back(String::intern(std::string_view(t)));

  const Tuple sharedTuple = Tuple::create({String("a"), keptAtoms[0], Value::fromInt(1), Value::fromInt64(1)});
  const Value sharedStruct = QNameStruct::create(String("p"), keptAtoms[1]);
  const Value sharedCache = ValueRefStruct::create(kCacheRefDescriptor, sharedTuple);
  const Buffer sharedBuffer = Buffer::fromBytes("0123456789abcdef", 16);

  std::vector<int> failures(kThreads, 0);
  auto work = [&](int id) {
    int& failed = failures[id];
    for (int round = 0; round < kRounds; ++round) {
      for (int i = 0; i < kTexts; ++i) {
        // Kept atoms are held by the main thread: every thread must find exactly those blocks.
        const String fresh(kept[i].data(), kept[i].size());
        if (!sameWord(String::intern(fresh), keptAtoms[i])) ++failed;
        if (!sameWord(String::intern(std::string_view(kept[i])), keptAtoms[i])) ++failed;
        // Transient atoms die and are made again while other threads intern the same texts.
        const String t1 = String::intern(std::string_view(transient[(i + id) % kTexts]));
        const String t2 = String::intern(String(transient[(i + id) % kTexts].c_str()));
        if (!sameWord(t1, t2) || !t1.isAtom()) ++failed;
      }
      // Shared tuples and structs: clones are copies; references come and go on every thread.
      Value t = sharedTuple;
      t = Value::clone(std::move(t));
      if (sameWord(t, sharedTuple) || Tuple::cast(t).size() != 4) ++failed;
      Value s = Value::clone(sharedStruct);
      if (Value::toString(s).view() != "p:kept-1") ++failed;
      Value c = Value::clone(sharedCache);  // a tracked block made and freed
      if (!sameWord(queryValue(c), sharedTuple)) ++failed;
      // Pinned buffers: read in place under a pin; a private clone is grown while the shared one stays pinned.
      PinnedBuffer pinned(sharedBuffer);
      if (pinned.data()[3] != '3') ++failed;
      Value mine = Value::clone(sharedBuffer);
      Buffer::setLength(mine, 64 + round);
      Buffer own = Buffer::cast(mine);
      own.data()[63] = static_cast<uint8_t>(id);
      if (own.data()[0] != '0' || own.length() != static_cast<size_t>(64 + round)) ++failed;
    }
  };
  std::vector<std::thread> threads;
  for (int id = 0; id < kThreads; ++id) threads.emplace_back(work, id);
  for (std::thread& th : threads) th.join();
  for (int id = 0; id < kThreads; ++id) EXPECT_EQ(failures[id], 0) << "thread " << id;

  EXPECT_EQ(sharedTuple.refCount(), 2u) << "the cache reference holds the tuple";
  EXPECT_EQ(sharedStruct.refCount(), 1u);
  EXPECT_EQ(sharedBuffer.refCount(), 1u);
  EXPECT_EQ(sharedBuffer.pinCount(), 0u);
  for (const String& a : keptAtoms) EXPECT_EQ(a.refCount(), a.word() == keptAtoms[0].word() || a.word() == keptAtoms[1].word() ? 2u : 1u);
  keptAtoms.clear();
  EXPECT_EQ(rt.atomTableState().atoms, atomsBefore + 2) << "only the atoms the shared values hold remain";
}

}  // namespace
}  // namespace vqt
