// One entry of a popup note's list: a note or reply with its date and author.
#pragma once

#include <string>

#include "platform/foundation/Object.h"

class PVPopupNoteContentObject : public mira::platform::Object {
 public:
  PVPopupNoteContentObject() = default;
  static mira::platform::Ref<PVPopupNoteContentObject> initWithContent(std::string content, std::string date,
                                                                       std::string author);

  // The localized "Date %@, Author %@, Content %@" filled with the date, the author and the content;
  // the values are inserted as they stand, never read as a format.
  std::string description() const;

  const std::string& content() const { return content_; }
  void setContent(std::string v) { content_ = std::move(v); }
  const std::string& date() const { return date_; }
  void setDate(std::string v) { date_ = std::move(v); }
  const std::string& author() const { return author_; }
  void setAuthor(std::string v) { author_ = std::move(v); }

 private:
  std::string content_, date_, author_;
};
