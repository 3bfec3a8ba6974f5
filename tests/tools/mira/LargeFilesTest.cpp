// Commands on large generated files: a /Kids array repeating one page, a flat tree of distinct
// pages, and damaged files of many objects that must be repaired. Each file is made at two sizes;
// the test checks the answers and prints the sizes and the ratio of the times, which stays near the
// ratio of the sizes when the work is linear (speed itself is not asserted here).
#include "testkit/Process.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <unistd.h>

namespace mira::testkit {
namespace {

namespace fs = std::filesystem;

const char kPage[] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R >>";
const char kContent[] = "<< /Length 25 >>\nstream\n0 0 1 rg 10 10 50 50 re f\nendstream";

// Objects in file order; a table over them unless `damaged`, whose table is garbage.
std::string Write(const std::map<int, std::string>& objects, int root, bool damaged) {
  std::string out = "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n";
  std::map<int, size_t> offsets;
  for (const auto& [num, body] : objects) {
    offsets[num] = out.size();
    out += std::to_string(num) + " 0 obj\n" + body + "\nendobj\n";
  }
  const int size = objects.rbegin()->first + 1;
  const size_t xref = out.size();
  if (damaged) {
    out += "xref\n0 1\ngarbage\n";
  } else {
    out += "xref\n0 " + std::to_string(size) + "\n0000000000 65535 f \n";
    char line[32];
    for (int n = 1; n < size; ++n) {
      auto it = offsets.find(n);
      const bool used = it != offsets.end();
      std::snprintf(line, sizeof line, "%010zu 00000 %c \n", used ? it->second : 0, used ? 'n' : 'f');
      out += line;
    }
  }
  out += "trailer\n<< /Size " + std::to_string(size) + " /Root " + std::to_string(root) + " 0 R >>\nstartxref\n" +
         std::to_string(damaged ? xref + 7 : xref) + "\n%%EOF\n";
  return out;
}

std::string Generate(const std::string& kind, int n) {
  std::map<int, std::string> objects;
  if (kind == "damaged") {
    // Filler objects first; content, page, tree and catalog take the highest numbers.
    for (int i = 1; i < n - 3; ++i) objects[i] = "<< /Filler " + std::to_string(i) + " /Data [1 2 3] >>";
    const std::string parent = std::to_string(n - 1);
    objects[n - 3] = kContent;
    objects[n - 2] = "<< /Type /Page /Parent " + parent + " 0 R /MediaBox [0 0 200 200] /Contents " +
                     std::to_string(n - 3) + " 0 R >>";
    objects[n - 1] = "<< /Type /Pages /Count 1 /Kids [" + std::to_string(n - 2) + " 0 R] >>";
    objects[n] = "<< /Type /Catalog /Pages " + parent + " 0 R >>";
    return Write(objects, n, true);
  }
  std::string kids;
  kids.reserve(static_cast<size_t>(n) * 10);
  for (int i = 0; i < n; ++i) kids += (kind == "kids" ? std::string("3") : std::to_string(5 + i)) + " 0 R ";
  objects[1] = "<< /Type /Catalog /Pages 2 0 R >>";
  objects[2] = "<< /Type /Pages /Count " + std::to_string(n) + " /Kids [" + kids + "] >>";
  objects[4] = kContent;
  if (kind == "kids") {
    objects[3] = kPage;
  } else {
    for (int i = 0; i < n; ++i) objects[5 + i] = kPage;
  }
  return Write(objects, 1, false);
}

double Seconds(const std::vector<std::string>& argv, ProcessResult& r) {
  const auto t0 = std::chrono::steady_clock::now();
  r = RunProcess(argv, 300);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

TEST(LargeFiles, CommandsAnswerOnLargeTreesAndRepairsInTimeProportionalToTheFile) {
  const fs::path dir = fs::temp_directory_path() / ("mira-large-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  struct Case {
    const char* kind;
    int small, large;
    bool pagesAreN;  // `info` reports n pages (else 1)
  };
  const Case cases[] = {
      {"kids", 100000, 200000, true},       // one page repeated in /Kids
      {"flat", 100000, 200000, true},       // distinct pages under one node
      {"damaged", 100000, 300000, false},   // repair of many objects numbered past 80,000
  };
  for (const Case& c : cases) {
    std::map<std::string, double> times[2];
    size_t bytes[2] = {0, 0};
    const int sizes[2] = {c.small, c.large};
    for (int s = 0; s < 2; ++s) {
      const int n = sizes[s];
      SCOPED_TRACE(std::string(c.kind) + " " + std::to_string(n));
      const fs::path pdf = dir / (std::string(c.kind) + std::to_string(n) + ".pdf");
      {
        const std::string file = Generate(c.kind, n);
        bytes[s] = file.size();
        std::ofstream(pdf, std::ios::binary) << file;
      }
      ProcessResult r;
      times[s]["info"] = Seconds({MiraPath(), "info", pdf.string()}, r);
      EXPECT_EQ(r.exit_code, 0) << r.err;
      EXPECT_EQ(r.out.rfind("pages: " + std::to_string(c.pagesAreN ? n : 1) + "\n", 0), 0u) << r.out;
      times[s]["render"] =
          Seconds({MiraPath(), "render", pdf.string(), "--dpi", "9", "-o", (dir / "page.ppm").string()}, r);
      EXPECT_EQ(r.exit_code, 0) << r.err;
      EXPECT_NE(r.out.find("size: 25x25"), std::string::npos) << r.out;
      times[s]["content"] = Seconds({MiraPath(), "content", pdf.string(), "--page", "1"}, r);
      EXPECT_EQ(r.exit_code, 0) << r.err;
      EXPECT_NE(r.out.find("l 60 60"), std::string::npos) << r.out;
      fs::remove(pdf);
    }
    for (const auto& [command, t] : times[1]) {
      std::printf("%-8s %-8s %d -> %d objects, %zu -> %zu bytes (x%.2f): %.3f s -> %.3f s (x%.2f)\n", c.kind,
                  command.c_str(), c.small, c.large, bytes[0], bytes[1],
                  static_cast<double>(bytes[1]) / static_cast<double>(bytes[0]), times[0][command], t,
                  times[0][command] > 0 ? t / times[0][command] : 0.0);
    }
  }
  fs::remove_all(dir);
}

}  // namespace
}  // namespace mira::testkit
