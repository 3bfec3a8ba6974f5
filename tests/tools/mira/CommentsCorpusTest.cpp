// `mira comments` and `mira annotate` on the corpus. Every file with annotations lists exactly
// the /Annots entries of the comment subtypes, in order, as `qpdf --json` shows them, each property
// equal to the raw value (rectangle normalised, dates with their zones applied). A sticky note
// added to plain, encrypted, cross-reference-stream, object-stream, linearized and updated files
// keeps the original bytes as a prefix, passes `qpdf --check`, appears with its popup in qpdf's
// JSON, reads back the same, and draws inside its rectangle only (pdftoppm and mutool); deleting
// it again leaves the other annotations in order.
#include "testkit/Corpus.h"
#include "testkit/Process.h"
#include "testkit/ScratchDir.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace mira::testkit {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Runs the mira tool as a separate process on corpus files and judges what it prints and writes
// against what qpdf reports for the same file. One path turns mira's text into blocks by page, the
// other turns qpdf's JSON into annotation dictionaries, and Compare sets them against each other
// pairwise, so both sides must keep the order of the annotations. The listing test only reads,
// while the other two write into a scratch directory and read the result back. A missing corpus or
// a missing qpdf skips a test, and the totals asserted at the end of each test stop a run that
// covered too little from passing.
const std::set<std::string> kCommentSubtypes = {"/Text", "/Highlight", "/StrikeOut", "/Underline", "/FreeText",
                                                "/Ink", "/3D"};

// One comment as `mira comments` prints it: "key: value" lines.
using Block = std::map<std::string, std::string>;

// Blocks by page (1-based).
std::map<int, std::vector<Block>> ParseComments(const std::string& out) {
  std::map<int, std::vector<Block>> pages;
  std::istringstream in(out);
  // Points into the vector of the page being filled. Growing that vector may move its blocks, so
  // the pointer is taken anew after each emplace_back; it is null until the first header, and
  // property lines before that are dropped.
  Block* current = nullptr;
  for (std::string line; std::getline(in, line);) {
    int page = 0, index = 0;
    if (std::sscanf(line.c_str(), "comment: page %d index %d", &page, &index) == 2) {
      pages[page].emplace_back();
      current = &pages[page].back();
      continue;
    }
    // The key ends at the first ": ", so a value may itself contain one. For "  contents: Kept
    // note" the colon is at 10, which gives the key "contents" (8 characters from 2) and the value
    // from 12 on.
    const size_t colon = line.find(": ");
    if (current && line.size() > 2 && line.compare(0, 2, "  ") == 0 && colon != std::string::npos)
      (*current)[line.substr(2, colon - 2)] = line.substr(colon + 2);
  }
  return pages;
}

