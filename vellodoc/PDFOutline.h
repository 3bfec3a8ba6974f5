// The document outline (the catalog's /Outlines bookmark tree) read lazily item by item, for the
// reader core's outline screen.
#pragma once

#include "vellodoc/DocumentInterface.h"
#include "vellodoc/PDFDest.h"
#include "velloria/objectstore/Object.h"

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_set>

namespace vellodoc {

class PDFDocument;

class PDFTOCItem final : public zqdoc::TOCItem {
 public:
  // The root over the /Outlines dictionary; memory that cannot be had is the engine's
  // out-of-memory error.
  static PDFTOCItem* makeRoot(PDFDocument* document, const velloria::pdf::store::Dictionary& outlines);

  // --- zqdoc::TOCItem ---
  void release() override;
  zq::String getTitle() override;
  // A destination location at the item's target page, or null (root, no destination, or one of
  // type -1).
  zqdoc::Location* getLocation() override;
  bool hasChildren() override;
  int32_t getChildCount() override;
  // Rising indexes continue from the last child reached; a lower one starts again at /First.
  zqdoc::TOCItem* getChild(int32_t index) override;

  // True when the item has a valid destination, then copied into `out`.
  virtual bool copyDestination(PDFDest& out);
  // A new record of the item's destination; empty when it has none (or on failure, reported).
  virtual std::shared_ptr<PDFDest> getDestination();

  bool isRoot() const { return root_; }
  // The object number of the item's dictionary; 0 for a direct dictionary or when unknown.
  int32_t objectNumber() const;
  const std::string& title() const { return title_; }

 private:
  PDFTOCItem(PDFDocument* document, const velloria::pdf::store::Dictionary& dictionary, bool root);
  ~PDFTOCItem() override = default;
  std::shared_ptr<PDFDest> destination();
  // The child after `current` in the chain, or nothing at its end. A /Next that leads back to an
  // item already met in this chain ends it: such outlines are cut at the loop.
  velloria::pdf::store::Optional<velloria::pdf::store::Dictionary> nextInChain(
      const velloria::pdf::store::Dictionary& current);
  velloria::pdf::store::Optional<velloria::pdf::store::Dictionary> firstInChain();

  PDFDocument* document_;
  std::string title_;
  velloria::pdf::store::Dictionary dictionary_;
  int32_t childCount_ = -1;
  velloria::pdf::store::Optional<velloria::pdf::store::Dictionary> cursor_;
  int32_t cursorIndex_ = 0;
  // Object numbers of the children met since the chain's last restart at /First.
  std::unordered_set<int32_t> chainSeen_;
  bool root_;
};

}  // namespace vellodoc
