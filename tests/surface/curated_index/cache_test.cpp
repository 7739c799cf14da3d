/*
 * Downloads the curated index from a local HTTPS server and checks what the registry answers when
 * the network, the download or the cache lets it down. A load tries the network first and stores
 * an accepted download under registry/index.json, then falls back to that file, and without a
 * usable one reports "missing" with an empty index. The snapshot's source, note and fetch_error
 * tell which path was taken and why. The size, encoding, status and version checks are tested
 * through the fetch alone and through a full load.
 */
#include "surface/curated_index/cache.h"

#include "support/connect_proxy.h"
#include "support/ended_pid.h"
#include "support/fake_tools.h"
#include "support/https_server.h"
#include "support/os_fault.h"
#include "support/temp_dir.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace cache = surface::curated_index::cache;
namespace fetch = surface::curated_index::fetch;
using test_support::HttpsReply;

namespace {

// The same bytes serve as the reply and as the expected content of the cache file, so reformatting
// on the way to disk would show.
const std::string GOOD = R"({"version": 1, "surfaces": [{"id": "notes", "name": "Notes", "repo": "acme/notes"}]})";

// The declaration order matters: the server works in dir, and both trust and address are taken
// from the running server.
struct RegistryTest : ::testing::Test {
  test_support::TempDir dir;
  test_support::HttpsServer server{dir.path()};
  std::filesystem::path data = dir / "data";
  // The server's certificate is signed by a throw-away authority, so a fetch must be given its CA
  // file to succeed.
  fetch::FetchOptions trust{server.ca_file().string()};
  std::string address = server.url("/index.json");