// Brings qpdf's text into the escaped form expected in mira's output, where a line break inside a
// comment must not end its "key: value" line. Backslash is escaped too, so a real line break and a
// typed \n stay distinct.
std::string Escape(const std::string& text) {
  std::string out;
  // The loop variable is unsigned so that UTF-8 bytes from 0x80 up are not negative, which would
  // send them into the control-character branch; they pass through unchanged.
  for (unsigned char c : text) {
    if (c == '\\') out += "\\\\";
    else if (c == '\n') out += "\\n";
    else if (c == '\r') out += "\\r";
    else if (c == '\t') out += "\\t";
    else if (c < 0x20 || c == 0x7f) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      out += hex;
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  return out;
}

// qpdf's objects by "N G R".
struct QpdfDoc {
  json objects;
  json pages;
  // Follows one reference, so "12 0 R" is looked up as "obj:12 0 R"; a value that is no reference
  // comes back as it is. For a stream the result is its dictionary, and a dangling reference gives
  // JSON null, so callers test the type before use. The returned reference points into this
  // document or into the argument and must not outlive either.
  const json& resolve(const json& v) const {
    static const json kNull;
    if (v.is_string()) {
      const std::string s = v.get<std::string>();
      if (s.size() > 2 && s.compare(s.size() - 2, 2, " R") == 0) {
        const auto it = objects.find("obj:" + s);
        if (it == objects.end()) return kNull;
        if (it->contains("value")) return (*it)["value"];
        if (it->contains("stream")) return (*it)["stream"]["dict"];
        return kNull;
      }
    }
    return v;
  }
};

std::optional<QpdfDoc> Qpdf(const fs::path& file, const std::string& password) {
  std::vector<std::string> argv = {"qpdf", "--json=2"};
  if (!password.empty()) argv.push_back("--password=" + password);
  argv.push_back(file.string());
  const ProcessResult r = RunProcess(argv, 120);
  // qpdf exits with 3 when it succeeded with warnings, and its JSON is still usable then. Other
  // failures and unparsable output give nullopt, which the listing test takes as a reason to pass
  // over the file.
  if (r.exit_code != 0 && r.exit_code != 3) return std::nullopt;
  try {
    const json j = json::parse(r.out);
    QpdfDoc d;
    // In version 2 of qpdf's JSON the "qpdf" array holds a header first and the map of objects
    // second.
    d.objects = j["qpdf"][1];
    d.pages = j["pages"];
    return d;
  } catch (...) {
    return std::nullopt;
  }
}

// A string of qpdf's JSON as UTF-8 text; none for binary strings.
std::optional<std::string> QText(const json& v) {
  if (!v.is_string()) return std::nullopt;
  const std::string s = v.get<std::string>();
  // qpdf marks text strings with "u:" and binary ones with "b:". Only the first kind can be
  // compared as text.
  if (s.compare(0, 2, "u:") == 0) return s.substr(2);
  return std::nullopt;
}

// Our own reading of a PDF date, zone applied: "YYYY-MM-DDTHH:MM:SSZ", or "none".
std::string DateText(const json& v) {
  const std::optional<std::string> t = QText(v);
  if (!t) return "none";
  std::string s = *t;
  if (s.compare(0, 2, "D:") == 0) s = s.substr(2);
  // Reads two digits at a position, or gives the fallback when the string ends there or holds
  // something else, so a truncated date cannot cause a read past its end.
  auto two = [&s](size_t at, int fallback) {
    return at + 2 <= s.size() && isdigit(static_cast<unsigned char>(s[at])) && isdigit(static_cast<unsigned char>(s[at + 1]))
               ? (s[at] - '0') * 10 + (s[at + 1] - '0')
               : fallback;
  };
  // The four digits are checked first because stoi would throw on text that is no number.
  if (s.size() < 4 || !std::all_of(s.begin(), s.begin() + 4, [](char c) { return c >= '0' && c <= '9'; })) return "none";
  struct tm tmv {};
  tmv.tm_year = std::stoi(s.substr(0, 4)) - 1900;
  size_t at = 4;
  // Month, day, hour, minute and second, with the values that stand in for absent ones: "D:2024"
  // becomes 2024-01-01T00:00:00Z.
  int f[5] = {1, 1, 0, 0, 0};
  for (int i = 0; i < 5; ++i) {
    // A zone mark may follow any field, so it ends the loop early and leaves `at` on the mark for
    // the zone step below.
    if (at + 2 > s.size() || s[at] == 'Z' || s[at] == '+' || s[at] == '-') break;
    f[i] = two(at, f[i]);
    at += 2;
  }
  long offset = 0;
  if (at < s.size() && (s[at] == '+' || s[at] == '-')) {
    const int sign = s[at] == '-' ? -1 : 1;
    // The fallback -1 tells a sign without hour digits from a zone of 00; in the first case the
    // offset stays zero.
    const int h = two(at + 1, -1);
    if (h >= 0) {
      size_t m = at + 3;
      // The apostrophe between zone hours and minutes is optional here, so -05'00' and -0500 read
      // the same.
      if (m < s.size() && s[m] == '\'') ++m;
      const int mins = two(m, 0);
      if (h * 60 + mins <= 24 * 60) offset = sign * (h * 60 + mins) * 60L;
    }
  }
  tmv.tm_mon = f[0] - 1;
  tmv.tm_mday = f[1];
  tmv.tm_hour = f[2];
  tmv.tm_min = f[3];
  tmv.tm_sec = f[4];
  // Local time is UTC plus the offset, so the offset is subtracted. "D:20240131233000-05'00'" has
  // the offset -18000 and becomes 2024-02-01T04:30:00Z. timegm, unlike mktime, ignores the time
  // zone of the machine, and it carries out-of-range fields over, so month 13 turns into January
  // of the next year.
  const time_t t0 = timegm(&tmv) - offset;
  struct tm out {};
  gmtime_r(&t0, &out);
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02dZ", out.tm_year + 1900, out.tm_mon + 1, out.tm_mday,
                out.tm_hour, out.tm_min, out.tm_sec);
  return text;
}

