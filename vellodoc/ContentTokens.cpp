#include "vellodoc/ContentTokens.h"

#include <algorithm>
#include <utility>

namespace vellodoc {
namespace {

bool isWhite(unsigned char c) { return c == 0 || c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }
bool isDelimiter(unsigned char c) {
  return c == '(' || c == ')' || c == '<' || c == '>' || c == '[' || c == ']' || c == '{' || c == '}' || c == '/' ||
         c == '%';
}
bool isRegular(unsigned char c) { return !isWhite(c) && !isDelimiter(c); }

// The end of a literal string whose "(" is at `at`.
size_t literalStringEnd(std::string_view s, size_t at) {
  int depth = 0;
  for (size_t i = at; i < s.size(); ++i) {
    const char c = s[i];
    if (c == '\\') {
      ++i;
    } else if (c == '(') {
      ++depth;
    } else if (c == ')' && --depth == 0) {
      return i + 1;
    }
  }
  return s.size();
}

// The end of inline image data starting at `at` (after ID and its white space): the "EI" that
// stands between white space (or the end) ends it.
size_t imageDataEnd(std::string_view s, size_t at) {
  for (size_t i = at; i + 1 < s.size(); ++i) {
    if (s[i] == 'E' && s[i + 1] == 'I' && (i == at || isWhite(static_cast<unsigned char>(s[i - 1]))) &&
        (i + 2 == s.size() || isWhite(static_cast<unsigned char>(s[i + 2]))))
      return i;
  }
  return s.size();
}

bool isPainting(std::string_view op) {
  static constexpr std::string_view kPainting[] = {"f", "F", "f*", "B", "B*", "b", "b*", "S", "s", "sh", "Do",
                                                   "Tj", "TJ", "'", "\"", "BI", "EI", "d0", "d1"};
  return std::find(std::begin(kPainting), std::end(kPainting), op) != std::end(kPainting);
}

}  // namespace

std::vector<ContentToken> tokenizeContent(std::string_view s) {
  std::vector<ContentToken> tokens;
  size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (isWhite(c)) {
      ++i;
      continue;
    }
    const size_t begin = i;
    ContentToken::Kind kind = ContentToken::kDelimiter;
    if (c == '%') {
      while (i < s.size() && s[i] != '\n' && s[i] != '\r') ++i;
      kind = ContentToken::kComment;
    } else if (c == '(') {
      i = literalStringEnd(s, i);
      kind = ContentToken::kString;
    } else if (c == '<' && i + 1 < s.size() && s[i + 1] == '<') {
      i += 2;
    } else if (c == '>' && i + 1 < s.size() && s[i + 1] == '>') {
      i += 2;
    } else if (c == '<') {
      const size_t close = s.find('>', i + 1);
      i = close == std::string_view::npos ? s.size() : close + 1;
      kind = ContentToken::kHexString;
    } else if (c == '/') {
      ++i;
      while (i < s.size() && isRegular(static_cast<unsigned char>(s[i]))) ++i;
      kind = ContentToken::kName;
    } else if (isDelimiter(c)) {
      ++i;
    } else {
      while (i < s.size() && isRegular(static_cast<unsigned char>(s[i]))) ++i;
      kind = ContentToken::kWord;
    }
    tokens.push_back({kind, begin, i});
    if (kind == ContentToken::kWord && s.substr(begin, i - begin) == "ID") {
      // One white-space byte separates ID from the data.
      size_t data = i < s.size() ? i + 1 : i;
      const size_t end = imageDataEnd(s, data);
      if (end > data) tokens.push_back({ContentToken::kImageData, data, end});
      i = end;
    }
  }
  return tokens;
}

bool stripFieldTextAndImageBlocks(std::string& content) {
  const std::string_view s = content;
  const std::vector<ContentToken> tokens = tokenizeContent(s);
  auto text = [&](size_t k) { return s.substr(tokens[k].begin, tokens[k].end - tokens[k].begin); };
  auto isWord = [&](size_t k, std::string_view w) { return tokens[k].kind == ContentToken::kWord && text(k) == w; };
  std::vector<std::pair<size_t, size_t>> removed;  // byte ranges

  // Field-text blocks, with marked content nested inside them counted.
  for (size_t k = 0; k + 1 < tokens.size(); ++k) {
    if (tokens[k].kind != ContentToken::kName || text(k) != "/Tx" || !isWord(k + 1, "BMC")) continue;
    int depth = 1;
    size_t j = k + 2;
    for (; j < tokens.size() && depth > 0; ++j) {
      if (isWord(j, "BMC") || isWord(j, "BDC")) ++depth;
      if (isWord(j, "EMC")) --depth;
    }
    const size_t end = depth == 0 ? tokens[j - 1].end : s.size();
    removed.emplace_back(tokens[k].begin, end);
    k = j - 1;
  }
  // The blocks were found in order and do not overlap: one cursor walks them with the tokens.
  size_t block = 0;
  auto inRemoved = [&](size_t at) {
    while (block < removed.size() && removed[block].second <= at) ++block;
    return block < removed.size() && at >= removed[block].first;
  };

  // Save/restore groups that paint only the text image.
  struct Group {
    size_t begin;
    int images = 0;
    int others = 0;
  };
  std::vector<Group> open;
  std::vector<std::pair<size_t, size_t>> groups;
  for (size_t k = 0; k < tokens.size(); ++k) {
    if (inRemoved(tokens[k].begin) || tokens[k].kind != ContentToken::kWord) continue;
    const std::string_view op = text(k);
    if (op == "q") {
      open.push_back({tokens[k].begin});
    } else if (op == "Q") {
      if (open.empty()) continue;
      const Group g = open.back();
      open.pop_back();
      if (g.images > 0 && g.others == 0) groups.emplace_back(g.begin, tokens[k].end);
      if (!open.empty()) open.back().images += g.images, open.back().others += g.others;
    } else if (isPainting(op) && !open.empty()) {
      const bool image = op == "Do" && k > 0 && tokens[k - 1].kind == ContentToken::kName && text(k - 1) == "/VXIm0";
      (image ? open.back().images : open.back().others) += 1;
    }
  }
  removed.insert(removed.end(), groups.begin(), groups.end());
  if (removed.empty()) return false;

  std::sort(removed.begin(), removed.end());
  std::string out;
  out.reserve(s.size());
  size_t at = 0;
  for (const auto& [begin, end] : removed) {
    if (end <= at) continue;  // inside a range already removed
    if (begin > at) {
      out.append(s.substr(at, begin - at));
      // Keep the tokens on both sides apart.
      out.push_back('\n');
    }
    at = std::max(at, end);
  }
  if (at < s.size()) out.append(s.substr(at));
  // White space is trimmed from both ends, but never from inside a token (an unterminated string
  // runs to the end).
  const std::vector<ContentToken> kept = tokenizeContent(out);
  if (kept.empty()) {
    out.clear();
  } else {
    out = out.substr(kept.front().begin, kept.back().end - kept.front().begin);
  }
  content = std::move(out);
  return true;
}

}  // namespace vellodoc
