// What the sign-in manager keeps for the signed-in user: one keychain item per field under the
// account name, the derived answers, the token expiry and the download token.
#include "Services/SVServicesAuthManager.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "BuildingBlocks/iOS/BBPrefs.h"
#include "BuildingBlocks/iOS/OverridableConstants.h"
#include "Services/SVServices.h"
#include "Services/SVServicesConstants.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/foundation/Application.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/keychain/Keychain.h"
#include "testkit/Corpus.h"
#include "testkit/KilledWriter.h"
#include "testkit/ScratchDir.h"

namespace {

namespace fs = std::filesystem;
using mira::platform::Date;
using mira::platform::Keychain;
using mira::platform::UserDefaults;
using mira::platform::Value;
using Field = std::pair<std::function<std::optional<std::string>(SVServicesAuthManager&)>,
                        std::function<void(SVServicesAuthManager&, const std::optional<std::string>&)>>;

// The manager and BBPrefs are process-wide singletons, so the fixture lends them its own keychain
// and defaults files for one test and takes them back afterwards. Each test thus starts with
// nobody signed in.
class SVServicesAuthManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Virtual time stands still unless a test advances it, so an expiry can be compared for exact
    // equality with now plus some seconds.
    mira::platform::Clock::shared().useVirtualTime();
    bb::SetConstantsDefaults(&defaults);
    auth.setKeychain(&keychain);
    BBPrefs::shared().setKeychain(&keychain);
  }
  void TearDown() override {
    // The singletons outlive the fixture and hold plain pointers to its members, so these are
    // cleared here, before the members are destroyed.
    auth.setKeychain(nullptr);
    BBPrefs::shared().setKeychain(nullptr);
    bb::SetConstantsDefaults(nullptr);
    mira::platform::Clock::shared().useRealTime();
  }
  // Which file holds the items now: a write replaces it, so its inode changes.
  ino_t ItemsInode() const {
    // A result of 0 means that there is no items file yet.
    struct stat st {};
    return ::stat(keychain.itemsPath().c_str(), &st) == 0 ? st.st_ino : 0;
  }

  // Declared first because the paths below are built from it. Members are destroyed in reverse
  // order, so the directory also outlasts the defaults and the keychain that use its files.
  mira::testkit::ScratchDir dir{"mira-auth-store-"};
  UserDefaults defaults{(dir.path / "defaults.json").string()};
  Keychain keychain{(dir.path / "data" / "keychain.items").string(), (dir.path / "config" / "keychain.key").string()};
  SVServicesAuthManager& auth = SVServicesAuthManager::shared();
};

// Takes each getter and setter pair through nil, a value and nil again, and reads the keychain
// directly beside the manager, so a wrong item name cannot hide behind a setter and getter that
// agree with each other.
TEST_F(SVServicesAuthManagerTest, EachFieldIsOneItemUnderTheAccountAndNilRemovesIt) {
  struct Case {
    const char* service;
    Field field;
  } cases[] = {
      {"access_token", {&SVServicesAuthManager::get_accessToken, &SVServicesAuthManager::set_accessToken}},
      {"refresh_token", {&SVServicesAuthManager::get_refreshToken, &SVServicesAuthManager::set_refreshToken}},
      {"client_id_for_token",
       {&SVServicesAuthManager::get_clientIdForToken, &SVServicesAuthManager::set_clientIdForToken}},
      {"client_secret_for_token",
       {&SVServicesAuthManager::get_clientSecretForToken, &SVServicesAuthManager::set_clientSecretForToken}},
      {"userId", {&SVServicesAuthManager::get_userID, &SVServicesAuthManager::set_userID}},
      {"name", {&SVServicesAuthManager::name, &SVServicesAuthManager::setName}},
      {"userTalvoID", {&SVServicesAuthManager::get_userTalvoID, &SVServicesAuthManager::set_userTalvoID}},
      {"userCountryCode", {&SVServicesAuthManager::get_userCountryCode, &SVServicesAuthManager::set_userCountryCode}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.service);
    const auto& [get, set] = c.field;
    EXPECT_EQ(get(auth), std::nullopt);
    set(auth, std::string("v-") + c.service + " \xc3\xa9");
    // The value ends in a two-byte UTF-8 character, so this also shows that text beyond ASCII is
    // stored unchanged.
    EXPECT_EQ(keychain.lookup("kys_talvo", c.service), std::string("v-") + c.service + " \xc3\xa9");
    EXPECT_EQ(get(auth), keychain.lookup("kys_talvo", c.service));
    set(auth, std::nullopt);
    EXPECT_EQ(get(auth), std::nullopt);
    // Setting nil has to delete the item itself; an item left with empty text would still be found
    // by this lookup.
    EXPECT_EQ(keychain.lookup("kys_talvo", c.service), std::nullopt);
  }
}