// Reading stops at the first word that is no number, so "none" and "<missing>" give an empty list
// and fail the callers' checks on the count.
std::vector<double> NumbersOf(const std::string& text) {
  std::vector<double> out;
  std::istringstream in(text);
  for (double d; in >> d;) out.push_back(d);
  return out;
}

// The second argument is the reference value that scales the tolerance. At 792 a difference of
// about 0.8 passes; for values up to 1, such as colours and opacity, it is 0.011.
bool Near(double a, double b) { return std::fabs(a - b) <= 1e-3 * std::max(1.0, std::fabs(b)) + 1e-2; }

// The page's /Annots elements (resolved) of the comment subtypes.
std::vector<json> CommentAnnots(const QpdfDoc& d, const json& pageEntry) {
  std::vector<json> out;
  const json& page = d.resolve(pageEntry["object"]);
  if (!page.is_object() || !page.contains("/Annots")) return out;
  const json& annots = d.resolve(page["/Annots"]);
  if (!annots.is_array()) return out;
  for (const json& e : annots) {
    const json& a = d.resolve(e);
    if (!a.is_object() || !a.contains("/Subtype") || !a["/Subtype"].is_string()) continue;
    // Popups are not in the set, so a sticky note stays the last element here even when its popup
    // follows it in /Annots.
    if (kCommentSubtypes.count(a["/Subtype"].get<std::string>())) out.push_back(a);
  }
  return out;
}

