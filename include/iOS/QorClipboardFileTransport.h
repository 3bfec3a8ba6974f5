// Handing a document between this application and the companion signing application without the
// system's sharing sheet: the sender puts the file's bytes on a named pasteboard and opens the
// receiver with a URL of the receiver's scheme whose query names the file and the pasteboard type.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "platform/foundation/Object.h"
#include "platform/foundation/URL.h"

namespace talvoreader {

class QorClipboardFileTransport : public mira::platform::Object {
 public:
  // Documents of this many bytes or more do not go through the pasteboard.
  static constexpr uint64_t kClipboardSizeLimit = 8388608;

  static QorClipboardFileTransport& shared();

  std::string readerScheme() const { return "com.talvo.reader.request"; }
  std::string inkMarqueScheme() const { return "com.talvo.inkmarque.request"; }
  std::string command() const { return "docOnClipboard"; }
  std::string filenameKey() const { return "filenameKey"; }
  std::string pasteboardTypeKey() const { return "pasteboardTypeKey"; }
  std::string pdfPasteboardType() const { return "com.talvo.reader.pdf"; }

  // The path names a regular file smaller than the limit (its full 64-bit size).
  bool docFitsInClipboard(const std::string& path) const;
  // scheme ":/" command "?" query, the query naming the path's last component and the type.
  std::optional<mira::platform::URL> transportURLForPath(const std::string& path, const std::string& scheme,
                                                         const std::string& pasteboardType) const;

  // What receiving needs of the application shell and the document library.
  struct ReceiveSteps {
    // Opening documents handed in from other applications is prevented for now.
    std::function<bool()> isExternalOpenPrevented;
    // The folder documents arrive in (made when missing); nullopt when it cannot be made.
    std::function<std::optional<std::string>()> clipboardTransportFolder;
    // Moves the file into Documents under a free name; the new URL, or nullopt on failure.
    std::function<std::optional<mira::platform::URL>(const mira::platform::URL&)> moveFileToDocuments;
    // Opens the file as if it had been opened directly.
    std::function<void(const mira::platform::URL&)> openURL;
  };
  // Receives the document a hand-over URL announces: the file name of the query, reduced to a safe
  // base name, is created new in the transport folder with the pasteboard's data of the named type,
  // then moved into Documents and opened. The named pasteboard is removed in every case. Answers
  // whether a document was opened.
  bool receiveDocument(const mira::platform::URL& url, const ReceiveSteps& steps) const;

 private:
  QorClipboardFileTransport() = default;
};

// The URL's query as a dictionary: items split at "&", each at its first "=", both sides
// percent-decoded; a later key replaces an earlier one; an item without "=" is skipped.
std::map<std::string, std::string> queryDictionary(const mira::platform::URL& url);
// key "=" value pairs joined by "&", keys and values percent-escaped (everything but letters,
// digits and "-._~"); the empty string for an empty dictionary.
std::string URLQueryString(const std::map<std::string, std::string>& dictionary);

}  // namespace talvoreader
