/*
 * Builds the indented text block that describes one PDF comment. DescribeComment has the comment's
 * getters fill one property dictionary, reads those entries back by numeric id through the small
 * helpers above it, and asks the comment itself for colour, dates and replies. Author and contents
 * pass through EscapeLine, so a line break inside them cannot start a new output line.
 */
#include "CommentText.h"

#include "vellodoc/PDFComment.h"
#include "vellodoc/PDFCommentManager.h"
#include "vellodoc/PDFDocument.h"
#include "velloria/objectstore/Array.h"
#include "zq/Date.h"
#include "zq/Dict.h"
#include "zq/String.h"

#include <cstdio>
#include <vector>

namespace mira {
namespace {

const char* KindName(int kind) {
  switch (kind) {
    case zqdoc::kCommentText: return "Text";
    case zqdoc::kCommentHighlight: return "Highlight";
    case zqdoc::kCommentStrikeOut: return "StrikeOut";
    case zqdoc::kCommentUnderline: return "Underline";
    case zqdoc::kCommentFreeText: return "FreeText";
    case zqdoc::kCommentInk: return "Ink";
    case zqdoc::kComment3D: return "3D";
    default: return "other";
  }
}

std::string Number(double v) {
  char text[64];
  std::snprintf(text, sizeof text, "%g", v);
  return text;
}

vqt::Value Prop(const vqt::Dict& d, int id) { return d.get(vqt::Value::fromInt(id)); }

// Gives an empty string, not a zero, when the entry does not convert to a number; DescribeComment
// relies on this to tell that a colour is absent.
std::string NumberProp(const vqt::Dict& d, int id) {
  float n = 0;
  return vellodoc::propertyNumber(Prop(d, id), n) ? Number(n) : std::string();
}

std::string TextProp(const vqt::Dict& d, int id) {
  const vqt::Value v = Prop(d, id);
  return v.isNull() ? std::string() : std::string(vqt::Value::toString(v).view());
}

// A date entry in universal time, "none" when absent or unreadable.
std::string DateLine(vellodoc::PDFComment& comment, const char* key) {
  int64_t ms = 0;
  if (!comment.getDate(key, ms)) return "none";
  int32_t y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
  vqt::Date::getComponents(ms, &y, &mo, &d, &h, &mi, &s, nullptr, nullptr, nullptr);
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02dZ", y, mo, d, h, mi, s);
  return text;
}

}  // namespace

std::string EscapeLine(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  // The byte is unsigned so that values from 0x80 up pass through unchanged and UTF-8 sequences
  // stay whole; as negative chars they would fall below 0x20 and be escaped.
  for (unsigned char c : text) {
    switch (c) {
      // Doubling the backslash keeps the output unambiguous: a typed backslash and n differ from a
      // real line feed.
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20 || c == 0x7f) {
          char hex[8];
          std::snprintf(hex, sizeof hex, "\\x%02x", c);
          out += hex;
        } else {
          out.push_back(static_cast<char>(c));
        }
    }
  }
  return out;
}

std::string DescribeComment(vellodoc::PDFDocument& document, zqdoc::Comment& comment) {
  auto* pdf = dynamic_cast<vellodoc::PDFComment*>(&comment);
  // A comment of another class yields an empty string instead of a partial block.
  if (!pdf) return {};
  vqt::Dict p(8);
  // These getters store into p, so they must run before the first Prop lookup below.
  pdf->getRect(p);
  pdf->getFlags(p);
  pdf->getTitle(p);
  pdf->getContents(p);
  pdf->getOpacity(p);
  std::string out;
  out += "  kind: " + std::string(KindName(comment.getSubtype())) + "\n";
  const vqt::Dict rect = vqt::Dict::cast(Prop(p, zqdoc::kPropRect));
  if (rect.isNull()) {
    out += "  rect: none\n";
  } else {
    out += "  rect: " + NumberProp(rect, zqdoc::kPropLeft) + " " + NumberProp(rect, zqdoc::kPropBottom) + " " +
           NumberProp(rect, zqdoc::kPropRight) + " " + NumberProp(rect, zqdoc::kPropTop) + "\n";
  }
  out += "  flags: " + std::to_string(Prop(p, zqdoc::kPropFlags).toInt()) + "\n";
  out += "  author: " + EscapeLine(TextProp(p, zqdoc::kPropAuthor)) + "\n";
  out += "  contents: " + EscapeLine(TextProp(p, zqdoc::kPropContents)) + "\n";
  // The colour as three components when /C holds at least three numbers; "none" otherwise.
  std::string color = "none";
  const velloria::pdf::store::Object c = pdf->dictionary().Get("C");
  if (c.IsArray() && c.AsArray().Count() >= 3) {
    vqt::Dict rgb(3);
    pdf->getColor(rgb);
    const std::string r = NumberProp(rgb, zqdoc::kPropRed);
    // Red alone decides: without it the line stays "none", whatever green and blue hold.
    if (!r.empty()) color = r + " " + NumberProp(rgb, zqdoc::kPropGreen) + " " + NumberProp(rgb, zqdoc::kPropBlue);
  }
  out += "  color: " + color + "\n";
  out += "  opacity: " + NumberProp(p, zqdoc::kPropOpacity) + "\n";
  out += "  modified: " + DateLine(*pdf, "M") + "\n";
  out += "  created: " + DateLine(*pdf, "CreationDate") + "\n";
  std::vector<std::shared_ptr<zqdoc::Comment>> replies;
  // Without a manager the list stays empty and the count prints as 0.
  if (vellodoc::PDFCommentManager* manager = document.commentManager()) manager->collectReplies(pdf, replies);
  out += "  replies: " + std::to_string(replies.size()) + "\n";
  return out;
}

}  // namespace mira
