#include "RODEdurav/source/iOS/PVPopupNoteContentObject.h"

#include <utility>

#include "strings/LocalizedString.h"

mira::platform::Ref<PVPopupNoteContentObject> PVPopupNoteContentObject::initWithContent(std::string content,
                                                                                      std::string date,
                                                                                      std::string author) {
  auto object = mira::platform::make<PVPopupNoteContentObject>();
  object->setContent(std::move(content));
  object->setDate(std::move(date));
  object->setAuthor(std::move(author));
  return object;
}

std::string PVPopupNoteContentObject::description() const {
  const std::string format = talvoreader::QorGetLocalizedString("Date %@, Author %@, Content %@");
  const std::string* values[] = {&date_, &author_, &content_};
  std::string out;
  size_t next = 0, at = 0;
  for (size_t i = 0; i < format.size();) {
    if (next < 3 && format.compare(i, 2, "%@") == 0) {
      out.append(format, at, i - at);
      out += *values[next++];
      i += 2;
      at = i;
    } else {
      ++i;
    }
  }
  out.append(format, at, std::string::npos);
  return out;
}
