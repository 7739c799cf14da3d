/*
 * Runs the credential store against real folders and checks both what it returns and what is left
 * on disk. Tests of opening call CredentialStore::open on roots of their own; the others use a
 * fixture that opens a fresh store in a temporary folder, so no state passes between tests. Many
 * write a credential file by hand, bypassing the store, then load, summarise, replace or remove it
 * through the store. Absence is kept apart from failure throughout: a missing file gives a
 * successful result holding nothing or false, while a refusal is an error whose exact text is
 * often compared.
 */
#include "llm/credentials/credential_store.h"
#include "core/os/writer_lock.h"
#include "support/ended_pid.h"
#include "support/fake_tools.h"
#include "support/temp_dir.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <sstream>

namespace {

namespace fs = std::filesystem;
using llm::credentials::Credential;
using llm::credentials::CredentialStore;

// lstat reports on a link itself rather than its target. The 07777 mask drops the file type and
// keeps the permission, set-id and sticky bits, so a private file gives 0600. If lstat fails, the
// zeroed struct makes the result 0 and the test carries on with a recorded failure.
unsigned mode_of(const fs::path& path) {
  struct stat info{};
  EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

using test_support::read_file;

// Replaces any earlier content, so loops can reuse one path. The stream is a temporary that closes
// at the end of the statement, so the text is in the file before the next line runs.
void write_file(const fs::path& path, std::string_view text) {
  std::ofstream(path, std::ios::binary) << text;
}

// Gives each test its own temporary folder with an open store in it. The file() helper builds the
// path from the id exactly as given, without trimming or checking it, so tests can plant files
// without going through the store.
class Credentials : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = CredentialStore::open(m_dir / "llm-credentials");
    // A fatal failure in SetUp makes GoogleTest skip the test body, so store() never dereferences
    // an empty optional.
    ASSERT_TRUE(opened) << opened.error().text();
    m_store.emplace(std::move(*opened));
  }
  const CredentialStore& store() const { return *m_store; }
  fs::path file(std::string_view id) const { return m_dir / "llm-credentials" / (std::string(id) + ".json"); }
  const fs::path& dir() const { return m_dir.path(); }

 private:
  test_support::TempDir m_dir;
  // Optional because the store exists only once SetUp has opened it. Declared after m_dir, it is
  // destroyed before the temporary folder.
  std::optional<CredentialStore> m_store;
};

TEST(CredentialStoreOpen, RefusesARootUnderDotVellumoBeforeCreatingIt) {
  test_support::TempDir home;
  auto refused = CredentialStore::open(home / ".vellumo" / "llm-credentials");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text(), "credential problem: credential store root must never live under `.vellumo/`");
  // Not even the parent folder may appear, which shows that the path is judged before any folder
  // is made.
  EXPECT_FALSE(fs::exists(home / ".vellumo"));

  // Only a path component that is exactly `.vellumo` is refused: a longer name that starts with
  // it, or the same word without the dot, is accepted.
  for (const char* name : {".vellumo-data", "vellumo"}) {
    auto accepted = CredentialStore::open(home / name / "llm-credentials");
    EXPECT_TRUE(accepted) << name << ": " << accepted.error().text();
  }
}

TEST(CredentialStoreOpen, CreatesTheFolderPrivateAndRepairsALooseOne) {
  test_support::TempDir home;
  // Neither "a" nor "b" exists yet, so opening has to create the missing parents as well.
  const auto root = home / "a" / "b" / "llm-credentials";
  ASSERT_TRUE(CredentialStore::open(root));
  EXPECT_EQ(mode_of(root), 0700u);

  // An explicit chmod gives exactly 0755 whatever the umask is, so the second open has a loose
  // folder to tighten.
  ASSERT_EQ(::chmod(root.c_str(), 0755), 0);
  ASSERT_TRUE(CredentialStore::open(root));
  EXPECT_EQ(mode_of(root), 0700u);
}

