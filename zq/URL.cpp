/*
 * Splits a URL text into interned components, builds the text back from them, and resolves one URL
 * against another. Parsing picks one of four forms: relative, file, with authority, or opaque.
 * Components are stored unescaped, except the query and the opaque path, which keep their raw
 * bytes. The record also caches its text without the fragment, which urlText adds when the value
 * is printed. Outside the opaque form the parser takes that text from composeRecord, so it has to
 * be stored after the components.
 */
#include "zq/URL.h"

#include <cctype>
#include <algorithm>
#include <cstring>
#include <string>

#include "zq/PredefinedAtoms.h"

namespace vqt {
namespace {

constexpr size_t kNone = std::string_view::npos;

bool needsEscape(uint8_t c, int mode) noexcept {
  // Covers controls, the space, DEL and every byte of a non-ASCII UTF-8 character, so such a
  // character becomes one escape per byte.
  if (c < 0x21 || c >= 0x7F) return true;
  switch (c) {
    case '#': case '%': case '&': case '+': case ';': case '?': case '@': case '^': return true;
    // Inside a user name or password these two would read as the end of the authority or as the
    // separator before the password or port.
    case '/': case ':': return mode == URL::kEscapeUserInfo;
    default: return false;
  }
}

int hexValue(char c) noexcept {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The first position of c in [from, to) of s, or kNone.
size_t findIn(std::string_view s, char c, size_t from, size_t to) {
  // Also keeps to - from from wrapping when the range starts past its end, as it does for a
  // separator sought after the last byte.
  if (from >= to) return kNone;
  const void* p = std::memchr(s.data() + from, c, to - from);
  return p ? static_cast<size_t>(static_cast<const char*>(p) - s.data()) : kNone;
}

String atomOf(std::string_view bytes) { return String::intern(bytes); }
String unescapedAtom(std::string_view bytes) { return String::intern(URL::unescape(bytes)); }
String emptyAtom() { return String::empty(); }

// Every component that is null becomes the empty atom (the scheme stays null); strings are interned.
Word componentWord(const String& s, bool nullable) {
  // The word returned carries one reference, which the caller must store in a record or adopt.
  if (s.isNull()) return nullable ? kNullWord : emptyAtom().detach();
  return String::intern(s).detach();
}

// Gives each field a valid word at once, because store releases the old word of a field and
// urlDestroy releases them all.
URLStruct& blankRecord(Value& holder) {
  auto& r = *static_cast<URLStruct*>(newStruct(kURLDescriptor, holder));
  r.scheme = kNullWord;
  for (Word* w : {&r.user, &r.password, &r.host, &r.path, &r.params, &r.query, &r.fragment, &r.text}) {
    *w = emptyAtom().detach();
  }
  r.port = 0;
  return r;
}

// Takes over the reference of s and gives up the one the field held, so it may only be used on a
// field that is already set.
void store(Word& field, String s) { releaseWord(std::exchange(field, s.detach())); }

void urlDestroy(const StructDescriptor*, void* payload) {
  auto& r = *static_cast<URLStruct*>(payload);
  for (Word* w : {&r.scheme, &r.user, &r.password, &r.host, &r.path, &r.params, &r.query, &r.fragment, &r.text}) {
    releaseWord(std::exchange(*w, kNullWord));
  }
}

void urlCopy(const StructDescriptor*, void* to, const void* from) {
  const auto& s = *static_cast<const URLStruct*>(from);
  // Each word gets a reference for the new record before the fields, the port among them, are
  // copied over.
  for (Word w : {s.scheme, s.user, s.password, s.host, s.path, s.params, s.query, s.fragment, s.text}) retainWord(w);
  *static_cast<URLStruct*>(to) = s;
}

String urlText(const URLStruct& r) {
  const String text = String::cast(Value::borrow(r.text));
  const String fragment = String::cast(Value::borrow(r.fragment));
  // The cached text stops before the '#'. A fragment stored as "a b" is escaped here, so it prints
  // as "#a%20b".
  if (fragment.length() == 0) return text;
  StringBuffer b(64);
  b.append(text);
  b.append('#');
  b.append(URL::escape(StringBuffer(fragment), URL::kEscapeGeneral));
  return b.toString();
}

void urlToString(Value* result, const StructDescriptor*, const void* payload) {
  *result = urlText(*static_cast<const URLStruct*>(payload));
}

bool urlQuery(const StructDescriptor*, void* payload, const Value& name, void* out) {
  if (!isAtomOfIndex(name, kAtomXPathExpression) && !isAtomOfIndex(name, kAtomXPathExpressionOrSimpleType)) {
    return false;
  }
  // A null out asks only whether the name is supported; otherwise the answer is the URL value
  // itself.
  if (out) *static_cast<Value*>(out) = Value::fromStructPayload(payload);
  return true;
}

String composeRecord(const URLStruct& r) {
  StringBuffer b(64);
  if (r.scheme != kNullWord) {
    b.append(String::cast(Value::borrow(r.scheme)));
    b.append("://");
    const String host = String::cast(Value::borrow(r.host));
    if (host.length()) {
      const String user = String::cast(Value::borrow(r.user));
      if (user.length()) {
        b.append(URL::escape(StringBuffer(user), URL::kEscapeUserInfo));
        const String password = String::cast(Value::borrow(r.password));
        if (password.length()) {
          b.append(':');
          b.append(URL::escape(StringBuffer(password), URL::kEscapeUserInfo));
        }
        b.append('@');
      }
      b.append(URL::escape(StringBuffer(host), URL::kEscapeGeneral));
      // Port 0 stands for no port and is not written.
      if (r.port != 0) {
        b.append(':');
        b.appendInt(r.port);
      }
    }
  }
  b.append(URL::escape(StringBuffer(String::cast(Value::borrow(r.path))), URL::kEscapeGeneral));
  const String params = String::cast(Value::borrow(r.params));
  if (params.length()) {
    b.append(';');
    b.append(URL::escape(StringBuffer(params), URL::kEscapeGeneral));
  }
  const String query = String::cast(Value::borrow(r.query));
  if (query.length()) {
    b.append('?');
    // The query is stored raw, so escaping it here would turn its "%20" into "%2520".
    b.append(query);
  }
  return String::intern(b.toString());
}

// Dot segments of a merged path: ".." and the segment before it go, but never at or before the
// protected start (the first byte after the leading ':' and slashes), so ".." never climbs above
// the first segment.
std::string removeDotSegments(std::string path) {
  // The guard is the first byte that may belong to a removable segment: 1 for "/a/b", where no
  // colon is found and one slash is skipped.
  size_t guard = path.find(':');
  guard = guard == std::string::npos ? 0 : guard + 1;
  while (guard < path.size() && path[guard] == '/') ++guard;
  size_t from = guard;
  for (;;) {
    const size_t d = path.find("..", from);
    if (d == std::string::npos) return path;
    // ".." counts only as a whole segment, between slashes or at the end of the path. In "/a/..."
    // the dots fail this test and the search moves on by one byte.
    const bool counts = d > 0 && path[d - 1] == '/' && (d + 2 == path.size() || path[d + 2] == '/');
    if (!counts) {
      from = d + 1;
      continue;
    }
    size_t sep = std::string::npos;
    // The first byte looked at is d - 3: d - 1 is the slash before "..", and d - 2 is taken as
    // part of the segment to remove.
    for (size_t i = d >= 2 ? d - 2 : 0; i-- > 0;) {
      if (path[i] == '/' || path[i] == '\\') {
        sep = i;
        break;
      }
    }
    // Reaching the protected start ends the work, and the rest of the path is returned unchanged:
    // "/a/../b" stays as it is, with sep = 0 and guard = 1.
    if (sep == std::string::npos || sep <= guard) return path;
    // Drops the separator, the segment and "..". In "/a/b/../c", d = 5 and sep = 2, so five bytes
    // go and "/a/c" is left.
    path.erase(sep, d + 2 - sep);
    // Nothing before sep − 3 can have started to count: go on from there.
    from = sep >= guard + 3 ? sep - 3 : guard;
  }
}

}  // namespace

// The null entries mean that a URL cannot be weakly referenced and is not tracked.
const StructDescriptor kURLDescriptor = {sizeof(URLStruct), "URL", urlDestroy, urlCopy, urlToString,
                                         urlQuery, nullptr, nullptr, 0};

URL URL::cast(const Value& v) noexcept { return v.isStruct(kURLDescriptor) ? URL(v) : URL(); }

String URL::escape(const StringBuffer& bytes, int mode) {
  const std::string_view s = bytes.isNull() ? std::string_view() : bytes.view();
  size_t i = 0;
  while (i < s.size() && !needsEscape(static_cast<uint8_t>(s[i]), mode)) ++i;
  // Nothing to escape: toString can then hand back the source string itself without a copy.
  if (i == s.size()) return bytes.isNull() ? String::empty() : bytes.toString();
  static constexpr char kHex[] = "0123456789ABCDEF";
  StringBuffer b(64);
  size_t run = 0;
  for (i = 0; i < s.size(); ++i) {
    const auto c = static_cast<uint8_t>(s[i]);
    if (!needsEscape(c, mode)) continue;
    // Bytes that need no escape are appended as one run. For "a b" this adds "a", then "%20", sets
    // run to 2, and the append after the loop adds "b".
    b.append(s.data() + run, i - run);
    const char esc[3] = {'%', kHex[c >> 4], kHex[c & 15]};
    b.append(esc, 3);
    run = i + 1;
  }
  b.append(s.data() + run, s.size() - run);
  return b.toString();
}

String URL::unescape(const StringBuffer& bytes) {
  if (bytes.isNull()) return String::empty();
  const std::string_view s = bytes.view();
  // Without '%' or '+' the existing text is returned, which spares a copy when the window is a
  // whole string.
  if (s.find_first_of("%+") == std::string_view::npos) return bytes.toString();
  return unescape(s);
}

String URL::unescape(std::string_view s) {
  size_t i = s.find_first_of("%+");
  if (i == std::string_view::npos) return String::fromView(s);
  StringBuffer b(64);
  b.append(s.data(), i);
  while (i < s.size()) {
    const char c = s[i];
    if (c == '+') {
      b.append(' ');
      ++i;
    } else if (c == '%') {
      // An escape cut off by the end becomes one '?' and the text stops there: "ab%4" gives "ab?".
      if (s.size() - i < 3) {
        b.append('?');
        return b.toString();
      }
      // Exactly the two bytes after '%': two hex digits give their byte, one leading hex digit its
      // value, anything else '?'.
      const int hi = hexValue(s[i + 1]);
      const int lo = hexValue(s[i + 2]);
      // "%41" gives 4 * 16 + 1 = 65, the letter A; "%4G" gives the byte 4, and "%G1" gives '?'.
      // Three bytes are used up in each case.
      b.append(static_cast<char>(hi < 0 ? '?' : lo < 0 ? hi : hi * 16 + lo));
      i += 3;
    } else {
      const size_t next = s.find_first_of("%+", i);
      const size_t end = next == std::string_view::npos ? s.size() : next;
      b.append(s.data() + i, end - i);
      i = end;
    }
  }
  return b.toString();
}

URL::URL(const String& input) {
  URLStruct& r = blankRecord(*this);
  const std::string_view s = input.view();
  const size_t L = s.size();
  // A scheme needs at least two bytes before the colon and no slash ahead of it. A single letter,
  // as in "C:/x", is therefore read as a path, and so is "a/b:c".
  const size_t c = s.find(':');
  const size_t slash = s.find('/');
  // npos compares above every position.
  const bool relative = c == kNone || c == 0 || c == 1 || slash < c;

  if (relative) {
    // The ends are found from the right, each bounding the next search, so a '?' after the '#'
    // belongs to the fragment. In "a;p?q#f", f = 5, q = 3 and p = 1. A missing separator takes the
    // value of the end after it, which makes its component empty.
    const size_t f = std::min(s.find('#'), L);
    const size_t qq = findIn(s, '?', 0, f);
    const size_t q = qq == kNone ? f : qq;
    const size_t pp = findIn(s, ';', 0, q);
    const size_t p = pp == kNone ? q : pp;
    String path = URL::unescape(s.substr(0, p));
    // A drive path gets a leading slash, so "C:/x" is stored as "/C:/x" and later counts as an
    // absolute path in resolveRelative.
    if (p > 2 && std::isalpha(static_cast<unsigned char>(s[0])) && s[1] == ':' && s[2] == '/') {
      StringBuffer b(path.length() + 1);
      b.append('/');
      b.append(path);
      path = b.toString();
    }
    store(r.path, String::intern(path));
    if (p < q) store(r.params, unescapedAtom(s.substr(p + 1, q - p - 1)));
    // Kept raw, because composeRecord appends the query without escaping it.
    if (q < f) store(r.query, atomOf(s.substr(q + 1, f - q - 1)));
    if (f < L) store(r.fragment, unescapedAtom(s.substr(f + 1)));
    store(r.text, composeRecord(r));
    return;
  }

  store(r.scheme, atomOf(s.substr(0, c)));
  const bool fileForm = isAtomOfIndex(Value::borrow(r.scheme), kAtomFile);
  if (fileForm) {
    const size_t start = L > 7 && s[5] == '/' && s[6] == '/' && s[7] == '/' ? 7 : 5;
    const size_t f = std::max(start, std::min(s.find('#', start), L));
    store(r.path, unescapedAtom(s.substr(start, f - start)));
    if (f < L) store(r.fragment, unescapedAtom(s.substr(f + 1)));
    store(r.text, composeRecord(r));
    return;
  }

  if (c + 2 < L && s[c + 1] == '/' && s[c + 2] == '/') {
    const size_t a = c + 3;
    // The first slash ends the authority, and the '#', '?' and ';' are sought only after it.
    // Without a slash the authority runs to the end of the input and the path is empty.
    size_t e = s.find('/', a);
    size_t f = L, q = L, p = L;
    if (e != kNone) {
      f = std::min(s.find('#', e + 1), L);
      const size_t qq = findIn(s, '?', e + 1, f);
      q = qq == kNone ? f : qq;
      const size_t pp = findIn(s, ';', e + 1, q);
      p = pp == kNone ? q : pp;
    } else {
      e = L;
    }
    size_t hostStart = a;
    const size_t t = findIn(s, '@', a, e);
    if (t != kNone) {
      const size_t colon = findIn(s, ':', a, t);
      store(r.user, unescapedAtom(s.substr(a, (colon == kNone ? t : colon) - a)));
      if (colon != kNone) store(r.password, unescapedAtom(s.substr(colon + 1, t - colon - 1)));
      hostStart = t + 1;
    }
    const size_t h = findIn(s, ':', hostStart, e);
    store(r.host, unescapedAtom(s.substr(hostStart, (h == kNone ? e : h) - hostStart)));
    if (h != kNone) {
      const String portText = URL::unescape(s.substr(h + 1, e - h - 1));
      // parseInt leaves port untouched when there is no digit, so an empty or non-numeric port
      // stays 0 and is not written in the text.
      int32_t port = 0;
      if (portText.length()) parseInt(portText.c_str(), &port, portText.c_str() + portText.length());
      r.port = port;
    }
    // The path starts at e and so includes its leading slash.
    store(r.path, unescapedAtom(s.substr(e, p - e)));
    if (p < q) store(r.params, unescapedAtom(s.substr(p + 1, q - p - 1)));
    if (q < f) store(r.query, atomOf(s.substr(q + 1, f - q - 1)));
    if (f < L) store(r.fragment, unescapedAtom(s.substr(f + 1)));
    store(r.text, composeRecord(r));
    return;
  }

  // The opaque form: the path keeps its escapes, the text is the input up to the '#'.
  const size_t f = std::min(s.find('#', c + 1), L);
  store(r.path, atomOf(s.substr(c + 1, f - c - 1)));
  if (f < L) store(r.fragment, unescapedAtom(s.substr(f + 1)));
  // The text is not composed here, because composeRecord would put "://" after the scheme and
  // escape the raw path again.
  store(r.text, f < L ? atomOf(s.substr(0, f)) : String::intern(input));
}

URL::URL(const String& scheme, const String& user, const String& password, const String& host, int32_t port,
         const String& path, const String& params, const String& query, const String& fragment) {
  // The words are assigned without store, as no field of the new record holds a reference yet.
  auto& r = *static_cast<URLStruct*>(newStruct(kURLDescriptor, *this));
  r.scheme = componentWord(scheme, true);
  r.user = componentWord(user, false);
  r.password = componentWord(password, false);
  r.host = componentWord(host, false);
  r.port = port;
  r.path = componentWord(path, false);
  r.params = componentWord(params, false);
  r.query = componentWord(query, false);
  r.fragment = componentWord(fragment, false);
  // The field gets a valid word before composeRecord runs, so the record could be destroyed if
  // that call threw.
  r.text = kNullWord;
  r.text = composeRecord(r).detach();
}

// The text is taken as given and not checked against the components. It should not include the
// fragment, which urlText appends by itself.
URL::URL(const String& scheme, const String& path, const String& fragment, const String& text) {
  URLStruct& r = blankRecord(*this);
  // adopt takes over the reference that componentWord returned, and store passes it on to the
  // record.
  store(r.scheme, String::cast(Value::adopt(componentWord(scheme, true))));
  store(r.path, String::cast(Value::adopt(componentWord(path, false))));
  store(r.fragment, String::cast(Value::adopt(componentWord(fragment, false))));
  store(r.text, String::cast(Value::adopt(componentWord(text, false))));
}

// Builds the text from the components instead of reading the cached one, and leaves out the
// fragment.
String URL::compose(const URL& url) { return url.isNull() ? String::empty() : composeRecord(*url.record()); }

URL URL::resolveRelative(const URL& base, const URL& reference) {
  // With one of the two null the other is returned; with both null the result is null.
  if (base.isNull() || reference.isNull()) return reference.isNull() ? base : reference;
  const URLStruct& b = *base.record();
  const URLStruct& r = *reference.record();
  if (r.scheme != kNullWord) return reference;
  auto str = [](Word w) { return String::cast(Value::borrow(w)); };
  // The cached text has no fragment, so a reference such as "#x" has an empty text. It means the
  // base document with the new fragment, and the base's params and query are kept.
  if (str(r.text).length() == 0) {
    return URL(str(b.scheme), str(b.user), str(b.password), str(b.host), b.port, str(b.path), str(b.params),
               str(b.query), str(r.fragment));
  }
  const String refPath = str(r.path);
  // An absolute path replaces the base path whole; only the scheme, user, password, host and port
  // come from the base.
  if (refPath.length() && refPath.c_str()[0] == '/') {
    return URL(str(b.scheme), str(b.user), str(b.password), str(b.host), b.port, refPath, str(r.params),
               str(r.query), str(r.fragment));
  }
  const String basePath = str(b.path);
  const ptrdiff_t lastSlash = basePath.lastIndexOf("/");
  // Keeps the base path up to and including its last slash. Base "/a/b/c" and reference "../d"
  // merge to "/a/b/../d", which removeDotSegments turns into "/a/d". A base path without a slash
  // contributes nothing.
  std::string merged(basePath.c_str(), lastSlash < 0 ? 0 : static_cast<size_t>(lastSlash) + 1);
  merged.append(refPath.view());
  const std::string path = removeDotSegments(std::move(merged));
  return URL(str(b.scheme), str(b.user), str(b.password), str(b.host), b.port, String::fromView(path),
             str(r.params), str(r.query), str(r.fragment));
}

}  // namespace vqt
