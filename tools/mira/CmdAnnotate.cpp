// mira annotate: adds a sticky note with its popup, a highlight, underline or strike-out over
// given quadrilaterals or over every match of a text on the page, an ink drawing or a free text to a page, or deletes a comment of a page with its popup
// and replies, and saves the change as an incremental update into OUT.
#include "Command.h"
#include "DocumentSecurity.h"
#include "LayerDocument.h"
#include "OutputFile.h"
#include "TextBitmapGenerator.h"
#include "vellodoc/EngineEntry.h"
#include "vellodoc/FreeTextLayout.h"
#include "vellodoc/HeadlessHost.h"
#include "vellodoc/PDFComment.h"
#include "vellodoc/PDFCommentManager.h"
#include "vellodoc/PDFDocument.h"
#include "vellodoc/PDFRenderer.h"
#include "vellodoc/RangeInfoInterface.h"
#include "velloria/objectstore/Store.h"
#include "velloria/security/SecurityHandler.h"
#include "zq/Date.h"
#include "zq/Dict.h"
#include "zq/String.h"
#include "zq/Vector.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace mira {
namespace {

// The flag in the document's permission word that allows adding or changing annotations.
constexpr int32_t kAnnotatePermission = 32;
// Side of a sticky note's square, in points.
constexpr float kNoteSize = 18;

// Comma-separated finite numbers, exactly `count` of them.
bool ParseNumbers(const std::string& text, size_t count, std::vector<float>& out) {
  out.clear();
  size_t at = 0;
  while (out.size() < count) {
    const size_t comma = text.find(',', at);
    const std::string piece = text.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
    // strtod reads an empty text as 0 with nothing left over, so without this test "1,,2" would
    // quietly supply a zero.
    if (piece.empty()) return false;
    char* end = nullptr;
    const double v = std::strtod(piece.c_str(), &end);
    // strtod also accepts words such as "inf" and "nan", which the finite test refuses. The bound
    // of 1e7 keeps the value well inside the range of a float.
    if (*end != '\0' || !std::isfinite(v) || std::fabs(v) > 1e7) return false;
    out.push_back(static_cast<float>(v));
    if (comma == std::string::npos) break;
    at = comma + 1;
  }
  return out.size() == count && text.find(',', at) == std::string::npos;
}

// Groups separated by `group_separator`, each of numbers separated by commas or spaces; every
// group's count must be a multiple of `multiple` (and at least `multiple`).
bool ParseGroups(const std::string& text, char group_separator, size_t multiple, std::vector<std::vector<float>>& out) {
  out.clear();
  size_t at = 0;
  // The comparison includes the end of the text, so a trailing separator opens one more, empty
  // group. "1,2;" is therefore refused at the size check, as is an empty text.
  while (at <= text.size()) {
    // With no further separator, find returns npos and min turns that into the end of the text.
    const size_t end = std::min(text.find(group_separator, at), text.size());
    std::vector<float> group;
    size_t i = at;
    while (i < end) {
      // A run of commas and spaces counts as one gap, so "1,2 3,4" and "1, 2, 3, 4" give the same
      // group.
      if (text[i] == ' ' || text[i] == ',') {
        ++i;
        continue;
      }
      // The search may find a gap in a later group or none at all, so the result is cut to the end
      // of this group.
      const size_t stop = std::min(text.find_first_of(" ,", i), end);
      const std::string piece = text.substr(i, stop - i);
      char* tail = nullptr;
      const double v = std::strtod(piece.c_str(), &tail);
      if (*tail != '\0' || !std::isfinite(v) || std::fabs(v) > 1e7) return false;
      group.push_back(static_cast<float>(v));
      i = stop;
    }
    // With a multiple of 2, "10,20 30" leaves three numbers and is refused, as the last point
    // would lack its Y.
    if (group.empty() || group.size() % multiple != 0) return false;
    out.push_back(std::move(group));
    at = end + 1;
  }
  return !out.empty();
}

bool ParsePositive(const std::string& text, int32_t& out) {
  char* end = nullptr;
  const long v = std::strtol(text.c_str(), &end, 10);
  // The range is checked while the value is still a long, before it is narrowed. Zero is refused
  // because pages and comments are numbered from 1.
  if (text.empty() || *end != '\0' || v < 1 || v > INT32_MAX) return false;
  out = static_cast<int32_t>(v);
  return true;
}


// The quadrilaterals (QuadPoints order) of every match of `text` on page `page` (from 0), as the
// document's find-all finds them and its text ranges outline them; false (reported on standard
// error) when the search or the outline failed.
bool MatchQuads(vellodoc::PDFDocument& document, int32_t page, const std::string& text, std::vector<float>& quads) {
  zqdoc::LocationPairs pairs;
  // The search fills pairs with start and end locations that this function has to release itself.
  document.findText(page, 1, 0, zq::String(text), &pairs);
  vellodoc::HeadlessRendererClient client;
  zqdoc::Renderer* made = document.createRenderer(&client);
  // Without a renderer the function does not return early, because the locations found above must
  // still be released further down.
  bool ok = made != nullptr;
  for (auto& [start, end] : pairs) {
    // A failure sticks: once ok is false the range is null, which sets ok to false again for each
    // later pair, so nothing more is outlined.
    zqdoc::RangeInfo* range = ok ? made->getRangeInfo(start, end) : nullptr;
    ok = range != nullptr;
    for (int i = 0; ok && i < range->getBoxCount(page); ++i) {
      vqt::Vector quad(0, 8);
      range->getQuadpoints(page, i, &quad);
      // Corners are copied only from a full set of four points. Taking points 3, 2, 0 and 1 turns
      // the outline 0,0 50,0 50,10 0,10 into 0,10 50,10 0,0 50,0.
      ok = quad.length() == 8;
      // The outline goes round the box from the start of its baseline (start and end of the
      // baseline, end and start of the top); /QuadPoints wants the top edge first, then the
      // baseline, each from the start of the text.
      for (const size_t corner : {3, 2, 0, 1})
        for (size_t k = 0; ok && k < 2; ++k) quads.push_back(quad.get(2 * corner + k).toFloat());
    }
    if (range) range->release();
  }
  // This runs after a failure too, and either end of a pair may be null.
  for (auto& [start, end] : pairs) {
    if (start) start->release();
    if (end) end->release();
  }
  // The renderer goes last, after the ranges that were made from it.
  if (made) made->release();
  if (!ok) LogDocumentErrors(document);
  return ok;
}

// Works in three stages: check all the options, change the document in memory, then save to OUT.
// Wrong usage is thus reported before the file is opened, and a failure in the second stage
// returns before anything is saved.
int Run(const std::vector<std::string>& argv) {
  Args args(argv, DocumentOptions({"--page", "--note", "--delete", "--author", "--color",
                   "--opacity", "--quads", "--match", "--ink", "--width", "--freetext", "--font", "--size", "-o"}),
            {"--highlight", "--underline", "--strikeout"});
  if (!args.ok()) return UsageError("annotate", args.error());
  const auto note = args.value("--note");
  const auto remove = args.value("--delete");
  const auto ink = args.value("--ink");
  const auto freetext = args.value("--freetext");
  const int markups = int(args.flag("--highlight")) + int(args.flag("--underline")) + int(args.flag("--strikeout"));
  // Without any markup flag this falls through to strike-out, so the value means something only
  // when markups is not 0.
  const int32_t markup_kind = args.flag("--highlight")   ? zqdoc::kCommentHighlight
                              : args.flag("--underline") ? zqdoc::kCommentUnderline
                                                         : zqdoc::kCommentStrikeOut;
  // The three markup flags are counted one by one, so --highlight with --underline makes 2 and is
  // refused like any other pair of actions.
  if (int(note.has_value()) + int(remove.has_value()) + int(ink.has_value()) + int(freetext.has_value()) + markups != 1)
    return UsageError("annotate",
                      "expected one of --note X,Y TEXT, --highlight, --underline, --strikeout, --ink, "
                      "--freetext X0,Y0,X1,Y1 TEXT and --delete K");
  // Here and in the next two checks, an option that the chosen action would ignore is an error, so
  // that a mistyped command does not appear to have worked.
  if (!freetext && (args.value("--font") || args.value("--size")))
    return UsageError("annotate", "--font and --size go with --freetext");
  if (markups == 0 && (args.value("--quads") || args.value("--match")))
    return UsageError("annotate", "--quads and --match go with --highlight, --underline or --strikeout");
  if (!ink && args.value("--width")) return UsageError("annotate", "--width goes with --ink");
  // The text of a note or free text is a positional argument after FILE, hence two of them for
  // these actions and one for the rest.
  if (args.positional().size() != (note || freetext ? 2u : 1u))
    return UsageError("annotate", note ? "expected FILE and the note's TEXT"
                                  : freetext ? "expected FILE and the free text's TEXT" : "expected one FILE");
  const std::string& path = args.positional()[0];
  const auto output = args.value("-o");
  if (!output || output->empty()) return UsageError("annotate", "expected -o OUT");
  // page keeps the number the user typed, counted from 1, for the messages. The document calls
  // below count from 0 and take page - 1.
  int32_t page = 0;
  if (!args.value("--page") || !ParsePositive(*args.value("--page"), page))
    return UsageError("annotate", "--page takes a page number from 1");
  // at holds X,Y for a note or the four box coordinates for a free text. color stays empty unless
  // --color was given, which lets each kind of comment choose its own default.
  std::vector<float> at, color;
  // Holds the quadrilaterals of a markup or the paths of an ink drawing, depending on the action.
  std::vector<std::vector<float>> groups;
  int32_t index = 0;
  float opacity = 1;
  float width = 1;
  float font_size = 12;
  std::string font_name = "Helvetica";
  if (!remove) {
    if (note && !ParseNumbers(*note, 2, at)) return UsageError("annotate", "--note takes X,Y in points");
    if (freetext) {
      // A box without width or height is refused, but its corners may come in any order, since
      // they are sorted when the rectangle is built.
      if (!ParseNumbers(*freetext, 4, at) || at[0] == at[2] || at[1] == at[3])
        return UsageError("annotate", "--freetext takes X0,Y0,X1,Y1 of a box in points");
      if (const auto s = args.value("--size")) {
        std::vector<float> one;
        if (!ParseNumbers(*s, 1, one) || one[0] <= 0 || one[0] > 1000) return UsageError("annotate", "--size takes a size in points above 0");
        font_size = one[0];
      }
      if (const auto f = args.value("--font")) {
        // These characters end or alter a name in PDF syntax, so a font name holding one would not
        // stay a single name.
        if (f->empty() || f->size() > 127 || f->find_first_of(" \t\r\n/()<>[]{}%") != std::string::npos)
          return UsageError("annotate", "--font takes a font name without spaces or delimiters");
        font_name = *f;
      }
    }
    if (markups) {
      // Equal answers mean that both options were given or neither, and both cases are errors.
      if (args.value("--quads").has_value() == args.value("--match").has_value())
        return UsageError("annotate", "expected one of --quads and --match");
      if (args.value("--match") && args.value("--match")->empty()) return UsageError("annotate", "--match takes a text");
      // Each group must be a multiple of 8 numbers, four corners of X and Y. Sixteen numbers
      // without a ';' therefore pass as two quadrilaterals.
      if (args.value("--quads") && !ParseGroups(*args.value("--quads"), ';', 8, groups))
        return UsageError("annotate", "--quads takes X1,Y1,...,X8,Y8 per quadrilateral, separated by ';'");
    }
    if (ink) {
      if (!ParseGroups(*ink, ';', 2, groups))
        return UsageError("annotate", "--ink takes \"X,Y X,Y ...\" per path, paths separated by ';'");
      if (const auto w = args.value("--width")) {
        std::vector<float> one;
        if (!ParseNumbers(*w, 1, one) || one[0] <= 0 || one[0] > 1000) return UsageError("annotate", "--width takes a width in points above 0");
        width = one[0];
      }
    }
    if (const auto c = args.value("--color")) {
      if (!ParseNumbers(*c, 3, color) || color[0] < 0 || color[0] > 1 || color[1] < 0 || color[1] > 1 ||
          color[2] < 0 || color[2] > 1)
        return UsageError("annotate", "--color takes R,G,B between 0 and 1");
    }
    if (const auto o = args.value("--opacity")) {
      std::vector<float> one;
      if (!ParseNumbers(*o, 1, one) || one[0] < 0 || one[0] > 1) return UsageError("annotate", "--opacity takes a number between 0 and 1");
      opacity = one[0];
    }
  } else {
    // Deleting creates no comment, so there is nothing these options could apply to.
    if (args.value("--author") || args.value("--color") || args.value("--opacity"))
      return UsageError("annotate", "--author, --color and --opacity go with a comment being added");
    if (!ParsePositive(*remove, index)) return UsageError("annotate", "--delete takes a comment number from 1");
  }
  std::string password_error;
  const std::optional<std::string> password = GivenPassword(args, password_error);
  if (!password_error.empty()) return UsageError("annotate", password_error);
  // Asked before the document is opened, so an output that may not be replaced stops the command
  // before any work is done.
  if (std::string why; !OutputMayBeReplaced(*output, false, why))
    return Fail("annotate", kExitFailed, why + "; " + path + " is unchanged");

  LayerDocument doc("annotate", path, password);
  if (!doc.ok()) return doc.exit_code();
  // Comments need a PDF document that has both a comment manager and an object store; the code
  // below uses the two without testing them again.
  auto* document = dynamic_cast<vellodoc::PDFDocument*>(&doc.document());
  if (!document || !document->commentManager() || !document->store())
    return Fail("annotate", kExitFailed, path + ": no comment support");
  vellodoc::EngineEntry entry;
  // The upper limit of the page number can be checked only now that the document is open.
  if (page > document->getIntPageCount()) return Fail("annotate", kExitFailed, path + ": no page " + std::to_string(page));
  // The file's own permissions: an encrypted document opened without its owner password may refuse
  // annotating.
  if (const auto* security = document->store()->security_handler();
      security && (security->GetPermissions() & kAnnotatePermission) == 0)
    return Fail("annotate", kExitFailed, path + ": the document does not permit adding or changing comments");

  vellodoc::PDFCommentManager& manager = *document->commentManager();
  // Filled in when the change succeeds but printed only after the save, so a failed save leaves no
  // success line on the output.
  std::string result;
  // Colours the new comment, adds it and writes the "added:" line; false (errors printed) when the
  // document refused it.
  auto add = [&](vqt::Dict& properties, const float (&rgb)[3]) {
    // Property dictionaries are keyed by integer values, and this helper wraps the id each time.
    auto set = [&properties](int id, const vqt::Value& v) { properties.set(vqt::Value::fromInt(id), v); };
    set(zqdoc::kPropRed, vqt::Value::fromFloat(rgb[0]));
    set(zqdoc::kPropGreen, vqt::Value::fromFloat(rgb[1]));
    set(zqdoc::kPropBlue, vqt::Value::fromFloat(rgb[2]));
    set(zqdoc::kPropOpacity, vqt::Value::fromFloat(opacity));
    if (!document->createComment(properties)) {
      LogDocumentErrors(*document);
      return false;
    }
    // The number reported is the length of the page's list after the new comment has joined it,
    // which is why the list has to be loaded before add is called.
    result = "added: page " + std::to_string(page) + " index " + std::to_string(manager.commentsOfPage(page - 1).size());
    return true;
  };
  // Loads the comments the page already has. Both the number reported for a new comment and the
  // choice of the K-th one for --delete rely on this list.
  manager.populatePDFCommentListFromDocument(page - 1);
  // A failed search and a search without matches end with different messages, since only the first
  // is a problem with the document.
  if (const auto match = args.value("--match"); markups && match) {
    std::vector<float> quads;
    if (!MatchQuads(*document, page - 1, *match, quads))
      return Fail("annotate", kExitFailed, path + ": the text could not be searched; " + path + " is unchanged");
    if (quads.empty())
      return Fail("annotate", kExitFailed, path + ": page " + std::to_string(page) + " has no match of the text; " + path + " is unchanged");
    // The quadrilaterals of all matches form one group, so the code below handles them just like
    // --quads and they end up in a single comment.
    groups.push_back(std::move(quads));
  }
  if (markups || ink) {
    vqt::Dict properties(10);
    auto set = [&properties](int id, const vqt::Value& v) { properties.set(vqt::Value::fromInt(id), v); };
    set(zqdoc::kPropKind, vqt::Value::fromInt(ink ? zqdoc::kCommentInk : markup_kind));
    set(zqdoc::kPropPage, vqt::Value::fromInt(page - 1));
    if (ink) {
      // The arguments are length and capacity: the vector starts empty, with room for all paths.
      // An ink text of "10,10 20,20;30,30 40,40" gives two inner vectors of four numbers.
      vqt::Vector paths(0, groups.size());
      for (const std::vector<float>& group : groups) {
        vqt::Vector path(0, group.size());
        for (float v : group) path.append(vqt::Value::fromFloat(v));
        paths.append(path);
      }
      set(zqdoc::kPropInkList, paths);
      set(zqdoc::kPropStrokeWidth, vqt::Value::fromFloat(width));
    } else {
      // The numbers are counted first so that the vector gets its full room at once. The groups
      // are then joined into one flat list, as the separation by ';' has no meaning in the comment
      // itself.
      size_t count = 0;
      for (const std::vector<float>& group : groups) count += group.size();
      vqt::Vector quads(0, count);
      for (const std::vector<float>& group : groups)
        for (float v : group) quads.append(vqt::Value::fromFloat(v));
      set(zqdoc::kPropQuadPoints, quads);
    }
    if (const auto author = args.value("--author")) set(zqdoc::kPropAuthor, vqt::String(author->data(), author->size()));
    // Highlights yellow, underlines blue, strike-outs red and ink black unless --color says.
    float rgb[3] = {0, 0, 0};
    if (!color.empty()) {
      std::copy(color.begin(), color.end(), rgb);
    } else if (!ink) {
      // The rows are in the order highlight, underline, strike-out, and the index picked on the
      // next line must follow the same order. Ink skips this branch and keeps the black set above.
      const float defaults[3][3] = {{1, 1, 0}, {0, 0, 1}, {1, 0, 0}};
      const int which = markup_kind == zqdoc::kCommentHighlight ? 0 : markup_kind == zqdoc::kCommentUnderline ? 1 : 2;
      std::copy(defaults[which], defaults[which] + 3, rgb);
    }
    if (!add(properties, rgb)) {
      return Fail("annotate", kExitFailed, path + ": the comment could not be added; " + path + " is unchanged");
    }
  } else if (note) {
    vqt::Dict properties(10);
    auto set = [&properties](int id, const vqt::Value& v) { properties.set(vqt::Value::fromInt(id), v); };
    set(zqdoc::kPropKind, vqt::Value::fromInt(zqdoc::kCommentText));
    set(zqdoc::kPropPage, vqt::Value::fromInt(page - 1));
    vqt::Dict rect(4);
    rect.set(vqt::Value::fromInt(zqdoc::kPropLeft), vqt::Value::fromFloat(at[0]));
    // Y grows upwards on a page and the given point is the top-left corner, so the bottom lies
    // below it. A note at 100,700 covers 100 to 118 across and 682 to 700 up.
    rect.set(vqt::Value::fromInt(zqdoc::kPropBottom), vqt::Value::fromFloat(at[1] - kNoteSize));
    rect.set(vqt::Value::fromInt(zqdoc::kPropRight), vqt::Value::fromFloat(at[0] + kNoteSize));
    rect.set(vqt::Value::fromInt(zqdoc::kPropTop), vqt::Value::fromFloat(at[1]));
    set(zqdoc::kPropRect, rect);
    const std::string& text = args.positional()[1];
    set(zqdoc::kPropContents, vqt::String(text.data(), text.size()));
    if (const auto author = args.value("--author")) set(zqdoc::kPropAuthor, vqt::String(author->data(), author->size()));
    // Yellow unless --color was given; color is either empty or holds exactly three numbers here.
    const float rgb[3] = {color.empty() ? 1.0f : color[0], color.empty() ? 1.0f : color[1], color.empty() ? 0.0f : color[2]};
    if (!add(properties, rgb)) {
      return Fail("annotate", kExitFailed, path + ": the note could not be added; " + path + " is unchanged");
    }
  } else if (freetext) {
    // The shared add step is not used here, because a free text carries its colour as a nested
    // text colour dictionary and not as three entries of its own. Opacity, creation and the result
    // line are therefore handled in this branch.
    vqt::Dict properties(16);
    auto set = [&properties](int id, const vqt::Value& v) { properties.set(vqt::Value::fromInt(id), v); };
    set(zqdoc::kPropKind, vqt::Value::fromInt(zqdoc::kCommentFreeText));
    set(zqdoc::kPropPage, vqt::Value::fromInt(page - 1));
    vqt::Dict rect(4);
    // Sorting the corners makes any two opposite ones work: 200,700,100,650 gives left 100, bottom
    // 650, right 200 and top 700.
    rect.set(vqt::Value::fromInt(zqdoc::kPropLeft), vqt::Value::fromFloat(std::min(at[0], at[2])));
    rect.set(vqt::Value::fromInt(zqdoc::kPropBottom), vqt::Value::fromFloat(std::min(at[1], at[3])));
    rect.set(vqt::Value::fromInt(zqdoc::kPropRight), vqt::Value::fromFloat(std::max(at[0], at[2])));
    rect.set(vqt::Value::fromInt(zqdoc::kPropTop), vqt::Value::fromFloat(std::max(at[1], at[3])));
    set(zqdoc::kPropRect, rect);
    const std::string& text = args.positional()[1];
    set(zqdoc::kPropContents, vqt::String(text.data(), text.size()));
    if (const auto author = args.value("--author")) set(zqdoc::kPropAuthor, vqt::String(author->data(), author->size()));
    set(zqdoc::kPropFontName, vqt::String::fromView(font_name));
    set(zqdoc::kPropFontSize, vqt::Value::fromFloat(font_size));
    vqt::Dict rgb(3);
    rgb.set(vqt::Value::fromInt(zqdoc::kPropRed), vqt::Value::fromFloat(color.empty() ? 0.0f : color[0]));
    rgb.set(vqt::Value::fromInt(zqdoc::kPropGreen), vqt::Value::fromFloat(color.empty() ? 0.0f : color[1]));
    rgb.set(vqt::Value::fromInt(zqdoc::kPropBlue), vqt::Value::fromFloat(color.empty() ? 0.0f : color[2]));
    set(zqdoc::kPropTextColor, rgb);
    set(zqdoc::kPropOpacity, vqt::Value::fromFloat(opacity));
    // The layout is computed for the width of the box, and fabs keeps that width positive when the
    // right corner was given first. The outcome is stored in the same properties, so this has to
    // come before the comment is created.
    vellodoc::putFreeTextLayout(vellodoc::layoutFreeText(text, std::fabs(at[2] - at[0]), font_size), properties);
    // Text the built-in fonts cannot carry is drawn by the host's text stack into a bitmap.
    TextBitmapGenerator generator;
    // Wraps the address of the local generator, so the comment must be created inside this block,
    // while both objects still exist.
    const vellodoc::BitmapGeneratorValue generatorValue(&generator);
    set(zqdoc::kPropBitmapGenerator, generatorValue.value());
    const bool made = document->createComment(properties) != nullptr;
    if (!made) {
      LogDocumentErrors(*document);
      return Fail("annotate", kExitFailed, path + ": the free text could not be added; " + path + " is unchanged");
    }
    result = "added: page " + std::to_string(page) + " index " + std::to_string(manager.commentsOfPage(page - 1).size());
  } else {
    const auto comments = manager.commentsOfPage(page - 1);
    // index counts from 1 and cannot be 0 here, so the one remaining bad case is a number above
    // the size of the list. With 3 comments, 3 picks the last entry and 4 is refused.
    if (static_cast<size_t>(index) > comments.size())
      return Fail("annotate", kExitFailed,
                  path + ": page " + std::to_string(page) + " has " + std::to_string(comments.size()) + " comments");
    std::vector<std::shared_ptr<zqdoc::Comment>> replies;
    // The replies are gathered before the deletion, because they go away with the comment and
    // their number is part of the result line.
    manager.collectReplies(comments[static_cast<size_t>(index) - 1].get(), replies);
    const std::shared_ptr<zqdoc::Comment> removed = document->deleteComment(comments[static_cast<size_t>(index) - 1].get());
    // A null result means that the document refused the deletion; its own errors are printed
    // before the summary message.
    if (!removed) {
      LogDocumentErrors(*document);
      return Fail("annotate", kExitFailed, path + ": the comment could not be deleted; " + path + " is unchanged");
    }
    result = "deleted: page " + std::to_string(page) + " index " + std::to_string(index) + " replies " +
             std::to_string(replies.size());
  }
  // Up to this point the change exists only in memory. This call writes it out, and on failure the
  // command returns without printing a result.
  if (!document->saveAsPDF(output->c_str()))
    return Fail("annotate", kExitFailed, *output + ": cannot save: " + FailureReason(*document) + "; " + path + " is unchanged");
  std::printf("%s\n", result.c_str());
  std::printf("output: %s\n", output->c_str());
  return kExitOk;
}

// Constructing this object while the program starts is what makes the command known, so nothing
// else here has to call Run. The usage text repeats the options, defaults and limits that Run
// applies, and a change to one needs the same change to the other.
CommandRegistrar reg({"annotate", "add a sticky note, text markup, ink or free text to a page, or delete a comment, as an incremental update",
                      "mira annotate [--password PW|--password-file F] FILE --page N --note X,Y TEXT\n"
                      "              [--author A] [--color R,G,B] [--opacity O] -o OUT\n"
                      "mira annotate [--password PW|--password-file F] FILE --page N\n"
                      "              (--highlight | --underline | --strikeout) (--quads X1,Y1,...,X8,Y8[;...] | --match TEXT)\n"
                      "              [--author A] [--color R,G,B] [--opacity O] -o OUT\n"
                      "mira annotate [--password PW|--password-file F] FILE --page N --ink \"X,Y X,Y ...[;...]\"\n"
                      "              [--width W] [--author A] [--color R,G,B] [--opacity O] -o OUT\n"
                      "mira annotate [--password PW|--password-file F] FILE --page N --freetext X0,Y0,X1,Y1 TEXT\n"
                      "              [--font NAME] [--size PT] [--author A] [--color R,G,B] [--opacity O] -o OUT\n"
                      "mira annotate [--password PW|--password-file F] FILE --page N --delete K -o OUT\n"
                      "  --note puts an 18 x 18 note with its top-left corner at X,Y (points) and a popup;\n"
                      "  --quads gives each marked quadrilateral as upper-left, upper-right, lower-left\n"
                      "  and lower-right corners; --match marks every match of TEXT on the page (case ignored),\n"
                      "  all in one comment; --ink gives each path's points (points, page space);\n"
                      "  --freetext writes TEXT into the box (Helvetica 12 in black unless --font, --size\n"
                      "  and --color say; text the standard fonts cannot write is drawn as an image);\n"
                      "  --delete removes the K-th comment of the page (as `mira comments` numbers them)\n"
                      "  with its popup and replies. OUT may be FILE itself.",
                      Run});

}  // namespace
}  // namespace mira