TEST(CredentialStoreOpen, RefusesALinkedFolderAndAFileInTheWay) {
  test_support::TempDir home;
  fs::create_directory(home / "elsewhere");
  // Differs from the 0700 that opening sets, so a chmod that followed the link would show in the
  // mode check below.
  ASSERT_EQ(::chmod((home / "elsewhere").c_str(), 0755), 0);
  fs::create_directory_symlink(home / "elsewhere", home / "linked");
  auto linked = CredentialStore::open(home / "linked");
  ASSERT_FALSE(linked);
  EXPECT_EQ(linked.error().text(),
            "credential problem: " + (home / "linked").string() +
                " is a symbolic link — Vellumo keeps credentials only in real files and folders, so it was neither "
                "read nor written");
  EXPECT_EQ(mode_of(home / "elsewhere"), 0755u);

  write_file(home / "plain", "x");
  auto blocked = CredentialStore::open(home / "plain");
  ASSERT_FALSE(blocked);
  EXPECT_TRUE(blocked.error().text().starts_with("credential problem: failed to create credential dir " +
                                                 (home / "plain").string() + ": "))
      << blocked.error().text();
}

TEST_F(Credentials, PutWritesTheTrimmedKeyCompactlyWithMode0600) {
  // Both arguments carry blanks: the id is trimmed before it becomes the file name, and the key
  // before it is stored.
  ASSERT_TRUE(store().put_api_key(" openai ", "  sk-test-123 \n"));
  EXPECT_EQ(read_file(file("openai")), R"({"key":"sk-test-123","kind":"api_key"})");
  EXPECT_EQ(mode_of(file("openai")), 0600u);
  // The temporary file was renamed into place, not left beside it.
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(file("openai").parent_path()))
    names.push_back(entry.path().filename().string());
  // Comparing the whole list, not just looking for openai.json, catches a stray file under any
  // name.
  EXPECT_EQ(names, std::vector<std::string>{"openai.json"});

  auto loaded = store().load("openai");
  ASSERT_TRUE(loaded) << loaded.error().text();
  ASSERT_TRUE(*loaded);
  EXPECT_EQ((*loaded)->kind(), llm::AuthKind::ApiKey);
  EXPECT_EQ((*loaded)->secret(), "sk-test-123");
}

TEST_F(Credentials, PutReplacesAnAccountLogin) {
  write_file(file("p"), R"({"kind":"oauth","access":"tok"})");
  // The replacement must end up 0600, so the loose mode of the old file must not carry over to the
  // new one.
  ASSERT_EQ(::chmod(file("p").c_str(), 0644), 0);
  ASSERT_TRUE(store().put_api_key("p", "key-1"));
  EXPECT_EQ(read_file(file("p")), R"({"key":"key-1","kind":"api_key"})");
  EXPECT_EQ(mode_of(file("p")), 0600u);
}

// Each refusal must come before the existing file is touched. The loop shares one planted file,
// and the comparison after it would show damage done by any row.
TEST_F(Credentials, PutRefusalsWriteNothing) {
  write_file(file("p"), R"({"key":"old","kind":"api_key"})");
  const struct {
    const char* id;
    const char* key;
    const char* error;
  } cases[] = {
      {"p", "   ", "refusing to store an empty API key"},
      {"", "  ", "refusing to store an empty API key"},  // the key is tested before the id
      {"p", "sk-1\r\nX-Injected: yes", "refusing to store an API key that holds a line break or other control character"},
      {"p", "sk\t1", "refusing to store an API key that holds a line break or other control character"},
      {"P", "sk-1", "provider id 'P' may only contain lowercase letters, digits, '-', '_' and '.'"},
  };
  for (const auto& c : cases) {
    auto put = store().put_api_key(c.id, c.key);
    ASSERT_FALSE(put) << c.error;
    EXPECT_EQ(put.error().text(), std::string("credential problem: ") + c.error);
  }
  EXPECT_EQ(read_file(file("p")), R"({"key":"old","kind":"api_key"})");
}

