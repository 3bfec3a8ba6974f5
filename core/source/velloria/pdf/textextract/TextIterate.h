// Text iteration in reading order: every character of a range with its position, read by the same
// rules as copy (TextCopy.h) and handed to an iteration client. The client is the document layer's
// content buffer: its character operation answers whether a piece is complete, its space operation
// takes an inferred word space. When a piece is complete the handler stores the position of the
// piece's last character in the client, sets the client's ready flag and waits for the caller to ask
// for more; an iteration that has its own thread thus pauses piece by piece.
#pragma once

#include <atomic>
#include <cstdint>

#include "velloria/content/ContentPoint.h"
#include "velloria/pdf/textextract/PageStructureCache.h"
#include "velloria/pdf/textextract/TextCopy.h"

namespace velloria::pdf::textextract {

class TextIterateClient {
 public:
  virtual ~TextIterateClient() = default;
  // Takes one character at `position`. True when a piece is complete.
  virtual bool AddChar(const content::ContentPoint& position, uint32_t codePoint) = 0;
  // Takes an inferred word space that stands before the character at `position`. True when a piece
  // is complete.
  virtual bool AddSpace(const content::ContentPoint& position) = 0;
  // Called once a piece is complete (`pieceEnd` and `ready` set): returns when the caller asks for
  // more, and throws to end the iteration. The default goes on at once.
  virtual void WaitForResume() {}

  // The position of the last character of the latest complete piece.
  content::ContentPoint pieceEnd;
  // Set when a piece is complete; the caller clears it when it takes the piece.
  std::atomic<bool> ready{false};
};

// Iteration: hands each character with its position to the client, a held hyphen with its own
// position and an inferred space at the position of the character it stands before.
class TextIterateMarkHandler final : public TextFlowMarkHandler {
 public:
  explicit TextIterateMarkHandler(TextIterateClient& client) : client_(client) {}

 private:
  void EmitChar(uint32_t c, const content::ContentPoint& position) override;
  void EmitSpace(const content::ContentPoint& position) override;
  void PieceComplete(const content::ContentPoint& position);

  TextIterateClient& client_;
  content::ContentPoint lastEmitted_;
};

// The iteration driver: reads `range` (positions in reading order; the end exclusive) to `client`,
// page by page on the calling thread (the page walks on their own workers). The last page is clamped
// to the page count minus one, so an end on the page after the last iterates up to the last page.
// Engine errors of the pages propagate.
void IterateText(const TextExtractionSettings& settings, int32_t pageCount, const content::ContentRange& range,
                 TextIterateClient& client);

}  // namespace velloria::pdf::textextract
