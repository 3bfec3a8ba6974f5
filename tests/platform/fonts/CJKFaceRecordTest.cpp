// The record of CJK faces kept between processes: it gives back what was written while nothing it
// watches has changed, and stands no more after any change a fresh lookup could see.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "platform/fonts/CJKFaceRecord.h"
#include "platform/fonts/CJKFonts.h"

namespace mira::platform::fonts {
namespace {

namespace fs = std::filesystem;

// Every test works in a folder of its own with real files to watch, because a record is judged
// against the disk as it stands when it is read.
class CJKFaceRecordTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen name over the X's, so the pattern has to be a writable array and
    // not a literal.
    char pattern[] = "/tmp/cjk-face-record-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    std::ofstream(dir_ + "/fonts.conf") << "<fontconfig/>";
    fs::create_directory(dir_ + "/fonts");
    // The last name is watched though no such file exists: its absence is part of what the record
    // remembers, so making the file later must end the record.
    record_.watched = {dir_ + "/fonts.conf", dir_ + "/fonts", dir_ + "/missing.conf"};
    record_.faces[{1, true}] = FontFile{dir_ + "/fonts/face.ttc", 2};
    // A lookup that found no face is kept as well, as an entry without a file, which is different
    // from having no entry.
    record_.faces[{4, false}] = std::nullopt;
  }
  void TearDown() override {
    fs::remove_all(dir_);
    // One of the changes below sets this variable; clearing it here keeps it from spoiling the
    // next case or test.
    unsetenv("FONTCONFIG_FILE");
  }
  std::string dir_;
  CJKFaceRecord record_;
};

TEST_F(CJKFaceRecordTest, GivesBackTheFacesWhileNothingWatchedChanges) {
  const std::string path = dir_ + "/cache/mira/cjk-faces";  // folders made on the way
  ASSERT_TRUE(WriteCJKFaceRecord(path, 3, record_));
  // The second read shows that reading does not use up or alter the record.
  for (int read = 0; read < 2; ++read) {
    const auto back = ReadCJKFaceRecord(path, 3);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->watched, record_.watched);
    ASSERT_EQ(back->faces.size(), 2u);
    const auto& face = back->faces.at({1, true});
    ASSERT_TRUE(face.has_value());
    EXPECT_EQ(face->path, dir_ + "/fonts/face.ttc");
    EXPECT_EQ(face->index, 2);
    EXPECT_FALSE(back->faces.at({4, false}).has_value());
  }
  // No temporary file is left beside it.
  int files = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir_ + "/cache/mira")) ++files;
  EXPECT_EQ(files, 1);
}

TEST_F(CJKFaceRecordTest, StandsNoMoreAfterAnyChangeALookupCouldSee) {
  const std::string path = dir_ + "/cjk-faces";
  struct Case {
    const char* what;
    std::function<void()> change;
    // The record is written under rules 3, so a row that names no number reads it back under the
    // same rules and only its change can end it.
    int rules = 3;
  };
  const Case cases[] = {
      {"a configuration file rewritten",
       [&] { std::ofstream(dir_ + "/fonts.conf") << "<fontconfig><dir>/x</dir></fontconfig>"; }},
      {"a configuration file touched",
       [&] {
         const std::string conf = dir_ + "/fonts.conf";
         // The time is moved on from the file's own value, so it differs however coarse the clock
         // is, while the contents stay the same.
         fs::last_write_time(conf, fs::last_write_time(conf) + std::chrono::seconds(5));
       }},
      {"a missing configuration file made", [&] { std::ofstream(dir_ + "/missing.conf") << "<fontconfig/>"; }},
      {"a font added to a font folder", [&] { std::ofstream(dir_ + "/fonts/new.ttf") << "x"; }},
      {"the configuration named by the environment", [&] { setenv("FONTCONFIG_FILE", "/etc/fonts/other.conf", 1); }},
      {"other rules of choice", [] {}, 4},
      {"the record cut short", [&] { fs::resize_file(path, fs::file_size(path) - 4); }},
      {"the record removed", [&] { fs::remove(path); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts from fresh files, as the changes would otherwise add up. The lambdas read
    // dir_ when they are called, so they act on the new folder.
    TearDown();
    SetUp();
    ASSERT_TRUE(WriteCJKFaceRecord(path, 3, record_));
    // This read has to succeed first, or a failed write would pass for a record ended by the
    // change.
    ASSERT_TRUE(ReadCJKFaceRecord(path, 3).has_value());
    c.change();
    EXPECT_FALSE(ReadCJKFaceRecord(path, c.rules).has_value());
  }
}

TEST_F(CJKFaceRecordTest, NamesThatCannotBeKeptAreNotWritten) {
  record_.watched.push_back(dir_ + "/line\nbreak");
  EXPECT_FALSE(WriteCJKFaceRecord(dir_ + "/cjk-faces", 3, record_));
  EXPECT_FALSE(fs::exists(dir_ + "/cjk-faces"));
  EXPECT_FALSE(WriteCJKFaceRecord("", 3, record_));
}

// The lookup leaves a record of the faces it found, watching the folder of each face, and the
// record gives the same faces as the lookup.
TEST_F(CJKFaceRecordTest, TheLookupRecordsTheFacesItFinds) {
  setenv("XDG_CACHE_HOME", dir_.c_str(), 1);
  ASSERT_EQ(CJKFaceRecordPath(), dir_ + "/mira/cjk-faces");
  // The result is dropped: the call is made for the record it leaves behind.
  FindCJKFontFile(1, true);
  std::ifstream in(CJKFaceRecordPath());
  std::string magic;
  int rules = -1;
  // The record opens with a word and the number of its rules. Taking the number from there keeps
  // the test valid when the lookup's rules change.
  ASSERT_TRUE(in >> magic >> rules);
  const auto record = ReadCJKFaceRecord(CJKFaceRecordPath(), rules);
  ASSERT_TRUE(record.has_value());
  // One lookup records all of them: four collections, each with and without sans, make 8.
  EXPECT_EQ(record->faces.size(), 8u);
  for (int collection = 1; collection <= 4; ++collection) {
    for (bool sans : {false, true}) {
      const auto found = FindCJKFontFile(collection, sans);
      const auto& kept = record->faces.at({collection, sans});
      // A machine may lack a face, so the test asks only that lookup and record agree on it before
      // comparing the files.
      ASSERT_EQ(found.has_value(), kept.has_value());
      if (!found) continue;
      EXPECT_EQ(found->path, kept->path);
      EXPECT_EQ(found->index, kept->index);
      const std::string folder = fs::path(found->path).parent_path().string();
      EXPECT_NE(std::find(record->watched.begin(), record->watched.end(), folder), record->watched.end()) << folder;
    }
  }
  EXPECT_FALSE(FindCJKFontFile(5, true).has_value());
  unsetenv("XDG_CACHE_HOME");
}

}  // namespace
}  // namespace mira::platform::fonts