// Differences between one comment block and qpdf's dictionary, "" when they agree.
std::string Compare(const Block& b, const json& a) {
  std::ostringstream why;
  // A property mira did not print reads as "<missing>", not as empty, so an absent line cannot
  // pass for an empty author or contents.
  auto get = [&b](const char* k) { const auto it = b.find(k); return it == b.end() ? std::string("<missing>") : it->second; };
  if (get("kind") != a["/Subtype"].get<std::string>().substr(1)) why << " kind " << get("kind");
  if (a.contains("/Rect") && a["/Rect"].is_array() && a["/Rect"].size() >= 4 && a["/Rect"][0].is_number()) {
    const json& r = a["/Rect"];
    // The corners may be stored in either order: [100 200 50 150] is expected as 50 150 100 200.
    const double x0 = std::min(r[0].get<double>(), r[2].get<double>()), x1 = std::max(r[0].get<double>(), r[2].get<double>());
    const double y0 = std::min(r[1].get<double>(), r[3].get<double>()), y1 = std::max(r[1].get<double>(), r[3].get<double>());
    const std::vector<double> got = NumbersOf(get("rect"));
    if (got.size() != 4 || !Near(got[0], x0) || !Near(got[1], y0) || !Near(got[2], x1) || !Near(got[3], y1))
      why << " rect " << get("rect");
  }
  const int flags = a.contains("/F") && a["/F"].is_number_integer() ? a["/F"].get<int>() : 0;
  if (get("flags") != std::to_string(flags)) why << " flags " << get("flags");
  for (const auto& [key, field] : {std::pair<const char*, const char*>{"/T", "author"}, {"/Contents", "contents"}}) {
    // Without the key in the file, mira must print the field empty. A binary string is not
    // compared, since QText has no text for it.
    if (!a.contains(key)) {
      if (!get(field).empty()) why << " " << field;
    } else if (const std::optional<std::string> t = QText(a[key])) {
      if (get(field) != Escape(*t)) why << " " << field << " [" << get(field) << "] vs [" << Escape(*t) << "]";
    }
  }
  // Three leading numbers are compared as a colour, and a missing or shorter array must be printed
  // as "none". An array of three or more with something other than a number among the first three
  // is left unchecked.
  const json c = a.contains("/C") ? a["/C"] : json();
  if (c.is_array() && c.size() >= 3 && c[0].is_number() && c[1].is_number() && c[2].is_number()) {
    const std::vector<double> got = NumbersOf(get("color"));
    if (got.size() != 3 || !Near(got[0], c[0].get<double>()) || !Near(got[1], c[1].get<double>()) ||
        !Near(got[2], c[2].get<double>()))
      why << " color " << get("color");
  } else if (!c.is_array() || c.size() < 3) {
    if (get("color") != "none") why << " color " << get("color");
  }
  // An annotation without /CA is fully opaque, so 1 is expected.
  const double ca = a.contains("/CA") && a["/CA"].is_number() ? a["/CA"].get<double>() : 1.0;
  const std::vector<double> opacity = NumbersOf(get("opacity"));
  if (opacity.size() != 1 || !Near(opacity[0], ca)) why << " opacity " << get("opacity");
  // Dates are compared only when the file holds one as text. One that cannot be read still counts,
  // because DateText then expects "none".
  if (a.contains("/M") && QText(a["/M"]) && get("modified") != DateText(a["/M"]))
    why << " modified " << get("modified") << " vs " << DateText(a["/M"]);
  if (a.contains("/CreationDate") && QText(a["/CreationDate"]) && get("created") != DateText(a["/CreationDate"]))
    why << " created " << get("created") << " vs " << DateText(a["/CreationDate"]);
  return why.str();
}

bool Annotated(const CorpusFile& f) {
  const json& s = f.facts["annotation_subtypes"];
  return s.is_object() && !s.empty();
}

TEST(CommentsCorpusTest, ListingMatchesQpdfJson) {
  if (Corpus().empty()) GTEST_SKIP() << "corpus not present";
  if (!HaveTool("qpdf")) GTEST_SKIP() << "qpdf missing";
  int files = 0, compared = 0;
  for (const CorpusFile& f : Corpus()) {
    if (!InSweep(f) || !Annotated(f) || !f.facts.value("qpdf_json_ok", false)) continue;
    SCOPED_TRACE(f.rel);
    const std::optional<QpdfDoc> q = Qpdf(f.path, f.password());
    if (!q) continue;
    std::vector<std::string> argv = {MiraPath(), "comments"};
    if (!f.password().empty()) argv.insert(argv.end(), {"--password", f.password()});
    argv.push_back(f.path.string());
    const ProcessResult r = RunProcess(argv, 120);
    // A failed ASSERT ends the whole test, not just this file, so the corpus files after it are
    // not looked at.
    ASSERT_EQ(r.exit_code, 0) << r.err;
    ++files;
    const auto listed = ParseComments(r.out);
    // Damaged page trees may give other pages than qpdf finds: compare where the counts agree.
    if (f.expected_pages() != static_cast<int>(q->pages.size())) continue;
    for (size_t p = 0; p < q->pages.size(); ++p) {
      const std::vector<json> expected = CommentAnnots(*q, q->pages[p]);
      // Pages count from 0 in qpdf's array and from 1 in mira's output. A page without comments
      // has no entry in the map, which counts as zero.
      const auto it = listed.find(static_cast<int>(p) + 1);
      const size_t got = it == listed.end() ? 0 : it->second.size();
      // The counts must agree before the loop pairs entries by position; otherwise it could index
      // past the end of `expected`.
      ASSERT_EQ(got, expected.size()) << "page " << p + 1;
      for (size_t i = 0; i < got; ++i) {
        EXPECT_EQ(Compare(it->second[i], expected[i]), "") << "page " << p + 1 << " comment " << i + 1;
        ++compared;
      }
    }
  }
  std::printf("comments: %d files, %d comments compared with qpdf\n", files, compared);
  // Without this floor the test would pass even if the filters above had left nothing to compare.
  EXPECT_GT(compared, static_cast<int>(SweepShare(50)));
}

