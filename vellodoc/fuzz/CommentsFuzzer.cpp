// Fuzzed documents with the comments of their first pages read: every comment's properties, its
// replies, a hit test, and a note added, recoloured and deleted again on the first page.
#include "vellodoc/CommentInterface.h"
#include "vellodoc/HeadlessHost.h"
#include "vellodoc/PDFCommentManager.h"
#include "vellodoc/PDFDocument.h"
#include "vellodoc/PDFProvider.h"
#include "zq/Dict.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

// The input is the whole document, so each run opens its own. The context lives from after the
// open until just before the release, and the comment references held by the inner scopes are gone
// by then.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vellodoc::HeadlessClient client;
  auto* document = static_cast<vellodoc::PDFDocument*>(client.createDocument());
  if (!document) return 0;
  client.open(*document, vellodoc::makeDataURL({reinterpret_cast<const char*>(data), size}));
  void* context = vellodoc::createEngineContext();
  if (vellodoc::PDFCommentManager* manager = document->commentManager()) {
    // Limits the work for one input: a document of 20 pages has pages 0 to 7 read.
    const int pages = std::min(document->getIntPageCount(), 8);
    for (int page = 0; page < pages; ++page) {
      // Fills the manager's list for this page before commentsOfPage() reads it.
      manager->populatePDFCommentListFromDocument(page);
      const auto comments = manager->commentsOfPage(page);
      for (const auto& comment : comments) {
        vqt::Dict properties(16);
        comment->getProperties(properties);
        // These ids are also asked for singly, into the dictionary that getProperties() has
        // already filled.
        for (int id : {zqdoc::kPropOpacity, zqdoc::kPropStrokeWidth, zqdoc::kPropCreationDate})
          comment->getProperty(properties, id);
        vqt::Dict replies(1);
        manager->getRepliesProperties(comment.get(), replies);
        (void)comment->hitTest({10, 10}, 1.5);
      }
    }
    // A document without pages has nowhere to put a note.
    if (pages > 0) {
      vqt::Dict note(4);
      vqt::Dict rect(4);
      // The rectangle runs from (10, 10) to (30, 30), 20 units on each side.
      for (int id : {zqdoc::kPropLeft, zqdoc::kPropBottom}) rect.set(vqt::Value::fromInt(id), vqt::Value::fromFloat(10));
      for (int id : {zqdoc::kPropRight, zqdoc::kPropTop}) rect.set(vqt::Value::fromInt(id), vqt::Value::fromFloat(30));
      note.set(vqt::Value::fromInt(zqdoc::kPropRect), rect);
      if (const auto made = document->createComment(note)) {
        // The creation dictionary is used again: the three components join the rectangle in it,
        // and setProperty() is then asked for the colour.
        for (int id : {zqdoc::kPropRed, zqdoc::kPropGreen, zqdoc::kPropBlue})
          note.set(vqt::Value::fromInt(id), vqt::Value::fromFloat(0.5f));
        made->setProperty(note, zqdoc::kPropColor, 1);
        (void)document->deleteComment(made.get());
      }
    }
  }
  vellodoc::destroyEngineContext(context);
  document->release();
  return 0;
}
