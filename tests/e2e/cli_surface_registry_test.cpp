// `vellumo surface-registry` offline: every https request goes to a proxy on a closed loopback
// port, so the command sees no network and answers from the cache, or with nothing.
#include "e2e/cli_home.h"
#include "support/fake_tools.h"

#include <nlohmann/json.hpp>

namespace {

using e2e::CliHome;
using e2e::succeeds;

// Both spellings of each variable are set, because programs differ in which one they read. The
// no_proxy pair has no value, so an exception set on the machine cannot lead a request around the
// closed port.
test_support::ProgramRun offline(const CliHome& home) {
  return home.run({"surface-registry"}, {},
                  {{"https_proxy", "http://127.0.0.1:9"}, {"HTTPS_PROXY", "http://127.0.0.1:9"},
                   {"no_proxy", std::nullopt}, {"NO_PROXY", std::nullopt}});
}

TEST(CliSurfaceRegistry, WithoutNetworkOrCacheNothingIsOfficial) {
  CliHome home;
  auto run = offline(home);
  ASSERT_TRUE(succeeds(run));
  const auto view = nlohmann::ordered_json::parse(run.out);
  // The keys are collected in the order printed, which only ordered_json keeps; a plain json
  // object would sort them.
  std::vector<std::string> keys;
  for (const auto& item : view.items()) keys.push_back(item.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"source", "cached", "cached_at", "note", "fetch_error", "index_url", "doors",
                                            "surfaces"}));
  EXPECT_EQ(view["source"], "missing");
  EXPECT_EQ(view["cached"], false);
  EXPECT_EQ(view["cached_at"], nullptr);
  const std::string fetch_error = view["fetch_error"];
  // Only the start is fixed, as the rest depends on the address and the network error. The note is
  // then checked against this same text.
  EXPECT_TRUE(fetch_error.starts_with("the surface index could not be fetched from https://")) << fetch_error;
  EXPECT_EQ(view["note"], fetch_error + " — and this machine has no cached index yet, so nothing is known to be official");
  // The doors are listed even though no index could be read, so they do not depend on it.
  EXPECT_EQ(view["doors"].size(), 8u);
  EXPECT_EQ(view["doors"][0], "host.pty");
  EXPECT_TRUE(view["surfaces"].empty());
}

TEST(CliSurfaceRegistry, TheCachedCopyIsUsedAndLabelled) {
  CliHome home;
  test_support::write_file(home.data_dir() / "registry" / "index.json",
                           R"({"version": 1, "surfaces": [{"id": "notes", "name": "Notes", "repo": "acme/notes",)"
                           R"( "ref": "v1", "doors": ["host.storage"]}]})");
  auto run = offline(home);
  ASSERT_TRUE(succeeds(run));
  const auto view = nlohmann::ordered_json::parse(run.out);
  EXPECT_EQ(view["source"], "cache");
  EXPECT_EQ(view["cached"], true);
  // The time differs on every run, so it is only checked to be above zero and then used to build
  // the expected note.
  const auto seconds = view["cached_at"].get<std::uint64_t>();
  EXPECT_GT(seconds, 0u);
  EXPECT_EQ(view["note"], "read from the index cached on this machine at " + std::to_string(seconds) +
                              " — Vellumo did not reach the network, so an entry added upstream today is not here yet");
  // The view adds to the cached entry: url is formed from repo, ref appears as ref_name, and the
  // absent description becomes an empty string.
  EXPECT_EQ(view["surfaces"][0].dump(),
            R"({"id":"notes","name":"Notes","repo":"acme/notes","url":"https://github.com/acme/notes","ref_name":"v1",)"
            R"("description":"","doors":["host.storage"]})");
}

}  // namespace