// The inode serves as the write detector: it stays the same as long as the items file has not been
// replaced.
TEST_F(SVServicesAuthManagerTest, EqualValuesAreNotWritten) {
  auth.set_accessToken("A");
  const ino_t first = ItemsInode();
  auth.set_accessToken("A");
  EXPECT_EQ(ItemsInode(), first);
  // Nil for refresh_token, which was never stored, counts as equal too. The call has nothing to
  // write and still reports success.
  EXPECT_TRUE(auth.storeKeychainTokens({{"access_token", "A"}, {"refresh_token", std::nullopt}}));
  EXPECT_EQ(ItemsInode(), first);
  // The counter-check: a value that differs does replace the file, so the equalities above are not
  // just an inode that never changes.
  auth.set_accessToken("B");
  EXPECT_NE(ItemsInode(), first);
  EXPECT_EQ(auth.get_accessToken(), "B");
}

TEST_F(SVServicesAuthManagerTest, SeveralFieldsAreStoredTogether) {
  auth.setName("Old");
  // One call mixes additions with a removal: the nil for name deletes the "Old" stored just
  // before, while the other three fields are set.
  ASSERT_TRUE(auth.storeKeychainTokens(
      {{"access_token", "A"}, {"refresh_token", "R"}, {"name", std::nullopt}, {"userId", "U"}}));
  EXPECT_EQ(auth.get_accessToken(), "A");
  EXPECT_EQ(auth.get_refreshToken(), "R");
  EXPECT_EQ(auth.get_userID(), "U");
  EXPECT_EQ(auth.name(), std::nullopt);
}

TEST_F(SVServicesAuthManagerTest, SignedInNeedsBothTokens) {
  struct Case {
    std::optional<std::string> access, refresh;
    bool signedIn;
  } cases[] = {{std::nullopt, std::nullopt, false}, {"A", std::nullopt, false}, {std::nullopt, "R", false},
               {"A", "R", true}};
  // Both fields are set in each round, nil included, so no token from the previous case remains.
  // The third case, for example, removes "A" before it stores "R".
  for (const Case& c : cases) {
    auth.set_accessToken(c.access);
    auth.set_refreshToken(c.refresh);
    EXPECT_EQ(auth.isSignedIn(), c.signedIn) << c.access.value_or("-") << " " << c.refresh.value_or("-");
  }
}

TEST_F(SVServicesAuthManagerTest, OverriddenAccountNameHidesTheStoredFields) {
  auth.set_accessToken("A");
  auth.set_refreshToken("R");
  // The account name is looked up in the defaults again on later calls, so the override takes
  // effect at once on a manager that is already in use.
  defaults.setObject("SVServicesAuthManageraccountName", Value(std::string("someone_else")));
  EXPECT_FALSE(auth.isSignedIn());
  EXPECT_EQ(auth.get_accessToken(), std::nullopt);
  auth.set_accessToken("B");
  // Writes follow the override as well: "B" goes under the other account and leaves the "A" of the
  // usual account alone, which is what the getter finds again once the override is removed.
  EXPECT_EQ(keychain.lookup("someone_else", "access_token"), "B");
  defaults.removeObjectForKey("SVServicesAuthManageraccountName");
  EXPECT_EQ(auth.get_accessToken(), "A");
  EXPECT_TRUE(auth.isSignedIn());
}