  cache::RegistrySnapshot load() { return cache::load_live_with(data, address, trust); }
  // Fetches without touching the cache. The word "fetched" stands for success, so one comparison
  // covers both accepted and refused replies.
  std::string fetch_error(HttpsReply reply) {
    server.reply_with(std::move(reply));
    auto fetched = fetch::fetch_index_with_source(address, trust);
    return fetched ? "fetched" : fetched.error();
  }
};

TEST_F(RegistryTest, ADownloadIsCachedByteForByteAndTheCacheServesWhenTheNetworkFails) {
  // What a writer killed before its rename left goes with the next write.
  test_support::write_file(data / "registry" / fmt::format("index.json.part-{}-0-1", test_support::ended_pid()), "{");
  server.reply_with({.body = GOOD});
  const auto live = load();
  EXPECT_EQ(live.source, "network");
  EXPECT_EQ(live.note, "read from the curated index just now");
  EXPECT_TRUE(live.cached_at.has_value());
  EXPECT_EQ(live.fetch_error, std::nullopt);
  ASSERT_EQ(live.index.entries.size(), 1u);
  EXPECT_EQ(test_support::read_file(data / "registry" / "index.json"), GOOD);
  // One entry means that the new part file was renamed away and that the planted one of the ended
  // process was removed too.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(data / "registry"), {}), 1);  // no part file left

  // The fallback needs the cache written by the first load, so the order of the loads in this test
  // matters.
  server.reply_with({.status = 404, .body = "gone"});
  const auto cached = load();
  EXPECT_EQ(cached.source, "cache");
  EXPECT_EQ(cached.fetch_error, "the surface index at " + address + " answered HTTP 404 — nothing official was taken from it");
  EXPECT_EQ(cached.note, "read from the index cached on this machine at " + std::to_string(*cached.cached_at) +
                             " — Vellumo did not reach the network, so an entry added upstream today is not here yet");
  EXPECT_EQ(cached.index.entries.size(), 1u);

  // A refused download never replaces the cache.
  server.reply_with({.body = R"({"version": 2, "surfaces": []})"});
  // Version 2 is well-formed JSON but refused, so the load answers from the cache and the version
  // 1 bytes stay on disk.
  EXPECT_EQ(load().source, "cache");
  EXPECT_EQ(test_support::read_file(data / "registry" / "index.json"), GOOD);
}

TEST_F(RegistryTest, WithoutNetworkOrCacheNothingIsOfficial) {
  // Nothing is expected to listen on port 1 of this machine, so the connection fails without
  // needing an outside network.
  const auto missing = cache::load_live_with(data, "https://127.0.0.1:1/index.json", trust);
  EXPECT_EQ(missing.source, "missing");
  EXPECT_TRUE(missing.index.entries.empty());
  ASSERT_TRUE(missing.fetch_error);
  // Only the beginning is compared, because the reason after the colon comes from the failed
  // connection and can differ between systems.
  EXPECT_TRUE(missing.fetch_error->starts_with("the surface index could not be fetched from https://127.0.0.1:1/index.json: "));
  EXPECT_EQ(missing.note, *missing.fetch_error + " — and this machine has no cached index yet, so nothing is known to be official");

  // A cache that exists but cannot be used gives the same source as no cache at all. The note then
  // carries both reasons, first the failed fetch and then the refused file.
  test_support::write_file(data / "registry" / "index.json", R"({"version": 2, "surfaces": []})");
  const auto broken = cache::load_live_with(data, "https://127.0.0.1:1/index.json", trust);
  EXPECT_EQ(broken.source, "missing");
  EXPECT_EQ(broken.note, *broken.fetch_error +
                             " — the cached surface index is ignored: the surface index was refused, so nothing official "
                             "was taken from it: it declares index version 2, and this Vellumo reads version 1");
}

TEST_F(RegistryTest, TheDownloadIsBoundedAndChecked) {
  const std::string refused = "the surface index was refused, so nothing official was taken from it: ";
  std::string exact = R"({"version": 1, "surfaces": []})";
  // Trailing spaces keep the JSON valid while filling it to exactly the limit. Sent in chunks, the
  // reply declares no length, so the limit has to be applied to the bytes received: 524288 pass
  // and one more is refused.
  exact.resize(524288, ' ');
  EXPECT_EQ(fetch_error({.body = exact, .chunked = true}), "fetched");
  EXPECT_EQ(fetch_error({.body = exact + " ", .chunked = true}),
            refused + "it is larger than 524288 bytes, so it is not the small curated index");
  // The body is a single byte, so this refusal rests on the declared length alone.
  EXPECT_EQ(fetch_error({.body = "{", .declared_length = 600000}), refused + "it declares 600000 bytes and the limit is 524288");
  // The byte FF cannot occur in UTF-8, so the reply is refused for its encoding before its JSON is
  // judged.
  EXPECT_EQ(fetch_error({.body = "{\"version\": 1, \"surfaces\": [\xff]}"}), refused + "it is not UTF-8 text");
  // The body is a valid index, which shows that the status decides first.
  EXPECT_EQ(fetch_error({.status = 500, .body = GOOD}),
            "the surface index at " + address + " answered HTTP 500 — nothing official was taken from it");
  // Only https is fetched, whatever the address says.
  auto plain = fetch::fetch_index_with_source("http://127.0.0.1:1/index.json", trust);
  ASSERT_FALSE(plain);
  EXPECT_TRUE(plain.error().starts_with("the surface index could not be fetched from http://127.0.0.1:1/index.json: "));
  // The system's CA store does not know the throw-away certificate.
  server.reply_with({.body = GOOD});
  // Empty options name no CA file, so the same reply that passes with trust fails here.
  EXPECT_FALSE(fetch::fetch_index_with_source(address, {}));
}

TEST_F(RegistryTest, BehindAnHttpsProxyTheServersOwnAnswerIsChecked) {
  // The proxy's own "200 Connection established" head must not pass for the index server's.
  const test_support::ConnectProxy proxy;
  // The body is a good index and the proxy's own answer is 200, so taking the wrong status would
  // make this fetch succeed.
  EXPECT_EQ(fetch_error({.status = 404, .body = GOOD}),
            "the surface index at " + address + " answered HTTP 404 — nothing official was taken from it");
  EXPECT_EQ(fetch_error({.body = "{", .declared_length = 600000}),
            "the surface index was refused, so nothing official was taken from it: it declares 600000 bytes and the "
            "limit is 524288");
  EXPECT_EQ(fetch_error({.body = GOOD}), "fetched");
  // One tunnel for each of the three fetches above proves that none of them went to the server
  // directly.
  EXPECT_EQ(proxy.tunnels(), 3);
}

TEST_F(RegistryTest, AFailedCacheWriteStillAnswersFromTheNetwork) {
  server.reply_with({.body = GOOD});
  // The rename is the step that puts a finished part file in place as the cache, so the download
  // itself has already succeeded when this fails.
  const auto fault = test_support::OsFault::fail<&core::os::OsCalls::rename>(EACCES);
  const auto live = load();
  EXPECT_EQ(live.source, "network");
  // No cache was written, so there is no time to report. The empty folder below shows that the
  // part file was cleaned up as well.
  EXPECT_EQ(live.cached_at, std::nullopt);
  EXPECT_FALSE(std::filesystem::exists(data / "registry" / "index.json"));
  EXPECT_TRUE(std::filesystem::is_empty(data / "registry"));
}

TEST_F(RegistryTest, AnOversizedOrNonUtf8CacheIsIgnoredWithItsReason) {
  const auto path = data / "registry" / "index.json";
  // This is one byte over the limit, and the error names the size found as well as the size
  // allowed.
  test_support::write_file(path, std::string(524289, ' '));
  EXPECT_EQ(cache::read_cache(data).error(), "the cached surface index at " + path.string() +
                                                 " is 524289 bytes, larger than the 524288 an index may be — it is ignored");
  test_support::write_file(path, "\xff");
  EXPECT_TRUE(cache::read_cache(data).error().starts_with("the cached surface index at " + path.string() + " could not be read: "));
  std::filesystem::remove(path);
  // A cache that does not exist is not an error: the read succeeds with an empty value, which
  // keeps "none yet" apart from "there but unusable".
  EXPECT_EQ(cache::read_cache(data).value(), std::nullopt);
}

TEST_F(RegistryTest, AFifoOrAFolderAtTheCachePathIsIgnoredWithoutWaiting) {
  // Opening a FIFO for reading would wait for a writer that never comes.
  const auto path = data / "registry" / "index.json";
  std::filesystem::create_directories(path.parent_path());
  // The FIFO has no writer, so a plain blocking open would hang this test instead of failing it.
  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
  const std::string ignored = "the cached surface index at " + path.string() + " is not a regular file — it is ignored";
  EXPECT_EQ(cache::read_cache(data).error(), ignored);
  const auto live = cache::load_live_with(data, "https://127.0.0.1:1/index.json", trust);
  EXPECT_EQ(live.source, "missing");
  // The full load must not wait either, and it adds the reason for ignoring the cache after the
  // reason for the failed fetch.
  EXPECT_TRUE(live.note.ends_with(" — " + ignored)) << live.note;
  std::filesystem::remove(path);
  std::filesystem::create_directory(path);
  // A folder gets the same wording as the FIFO, since the check asks only whether the path is a
  // regular file.
  EXPECT_EQ(cache::read_cache(data).error(), ignored);
}

TEST(OfficialLookup, LeavesOutAnAbsentCacheTime) {
  surface::curated_index::OfficialEntry entry{.id = "notes", .name = "Notes", .repo = {"Acme", "Notes"}};
  cache::RegistrySnapshot snapshot{.source = "network", .note = "n"};
  // An unset ref_name is written as null, and an empty description and list of doors are written
  // as they are. Only cached_at disappears when it has no value.
  EXPECT_EQ(surface::curated_index::OfficialLookup::of(entry, snapshot).to_json(),
            R"({"id":"notes","name":"Notes","repo":"Acme/Notes","url":"https://github.com/Acme/Notes","ref_name":null,)"
            R"("description":"","doors":[],"source":"network","note":"n"})");
  snapshot.cached_at = 7;
  // Once set, the time is written as a bare number and comes last.
  EXPECT_TRUE(surface::curated_index::OfficialLookup::of(entry, snapshot).to_json().ends_with(R"("cached_at":7})"));
}

}  // namespace