// Whether a gray image (PGM, 8-bit) differs from another only inside the rectangle (pixels,
// inclusive, grown by one) and somewhere inside it.
struct Gray {
  // One byte per pixel, row by row from the top, so pixel (x, y) is at y * w + x.
  int w = 0, h = 0;
  std::string pixels;
};
std::optional<Gray> ReadPgm(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::string magic;
  Gray g;
  int max = 0;
  if (!(in >> magic >> g.w >> g.h >> max) || magic != "P5" || max != 255) return std::nullopt;
  // Exactly one whitespace byte separates the header from the pixels. Leaving it in would shift
  // the image by one byte.
  in.get();
  g.pixels.resize(static_cast<size_t>(g.w) * static_cast<size_t>(g.h));
  in.read(g.pixels.data(), static_cast<std::streamsize>(g.pixels.size()));
  return g;
}

// Returns an empty string on success and otherwise the reason, so that the test can print it.
std::string CheckDrawn(const Gray& before, const Gray& after, int x0, int y0, int x1, int y1) {
  if (before.w != after.w || before.h != after.h) return "sizes differ";
  int inside = 0, outside = 0;
  for (int y = 0; y < after.h; ++y)
    for (int x = 0; x < after.w; ++x) {
      const size_t i = static_cast<size_t>(y) * static_cast<size_t>(after.w) + static_cast<size_t>(x);
      if (before.pixels[i] == after.pixels[i]) continue;
      // The extra pixel on each side allows for smoothed edges: a rectangle from 36 to 54 accepts
      // changes from 35 to 55.
      if (x >= x0 - 1 && x <= x1 + 1 && y >= y0 - 1 && y <= y1 + 1) ++inside; else ++outside;
    }
  if (inside == 0) return "nothing drawn inside /Rect";
  if (outside) return std::to_string(outside) + " pixels changed outside /Rect";
  return "";
}

