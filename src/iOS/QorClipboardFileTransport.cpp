/*
 * Passes a document between programs by way of a named pasteboard and a URL that tells the
 * receiver the file name and the pasteboard type. transportURLForPath builds that URL, and
 * receiveDocument takes it apart again, writes the pasteboard's bytes to a file, has it moved to
 * the documents and opens it. The query writer and reader below are inverses of each other, so a
 * name with reserved characters arrives unchanged.
 */
#include "talvoreader/iOS/QorClipboardFileTransport.h"

#include <sys/stat.h>

#include <span>
#include <string_view>

#include "platform/foundation/FileManager.h"
#include "platform/foundation/Pasteboard.h"
#include "platform/foundation/SafeFiles.h"

namespace talvoreader {

namespace {

// Gives 0 to 15, or -1 for a character that is no hex digit, which PercentDecode takes as a sign
// to copy the "%" as it stands.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// "%XX" decoded; a "%" that starts no escape stands for itself.
std::string PercentDecode(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    // An escape needs three characters from here on, so "%4" at the end of the text is copied
    // literally. "%41" gives 4 * 16 + 1 = 65, the letter "A". A "+" is not turned into a space.
    if (s[i] == '%' && s.size() - i >= 3) {
      const int hi = HexDigit(s[i + 1]);
      const int lo = HexDigit(s[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    out.push_back(s[i]);
  }
  return out;
}

// Everything but the unreserved characters escaped, so "&", "=", "+" and "#" in a name survive.
std::string PercentEscape(std::string_view s) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(s.size());
  for (const char c : s) {
    // The byte must be unsigned: with a signed char, 0xC3 would be negative and its shift would
    // index outside kHex. As it is, the UTF-8 bytes C3 A9 become "%C3%A9".
    const auto b = static_cast<unsigned char>(c);
    const bool unreserved = (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') ||
                            b == '-' || b == '.' || b == '_' || b == '~';
    if (unreserved) {
      out.push_back(c);
    } else {
      out.push_back('%');
      out.push_back(kHex[b >> 4]);
      out.push_back(kHex[b & 15]);
    }
  }
  return out;
}

// Trailing slashes are dropped first, so "/a/b/" gives "b"; "/" alone gives "/", and an empty path
// stays empty.
std::string LastPathComponent(const std::string& path) {
  std::string_view p = path;
  while (p.size() > 1 && p.back() == '/') p.remove_suffix(1);
  const size_t slash = p.rfind('/');
  return std::string(slash == std::string_view::npos || p.size() == 1 ? p : p.substr(slash + 1));
}

}  // namespace

QorClipboardFileTransport& QorClipboardFileTransport::shared() {
  // Made once, with the count of one it starts with, and kept for the life of the process.
  static QorClipboardFileTransport* instance = new QorClipboardFileTransport();
  return *instance;
}

bool QorClipboardFileTransport::docFitsInClipboard(const std::string& path) const {
  struct stat st {};
  // A path with an embedded zero byte is refused because c_str() would make stat look at the
  // shorter path before it. Folders and other non-regular files do not fit either.
  if (path.find('\0') != std::string::npos || ::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  // The limit itself is excluded: a file of exactly kClipboardSizeLimit bytes does not fit.
  return static_cast<uint64_t>(st.st_size) < kClipboardSizeLimit;
}

std::optional<mira::platform::URL> QorClipboardFileTransport::transportURLForPath(const std::string& path,
                                                                                const std::string& scheme,
                                                                                const std::string& pasteboardType) const {
  const std::string query = URLQueryString({{filenameKey(), LastPathComponent(path)}, {pasteboardTypeKey(), pasteboardType}});
  return mira::platform::URL::URLWithString(scheme + ":/" + command() + "?" + query);
}

bool QorClipboardFileTransport::receiveDocument(const mira::platform::URL& url, const ReceiveSteps& steps) const {
  using mira::platform::Pasteboard;
  const std::string pasteboardName = pdfPasteboardType();
  bool opened = false;
  const mira::platform::Ref<Pasteboard> pasteboard = Pasteboard::pasteboardWithName(pasteboardName, false);
  // A step that is not set counts as "not prevented". When opening is prevented, the pasteboard is
  // still removed below.
  if (!(steps.isExternalOpenPrevented && steps.isExternalOpenPrevented())) {
    const std::map<std::string, std::string> query = queryDictionary(url);
    const auto name = query.find(filenameKey());
    const auto type = query.find(pasteboardTypeKey());
    std::optional<mira::platform::Data> data;
    if (pasteboard && type != query.end()) data = pasteboard->dataForPasteboardType(type->second);
    // The name comes from another program: only its safe base name is used, and nothing is opened
    // when none is left.
    const std::string baseName = name != query.end() ? mira::platform::SafeBaseName(name->second, "") : std::string();
    // The folder is asked for last, once a usable name and the data are both at hand, so a request
    // lacking either writes nothing.
    const std::optional<std::string> folder =
        !baseName.empty() && data && steps.clipboardTransportFolder ? steps.clipboardTransportFolder() : std::nullopt;
    if (folder) {
      const std::optional<std::string> written = mira::platform::CreateFileExclusive(
          *folder, baseName, std::span<const uint8_t>(data->bytes().data(), data->bytes().size()));
      if (written) {
        // Protection is set while the file is still in the transport folder, before any later step
        // gets to see it.
        mira::platform::FileManager::setProtection(*written, mira::platform::FileManager::kProtectionComplete);
        const auto moved = steps.moveFileToDocuments
                               ? steps.moveFileToDocuments(mira::platform::URL::fileURLWithPath(*written))
                               : std::nullopt;
        if (moved) {
          if (steps.openURL) steps.openURL(*moved);
          // Success means that the file was moved; it does not depend on an openURL step being
          // set.
          opened = true;
        }
      }
    }
  }
  // Reached on every outcome, failures included, so one transfer's contents are not left for the
  // next and a retry needs the sender to supply them again.
  Pasteboard::removePasteboardWithName(pasteboardName);
  return opened;
}

// Items are split before they are decoded, so an escaped "&" or "=" stays inside its value. The
// first "=" divides an item: "a=b=c" maps "a" to "b=c". An item without "=" is skipped, and of
// repeated keys the last wins.
std::map<std::string, std::string> queryDictionary(const mira::platform::URL& url) {
  std::map<std::string, std::string> out;
  std::string_view query = url.query();
  while (!query.empty()) {
    const size_t amp = query.find('&');
    const std::string_view item = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
    const size_t eq = item.find('=');
    if (eq == std::string_view::npos) continue;
    out[PercentDecode(item.substr(0, eq))] = PercentDecode(item.substr(eq + 1));
  }
  return out;
}

// Pairs come out in the map's key order, whatever order the caller listed them in; an empty map
// gives an empty string.
std::string URLQueryString(const std::map<std::string, std::string>& dictionary) {
  std::string out;
  for (const auto& [key, value] : dictionary) {
    if (!out.empty()) out.push_back('&');
    out += PercentEscape(key);
    out.push_back('=');
    out += PercentEscape(value);
  }
  return out;
}

}  // namespace talvoreader
