/*
 * Passes each character and inferred space of a range to a client, and pauses in the client's wait
 * whenever it reports a complete piece.
 */
#include "velloria/pdf/textextract/TextIterate.h"

namespace velloria::pdf::textextract {

void TextIterateMarkHandler::EmitChar(uint32_t c, const content::ContentPoint& position) {
  lastEmitted_ = position;
  if (client_.AddChar(position, c)) PieceComplete(position);
}

void TextIterateMarkHandler::EmitSpace(const content::ContentPoint& position) {
  // A piece that the space completes ends at the character before it.
  if (client_.AddSpace(position)) PieceComplete(lastEmitted_);
}

void TextIterateMarkHandler::PieceComplete(const content::ContentPoint& position) {
  client_.pieceEnd = position;
  // Set after pieceEnd, so a thread that sees the flag also sees the end position belonging to it.
  client_.ready.store(true);
  client_.WaitForResume();
}

void IterateText(const TextExtractionSettings& settings, int32_t pageCount, const content::ContentRange& range,
                 TextIterateClient& client) {
  TextIterateMarkHandler handler(client);
  ReadTextRange(settings, pageCount, range, handler);
}

}  // namespace velloria::pdf::textextract