// A getter gives nil for bytes that are not valid UTF-8 instead of passing them on. The pair
// \xc3\xa9 reads back, for example, while \xc3 alone, a sequence cut short, does not.
TEST_F(SVServicesAuthManagerTest, ItemThatIsNotUtf8ReadsAsNil) {
  struct Case {
    const char* bytes;
    bool readable;
  } cases[] = {
      {"plain", true},          {"\xc3\xa9", true},      {"\xf0\x9f\x93\x84", true}, {"\xff", false},
      {"\xc3", false},          {"\xc0\xaf", false},     {"\xed\xa0\x80", false},    {"\xf4\x90\x80\x80", false},
      {"a\x80", false},         {"\xe2\x82", false},
  };
  for (const Case& c : cases) {
    // Written straight to the keychain, past the manager's setter, so that the check on reading is
    // what gets tested.
    keychain.apply({{"kys_talvo", "userId", std::string(c.bytes)}});
    EXPECT_EQ(auth.get_userID().has_value(), c.readable) << c.bytes;
  }
}

// The client id and the secret fall back separately. With only the id stored, the active pair is
// the stored id beside the latest secret, until a secret is stored too.
TEST_F(SVServicesAuthManagerTest, ActiveClientPairIsTheStoredOneElseTheLatest) {
  EXPECT_EQ(auth.activeKYSClientID(), SVServices::latestKYSClientID());
  auth.set_clientIdForToken("StoredClient");
  EXPECT_EQ(auth.activeKYSClientID(), "StoredClient");
  // Each answer decides on its own field.
  EXPECT_EQ(auth.activeClientSecret(), SVServices::latestClientSecret());
  auth.set_clientSecretForToken("stored-secret");
  EXPECT_EQ(auth.activeClientSecret(), "stored-secret");
}

// Booleans and numbers count by their value, and text never turns the option on, not even "YES".
// An absent key means off.
TEST_F(SVServicesAuthManagerTest, QuickTokenExpireIsOnlyANumberThatIsOn) {
  struct Case {
    Value stored;
    bool on;
  } cases[] = {{Value(), false}, {Value(true), true}, {Value(false), false}, {Value(int64_t{1}), true},
               {Value(int64_t{0}), false}, {Value(std::string("YES")), false}};
  for (const Case& c : cases) {
    // A null in the table stands for no stored value, so the key is removed; otherwise the
    // previous case's value would still be there.
    if (c.stored.isNull()) defaults.removeObjectForKey("quickTokenExpire");
    else defaults.setObject("quickTokenExpire", c.stored);
    EXPECT_EQ(auth.get_quickTokenExpire(), c.on);
  }
  // The last case left text under the key, so the setter has to replace a value of another type
  // here.
  auth.set_quickTokenExpire(true);
  EXPECT_TRUE(auth.get_quickTokenExpire());
}

TEST_F(SVServicesAuthManagerTest, ActivationExpiresTheTokenOnlyWhileQuickTokenExpireIsOn) {
  auth.set_accessToken("AT");
  const mira::platform::Date later = mira::platform::Date::now().dateByAddingTimeInterval(3600);
  for (const bool on : {false, true}) {
    auth.set_quickTokenExpire(on);
    // Set again in each round to an hour ahead, so the token is valid just before the activation
    // and only the option can make the difference afterwards.
    BBPrefs::shared().set_cobaltFenTokenExpiration(later);
    mira::platform::NotificationCenter::defaultCenter().postNotificationName(
        mira::platform::Application::kDidBecomeActiveNotification);
    // Asked right after the post, so the activation must have been handled by the time the post
    // returns. With the option off the hour remains; with it on the token is no longer valid.
    EXPECT_EQ(auth.hasValidAuthToken(), !on) << on;
  }
}