TEST_F(Credentials, LinkedFilesAreNeitherReadNorWritten) {
  // The target lies outside the store's folder and holds a valid credential, so loading it through
  // the link would succeed if links were followed.
  const auto target = dir() / "target.txt";
  write_file(target, R"({"key":"outside","kind":"api_key"})");
  fs::create_symlink(target, file("p"));
  const std::string refusal = "credential problem: " + file("p").string() +
                              " is a symbolic link — Vellumo keeps credentials only in real files and folders, so "
                              "it was neither read nor written";

  auto put = store().put_api_key("p", "new-key");
  ASSERT_FALSE(put);
  EXPECT_EQ(put.error().text(), refusal);
  auto loaded = store().load("p");
  ASSERT_FALSE(loaded);
  EXPECT_EQ(loaded.error().text(), refusal);
  EXPECT_EQ(read_file(target), R"({"key":"outside","kind":"api_key"})");

  // Removing deletes the link itself, never what it points at.
  auto removed = store().remove("p");
  ASSERT_TRUE(removed) << removed.error().text();
  // True means something was deleted, here the link; the target is checked separately on the next
  // line.
  EXPECT_TRUE(*removed);
  EXPECT_TRUE(fs::exists(target));
}

// A file cannot be renamed over a directory, so the put fails late, when a temporary file may
// already exist. The final count of 1 is the planted folder itself, which shows that the temporary
// was cleaned up.
TEST_F(Credentials, AFolderInPlaceOfTheFileFailsAndLeavesNoTemporary) {
  fs::create_directory(file("p"));
  auto put = store().put_api_key("p", "k-1");
  ASSERT_FALSE(put);
  EXPECT_TRUE(put.error().text().starts_with("credential problem: failed to write credential " + file("p").string() + ": "))
      << put.error().text();
  auto loaded = store().load("p");
  ASSERT_FALSE(loaded);
  EXPECT_EQ(loaded.error().text(),
            "credential problem: failed to read credential " + file("p").string() + ": it is not a regular file");
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(file("p").parent_path())) ++entries;
  EXPECT_EQ(entries, 1u);
}

TEST_F(Credentials, AKeyWhoseWriterWasKilledBeforeItsRenameGoesWhenTheFolderIsNextOpened) {
  const auto folder = dir() / "llm-credentials";
  // This name carries the pid of the running test process, yet the file must go because nobody
  // holds its lock. The other name carries the pid of an ended process and must stay because its
  // lock is held. Judging by pid would get both wrong.
  const auto abandoned = folder / fmt::format(".openai.json.tmp-{}-0-123", ::getpid());
  // Its writer's pid may mean nothing here (another pid namespace); its lock tells.
  const auto in_flight = folder / fmt::format(".openai.json.tmp-{}-1-456", test_support::ended_pid());
  for (const auto& path : {abandoned, in_flight}) write_file(path, R"({"key":"sk-hidden","kind":"api_key"})");
  // The lock must be taken before the folder is reopened and stay held until the checks are done.
  // Both conditions are tested because take() can return a value that does not hold the lock.
  const auto writing = core::os::WriterLock::take(in_flight);
  ASSERT_TRUE(writing && writing->held());
  auto reopened = CredentialStore::open(folder);
  ASSERT_TRUE(reopened) << reopened.error().text();
  EXPECT_FALSE(fs::exists(abandoned));
  EXPECT_TRUE(fs::exists(in_flight)) << "a write still running would lose its rename";
  auto removed = reopened->remove("openai");
  ASSERT_TRUE(removed) << removed.error().text();
  // False although a temporary file for the same id is still in the folder: only a finished
  // openai.json counts as a stored credential.
  EXPECT_FALSE(*removed);
}

// The result has two layers: the outer one says that the call worked, the inner one that there was
// nothing to find.
TEST_F(Credentials, MissingFileIsNoneEverywhere) {
  auto loaded = store().load("nobody");
  ASSERT_TRUE(loaded) << loaded.error().text();
  EXPECT_FALSE(*loaded);
  auto summary = store().summary("nobody");
  ASSERT_TRUE(summary) << summary.error().text();
  EXPECT_FALSE(*summary);
  auto removed = store().remove("nobody");
  ASSERT_TRUE(removed) << removed.error().text();
  EXPECT_FALSE(*removed);
}

TEST_F(Credentials, RemoveDeletesTheFile) {
  ASSERT_TRUE(store().put_api_key("p", "k-123"));
  auto removed = store().remove("p");
  ASSERT_TRUE(removed) << removed.error().text();
  EXPECT_TRUE(*removed);
  EXPECT_FALSE(fs::exists(file("p")));
}

