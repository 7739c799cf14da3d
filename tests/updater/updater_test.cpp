// The updater against a loopback HTTPS server, with key pairs and signatures made by the
// minisign program itself: only a newer, correctly signed file ever replaces the program.
#include "updater/updater.h"
#include "updater/version.h"

#include "support/ended_pid.h"
#include "support/https_server.h"
#include "support/lock_holder.h"
#include "support/os_fault.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sodium.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

#include <fstream>
#include <functional>
#include <sstream>

namespace updater {
namespace {

namespace fs = std::filesystem;
using test_support::HttpsServer;
using test_support::run_program;
using test_support::TempDir;

// Most tests here follow one path: the fixture publishes a manifest and a download, the updater
// runs against them, and the test compares the returned result and the bytes of the program file
// on disk. Call offer() before install(), because install() approves whatever version was offered
// last. The tests of the replacement step skip the network and call replace_file directly, with
// system calls made to fail or with another process holding a lock. The last two tests need no
// fixture and cover version order and the settings file.
constexpr std::string_view PLATFORM = "linux-x86_64";
// 200,015 bytes: a long filler and a 15-byte tail, so a copy cut short can never compare equal.
const std::string NEW_PROGRAM = std::string(200000, 'n') + "the new program";

// A file that cannot be opened reads as an empty string, so a missing program shows up as a failed
// comparison and not as an exception.
std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The temporary stream closes at the end of the statement, so the bytes are in the file before the
// next line runs. Truncating an existing file keeps its mode, which is why rewriting the program
// between rounds leaves it at 0755.
void write_text(const fs::path& path, std::string_view text) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

std::string base64(std::string_view text) {
  // sodium counts the terminating NUL in the encoded length: "hello" gives 8 characters plus 1, so
  // 9 bytes are reserved and the last is dropped again below.
  std::string out(sodium_base64_encoded_len(text.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(text.data()), text.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  out.pop_back();  // the terminating NUL
  return out;
}

// The secret key stays a path because minisign reads it from disk. The public key is the whole
// .pub file, comment line included, encoded once more in Base64.
struct KeyPair {
  fs::path secret;
  std::string public_base64;  // the setting's form
};

// -W makes a key without a password, so minisign never stops to prompt. The name keeps several
// pairs apart in one folder, as "release" and "other" are.
KeyPair make_keys(const TempDir& dir, const std::string& name) {
  const auto pub = dir / (name + ".pub"), sec = dir / (name + ".key");
  const auto made = run_program("/usr/bin/minisign", {"-G", "-W", "-p", pub.string(), "-s", sec.string()});
  EXPECT_EQ(made.exit_code, 0) << made.err;
  return {sec, base64(read_text(pub))};
}

// The .minisig text of `file`, in Base64 as a manifest carries it; the trusted comment a
// release of 0.20.0 for this platform carries unless told otherwise.
std::string sign(const KeyPair& key, const fs::path& file, bool legacy = false,
                 const std::string& comment = "vellumo-desktop 0.20.0 linux-x86_64") {
  // The signature file lies beside the signed file, and signing the same file again overwrites it.
  // Earlier results stay valid because the text is returned as a string, so `good` and
  // `by_other_key` can both come from one artefact.
  const auto sig = fs::path(file.string() + ".minisig");
  std::vector<std::string> args = {"-S", "-s", key.secret.string(), "-m", file.string(), "-x", sig.string(),
                                   "-t", comment};
  // -l selects the legacy format, which signs the file's bytes directly instead of their hash. It
  // goes in right after -S, ahead of the options that take a value.
  if (legacy) args.insert(args.begin() + 1, "-l");
  const auto signed_run = run_program("/usr/bin/minisign", args);
  EXPECT_EQ(signed_run.exit_code, 0) << signed_run.err;
  return base64(read_text(sig));
}

// GoogleTest builds a new fixture for each test, so keys, server and files are never shared
// between tests. Loops inside one test do share them and must reset what they change.
class Updater : public ::testing::Test {
 protected:
  Updater() : server(dir.path()), keys(make_keys(dir, "release")) {
    write_text(artefact, NEW_PROGRAM);
    write_text(program, "the old program");
    fs::permissions(program, fs::perms(0755));
  }

  // Publishes both replies and remembers the version exactly as given, a leading "v" included. An
  // empty body is filled in with the new program, so a caller may set other reply fields alone.
  // The signature is passed on unchecked, which lets tests offer wrong ones.
  void offer(std::string_view version, const std::string& signature, test_support::HttpsReply download = {}) {
    offered = version;
    if (download.body.empty()) download.body = NEW_PROGRAM;
    // nlohmann reads a brace list as an object when every element is a pair that starts with a
    // string. The extra braces around the platform entry make it a list of one such pair; without
    // them it would become a two-element array.
    const nlohmann::json manifest = {
        {"version", version},
        {"notes", "Quieter scrolling."},
        {"pub_date", "2026-12-01T00:00:00Z"},
        {"platforms", {{std::string(PLATFORM), {{"url", server.url("/vellumo-desktop")}, {"signature", signature}}}}}};
    server.reply_at("/latest.json", {.body = manifest.dump()});
    server.reply_at("/vellumo-desktop", std::move(download));
  }

  // Returns a fresh value each time, so a test can spoil one field and keep the rest valid. The
  // server's own CA file is what lets its certificate be accepted.
  UpdaterSettings settings() const {
    return {.endpoint = server.url("/latest.json"), .public_key = keys.public_base64, .ca_file = server.ca_file().string()};
  }

  // Installs the version last offered, as the person approved it.
  std::expected<void, std::string> install(const UpdaterSettings& with, const StopCheck& stop = {}) {
    // The running version is fixed at 0.19.4, so 0.20.0 is an update and 0.19.3 a downgrade.
    // Events are appended and not cleared here; a test that installs more than once and looks at
    // them must clear them itself.
    return install_update(with, offered, "0.19.4", PLATFORM, program,
                          [this](const nlohmann::ordered_json& e) { events.push_back(e); }, stop);
  }

  // Besides the old bytes, this checks that no staged copy stays behind. Such copies lie in the
  // program's own folder and carry ".update-" in their names.
  void expect_untouched() const {
    EXPECT_EQ(read_text(program), "the old program");
    for (const auto& entry : fs::directory_iterator(dir.path()))
      EXPECT_EQ(entry.path().filename().string().find(".update-"), std::string::npos) << entry.path();
  }

  // Members are built in this order and destroyed in reverse: the server and the keys use the
  // folder, so it must come first and go last.
  TempDir dir;
  HttpsServer server;
  KeyPair keys;
  fs::path artefact = dir / "artefact";
  fs::path program = dir / "vellumo-desktop";
  std::string offered;
  std::vector<nlohmann::ordered_json> events;
};

TEST_F(Updater, OffersOnlyANewerVersion) {
  // A pre-release ranks below its release, so 0.19.4-rc.1 is older than the running 0.19.4, while
  // 1.0.0-beta.1 is newer through its major number.
  const struct { std::string_view version; bool offered; } cases[] = {
      {"0.20.0", true}, {"v0.19.5", true}, {"1.0.0-beta.1", true}, {"0.19.4", false}, {"0.19.3", false}, {"0.19.4-rc.1", false}};
  for (const auto& c : cases) {
    // The trusted comment names 0.20.0 in every round, yet v0.19.5 and 1.0.0-beta.1 are still
    // offered: the check alone does not compare the comment with the version; installing does.
    offer(c.version, sign(keys, artefact));
    const auto found = check_for_update(settings(), "0.19.4", PLATFORM);
    // Having nothing newer is a success with an empty optional, not an error. install_update
    // treats the same situation as a failure.
    ASSERT_TRUE(found) << found.error();
    EXPECT_EQ(found->has_value(), c.offered) << c.version;
    if (*found) {
      EXPECT_EQ((*found)->version, c.version);
      EXPECT_EQ((*found)->body, "Quieter scrolling.");
    }
  }
}

TEST_F(Updater, InstallsASignedNewerProgramWithProgress) {
  for (const bool legacy : {false, true}) {
    // Puts the old bytes back, so the second round cannot pass on what the first one installed.
    write_text(program, "the old program");
    events.clear();
    offer("0.20.0", sign(keys, artefact, legacy));
    const auto installed = install(settings());
    ASSERT_TRUE(installed) << installed.error();
    EXPECT_EQ(read_text(program), NEW_PROGRAM);
    EXPECT_EQ(fs::status(program).permissions() & fs::perms::all, fs::perms(0755));

    // Started, at least one Progress and Finished make three. This has to be an ASSERT, because
    // front() and back() on an empty vector are undefined.
    ASSERT_GE(events.size(), 3u);
    EXPECT_EQ(events.front()["event"], "Started");
    EXPECT_EQ(events.front()["data"]["contentLength"], NEW_PROGRAM.size());
    std::size_t downloaded = 0;
    for (std::size_t i = 1; i + 1 < events.size(); ++i) {
      EXPECT_EQ(events[i]["event"], "Progress");
      downloaded += events[i]["data"]["chunkLength"].get<std::size_t>();
    }
    EXPECT_EQ(downloaded, NEW_PROGRAM.size());
    EXPECT_EQ(events.back()["event"], "Finished");
  }
}

std::string with_line(const std::string& signature_base64, int index, const std::string& line) {
  // Decoded data is shorter than its Base64 form, so the encoded size is room enough; `length`
  // then gives the real end.
  std::vector<unsigned char> bytes(signature_base64.size());
  std::size_t length = 0;
  sodium_base642bin(bytes.data(), bytes.size(), signature_base64.data(), signature_base64.size(), nullptr, &length,
                    nullptr, sodium_base64_VARIANT_ORIGINAL);
  std::stringstream text(std::string(bytes.begin(), bytes.begin() + static_cast<long>(length)));
  std::string out, current;
  for (int i = 0; std::getline(text, current); ++i) out += (i == index ? line : current) + "\n";
  return base64(out);
}

TEST_F(Updater, RefusesAndReplacesNothing) {
  const auto other_keys = make_keys(dir, "other");
  const auto good = sign(keys, artefact);
  write_text(dir / "other-file", "not the program");
  // A genuine signature by the right key over other bytes. It passes the key comparison and so
  // reaches the check of the content, unlike `by_other_key`.
  const auto for_other_file = sign(keys, dir / "other-file");
  const auto by_other_key = sign(other_keys, artefact);

  auto plain_http = settings();
  plain_http.endpoint = "http://127.0.0.1:1/latest.json";
  auto with_token = settings();
  // There is one slash instead of two, so masking must work on a malformed address as well. In the
  // expected error the user name stays, while the password and the token's value become ***.
  with_token.endpoint = "http:/me:hunter2@127.0.0.1:1/latest.json?token=ghp_secret";
  auto no_key = settings();
  no_key.public_key.clear();

  // Apart from the fault it names, each row is kept as valid as possible, so the error text shows
  // which check refused it. With a changed trusted comment, for instance, the file's own signature
  // still holds and only the signature over the comment fails.
  const struct {
    std::string_view what;
    std::string_view version;
    std::string signature;
    UpdaterSettings with;
    std::string_view error;
  } cases[] = {
      {"bad signature", "0.20.0", for_other_file, settings(), "the update's signature does not match the downloaded file"},
      {"bad trusted comment", "0.20.0", with_line(good, 2, "trusted comment: vellumo 9.9.9"), settings(),
       "the update's trusted comment does not match its signature"},
      {"other key", "0.20.0", by_other_key, settings(), "the update was signed with another key than the trusted one"},
      {"not a signature", "0.20.0", base64("hello"), settings(), "the update's signature is not a minisign signature"},
      {"downgrade", "0.19.3", good, settings(), "there is no version newer than v0.19.4 on offer"},
      {"same version", "0.19.4", good, settings(), "there is no version newer than v0.19.4 on offer"},
      {"http endpoint", "0.20.0", good, plain_http, "the update address must be https, not http://127.0.0.1:1/latest.json"},
      {"endpoint with secrets", "0.20.0", good, with_token,
       "the update address must be https, not http:/me:***@127.0.0.1:1/latest.json?token=*** —"},
      {"no key", "0.20.0", good, no_key, "updates are off"},
  };
  for (const auto& c : cases) {
    offer(c.version, c.signature);
    const auto installed = install(c.with);
    ASSERT_FALSE(installed) << c.what;
    EXPECT_NE(installed.error().find(c.error), std::string::npos) << c.what << ": " << installed.error();
    expect_untouched();
  }
}

// A compromised site can point a newer version at any file ever signed: an old release, another
// platform's build, another program. Only the comment the signature covers tells them apart.
TEST_F(Updater, RefusesASignatureThatVouchesForAnythingElse) {
  // All of these signatures are valid for the file and the key; only the comment is wrong. It is
  // compared as exact text: one trailing space is enough to refuse, and a manifest version of
  // "v0.20.0" does not match a comment that says 0.20.0.
  const struct {
    std::string_view manifest_version;
    std::string comment;
  } cases[] = {
      {"0.20.0", "vellumo-desktop 0.19.0 linux-x86_64"},
      {"0.20.0", "vellumo-desktop 0.20.0 linux-aarch64"},
      {"0.20.0", "vellumo 0.20.0 linux-x86_64"},
      {"0.20.0", "vellumo-desktop 0.20.0 linux-x86_64 "},
      {"0.20.0", "timestamp:1765000000\tfile:vellumo-desktop\thashed"},
      {"v0.20.0", "vellumo-desktop 0.20.0 linux-x86_64"},
  };
  for (const auto& c : cases) {
    offer(c.manifest_version, sign(keys, artefact, false, c.comment));
    const auto installed = install(settings());
    ASSERT_FALSE(installed) << c.comment;
    EXPECT_EQ(installed.error(), "the update's signature vouches for '" + c.comment + "', not for 'vellumo-desktop " +
                                     std::string(c.manifest_version) + " linux-x86_64' — nothing was installed");
    expect_untouched();
  }
}

TEST_F(Updater, InstallsOnlyTheVersionThePersonApproved) {
  offer("0.21.0", sign(keys, artefact, false, "vellumo-desktop 0.21.0 linux-x86_64"));
  // Calls install_update directly, since install() would approve the offered 0.21.0. The signature
  // and comment are right for 0.21.0, which leaves the changed version as the only reason to
  // refuse.
  const auto installed = install_update(settings(), "0.20.0", "0.19.4", PLATFORM, program, [](const auto&) {});
  ASSERT_FALSE(installed);
  EXPECT_EQ(installed.error(),
            "the update on offer changed from '0.20.0' to '0.21.0' since it was shown — nothing was installed; look for "
            "updates again");
  expect_untouched();
}

// A download that stalls after its head, or drags on, ends with the reason; before either
// limit this test gives up by itself after 20 s rather than hanging.
TEST_F(Updater, ADownloadThatStallsOrDragsOnEnds) {
  using namespace std::chrono_literals;
  // Each row sets one limit and leaves the other at zero, so the reason shows which one ended the
  // download: less than 1024 bytes per second for one second, or 1.5 seconds in all.
  const struct {
    std::string_view what;
    std::uint32_t low_speed_bytes;
    std::chrono::milliseconds total;
    std::string_view reason;
  } cases[] = {{"stalled", 1024, 0ms, "too slow"}, {"too long", 0, 1500ms, "timed out"}};
  for (const auto& c : cases) {
    offer("0.20.0", sign(keys, artefact), {.body = NEW_PROGRAM, .stall_after = 1000});
    auto with = settings();
    with.download_limits.low_speed_bytes = c.low_speed_bytes;
    with.download_limits.low_speed_time = 1s;
    with.download_limits.total = c.total;
    // Taken anew in each round, and from the steady clock, so a change of the system time cannot
    // move the deadline.
    const auto give_up = std::chrono::steady_clock::now() + 20s;
    const auto installed = install(with, [&] { return std::chrono::steady_clock::now() > give_up; });
    ASSERT_FALSE(installed) << c.what;
    EXPECT_TRUE(installed.error().starts_with("the update's download broke off: ")) << installed.error();
    EXPECT_NE(installed.error().find(c.reason), std::string::npos) << c.what << ": " << installed.error();
    expect_untouched();
  }
}

TEST_F(Updater, TheNewFileTakesTheOldModeMaskedTo0755) {
  // The new mode is the old one AND 0755. 06777 loses setuid, setgid and the write bits of group
  // and others; 0664 becomes 0644; 0700 stays, so no permission is ever added.
  const struct { fs::perms old_mode, new_mode; } cases[] = {
      {fs::perms(06777), fs::perms(0755)}, {fs::perms(0700), fs::perms(0700)}, {fs::perms(0664), fs::perms(0644)}};
  for (const auto& c : cases) {
    fs::permissions(program, c.old_mode);
    ASSERT_TRUE(replace_file(program, "the new program"));
    EXPECT_EQ(read_text(program), "the new program");
    // Compared without a mask, so a setuid or setgid bit left on the new file would fail the test.
    EXPECT_EQ(fs::status(program).permissions(), c.new_mode) << std::oct << static_cast<int>(c.old_mode);
  }
}

// A staged copy is kept exactly while its writer holds its lock, whatever pid its name carries:
// a live update in another pid namespace carries a pid that means nothing here, and a killed one
// not yet reaped keeps its pid after its lock is gone.
TEST_F(Updater, SweepsTheCopiesWhoseWriterHoldsNoLock) {
  // Builds names such as ".vellumo-desktop.update-4711-0-123", where only the prefix and the pid
  // vary.
  const auto staged = [&](pid_t pid, std::string_view prefix = ".vellumo-desktop.update-") {
    return dir / fmt::format("{}{}-0-123", prefix, pid);
  };
  const pid_t dead = test_support::ended_pid();
  // Holds no lock on any file. It is killed but not reaped, so its pid still exists when the sweep
  // runs.
  test_support::LockHolder zombie({});
  zombie.kill_unreaped();
  // The pid in a name and the lock on the file are set against each other: this copy names an
  // ended process but will be locked, while the next two of this program name existing processes
  // and are not locked. Judging by pid would get all three wrong.
  const auto locked_elsewhere = staged(dead);
  const auto other_program = staged(dead, ".other.update-");
  const auto unlocked_ours = staged(getpid());
  const auto unlocked_zombies = staged(zombie.pid());
  for (const auto& path : {locked_elsewhere, other_program, unlocked_ours, unlocked_zombies})
    write_text(path, "a copy as large as the program");
  // The files must exist before the writer can lock them, and the lock must be held before
  // replace_file sweeps; otherwise the copy that should stay would be removed.
  test_support::LockHolder writer({locked_elsewhere});
  ASSERT_TRUE(writer.holding());

  ASSERT_TRUE(replace_file(program, "the new program"));
  EXPECT_TRUE(fs::exists(locked_elsewhere));
  // It is unlocked and names an ended process, yet it stays, because its prefix belongs to another
  // program.
  EXPECT_TRUE(fs::exists(other_program));
  EXPECT_FALSE(fs::exists(unlocked_ours));
  EXPECT_FALSE(fs::exists(unlocked_zombies));
}

TEST_F(Updater, AFolderThatCannotBeFlushedIsReported) {
  const auto fault = test_support::OsFault::fail<&core::os::OsCalls::fsync>(EIO, {.skip = 1});  // the file's own passes
  const auto replaced = replace_file(program, "the new program");
  ASSERT_FALSE(replaced);
  // By now the new file is already in place, so the error says the update replaced the program,
  // and the old bytes are not expected back.
  EXPECT_EQ(replaced.error(), "the update replaced " + program.string() +
                                  ", but its folder could not be flushed to disk: Input/output error — the change may "
                                  "not survive a power loss");
  // Exactly one failed call: the folder's flush is not tried again.
  EXPECT_EQ(fault.failed(), 1);
}

TEST_F(Updater, EachFailedWriteStepIsReportedAndLeavesTheOldProgram) {
  using core::os::OsCalls;
  using test_support::OsFault;
  const std::string beside = "the update could not be written beside " + program.string() + ": ";
  // The rest of a staged copy's name after the pid is not known here, so those messages are
  // compared by their start and end only.
  const std::string staged = (dir / ".vellumo-desktop.update-").string() + std::to_string(getpid()) + "-";
  // Every row fails before the new file has taken the program's place. The fault on open is
  // limited to paths with ".update-", so other files can still be opened.
  const struct {
    std::string_view name;
    std::function<OsFault()> fault;
    std::string starts, ends;  // the staged copy's name between them, when `ends` is set
  } cases[] = {
      {"open", [] { return OsFault::fail<&OsCalls::open>(EACCES, {.path_has = ".update-"}); }, beside + "Permission denied", ""},
      {"write", [] { return OsFault::fail<&OsCalls::write>(ENOSPC); }, "the update could not be written (" + staged,
       "): No space left on device — nothing was installed"},
      {"fchmod", [] { return OsFault::fail<&OsCalls::fchmod>(EPERM); },
       "the update could not be given the program's permissions (" + staged, "): Operation not permitted — nothing was installed"},
      {"fsync", [] { return OsFault::fail<&OsCalls::fsync>(EIO); }, "the update could not be flushed to disk (" + staged,
       "): Input/output error — nothing was installed"},
      {"close", [] { return OsFault::fail<&OsCalls::close>(EIO); }, beside + "Input/output error", ""},
      {"rename", [] { return OsFault::fail<&OsCalls::rename>(EXDEV); },
       "the update could not replace " + program.string() + ": Invalid cross-device link — nothing was installed", ""},
  };
  for (const auto& c : cases) {
    // The row's function runs here and not while the table is built, so each round has its own
    // fault in force and no other.
    const auto fault = c.fault();
    const auto replaced = replace_file(program, "the new program");
    ASSERT_FALSE(replaced) << c.name;
    if (c.ends.empty()) {
      EXPECT_EQ(replaced.error(), c.starts) << c.name;
    } else {
      EXPECT_TRUE(replaced.error().starts_with(c.starts) && replaced.error().ends_with(c.ends)) << replaced.error();
    }
    // Also shows that a staged copy already created is removed again after the failure.
    expect_untouched();
  }
}

TEST_F(Updater, RefusesAPlainHttpDownloadAddress) {
  // Written by hand because offer() always gives the server's https address. The signature is
  // valid, so the address alone causes the refusal.
  const nlohmann::json manifest = {
      {"version", "0.20.0"},
      {"platforms", {{std::string(PLATFORM), {{"url", "http://127.0.0.1:1/x"}, {"signature", sign(keys, artefact)}}}}}};
  server.reply_at("/latest.json", {.body = manifest.dump()});
  // install() reads this as the approved version, and offer(), which normally sets it, was not
  // called.
  offered = "0.20.0";
  const auto installed = install(settings());
  ASSERT_FALSE(installed);
  EXPECT_EQ(installed.error(), "the update's download address must be https, not http://127.0.0.1:1/x — nothing was installed");
  expect_untouched();
}

TEST_F(Updater, RefusesAManifestWithoutThisPlatform) {
  server.reply_at("/latest.json", {.body = R"({"version":"0.20.0","platforms":{"windows-x86_64":{"url":"https://x","signature":"y"}}})"});
  // The gap is reported as an error by the check itself, before anyone is asked to approve an
  // update.
  const auto found = check_for_update(settings(), "0.19.4", PLATFORM);
  ASSERT_FALSE(found);
  EXPECT_NE(found.error().find("it offers nothing for linux-x86_64"), std::string::npos) << found.error();
}

// Nested past 128 levels, as no JSON from outside may be: the manifest comes from the network
// unsigned, the settings file from whoever wrote it.
const std::string DEEP = std::string(200, '[') + std::string(200, ']');

TEST_F(Updater, RefusesAManifestNestedPast128Levels) {
  // The outer object adds one level to the 200 brackets, making 201. The required fields are all
  // present, so depth alone makes the manifest unusable, and the error reports it as not being a
  // JSON object.
  server.reply_at("/latest.json", {.body = R"({"version":"0.20.0","pub_date":)" + DEEP +
                                           R"(,"platforms":{"linux-x86_64":{"url":"https://x","signature":"y"}}})"});
  const auto found = check_for_update(settings(), "0.19.4", PLATFORM);
  ASSERT_FALSE(found);
  EXPECT_NE(found.error().find("is not usable: it is not a JSON object"), std::string::npos) << found.error();
}

TEST(UpdaterVersion, OrdersReleasesAndPreReleases) {
  // Numbers compare as numbers, so rc.10 is above rc.9. A word ranks above a number, so beta is
  // above 1, and a longer pre-release wins when the shorter one is its beginning. Build metadata
  // does not count: 1.0.0+build.7 is not newer than 1.0.0.
  const struct { std::string_view a, b; bool newer; } cases[] = {
      {"1.0.0", "0.99.99", true},      {"0.10.0", "0.9.0", true},         {"1.0.0", "1.0.0-rc.1", true},
      {"1.0.0-rc.2", "1.0.0-rc.1", true}, {"1.0.0-rc.10", "1.0.0-rc.9", true}, {"1.0.0-beta", "1.0.0-1", true},
      {"1.0.0-rc.1.1", "1.0.0-rc.1", true}, {"1.0.0+build.7", "1.0.0", false}, {"1.0.0", "1.0.0", false}};
  for (const auto& c : cases) {
    const auto a = parse_version(c.a), b = parse_version(c.b);
    ASSERT_TRUE(a && b) << c.a << " " << c.b;
    EXPECT_EQ(is_newer(*a, *b), c.newer) << c.a << " vs " << c.b;
  }
  // Too few or too many parts, a leading zero, a letter in place of a number and an empty
  // pre-release identifier all fail to parse.
  for (const std::string_view bad : {"", "1.0", "1.0.0.0", "01.0.0", "1.0.x", "1.0.0-", "1.0.0-a..b"})
    EXPECT_FALSE(parse_version(bad)) << bad;
}

TEST(UpdaterSettingsFile, OverridesTheBuiltInSettings) {
  TempDir dir;
  const auto file = dir / "updater.json";
  // Loaded before the file is written: a missing file is no error and gives the built-in settings.
  auto missing = load_settings(file);
  ASSERT_TRUE(missing) << missing.error();
  EXPECT_EQ(missing->endpoint, built_in_settings().endpoint);
  write_text(file, R"({"endpoint":"https://example.test/latest.json","public_key":"KEY"})");
  auto loaded = load_settings(file);
  ASSERT_TRUE(loaded) << loaded.error();
  EXPECT_EQ(loaded->endpoint, "https://example.test/latest.json");
  EXPECT_EQ(loaded->public_key, "KEY");
  // A value of the wrong type fails the whole load; it does not fall back to the built-in
  // endpoint.
  write_text(file, R"({"endpoint":7})");
  EXPECT_FALSE(load_settings(file));
  // The endpoint is well formed, and the nesting sits in another field: a file that is too deep is
  // refused as a whole, not read for the parts that look right.
  write_text(file, R"({"endpoint":"https://example.test/latest.json","note":)" + DEEP + "}");
  EXPECT_FALSE(load_settings(file));
}

}  // namespace
}  // namespace updater