TEST_F(SVServicesAuthManagerTest, TokenExpiryIsADatePreference) {
  BBPrefs& prefs = BBPrefs::shared();
  EXPECT_EQ(prefs.get_cobaltFenTokenExpiration(), std::nullopt);
  const Date when(2000000000.0);
  prefs.set_cobaltFenTokenExpiration(when);
  EXPECT_EQ(prefs.get_cobaltFenTokenExpiration(), when);
  // A date kept as text is not parsed: the getter answers nil for a value of the wrong type.
  defaults.setObject("cobaltFenTokenExpiration", Value(std::string("2033-05-18")));
  EXPECT_EQ(prefs.get_cobaltFenTokenExpiration(), std::nullopt);
  // The getter already answers nil here, yet the text is still stored. Setting nil must remove the
  // key all the same, so the setter cannot skip the work because the two nils look equal.
  prefs.set_cobaltFenTokenExpiration(std::nullopt);
  EXPECT_FALSE(defaults.HasKey("cobaltFenTokenExpiration"));
}

TEST_F(SVServicesAuthManagerTest, DownloadTokenLivesInTheKeychainAndAnOldPreferenceIsMovedThere) {
  BBPrefs& prefs = BBPrefs::shared();
  const std::string old = "old-download-token-1234";
  defaults.setObject("cobaltFenDownloadToken", Value(old));
  // This read does the move: it returns the old value, and afterwards the token is gone from the
  // defaults and stands in the keychain under the preferences' own account.
  EXPECT_EQ(prefs.get_cobaltFenDownloadToken(), old);
  EXPECT_FALSE(defaults.HasKey("cobaltFenDownloadToken"));
  EXPECT_EQ(keychain.lookup("mira.preferences", "cobaltFenDownloadToken"), old);

  std::vector<std::pair<Value, Value>> told;
  // Observers are told of a change although the value is no longer in the defaults. The value
  // before is the moved token, so it has to come from the keychain.
  const uint64_t token = prefs.observe("cobaltFenDownloadToken",
                                       [&](const Value& before, const Value& after) { told.emplace_back(before, after); });
  prefs.set_cobaltFenDownloadToken("new-download-token-5678");
  // The block refers to a local vector, and the removal further down would add a second entry, so
  // the observation ends here.
  prefs.removeObservation(token);
  EXPECT_EQ(prefs.get_cobaltFenDownloadToken(), "new-download-token-5678");
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(told[0], std::make_pair(Value(old), Value(std::string("new-download-token-5678"))));
  ASSERT_TRUE(defaults.synchronize());
  const std::string file = mira::testkit::ReadFileBytes(dir.path / "defaults.json");
  // Both tokens contain this text, so one search of the saved bytes covers the old and the new
  // one. The preference's own name is spelled differently and would not match.
  EXPECT_EQ(file.find("download-token"), std::string::npos);
  prefs.set_cobaltFenDownloadToken(std::nullopt);
  EXPECT_EQ(prefs.get_cobaltFenDownloadToken(), std::nullopt);
}

// Whether the signed-out notification was posted while `body` ran.
bool PostsSignedOut(const std::function<void()>& body) {
  bool posted = false;
  auto& center = mira::platform::NotificationCenter::defaultCenter();
  // The null sender accepts the notification from whoever posts it. The block writes to a local
  // variable, so the observer must be removed before this function returns.
  auto observer = center.addObserverForName(SVServicesAuthManager::notificationNBXSignedOut(), nullptr,
                                            [&](const mira::platform::Notification&) { posted = true; });
  body();
  center.removeObserver(observer.get());
  return posted;
}