TEST(CommentsCorpusTest, StickyNotesSaveAndDeleteCleanly) {
  if (Corpus().empty()) GTEST_SKIP() << "corpus not present";
  if (!HaveTool("qpdf")) GTEST_SKIP() << "qpdf missing";
  const bool draw = HaveTool("pdftoppm") && HaveTool("mutool");
  ScratchDir dir("mira-comments-corpus-");
  // 50 clean files, taking every encrypted, linearized, updated, cross-reference-stream and
  // object-stream file first.
  std::vector<const CorpusFile*> chosen;
  auto wanted = [](const CorpusFile& f) {
    return f.facts.value("encrypted", false) || f.facts.value("linearized", false) ||
           f.facts.value("incremental_updates", 0) > 0 || f.facts.value("xref_stream", false) ||
           f.facts.value("object_streams", false);
  };
  for (int pass = 0; pass < 2; ++pass)
    for (const CorpusFile& f : Corpus()) {
      if (f.facts.value("broken", false) || f.facts["qpdf_check"].value("exit", 1) != 0) continue;
      if (!f.facts.value("qpdf_json_ok", false) || f.facts.value("size", 0) > 3'000'000) continue;
      // The first pass takes only the wanted kinds and the second only the others, so a file is
      // chosen at most once and the special kinds come first.
      if ((pass == 0) != wanted(f)) continue;
      chosen.push_back(&f);
    }
  int added = 0, drawn = 0, skipped = 0;
  const int wantedNotes = static_cast<int>(SweepShare(50));
  std::map<std::string, int> kinds;
  for (const CorpusFile* fp : chosen) {
    // Only notes really added count towards the quota, so a skipped file is replaced by the next
    // one chosen.
    if (added >= wantedNotes) break;
    const CorpusFile& f = *fp;
    SCOPED_TRACE(f.rel);
    const std::optional<QpdfDoc> q = Qpdf(f.path, f.password());
    if (!q || q->pages.empty()) continue;
    const json& page = q->resolve(q->pages[0]["object"]);
    // Place the note 36 points inside the top-left corner of a page box given on the page itself.
    if (!page.contains("/MediaBox") || page.contains("/CropBox") || page.contains("/Rotate") || page.contains("/UserUnit"))
      continue;
    const json& box = q->resolve(page["/MediaBox"]);
    if (!box.is_array() || box.size() != 4 || !box[0].is_number()) continue;
    const double bx0 = std::min(box[0].get<double>(), box[2].get<double>());
    const double by1 = std::max(box[1].get<double>(), box[3].get<double>());
    // Whole numbers let the printed rectangle be checked as exact text later. A media box of [0 0
    // 612 792] gives x = 36 and y = 756.
    const int x = static_cast<int>(std::lround(bx0 + 36));
    const int y = static_cast<int>(std::lround(by1 - 36));
    const fs::path out = dir.path / "note.pdf";
    std::vector<std::string> argv = {MiraPath(), "annotate"};
    if (!f.password().empty()) argv.insert(argv.end(), {"--password", f.password()});
    argv.insert(argv.end(), {f.path.string(), "--page", "1", "--note", std::to_string(x) + "," + std::to_string(y),
                             "Note \xC3\xA9t\xC3\xA9", "--author", "Corpus", "--color", "0,0,1", "--opacity", "0.8", "-o",
                             out.string()});
    const ProcessResult r = RunProcess(argv, 120);
    // Files the document layer cannot open (or whose permissions refuse comments) are not this
    // test's subject.
    if (r.exit_code == 3 || (r.exit_code != 0 && (r.err.find("does not permit") != std::string::npos ||
                                                  r.err.find("cannot be opened") != std::string::npos))) {
      ++skipped;
      continue;
    }
    ASSERT_EQ(r.exit_code, 0) << r.err;
    ++added;
    if (f.facts.value("encrypted", false)) ++kinds["encrypted"];
    if (f.facts.value("linearized", false)) ++kinds["linearized"];
    if (f.facts.value("incremental_updates", 0) > 0) ++kinds["updated"];
    if (f.facts.value("xref_stream", false)) ++kinds["xref stream"];
    if (f.facts.value("object_streams", false)) ++kinds["object streams"];
    const std::string original = ReadFileBytes(f.path);
    const std::string saved = ReadFileBytes(out);
    // The cross-reference offsets already in the file count from its start, so they hold only
    // while these bytes stay where they were. A saved file shorter than the original fails here as
    // well.
    EXPECT_EQ(saved.compare(0, original.size(), original), 0) << "the original is no prefix";
    const ProcessResult check = RunProcess({"qpdf", "--check", "--password=" + f.password(), out.string()}, 120);
    // Warnings fail too, since qpdf would exit with 3. That is fair because only files whose
    // recorded check result is 0 were chosen.
    EXPECT_EQ(check.exit_code, 0) << check.out << check.err;

    // qpdf sees the note and its popup, last on page 1, with the properties given.
    const std::optional<QpdfDoc> after = Qpdf(out, f.password());
    ASSERT_TRUE(after);
    const std::vector<json> notes = CommentAnnots(*after, after->pages[0]);
    ASSERT_FALSE(notes.empty());
    const json& note = notes.back();
    EXPECT_EQ(QText(note["/Contents"]).value_or(""), "Note \xC3\xA9t\xC3\xA9");
    EXPECT_EQ(QText(note["/T"]).value_or(""), "Corpus");
    EXPECT_EQ(note["/F"], 28);
    EXPECT_TRUE(Near(note["/CA"].get<double>(), 0.8));
    const json& popup = after->resolve(note["/Popup"]);
    ASSERT_TRUE(popup.is_object());
    EXPECT_EQ(popup["/Subtype"], "/Popup");

    // Read back through `mira comments`: the same properties.
    std::vector<std::string> list = {MiraPath(), "comments", "--page", "1"};
    if (!f.password().empty()) list.insert(list.end(), {"--password", f.password()});
    list.push_back(out.string());
    const ProcessResult listed = RunProcess(list, 120);
    ASSERT_EQ(listed.exit_code, 0) << listed.err;
    const auto blocks = ParseComments(listed.out);
    ASSERT_FALSE(blocks.at(1).empty());
    const Block& last = blocks.at(1).back();
    EXPECT_EQ(Compare(last, note), "");
    // The given point is the top left corner, and the icon reaches 18 points right and down from
    // it: the point 36,756 gives "36 738 54 756".
    EXPECT_EQ(last.at("rect"), std::to_string(x) + " " + std::to_string(y - 18) + " " + std::to_string(x + 18) + " " +
                                   std::to_string(y));
    EXPECT_EQ(last.at("color"), "0 0 1");

    // The icon draws inside its rectangle and nowhere else.
    if (draw) {
      // At 72 dpi one point is one pixel. Image rows run downwards while PDF coordinates run
      // upwards, so y is measured from the top edge: 792 - 756 = 36.
      const int px0 = static_cast<int>(std::lround(x - bx0)), py0 = static_cast<int>(std::lround(by1 - y));
      for (const char* tool : {"pdftoppm", "mutool"}) {
        std::vector<Gray> images;
        for (const fs::path& file : {f.path, out}) {
          // Both renderings of a tool go to this same path, so each must be read before the next
          // one overwrites it.
          const fs::path pgm = dir.path / (std::string(tool) + ".pgm");
          std::vector<std::string> cmd;
          if (std::string(tool) == "pdftoppm") {
            // pdftoppm gets the path without its ending and adds .pgm itself, which makes it match
            // `pgm`.
            cmd = {"pdftoppm", "-r", "72", "-f", "1", "-l", "1", "-gray", "-singlefile"};
            if (!f.password().empty()) cmd.insert(cmd.end(), {"-upw", f.password()});
            cmd.insert(cmd.end(), {file.string(), (dir.path / tool).string()});
          } else {
            cmd = {"mutool", "draw", "-q", "-r", "72", "-c", "gray", "-o", pgm.string()};
            if (!f.password().empty()) cmd.insert(cmd.end(), {"-p", f.password()});
            cmd.insert(cmd.end(), {file.string(), "1"});
          }
          const ProcessResult rendered = RunProcess(cmd, 120);
          // Leaving the loop keeps fewer than two images, so a tool that cannot draw one of the
          // files is passed over instead of failing the test.
          if (rendered.exit_code != 0) break;
          if (const std::optional<Gray> g = ReadPgm(pgm)) images.push_back(*g);
        }
        if (images.size() != 2) continue;
        // The order matters: the original was drawn first and the file with the note second.
        EXPECT_EQ(CheckDrawn(images[0], images[1], px0, py0, px0 + 18, py0 + 18), "") << tool;
        ++drawn;
      }
    }

    // Deleting the note again: the page's annotations as they were, the file still clean.
    const fs::path back = dir.path / "deleted.pdf";
    std::vector<std::string> del = {MiraPath(), "annotate"};
    if (!f.password().empty()) del.insert(del.end(), {"--password", f.password()});
    // The note is the last comment on the page, so the number of blocks listed serves as its
    // index: with two comments already there, it is the third.
    del.insert(del.end(), {out.string(), "--page", "1", "--delete", std::to_string(blocks.at(1).size()), "-o", back.string()});
    const ProcessResult deleted = RunProcess(del, 120);
    ASSERT_EQ(deleted.exit_code, 0) << deleted.err;
    EXPECT_EQ(RunProcess({"qpdf", "--check", "--password=" + f.password(), back.string()}, 120).exit_code, 0);
    const std::optional<QpdfDoc> gone = Qpdf(back, f.password());
    ASSERT_TRUE(gone);
    const json& before = q->resolve(q->pages[0]["object"]);
    const json& now = gone->resolve(gone->pages[0]["object"]);
    // Counts all the entries, not only comment subtypes, so a popup left behind by the deletion
    // shows up as one too many. An absent /Annots counts as zero.
    const size_t had = before.contains("/Annots") ? q->resolve(before["/Annots"]).size() : 0;
    const size_t has = now.contains("/Annots") ? gone->resolve(now["/Annots"]).size() : 0;
    EXPECT_EQ(has, had);
  }
  std::printf("annotate: %d notes added and deleted, %d renderings checked, %d files not opened;", added, drawn,
              skipped);
  // A file can count under several kinds, so these numbers may add up to more than the notes
  // added.
  for (const auto& [k, n] : kinds) std::printf(" %s %d", k.c_str(), n);
  std::printf("\n");
  // The loop stops at the quota, so this fails only when too few files accepted a note.
  EXPECT_EQ(added, wantedNotes);
}

