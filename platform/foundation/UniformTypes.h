// Uniform type identifiers: the types the program names ("com.adobe.pdf", "public.jpeg",
// "org.openxmlformats.openxml", ...) with their file-name extensions, MIME types and conformance
// ("com.adobe.pdf" conforms to "public.data" and "public.item"). An extension outside the table
// gets a dynamic identifier ("dyn.ext.<extension>", conforming to "public.data") whose MIME type
// comes from the shared MIME database's glob list (shared-mime-info's globs2) when it has one.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace mira::platform {

enum class TypeTagClass { FilenameExtension, MIMEType };

// The identifier for an extension (without the dot, any case) or a MIME type; nullopt for an empty
// tag or an unknown MIME type.
std::optional<std::string> PreferredIdentifierForTag(TypeTagClass tagClass, std::string_view tag);
// The preferred extension or MIME type of an identifier, nullopt when it has none.
std::optional<std::string> PreferredTagWithClass(std::string_view identifier, TypeTagClass tagClass);
// Whether `identifier` is `parent` or conforms to it through the table (transitively).
bool TypeConformsTo(std::string_view identifier, std::string_view parent);
// The MIME type of a path's extension (the path lower-cased first); nullopt without one.
std::optional<std::string> MimeTypeForPath(std::string_view path);

// Reads the glob list from `path` instead of the system's (for tests); empty restores it.
void SetMimeGlobsPathForTesting(const std::string& path);

}  // namespace mira::platform