// These rows fix what the reader tolerates: blanks around the object, fields in either order,
// unknown fields, fields belonging to the other kind, even repeated ones, and null for an optional
// field.
TEST_F(Credentials, HandWrittenFilesLoad) {
  const struct {
    const char* text;
    const char* secret;
  } cases[] = {
      {"{\"kind\":\"api_key\",\"key\":\"k1\"}\n", "k1"},
      {"   \n{\"key\":\"k2\",\"kind\":\"api_key\"}  ", "k2"},
      {R"({"note":"mine","kind":"api_key","key":"k3","note":"again","access":"ignored","access":"twice"})", "k3"},
      {R"({"kind":"oauth","access":"t1","key":"other kind, ignored","refresh":null,"expires_at":null})", "t1"},
  };
  for (const auto& c : cases) {
    write_file(file("p"), c.text);
    auto loaded = store().load("p");
    ASSERT_TRUE(loaded) << c.text << ": " << loaded.error().text();
    ASSERT_TRUE(*loaded) << c.text;
    EXPECT_EQ((*loaded)->secret(), c.secret) << c.text;
  }
}

// Covers a wrong top-level shape, a missing or unknown kind, wrong field types, repeated fields
// that matter, and text after the object. An expiry must be a whole number that fits 64 unsigned
// bits: 18446744073709551616 is 2^64, one past the largest.
TEST_F(Credentials, UnknownFilesAreRefusedNamingTheirPath) {
  const char* cases[] = {
      "",
      "[]",
      R"({"kind":"password","key":"k"})",
      R"({"kind":7,"key":"k"})",
      R"({"key":"k"})",
      R"({"kind":"api_key"})",
      R"({"kind":"api_key","key":5})",
      R"({"kind":"oauth"})",
      R"({"kind":"oauth","access":"t","expires_at":-1})",
      R"({"kind":"oauth","access":"t","expires_at":1.5})",
      R"({"kind":"oauth","access":"t","expires_at":"1700000000"})",
      R"({"kind":"oauth","access":"t","expires_at":18446744073709551616})",
      R"({"kind":"oauth","access":"t","refresh":3})",
      R"({"kind":"api_key","kind":"api_key","key":"k"})",
      R"({"kind":"api_key","key":"k","key":"k"})",
      R"({"kind":"oauth","access":"t","refresh":"a","refresh":"b"})",
      R"({"kind":"api_key","key":"k"} {})",
      R"({"kind":"api_key","key":"k"} x)",
  };
  const std::string prefix =
      "credential problem: credential file " + file("p").string() + " is not a credential Vellumo understands: ";
  for (const char* text : cases) {
    write_file(file("p"), text);
    auto loaded = store().load("p");
    ASSERT_FALSE(loaded) << text;
    EXPECT_TRUE(loaded.error().text().starts_with(prefix)) << text << " -> " << loaded.error().text();
    // Being longer than the prefix proves that some reason follows it, without tying the test to
    // the parser's wording.
    EXPECT_GT(loaded.error().text().size(), prefix.size()) << "no reason given for " << text;
  }
}

