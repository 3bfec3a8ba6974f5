// The content-stream parser: lexes operands with the shared tokenizer, matches operators through a
// static keyword trie, checks each operator's operands and calls one ContentParserClient
// operation per operator. It keeps no graphics state and builds nothing.
#pragma once

#include <cstdint>
#include <memory>

#include "velloria/content/ContentParserClient.h"
#include "velloria/io/BufferedStream.h"
#include "velloria/io/DataBlockStream.h"
#include "velloria/objectstore/ObjectParser.h"

namespace velloria::pdf::content {

// The trie of content operators, shared by every content parser.
const store::TrieNode* ContentOperatorTrie();

class ContentParser : public store::ObjectStoreParser {
 public:
  // Opens a reader over `content` at offset 0.
  ContentParser(data_io::DataBlockStreamRef content, ContentParserClient& client,
                const store::TrieNode* trie = ContentOperatorTrie());

  // Replaces the reader by a new one over `content` whose positions count from `offset`, so that
  // positions read while parsing are offsets in the whole content. The first `offset` bytes are
  // skipped.
  void OpenAt(data_io::DataBlockStreamRef content, int64_t offset);

  // Runs the parse loop with `operands` as operand stack until a client operation returns 0 or the
  // content ends. Engine error 2 for malformed operators or operands.
  void Parse(ValueVector& operands);

  data_io::BufferedStream& input() { return *input_; }
  bool AtEnd();
  int32_t compatibilityDepth() const { return compatibility_; }
  ContentParserClient& client() { return *client_; }
  ValueVector& operands() { return *target_; }

  int OnInvalidToken(bool atEnd) override;
  int OnUnexpectedDelimiter() override;
  int OnReference() override;
  int OnObj() override;

  // BI: parses the image dictionary up to ID and pushes it.
  void ParseInlineImageDictionary();

  // Operator handlers reach the parser's internals through these.
  void AdjustCompatibility(int32_t delta) { compatibility_ += delta; }

 private:
  std::unique_ptr<data_io::BufferedDataBlockStream> input_;
  ContentParserClient* client_;
  int32_t compatibility_ = 0;
};

}  // namespace velloria::pdf::content
