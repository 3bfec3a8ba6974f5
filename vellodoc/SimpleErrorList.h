// The document's error list: each text once, in the order first reported, with counts by
// severity letter. Not locked: the host reads it on the thread that reports.
#pragma once

#include "vellodoc/DocumentInterface.h"
#include "zq/Dict.h"
#include "zq/Vector.h"

namespace qrx {

class SimpleErrorList final : public zq::ErrorList {
 public:
  // Reference count 0: the creator adds the first reference.
  SimpleErrorList();

  void addRef() override { ++references_; }
  void release() override;
  unsigned getCount() override;
  // The text at `index` in the order the texts were first added; the null string past the end.
  zq::String getItem(unsigned index) override;
  bool containsFatal() override { return fatal_ != 0; }
  bool containsErrors() override { return errors_ != 0; }
  bool containsWarnings() override { return warnings_ != 0; }
  void clear() override;

  // Adds a text not listed yet; false when it is already there (nothing changes).
  bool add(const zq::String& text);

 private:
  ~SimpleErrorList() override = default;

  int warnings_ = 0;
  int errors_ = 0;
  int fatal_ = 0;
  // Keys are the interned texts, for the duplicate test; `order_` keeps them as added.
  vqt::Dict texts_;
  vqt::Vector order_;
  int references_ = 0;
};

}  // namespace qrx