TEST_F(Credentials, AFileNestedDeeperThan128LevelsIsRefused) {
  // The brackets balance, so the text is valid JSON and depth is the only ground for refusal. The
  // deep value sits in an unknown field, which shows that ignored fields count towards the limit
  // too. At 100,000 levels, a reader that recursed without a limit could exhaust the stack.
  write_file(file("p"), R"({"kind":"api_key","key":"k","x":)" + std::string(100'000, '[') + std::string(100'000, ']') + "}");
  auto loaded = store().load("p");
  ASSERT_FALSE(loaded);
  EXPECT_EQ(loaded.error().text(), "credential problem: credential file " + file("p").string() +
                                       " is not a credential Vellumo understands: nesting is deeper than 128 levels");
}

// The JSON reader quotes the text around a fault ("last read: ..."), which in a broken file is
// the key itself.
TEST_F(Credentials, ARefusedFileNeverQuotesItsSecret) {
  // Three faults with the key close by: a string that never ends, a raw line break inside the
  // string, and extra text after a complete object.
  for (const char* text : {R"({"kind":"api_key","key":"sk-live-SECRET)", "{\"kind\":\"api_key\",\"key\":\"sk-live-SECRET\n\"}",
                           R"({"kind":"api_key","key":"sk-live-SECRET"} sk-live-SECRET)"}) {
    write_file(file("p"), text);
    auto loaded = store().load("p");
    ASSERT_FALSE(loaded) << text;
    EXPECT_EQ(loaded.error().text().find("SECRET"), std::string::npos) << loaded.error().text();
  }
}

// The key "a\nb" holds a JSON escape in a raw literal, so the control character exists only after
// decoding; the check must look at the decoded value. The byte 0xff never occurs in valid UTF-8.
TEST_F(Credentials, UnreadableOrBlankSecretsAreRefused) {
  const struct {
    std::string text;
    std::string error;
  } cases[] = {
      {R"({"kind":"api_key","key":"   "})", "refusing to use an empty credential"},
      {R"({"kind":"oauth","access":""})", "refusing to use an empty credential"},
      {R"({"kind":"api_key","key":"a\nb"})",
       "refusing to use a credential that holds a line break or other control character"},
      {"{\"kind\":\"api_key\",\"key\":\"\xff\"}",
       "failed to read credential " + file("p").string() + ": the file is not valid UTF-8 text"},
  };
  for (const auto& c : cases) {
    write_file(file("p"), c.text);
    auto loaded = store().load("p");
    ASSERT_FALSE(loaded) << c.text;
    EXPECT_EQ(loaded.error().text(), "credential problem: " + c.error);
  }
}

// Optional text fields are trimmed and a blank one counts as absent: the label "   " and the empty
// refresh both load as nullopt, while " me " becomes "me".
TEST_F(Credentials, AccountLoginIsTrimmedAndSummarisedWithoutItsToken) {
  write_file(file("p"),
             R"({"account_label":"   ","kind":"oauth","access":"  tok-1  ","refresh":"","expires_at":1700000000})");
  auto loaded = store().load("p");
  ASSERT_TRUE(loaded && *loaded) << (loaded ? "none" : loaded.error().text());
  const auto& login = std::get<Credential::OAuth>((*loaded)->value);
  EXPECT_EQ(login.access, "tok-1");
  EXPECT_EQ(login.refresh, std::nullopt);
  EXPECT_EQ(login.account_label, std::nullopt);
  EXPECT_EQ(login.expires_at, 1700000000u);

  write_file(file("p"), R"({"kind":"oauth","access":"tok-2","refresh":" r ","account_label":" me ","expires_at":5})");
  auto summary = store().summary("p");
  ASSERT_TRUE(summary && *summary);
  EXPECT_EQ((*summary)->kind, llm::AuthKind::OAuth);
  EXPECT_EQ((*summary)->expires_at, 5u);
  EXPECT_EQ((*summary)->account_label, "me");

  // Storing an API key replaces the login as a whole, so the expiry and label of the earlier file
  // must not show up in the new summary.
  ASSERT_TRUE(store().put_api_key("p", "k-9"));
  summary = store().summary("p");
  ASSERT_TRUE(summary && *summary);
  EXPECT_EQ((*summary)->kind, llm::AuthKind::ApiKey);
  EXPECT_EQ((*summary)->expires_at, std::nullopt);
  EXPECT_EQ((*summary)->account_label, std::nullopt);
}

TEST_F(Credentials, SummaryPassesLoadErrorsOn) {
  write_file(file("p"), "not json");
  auto summary = store().summary("p");
  ASSERT_FALSE(summary);
  EXPECT_TRUE(summary.error().text().starts_with("credential problem: credential file ")) << summary.error().text();
}

// No such file was written, and a missing file is not an error, so a refusal here can only come
// from the check on the id.
TEST_F(Credentials, EveryOperationChecksTheIdFirst) {
  const std::string refusal = "credential problem: provider id '..' is not a valid name";
  auto loaded = store().load("..");
  ASSERT_FALSE(loaded);
  EXPECT_EQ(loaded.error().text(), refusal);
  auto removed = store().remove("..");
  ASSERT_FALSE(removed);
  EXPECT_EQ(removed.error().text(), refusal);
  auto summary = store().summary("..");
  ASSERT_FALSE(summary);
  EXPECT_EQ(summary.error().text(), refusal);
}

}  // namespace
