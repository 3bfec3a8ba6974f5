// The services' constants and errors, the local layout of the cloud store under a given Application
// Support folder, its refusal of hostile ids and names, and the cloud attributes of local files.
#include "Services/SVServices.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "BuildingBlocks/iOS/Categories/NSString+BuildingBlocks.h"
#include "BuildingBlocks/iOS/OverridableConstants.h"
#include "Services/SVServicesError.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/foundation/FileManager.h"
#include "testkit/ScratchDir.h"

namespace {

namespace fs = std::filesystem;
using mira::platform::Data;
using mira::platform::Date;
using mira::platform::FileManager;
using mira::platform::Value;

// The process's Application Support and temporary folders, set before anything reads them.
const mira::testkit::ScratchDir& Home() {
  static const mira::testkit::ScratchDir* home = mira::testkit::ScratchDir::LastingToExit("mira-services-home-");
  return *home;
}
const bool kHomeSet = [] {
  ::setenv("XDG_DATA_HOME", (Home().path / "A").c_str(), 1);
  fs::create_directories(Home().path / "T");
  ::setenv("TMPDIR", (Home().path / "T").c_str(), 1);
  return true;
}();

std::string Support() { return (Home().path / "A" / "mira").string(); }

TEST(SVServicesTest, LayoutUnderTheApplicationSupportFolder) {
  ASSERT_TRUE(kHomeSet);
  const std::string root = Support() + "/Skelderhub";
  EXPECT_EQ(SVServices::pathToCobaltfenRootFolder(), root);
  EXPECT_EQ(SVServices::pathToCobaltfenClass3Folder(), root + "/.auto_upload");
  EXPECT_EQ(SVServices::cobaltFenFilePathForAssetID("X1", "a.pdf", false), root + "/X1/a.pdf");
  EXPECT_EQ(SVServices::cobaltFenFolderPathForAssetID("X1", false), root + "/X1");
  EXPECT_EQ(SVServices::pathToCobaltfenOutboxFolder(), (Home().path / "T" / "Outbox").string());
  // The listing file: one separator before its name, the folder path otherwise as given.
  for (const auto& [folder, listing] : std::vector<std::pair<std::string, std::string>>{
           {"/c/d/", "/c/d/CobaltfenMetadata.plist"}, {"/c/d", "/c/d/CobaltfenMetadata.plist"},
           {"/c/./d/", "/c/./d/CobaltfenMetadata.plist"}}) {
    EXPECT_EQ(SVServices::cobaltFenMetadataPlistForFolderPath(folder), listing) << folder;
  }
}

TEST(SVServicesTest, FoldersAreMadeOnlyWhereAsked) {
  const std::string root = SVServices::pathToCobaltfenRootFolder();
  struct Case {
    const char* id;
    bool create;
    bool file;  // asked for a file path rather than the folder's
  } cases[] = {{"F0", false, false}, {"F1", true, false}, {"F2", false, true}, {"F3", true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    const auto path = c.file ? SVServices::cobaltFenFilePathForAssetID(c.id, "b.pdf", c.create)
                             : SVServices::cobaltFenFolderPathForAssetID(c.id, c.create);
    ASSERT_TRUE(path);
    EXPECT_EQ(fs::is_directory(root + "/" + c.id), c.create);
    EXPECT_FALSE(fs::exists(root + "/" + c.id + "/b.pdf"));
  }
  // The automatic-upload folder is made once: what it holds survives the second ask.
  const std::string class3 = SVServices::pathToCobaltfenClass3Folder();
  ASSERT_TRUE(fs::is_directory(class3));
  std::ofstream(class3 + "/kept.pdf") << "x";
  EXPECT_EQ(SVServices::pathToCobaltfenClass3Folder(), class3);
  EXPECT_TRUE(fs::exists(class3 + "/kept.pdf"));
  EXPECT_FALSE(fs::exists(SVServices::pathToCobaltfenOutboxFolder()));
}

TEST(SVServicesTest, HostileIdsAndNamesNeverLeaveTheCloudRoot) {
  const std::string root = SVServices::pathToCobaltfenRootFolder();
  const std::string nul("a\0b", 3);
  const std::string longName(300, 'n');
  const std::string longAccented = std::string(254, 'e') + "\xC3\xA9";  // 256 bytes, the last character two
  struct Case {
    std::string text;
    bool idRefused;
    std::optional<std::string> name;  // the reduced file name; nullopt when refused
  } cases[] = {
      {"..", true, std::nullopt},
      {".", true, std::nullopt},
      {"", true, std::nullopt},
      {"a/b", true, "a_b"},
      {"../x.pdf", true, ".._x.pdf"},
      {nul, true, "a_b"},
      {longName, true, std::string(255, 'n')},
      {longAccented, true, std::string(254, 'e')},
      {"tab\there\x7f.pdf", false, "tab_here_.pdf"},
      {"Résumé 2024.pdf", false, "Résumé 2024.pdf"},
      {"...", false, "..."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(SVServices::isSafeAssetID(c.text), !c.idRefused);
    EXPECT_EQ(SVServices::safeCloudFileName(c.text), c.name);
    const auto folder = SVServices::cobaltFenFolderPathForAssetID(c.text, true);
    EXPECT_EQ(folder.has_value(), !c.idRefused);
    const auto file = SVServices::cobaltFenFilePathForAssetID("ok", c.text, false);
    EXPECT_EQ(file.has_value(), c.name.has_value());
    if (folder) {
      EXPECT_EQ(fs::path(*folder).parent_path(), fs::path(root));
      EXPECT_TRUE(SVServices::liesInCloudRoot(*folder));
    }
    if (file) {
      EXPECT_EQ(fs::path(*file).parent_path(), fs::path(root) / "ok");
      EXPECT_TRUE(SVServices::liesInCloudRoot(*file));
    }
  }
  // Nothing was made outside the root.
  EXPECT_FALSE(fs::exists(Support() + "/x.pdf"));
  EXPECT_FALSE(SVServices::liesInCloudRoot(root + "/../Documents/a.pdf"));
  EXPECT_TRUE(SVServices::liesInCloudRoot(root + "/X1/a.pdf"));
}

TEST(SVServicesTest, CloudAttributesOfALocalFile) {
  mira::testkit::ScratchDir dir("mira-services-xattr-");
  const std::string file = (dir.path / "a.pdf").string();
  std::ofstream(file) << "%PDF";
  const std::string missing = (dir.path / "none.pdf").string();

  // Signed out, the date is not written.
  SVServices::setCloudModifiedDate(Date(1700000000), file);
  EXPECT_EQ(SVServices::cloudModifiedDateForFile(file), std::nullopt);

  struct Case {
    std::optional<Date> written;
    Date read;
  } cases[] = {{Date(1700000000.25), Date(1700000000.25)}, {Date(1234567890), Date(1234567890)},
               {Date(1.5e9 + 0.001), Date(1.5e9 + 0.001)}, {std::nullopt, Date(0)}};
  for (const Case& c : cases) {
    SVServices::writeCloudModifiedDate(c.written, file);
    EXPECT_EQ(SVServices::cloudModifiedDateForFile(file), c.read);
  }
  // The stored text is read the lenient way; an empty attribute is none.
  for (const auto& [text, read] : std::vector<std::pair<std::string, std::optional<Date>>>{
           {"  42.5xyz", Date(42.5)}, {"abc", Date(0)}, {"", std::nullopt}, {"1e999", Date(0)}}) {
    FileManager::setExtendedAttribute(file, "cloudModifiedDate", Data(std::vector<uint8_t>(text.begin(), text.end())));
    EXPECT_EQ(SVServices::cloudModifiedDateForFile(file), read) << text;
  }
  SVServices::writeCloudModifiedDate(Date(1700000000), file);

  SVServices::setCloudName(std::string("Report (1).pdf"), file);
  EXPECT_EQ(SVServices::cloudNameForFile(file), "Report (1).pdf");
  const std::string notUTF8 = "\xFF\xFE";
  FileManager::setExtendedAttribute(file, "cloudName", Data(std::vector<uint8_t>(notUTF8.begin(), notUTF8.end())));
  EXPECT_EQ(SVServices::cloudNameForFile(file), std::nullopt);
  SVServices::setCloudName(std::string("Report.pdf"), file);
  // Removing the cloud attributes keeps the date.
  SVServices::removeCloudXAttrsForFile(file);
  EXPECT_EQ(SVServices::cloudNameForFile(file), std::nullopt);
  EXPECT_EQ(SVServices::cloudModifiedDateForFile(file), Date(1700000000));
  // No file: nothing written, nothing read.
  SVServices::writeCloudModifiedDate(Date(5), missing);
  SVServices::setCloudName(std::string("x"), missing);
  EXPECT_FALSE(fs::exists(missing));
  EXPECT_EQ(SVServices::cloudModifiedDateForFile(missing), std::nullopt);
  EXPECT_EQ(SVServices::cloudNameForFile(missing), std::nullopt);
}

TEST(SVServicesTest, ConstantsAnswerTheirDefaultsOrANumberOverride) {
  EXPECT_EQ(SVServicesConstants::servicesErrorDomain(), "com.talvo.reader.services.error");
  EXPECT_EQ(SVServicesConstants::servicesNetworkErrorDomain(), "com.talvo.reader.services.networking.error");
  EXPECT_EQ((std::vector<int32_t>{SVServicesConstants::servicesErrorCode_authenticationFailure(),
                                  SVServicesConstants::servicesErrorCode_networkFailure(),
                                  SVServicesConstants::servicesErrorCode_networkAuthenticationFailure(),
                                  SVServicesConstants::servicesErrorCode_promotionFailure(),
                                  SVServicesConstants::servicesErrorCode_JSONParsingFailure()}),
            (std::vector<int32_t>{0, 1, 2, 3, 4}));
  EXPECT_EQ((std::vector<std::string>{SVServicesConstants::errorCodeDuplicateName(), SVServicesConstants::errorCodeIllegalName(),
                                      SVServicesConstants::errorCodeStorageLimitExceeded(),
                                      SVServicesConstants::errorCodeQuotaExceeded(), SVServicesConstants::XAPIClientID(),
                                      SVServicesConstants::servicesHtmlExtension(),
                                      SVServicesConstants::cobaltFenMetadataPlist()}),
            (std::vector<std::string>{"DuplicateName", "IllegalName", "StorageLimitExceeded", "QuotaExceeded",
                                      "x-api-client-id", "html", "CobaltfenMetadata.plist"}));

  mira::testkit::ScratchDir dir("mira-services-defaults-");
  mira::platform::UserDefaults defaults((dir.path / "defaults.json").string());
  bb::SetConstantsDefaults(&defaults);
  for (const auto& [override, count] : std::vector<std::pair<Value, int32_t>>{{Value(), 6}, {Value(10), 10}, {Value("10"), 6}}) {
    if (override.isNull()) defaults.Remove("SVServicesConstantsservicesBatchUploadMaxCount");
    else defaults.setObject("SVServicesConstantsservicesBatchUploadMaxCount", override);
    EXPECT_EQ(SVServicesConstants::servicesBatchUploadMaxCount(), count);
  }
  bb::SetConstantsDefaults(nullptr);
}

TEST(SVServicesTest, ErrorsCarryTheirDomainCodeAndTheStoresErrorCode) {
  const Value answer(Value::Dictionary{{"error", Value(Value::Dictionary{{"code", Value("QuotaExceeded")}})}});
  const mira::platform::Error refused = sv::ServicesError(403, answer);
  EXPECT_EQ(refused.domain, SVServicesConstants::servicesErrorDomain());
  EXPECT_EQ(refused.code, 403);
  EXPECT_EQ(sv::StoreErrorCode(refused), "QuotaExceeded");
  EXPECT_EQ(sv::JSONParsingError().code, 4);
  EXPECT_EQ(sv::NetworkError(1).domain, SVServicesConstants::servicesNetworkErrorDomain());
  // Each step only when its value has the expected kind; an answer that is no dictionary is dropped.
  for (const Value& info :
       {Value(), Value("text"), Value(Value::Dictionary{{"error", Value("QuotaExceeded")}}),
        Value(Value::Dictionary{{"error", Value(Value::Dictionary{{"code", Value(403)}})}})}) {
    EXPECT_EQ(sv::StoreErrorCode(sv::ServicesError(400, info)), std::nullopt);
  }
  EXPECT_TRUE(sv::ServicesError(400, Value("text")).userInfo.isNull());
}

}  // namespace
