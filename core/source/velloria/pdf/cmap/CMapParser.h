// The CMap program parser: the object parser's value handlers with a keyword table of its own that
// interprets just enough of a CMap file's PostScript to collect codespace ranges, mappings,
// `usecmap` and the writing mode into a CMapCharCodeMap.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "velloria/io/BufferedStream.h"
#include "velloria/objectstore/ObjectHeap.h"
#include "velloria/objectstore/ObjectParser.h"
#include "velloria/objectstore/ValueVector.h"

namespace velloria::pdf::cmap {

class CMapCharCodeMap;

// The keyword trie of CMap programs.
const store::TrieNode* CMapKeywordTrie();

class CMapParser final : public store::ObjectStoreParser {
 public:
  CMapParser(CMapCharCodeMap& map, std::span<const uint8_t> program);
  CMapParser(CMapCharCodeMap& map, data_io::DataBlockStreamRef program);
  // A parser without input, given program text piece by piece through Feed.
  explicit CMapParser(CMapCharCodeMap& map);

  // Parses to the end of the data; words the table does not know are skipped. Engine error 2 on
  // malformed operands, 4 when the stack budget is exhausted.
  void Run();
  // Parses `text` as the continuation of the program read so far (the operand stack carries
  // over); pieces must end between tokens. False when the program ended inside it (a `usefont`,
  // bytes that are no CMap text), so nothing after it belongs to the map.
  bool Feed(std::span<const uint8_t> text);

  int OnInvalidToken(bool atEnd) override;
  int OnUnexpectedDelimiter() override;
  int OnReference() override { return 0; }
  int OnObj() override { return 0; }

  CMapCharCodeMap& map() { return *map_; }
  store::ValueVector& operands() { return operands_; }
  int32_t entryCount = 0;  // taken by the keyword that began the current block

 private:
  std::unique_ptr<data_io::BufferedDataBlockStream> input_;
  store::ObjectHeap heap_;
  store::ValueVector operands_;
  CMapCharCodeMap* map_;
};

}  // namespace velloria::pdf::cmap
