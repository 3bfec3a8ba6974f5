/*
 * Answers the MIME type of a file extension from a table parsed out of /etc/mime.types. The first
 * lookup loads the table and later ones only read it. Keys are lowered both when stored and when
 * asked for, so "JPG" finds "jpg".
 */
#include "platform/foundation/MimeTypes.h"

#include <cctype>
#include <fstream>
#include <map>
#include <sstream>

namespace mira::platform {

namespace {

using Table = std::map<std::string, std::string>;

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Lines of "type ext ext ..."; "#" starts a comment. Lines are bounded by the file itself.
Table Load(const std::string& path) {
  Table table;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    if (const size_t hash = line.find('#'); hash != std::string::npos) line.resize(hash);
    std::istringstream words(line);
    std::string type, ext;
    // Skips blank lines and lines whose first word has no slash.
    if (!(words >> type) || type.find('/') == std::string::npos) continue;
    while (words >> ext) table.emplace(Lower(ext), type);
  }
  return table;
}

std::optional<std::string> Find(const Table& table, std::string_view extension) {
  if (extension.empty()) return std::nullopt;
  auto it = table.find(Lower(extension));
  if (it == table.end()) return std::nullopt;
  return it->second;
}

}  // namespace

std::optional<std::string> PreferredMIMETypeForExtension(std::string_view extension) {
  // Racing first callers wait for one load. A file that can't be opened leaves an empty table, so
  // lookups answer nullopt.
  static const Table* table = new Table(Load("/etc/mime.types"));
  return Find(*table, extension);
}

}  // namespace mira::platform