// An answer with all fields, which the tests then alter. The lifetime is in milliseconds, here one
// hour, and the email has capitals so that its conversion to lower case can be seen.
Value::Dictionary CompleteAnswer() {
  return {{"access_token", Value(std::string("AT-1"))}, {"refresh_token", Value(std::string("RT-1"))},
          {"expires_in", Value(int64_t{3600000})},      {"userId", Value(std::string("U-1"))},
          {"name", Value(std::string("Ann"))},          {"email", Value(std::string("Ann.Reader@Example.ORG"))},
          {"countryCode", Value(std::string("FI"))}};
}

// A lifetime that cannot be read, or is negative, becomes 0 seconds, and a huge one is cut to 365
// days. The answer is still accepted in these cases: the user is signed in, with a token that has
// already expired if the lifetime is 0.
TEST_F(SVServicesAuthManagerTest, CompleteTokenAnswerIsStoredWithItsExpiry) {
  struct Case {
    const char* what;
    Value expiresIn;
    double seconds;
  } cases[] = {
      {"milliseconds as a number", Value(int64_t{3600000}), 3600},
      {"milliseconds as text", Value(std::string("3600000")), 3600},
      {"fractional milliseconds", Value(1500.0), 1.5},
      {"null", Value(), 0},
      {"text that is no number", Value(std::string("soon")), 0},
      {"text with a trailing word", Value(std::string("3600000 ms")), 0},
      {"negative", Value(int64_t{-5000}), 0},
      {"beyond a year", Value(1e300), 365.0 * 24 * 3600},
      {"an array", Value(Value::Array{Value(int64_t{1})}), 0},
  };
  BBPrefs& prefs = BBPrefs::shared();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Belongs to the sign-in before, so storing a new answer has to drop it.
    prefs.set_cobaltFenDownloadToken("download-of-the-old-token");
    Value::Dictionary answer = CompleteAnswer();
    // For the null case the key stays in the answer with a null value, which is accepted as 0
    // seconds. An answer without the key is refused, as the next test shows.
    answer["expires_in"] = c.expiresIn;
    const mira::platform::Date now = mira::platform::Date::now();
    EXPECT_FALSE(PostsSignedOut([&] { EXPECT_TRUE(auth.updateAuthorizationTokensFromJSON(Value(answer))); }));
    EXPECT_EQ(prefs.get_cobaltFenTokenExpiration(), now.dateByAddingTimeInterval(c.seconds));
    EXPECT_EQ(prefs.get_cobaltFenDownloadToken(), std::nullopt);
    EXPECT_TRUE(auth.isSignedIn());
    EXPECT_EQ(auth.get_accessToken(), "AT-1");
    EXPECT_EQ(auth.get_refreshToken(), "RT-1");
    EXPECT_EQ(auth.get_userID(), "U-1");
    EXPECT_EQ(auth.name(), "Ann");
    EXPECT_EQ(auth.get_userTalvoID(), "ann.reader@example.org");
    EXPECT_EQ(auth.get_userCountryCode(), "FI");
    EXPECT_EQ(auth.get_clientIdForToken(), SVServices::latestKYSClientID());
    EXPECT_EQ(auth.get_clientSecretForToken(), SVServices::latestClientSecret());
    // With 0 seconds the expiry equals the present moment, which no longer counts as valid. With
    // 1500 milliseconds it lies 1.5 seconds ahead.
    EXPECT_EQ(auth.hasValidAuthToken(), c.seconds > 0);
  }
  // While quickTokenExpire is on, every answer lives a minute.
  auth.set_quickTokenExpire(true);
  ASSERT_TRUE(auth.updateAuthorizationTokensFromJSON(Value(CompleteAnswer())));
  EXPECT_EQ(prefs.get_cobaltFenTokenExpiration(), mira::platform::Date::now().dateByAddingTimeInterval(60));
}

