// The comment as the interaction handlers see it: the engine comment's shared owner, used only on
// the document thread, and a copy of its properties read there when the comment was hit, from
// which every UI-thread question (type, page, rectangle, colour, font size, zoom behaviour) is
// answered. Also the helpers that keep property values in range and that hand the last reference
// of an engine comment back to the document thread.
#pragma once

#include <cstdint>
#include <memory>

#include "talvoreader/QorGeometry.h"
#include "zq/Dict.h"

namespace zqdoc {
class Comment;
}

namespace talvoreader {

// A rectangle of doubles {x0, y0, x1, y1}; page rectangles are kept normalised (PDF units, y up).
struct QorRealRect {
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  bool operator==(const QorRealRect&) const = default;
};

// The engine comment's shared owner: its deleter runs on whichever thread drops the last
// reference, so the interaction code lets that happen on the document thread only.
using PVEngineComment = std::shared_ptr<zqdoc::Comment>;

// Drops `comment` on the document thread: at once when called there (or when no document thread
// runs), otherwise by posting the reference to it.
void releaseOnDocumentThread(PVEngineComment comment);

class PVComment {
 public:
  // Comment type codes (also the tool codes); 8 is none.
  static constexpr int32_t kTypeNone = 8;

  // Takes a reference on the dictionary.
  PVComment(PVEngineComment comment, const vqt::Dict& properties);
  // Releases the dictionary; the engine comment's reference goes to the document thread.
  ~PVComment();
  PVComment(const PVComment&) = delete;
  PVComment& operator=(const PVComment&) = delete;

  // The engine comment, for the document thread.
  zqdoc::Comment* getComment() const { return comment_.get(); }
  // Another reference to the engine comment's owner, for a runnable to carry.
  const PVEngineComment& getSharedComment() const { return comment_; }
  // A new reference to the dictionary.
  vqt::Dict getProperties() const { return properties_; }

  // Id 31; 8 when absent.
  int32_t getType() const;
  // Id 16; -1 when absent.
  QorPageNum getPageNum() const;
  // Id 1, normalised; false (out untouched) when absent or not a dictionary.
  bool getRect(QorRealRect& out) const;
  // Ids 33 to 35 when all three are present, else the text colour.
  bool getColor(float& red, float& green, float& blue) const;
  // Id 45 holding ids 33 to 35; false with the outputs untouched otherwise.
  bool getTextColor(float& red, float& green, float& blue) const;
  // Id 7; -1 when absent.
  float getFontSize() const;
  // Ids 46 and 47 when both are present, else 0 and 0.
  void getTextPosition(double& x, double& y) const;
  // False when id 2 carries the NoZoom bit (8).
  bool isZoomable() const;

 private:
  PVEngineComment comment_;
  vqt::Dict properties_;
};

// Replaces each of red, green and blue c by f x c + (1 - f).
void blendColorWithWhite(float color[3], float factor);

// Values as the engine may take them: colour components and opacity in [0, 1], widths in
// [0, 100]; a value that is no number becomes the lower bound.
float clampUnit(float value);
float clampWidth(float value);

}  // namespace talvoreader
