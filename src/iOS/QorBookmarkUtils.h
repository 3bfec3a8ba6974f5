// The user-bookmark text: a JSON array of {"name", "zoom", "location": {"page-num", "x-ratio",
// "y-ratio"}} objects, one per bookmark in list order, and the tolerant reader that skips every
// element of the wrong shape. The text reaches the program from the cloud store, so the reader
// treats it as outside input: a page that is negative or does not fit 32 bits, or a number that
// does not fit a 32-bit float, makes its element wrong-shaped. Floats are written with enough digits
// to read back as the same 32-bit floats. Stateless; any thread.
#pragma once

#include <string>
#include <string_view>

#include "Services/SVBookmarkUtils.h"
#include "reader_ios_src/MiraUserBookmark.h"

class QorBookmarkUtils : public SVBookmarkUtils {
 public:
  // The single instance, made on first use.
  static QorBookmarkUtils& shared();

  // bookmarksArrayFromJSONString: — never fails: text that is no JSON, or whose top level is not an
  // array, gives an empty list.
  MiraUserBookmarkArray bookmarksArrayFromJSONString(std::string_view text) const;
  // jsonStringFromBookmarksArray:
  std::string jsonStringFromBookmarksArray(const MiraUserBookmarkArray& bookmarks) const;
  // userBookmarksJSONStringForFile: — the text stored for the file, else the empty list's text.
  std::string userBookmarksJSONStringForFile(const std::string& path) const;
};
