/*
 * Keeps each reported text once by pairing a dictionary of interned keys, which tells whether a
 * text is known, with a vector of the same keys in order of arrival. add() fills both and clear()
 * empties both, so they stay in step.
 */
#include "vellodoc/SimpleErrorList.h"

#include "zq/String.h"

namespace qrx {

namespace {
constexpr size_t kInitialRoom = 10;
}

SimpleErrorList::SimpleErrorList() : texts_(kInitialRoom), order_(0, kInitialRoom) {}

void SimpleErrorList::release() {
  // The count starts at 0, so a release without an earlier addRef also deletes the list.
  if (--references_ <= 0) delete this;
}

unsigned SimpleErrorList::getCount() { return static_cast<unsigned>(order_.length()); }

zq::String SimpleErrorList::getItem(unsigned index) {
  if (index >= order_.length()) return {};
  return zq::String(vqt::String::cast(order_.get(index)));
}

void SimpleErrorList::clear() {
  texts_ = vqt::Dict(kInitialRoom);
  order_ = vqt::Vector(0, kInitialRoom);
  warnings_ = errors_ = fatal_ = 0;
}

bool SimpleErrorList::add(const zq::String& text) {
  // Dictionary keys compare as words: the text is interned so that a repeated report finds it.
  const vqt::String key = vqt::String::intern(text.view());
  if (texts_.lookup(key, vqt::Dict::kFind) != nullptr) return false;
  // The first character alone picks the counter: "E12" raises errors_, while "x" or an empty text
  // is listed but not counted.
  switch (key.length() > 0 ? key.c_str()[0] : '\0') {
    case 'E':
      ++errors_;
      break;
    case 'F':
      ++fatal_;
      break;
    case 'W':
      ++warnings_;
      break;
    default:
      break;
  }
  texts_.set(key, vqt::Value());
  order_.append(key);
  return true;
}

}  // namespace qrx