TEST_F(SVServicesAuthManagerTest, IncompleteTokenAnswerSignsOutAndLeavesNoField) {
  struct Case {
    const char* what;
    std::function<void(Value::Dictionary&)> change;
  } cases[] = {
      {"no name", [](Value::Dictionary& a) { a.erase("name"); }},
      {"no user id", [](Value::Dictionary& a) { a.erase("userId"); }},
      {"no expires_in", [](Value::Dictionary& a) { a.erase("expires_in"); }},
      {"no access token", [](Value::Dictionary& a) { a.erase("access_token"); }},
      {"a refresh token that is a number", [](Value::Dictionary& a) { a["refresh_token"] = Value(int64_t{7}); }},
      {"a name that is null", [](Value::Dictionary& a) { a["name"] = Value(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each round starts signed in, so a field left over from the earlier answer would be noticed
    // as well as one taken from the incomplete answer.
    ASSERT_TRUE(auth.updateAuthorizationTokensFromJSON(Value(CompleteAnswer())));
    Value::Dictionary answer = CompleteAnswer();
    answer["email"] = Value(std::string("other@example.org"));
    c.change(answer);
    // The refused answer ends the existing session too. A refresh token given as a number is not
    // turned into text, and a null name counts as a missing one.
    EXPECT_TRUE(PostsSignedOut([&] { EXPECT_FALSE(auth.updateAuthorizationTokensFromJSON(Value(answer))); }));
    for (const char* field : {"access_token", "refresh_token", "client_id_for_token", "client_secret_for_token",
                              "userId", "name", "userTalvoID", "userCountryCode"}) {
      EXPECT_EQ(keychain.lookup("kys_talvo", field), std::nullopt) << field;
    }
    EXPECT_EQ(BBPrefs::shared().get_cobaltFenTokenExpiration(), std::nullopt);
  }
}

// A process storing token answers in a loop, killed at random moments: the keychain always opens
// and holds the two tokens of one answer, never a token of one answer beside one of another.
TEST_F(SVServicesAuthManagerTest, KilledWhileStoringAnswersLeavesACompletePair) {
  // Stores a first pair, so a kill before the writer's first store still leaves two tokens to
  // find.
  ASSERT_TRUE(auth.updateAuthorizationTokensFromJSON(Value(CompleteAnswer())));
  std::mt19937 random(166);
  bool advanced = false;
  // 200 kills where the corpus is swept whole, a quarter in a sampled run (see StressRounds).
  for (int round = 0, rounds = int(mira::testkit::StressRounds(200)); round < rounds; ++round) {
    // Every other round waits for the writer's first whole answer before the random delay, so a
    // slow (sanitized, loaded) run still sees kills after a store as well as during the first one.
    auto storeForever = [&](const std::function<void()>& firstDone) {
      for (int i = 0;; ++i) {
        Value::Dictionary answer = CompleteAnswer();
        // Both tokens of an answer carry the same round and counter: round 3, answer 17 gives
        // AT-3-17 and RT-3-17.
        answer["access_token"] = Value("AT-" + std::to_string(round) + "-" + std::to_string(i));
        answer["refresh_token"] = Value("RT-" + std::to_string(round) + "-" + std::to_string(i));
        auth.updateAuthorizationTokensFromJSON(Value(answer));
        firstDone();
      }
    };
    ASSERT_TRUE(mira::testkit::KillWriterMidway(storeForever, round % 2 == 1, 1000, 20000, random));
    const std::optional<std::string> access = auth.get_accessToken(), refresh = auth.get_refreshToken();
    ASSERT_TRUE(access && refresh) << "round " << round;
    // Cutting the first two characters leaves "-3-17" on both sides when the tokens belong
    // together; a mixed pair would differ in the counter or the round.
    EXPECT_EQ(access->substr(2), refresh->substr(2)) << "round " << round;
    // Guards against an empty success: if each kill came before the first store, the pair would
    // match in all rounds without any store having been tested.
    advanced = advanced || *access != "AT-1";
  }
  EXPECT_TRUE(advanced) << "the writer never got to store an answer";
}

TEST_F(SVServicesAuthManagerTest, AnswerThatIsNoObjectChangesNothing) {
  ASSERT_TRUE(auth.updateAuthorizationTokensFromJSON(Value(CompleteAnswer())));
  // Neither text that looks like an object nor an array around a complete answer is unwrapped.
  // Unlike an incomplete object, such an answer keeps the user signed in.
  for (const Value& answer : {Value(), Value(std::string("{}")), Value(Value::Array{Value(CompleteAnswer())})}) {
    EXPECT_FALSE(PostsSignedOut([&] { EXPECT_FALSE(auth.updateAuthorizationTokensFromJSON(answer)); }));
    EXPECT_EQ(auth.get_accessToken(), "AT-1");
  }
}

// The limit is strict: an expiry equal to now is already too late, one second ahead is valid. The
// clock stands still, so now does not move between building the table and asking.
TEST_F(SVServicesAuthManagerTest, TokenIsValidOnlyBeforeItsExpiry) {
  BBPrefs& prefs = BBPrefs::shared();
  const mira::platform::Date now = mira::platform::Date::now();
  struct Case {
    const char* what;
    std::optional<std::string> token;
    std::optional<mira::platform::Date> expiry;
    bool valid;
  } cases[] = {
      {"no token", std::nullopt, now.dateByAddingTimeInterval(60), false},
      {"no expiry", "AT", std::nullopt, false},
      {"expiry now", "AT", now, false},
      {"expiry passed", "AT", now.dateByAddingTimeInterval(-1), false},
      {"expiry ahead", "AT", now.dateByAddingTimeInterval(1), true},
  };
  for (const Case& c : cases) {
    auth.set_accessToken(c.token);
    prefs.set_cobaltFenTokenExpiration(c.expiry);
    EXPECT_EQ(auth.hasValidAuthToken(), c.valid) << c.what;
  }
  // The token "AT" from the last case is still stored, so only the type of the expiry can make the
  // answer false, however far ahead the text lies.
  defaults.setObject("cobaltFenTokenExpiration", Value(std::string("2099-01-01")));
  EXPECT_FALSE(auth.hasValidAuthToken()) << "an expiry stored as text";
}

TEST_F(SVServicesAuthManagerTest, SignOutClearsEveryFieldAndPreferenceAndTellsObservers) {
  ASSERT_TRUE(auth.updateAuthorizationTokensFromJSON(Value(CompleteAnswer())));
  BBPrefs::shared().set_cobaltFenDownloadToken("download");
  // An item under the same account that is not one of the manager's fields. It must survive, so
  // sign-out removes its fields by name and not the whole account.
  keychain.add("kys_talvo", "unrelated", "kept");
  EXPECT_TRUE(PostsSignedOut([&] { auth.signOut(); }));
  EXPECT_FALSE(auth.isSignedIn());
  for (const char* field : {"access_token", "refresh_token", "client_id_for_token", "client_secret_for_token",
                            "userId", "name", "userTalvoID", "userCountryCode"}) {
    EXPECT_EQ(keychain.lookup("kys_talvo", field), std::nullopt) << field;
  }
  EXPECT_EQ(keychain.lookup("kys_talvo", "unrelated"), "kept");
  EXPECT_EQ(BBPrefs::shared().get_cobaltFenTokenExpiration(), std::nullopt);
  EXPECT_EQ(BBPrefs::shared().get_cobaltFenDownloadToken(), std::nullopt);

  mira::platform::Error told;
  // The block is called before the method returns, since the error is examined on the next lines.
  auth.authenticationFailure([&](const mira::platform::Error& e) { told = e; });
  EXPECT_EQ(told.domain, SVServicesConstants::servicesNetworkErrorDomain());
  EXPECT_EQ(told.code, SVServicesConstants::servicesErrorCode_authenticationFailure());
  EXPECT_TRUE(told.userInfo.isNull());
  auth.authenticationFailure(nullptr);  // no block: nothing to call
}

}  // namespace
