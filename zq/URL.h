// URLs: the struct kind "URL", a parsed URL whose components are atoms. An absent component is the
// empty atom, except the scheme, which is null for a relative reference.
#pragma once

#include <cstdint>
#include <string_view>

#include "zq/String.h"
#include "zq/StringBuffer.h"
#include "zq/StructDescriptor.h"
#include "zq/Value.h"

namespace vqt {

// The payload of a "URL" value.
struct URLStruct {
  Word scheme;    // as written (no case folding); null for a relative reference
  Word user;      // unescaped
  Word password;  // unescaped
  Word host;      // unescaped
  int32_t port;   // 0 when none
  Word path;      // unescaped, except in the opaque form
  Word params;    // the text after ';' in the path part, unescaped
  Word query;     // the text after '?', kept escaped as written
  Word fragment;  // unescaped
  Word text;      // the URL's text without the fragment
};

extern const StructDescriptor kURLDescriptor;

class URL : public Value {
 public:
  // Escape modes: 0 for every component but user and password, 1 (also '/' and ':') for those.
  enum EscapeMode : int { kEscapeGeneral = 0, kEscapeUserInfo = 1 };

  // A null holder.
  URL() noexcept = default;
  // Parses a string: a relative reference, the file form, the authority form ("scheme://") or the
  // opaque form ("mailto:...").
  explicit URL(const String& text);
  // From the nine components; the text is composed from them.
  URL(const String& scheme, const String& user, const String& password, const String& host, int32_t port,
      const String& path, const String& params, const String& query, const String& fragment);
  // From scheme, path, fragment and a ready text (the other components empty, port 0).
  URL(const String& scheme, const String& path, const String& fragment, const String& text);

  // The value itself when it is a URL, else null.
  static URL cast(const Value& v) noexcept;

  URLStruct* record() const noexcept { return static_cast<URLStruct*>(structPayload()); }
  String scheme() const { return String::cast(Value::borrow(record()->scheme)); }
  String user() const { return String::cast(Value::borrow(record()->user)); }
  String password() const { return String::cast(Value::borrow(record()->password)); }
  String host() const { return String::cast(Value::borrow(record()->host)); }
  int32_t port() const { return record()->port; }
  String path() const { return String::cast(Value::borrow(record()->path)); }
  String params() const { return String::cast(Value::borrow(record()->params)); }
  String query() const { return String::cast(Value::borrow(record()->query)); }
  String fragment() const { return String::cast(Value::borrow(record()->fragment)); }
  String text() const { return String::cast(Value::borrow(record()->text)); }

  // The reference resolved against the base.
  static URL resolveRelative(const URL& base, const URL& reference);
  // The text without the fragment, interned.
  static String compose(const URL& url);
  // Percent-escapes the bytes that need it ("%XX", upper-case); the input's text form when none does.
  static String escape(const StringBuffer& bytes, int mode);
  // Decodes "%XX" (two hex digits; a single leading hex digit gives its value; anything else '?')
  // and '+' (a space); the input's text form when there is nothing to decode.
  static String unescape(const StringBuffer& bytes);
  static String unescape(std::string_view bytes);

 private:
  explicit URL(Value v) noexcept : Value(std::move(v)) {}
};

}  // namespace vqt