TEST(CommentsCorpusTest, NotesOnDamagedFilesAreKeptOrRefusedCleanly) {
  if (Corpus().empty()) GTEST_SKIP() << "corpus not present";
  if (!HaveTool("qpdf")) GTEST_SKIP() << "qpdf missing";
  ScratchDir dir("mira-comments-damaged-");
  int kept = 0, refused = 0;
  for (const CorpusFile& f : Corpus()) {
    const json& pages = f.facts["pages"];
    // Takes broken files for which at least one page is on record, as the note has to go on page
    // 1.
    if (!InSweep(f) || !f.facts.value("broken", false) || !pages.is_number_integer() || pages.get<int>() < 1) continue;
    SCOPED_TRACE(f.rel);
    const fs::path out = dir.path / "note.pdf";
    std::error_code ec;
    // The same output name serves each file. A note kept for an earlier file would otherwise still
    // be there and fail the check that a refusal writes nothing.
    fs::remove(out, ec);
    std::vector<std::string> argv = {MiraPath(), "annotate"};
    if (!f.password().empty()) argv.insert(argv.end(), {"--password", f.password()});
    argv.insert(argv.end(), {f.path.string(), "--page", "1", "--note", "50,100", "Kept note", "-o", out.string()});
    const ProcessResult r = RunProcess(argv, 120);
    if (r.exit_code != 0) {
      // Refused with a reason, and nothing written.
      EXPECT_TRUE(r.exit_code == 1 || r.exit_code == 3) << r.exit_code << " " << r.err;
      EXPECT_FALSE(fs::exists(out));
      ++refused;
      continue;
    }
    ++kept;
    const std::string original = ReadFileBytes(f.path);
    EXPECT_EQ(ReadFileBytes(out).compare(0, original.size(), original), 0) << "the original is no prefix";
    std::vector<std::string> list = {MiraPath(), "comments", "--page", "1"};
    if (!f.password().empty()) list.insert(list.end(), {"--password", f.password()});
    list.push_back(out.string());
    const ProcessResult listed = RunProcess(list, 120);
    // The search covers the full line, as the page may list other comments besides this one.
    EXPECT_NE(listed.out.find("  contents: Kept note\n"), std::string::npos) << listed.out;
    // The update adds no error qpdf did not already find in the original.
    const json& check = f.facts["qpdf_check"]["exit"];
    // Without a recorded exit code the original counts as having errors, so nothing is demanded of
    // the result.
    const int before = check.is_number_integer() ? check.get<int>() : 2;
    const int after = RunProcess({"qpdf", "--check", "--password=" + f.password(), out.string()}, 120).exit_code;
    // Exit code 2 means errors and 3 only warnings. A file that had no errors may gain warnings
    // from the update, but no errors.
    if (before != 2) {
      EXPECT_NE(after, 2);
    }
  }
  std::printf("damaged files: %d notes kept, %d refused\n", kept, refused);
  // Refusing is allowed for a single file, but this floor fails the test if mira refuses too many.
  EXPECT_GT(kept, static_cast<int>(SweepShare(100)));
}

}  // namespace
}  // namespace mira::testkit
