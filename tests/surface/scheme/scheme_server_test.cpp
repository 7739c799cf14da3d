/*
 * Checks how a surface address becomes a response at three depths: pure parsing and decoding,
 * serving from a temporary store, and building the status, body and headers. The fixture installs
 * two surfaces through the install call, and serving needs both halves of what that leaves behind,
 * a store row and a folder on disk. Later tests remove one half or plant links in the folder to
 * see which refusal results. Refusals are compared whole, so the wording and status of the covered
 * cases are fixed here.
 */
#include "surface/scheme/scheme_server.h"
#include "surface/install/apply.h"
#include "surface/install/remove.h"

#include "support/store_test.h"
#include "surface/support/bundle_fixture.h"

#include <gtest/gtest.h>

namespace {

using namespace surface::scheme;
using surface_test::write_file;

class SchemeServer : public test_support::StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    install("demo", "demo-bundle");
    install("other", "other-bundle");
  }
  std::filesystem::path surfaces() const { return dir() / "surfaces"; }
  // The source folder is named differently from the id ("demo-bundle" against "demo"), while the
  // installed copy is found under surfaces()/id, as the tests below rely on. A failed ASSERT
  // leaves only this helper, but a fatal failure during SetUp makes gtest skip the test body.
  void install(std::string_view id, std::string_view folder) {
    const auto bundle = surface_test::make_bundle(dir(), id, "", folder);
    // Besides giving a mixed-case name to request, this creates the "assets" folder that a later
    // test asks for as if it were a file.
    write_file(bundle / "assets" / "Font.WOFF2", "font");
    auto row = surface::install::install_bundle(store(), surfaces(), bundle, 100);
    ASSERT_TRUE(row) << row.error().text();
  }
  std::expected<ServedFile, Refusal> serve(std::string_view address) const { return serve_surface(store(), surfaces(), address); }
};

TEST_F(SchemeServer, ServesTheEntryUnderEveryAddressForm) {
  // The id may stand as the host or as the first segment after localhost, and the http forms carry
  // the scheme name in their host. Blanks around the address, the query and the fragment never
  // become part of the file path. In the last address the host is empty and the '?' follows the
  // '#', so it belongs to the fragment.
  for (const auto* address : {"vellumo-surface://localhost/demo/index.html", "vellumo-surface://demo/index.html",
                              "vellumo-surface://LocalHost/demo/index.html", "http://vellumo-surface.localhost/demo/index.html",
                              "https://vellumo-surface.localhost/demo/index.html",
                              "http://vellumo-surface.localhost/localhost/demo/index.html",
                              "  vellumo-surface://localhost/demo/index.html?view=v1#top  ",
                              "vellumo-surface:///demo/index.html#x?y"}) {
    auto served = serve(address);
    // This has to be an ASSERT, because dereferencing an expected that holds an error is
    // undefined.
    ASSERT_TRUE(served) << address << ": " << served.error().message;
    EXPECT_EQ(served->bytes, "<!doctype html><title>demo</title>\n") << address;
    EXPECT_EQ(served->content_type, "text/html; charset=utf-8") << address;
  }
  // The upper-case extension must still give a type, while the path keeps its case to match the
  // file on disk.
  auto font = serve("vellumo-surface://demo/assets/Font.WOFF2");
  ASSERT_TRUE(font) << font.error().message;
  EXPECT_EQ(font->content_type, "font/woff2");
}

TEST(SurfaceAddress, RefusesMalformedAddressesInOrder) {
  const std::string escape = "must not escape the surface's directory (empty, '.' or '..' segments)";
  // Several rows break more than one rule and so fix which check answers first. "a%01/../b" has
  // both a control character and a '..', and the control character is reported. "demo//etc/passwd"
  // leaves "/etc/passwd", which is absolute before it is an empty segment. Path rules run on
  // decoded text, so "%2e%2E" counts as '..', and messages quote that text except where decoding
  // itself failed.
  const struct {
    std::string_view address;
    int status;
    std::string message;
  } cases[] = {
      {"VELLUMO-SURFACE://localhost/demo/index.html", 404,
       "'VELLUMO-SURFACE://localhost/demo/index.html' is not a vellumo-surface:// request — the host serves nothing else"},
      {"vellumo-app://localhost/index.html", 404,
       "'vellumo-app://localhost/index.html' is not a vellumo-surface:// request — the host serves nothing else"},
      {"vellumo-surface://localhost/demo", 400, "no file was named — a frame URL is /<surface id>/<path to a file in the bundle>"},
      {"vellumo-surface://localhost/demo/", 400, "no file was named — a frame URL is /<surface id>/<path to a file in the bundle>"},
      {"vellumo-surface://localhost/demo?/x", 400, "no file was named — a frame URL is /<surface id>/<path to a file in the bundle>"},
      {"vellumo-surface://localhost/Demo/index.html", 400,
       "'Demo' is not a surface id (kebab-case, lowercase letters, digits and single dashes)"},
      {"vellumo-surface://localhost/localhost/index.html", 400, "'localhost' is the scheme's own authority, not a surface"},
      {"vellumo-surface://localhost/de%6do/index.html", 0, ""},
      {"vellumo-surface://demo//etc/passwd", 400, "'/etc/passwd' is absolute — paths are relative to the surface's directory"},
      {"vellumo-surface://demo/%2Fetc/passwd", 400, "'/etc/passwd' is absolute — paths are relative to the surface's directory"},
      {"vellumo-surface://demo/a%5Cb.js", 400, "'a\\b.js' uses backslashes — use forward slashes"},
      {"vellumo-surface://demo/c:/x.js", 400, "'c:/x.js' contains ':' — neither a drive letter nor a URL belongs in a surface path"},
      {"vellumo-surface://demo/../other/index.html", 400, "'../other/index.html' " + escape},
      {"vellumo-surface://demo/%2e%2E/other/index.html", 400, "'../other/index.html' " + escape},
      {"vellumo-surface://demo/a/./b.js", 400, "'a/./b.js' " + escape},
      {"vellumo-surface://demo/a//b.js", 400, "'a//b.js' " + escape},
      {"vellumo-surface://demo/assets/", 400, "'assets/' " + escape},
      {"vellumo-surface://demo/a%01/../b", 400, "'a\x01/../b' contains a control character"},
      {"vellumo-surface://demo/a/%C2%85.js", 400, "'a/\xC2\x85.js' contains a control character"},
      {"vellumo-surface://demo/a%4", 400, "'a%4' ends in a broken percent-escape"},
      {"vellumo-surface://demo/a%zz", 400, "'a%zz' contains a broken percent-escape"},
      {"vellumo-surface://demo/a%FF", 400, "'a%FF' is not valid UTF-8 once decoded"},
  };
  for (const auto& c : cases) {
    auto parsed = parse_surface_url(c.address);
    // Status 0 marks an address that must parse. Its id "de%6do" decodes to "demo", which shows
    // that the id is decoded before the kebab-case check that would refuse a '%'.
    if (c.status == 0) {
      EXPECT_TRUE(parsed) << c.address;
      continue;
    }
    ASSERT_FALSE(parsed) << c.address;
    EXPECT_EQ(parsed.error(), (Refusal{c.status, c.message})) << c.address;
  }
}

// The base is the address up to and including the slash after the id, with the host spelled as the
// caller wrote it. The third row loses its blanks and "#top" but keeps "LocalHost".
TEST(SurfaceAddress, NamesTheBaseOfTheSurfacesFilesAsWritten) {
  const struct {
    std::string_view address;
    std::string_view base;
  } cases[] = {{"vellumo-surface://demo/index.html?view=v1", "vellumo-surface://demo/"},
               {"vellumo-surface://localhost/demo/a/b.js", "vellumo-surface://localhost/demo/"},
               {"  vellumo-surface://LocalHost/demo/index.html#top ", "vellumo-surface://LocalHost/demo/"},
               {"http://vellumo-surface.localhost/demo/index.html", "http://vellumo-surface.localhost/demo/"}};
  for (const auto& c : cases) {
    auto parsed = parse_surface_url(c.address);
    ASSERT_TRUE(parsed) << c.address << ": " << parsed.error().message;
    EXPECT_EQ(parsed->base, c.base) << c.address;
  }
}

TEST(SurfaceAddress, DecodesEscapesButNotPlus) {
  using Decoded = std::expected<std::string, Refusal>;
  // %41 becomes 'A' and %20 a space, while '+' stays as it is because this is path decoding, not
  // form decoding.
  EXPECT_EQ(percent_decode("%41b+c%20d"), Decoded("Ab+c d"));
  EXPECT_EQ(percent_decode(""), Decoded(""));
  // Neither byte is valid UTF-8 alone, so validity has to be judged on the whole decoded text.
  EXPECT_EQ(percent_decode("%C3%A9"), Decoded("\xC3\xA9"));
  EXPECT_EQ(percent_decode("x%"), Decoded(std::unexpected(Refusal{400, "'x%' ends in a broken percent-escape"})));
}

TEST_F(SchemeServer, ServesOnlyPlainFilesInsideTheSurface) {
  const auto demo = surfaces() / "demo";
  // The links are added after the install, straight into the installed folder, so it is the
  // serving step that has to refuse them.
  std::filesystem::create_symlink(demo / "index.html", demo / "inner-link.html");
  std::filesystem::create_directory_symlink(surfaces() / "other", demo / "shared");
  // A link is refused even when its target is the surface's own page. "shared/index.html" does
  // exist in the other surface, so its 403 comes from where it resolves, not from a missing file.
  const struct {
    std::string_view address;
    int status;
    std::string message;
  } cases[] = {
      {"vellumo-surface://demo/inner-link.html", 403, "'inner-link.html' is a link — a surface is served from its own plain files"},
      {"vellumo-surface://demo/shared/index.html", 403, "'shared/index.html' resolves outside surface 'demo'"},
      {"vellumo-surface://demo/assets", 403, "'assets' is not a file"},
      {"vellumo-surface://demo/missing.html", 404, "'missing.html' is not in surface 'demo'"},
      {"vellumo-surface://absent/index.html", 404, "no surface 'absent' is installed on this machine"},
  };
  for (const auto& c : cases) {
    auto served = serve(c.address);
    ASSERT_FALSE(served) << c.address;
    EXPECT_EQ(served.error(), (Refusal{c.status, c.message})) << c.address;
  }
}

TEST_F(SchemeServer, AnUninstalledSurfaceIsNotServedFromAFolderLeftOnDisk) {
  ASSERT_TRUE(surface::install::surface_install_delete(store(), "other"));
  // The file must still be there, otherwise the 404 below could come from the disk instead of the
  // deleted row.
  ASSERT_TRUE(std::filesystem::exists(surfaces() / "other" / "index.html"));
  auto served = serve("vellumo-surface://other/index.html");
  ASSERT_FALSE(served);
  EXPECT_EQ(served.error(), (Refusal{404, "no surface 'other' is installed on this machine"}));
}

// The reverse of the test above: the row remains, so the message names the missing file and not
// the surface.
TEST_F(SchemeServer, ARowWithoutItsFolderHasNoFiles) {
  std::filesystem::remove_all(surfaces() / "other");
  auto served = serve("vellumo-surface://other/index.html");
  ASSERT_FALSE(served);
  EXPECT_EQ(served.error(), (Refusal{404, "'index.html' is not in surface 'other'"}));
}

TEST(SurfaceContentType, FollowsTheLastExtensionIgnoringCase) {
  // Names without a known extension fall back to application/octet-stream: "a.tar.gz" counts as
  // gz, "LICENSE" has no dot, and the dot in "dir.v2/README" belongs to a folder.
  const struct {
    std::string_view path, type;
  } cases[] = {
      {"index.HTML", "text/html; charset=utf-8"},  {"a/app.mjs", "text/javascript; charset=utf-8"},
      {"x.map", "application/json; charset=utf-8"}, {"notes.md", "text/plain; charset=utf-8"},
      {"logo.svg", "image/svg+xml"},               {"f.woff", "font/woff"},
      {"m.wasm", "application/wasm"},              {"a.tar.gz", "application/octet-stream"},
      {"LICENSE", "application/octet-stream"},     {".htaccess", "application/octet-stream"},
      {"dir.v2/README", "application/octet-stream"}, {"p.jpeg", "image/jpeg"},
  };
  for (const auto& c : cases) EXPECT_EQ(content_type_for(c.path), c.type) << c.path;
}

TEST(SurfaceResponse, CarriesItsHeadersOnFilesAndRefusalsAndLetsOnlyThePageReadAcross) {
  const auto refused = response_for(std::unexpected(Refusal{404, "gone"}));
  EXPECT_EQ(refused.status, 404);
  EXPECT_EQ(refused.body, "gone");
  // The comparison covers the order of the headers too, and the checks below depend on it by
  // reading the type from the front and the policy from the back.
  const decltype(refused.headers) expected = {
      {"Content-Type", "text/plain; charset=utf-8"}, {"Access-Control-Allow-Origin", "vellumo-app://localhost"},
      {"Cache-Control", "no-store"}, {"Cross-Origin-Resource-Policy", "same-origin"},
      {"X-Content-Type-Options", "nosniff"}, {"Content-Security-Policy", "default-src 'none'"}};
  EXPECT_EQ(refused.headers, expected);
  const auto served = response_for(ServedFile{"png", "image/png", "vellumo-surface://localhost/demo/"});
  EXPECT_EQ(served.status, 200);
  EXPECT_EQ(served.headers.front().second, "image/png");
  // In the localhost form surfaces share one host, so only the path in the base tells them apart.
  // Its trailing slash matters: a policy source path ending in '/' covers everything beneath it,
  // and without the slash it matches that exact path alone.
  EXPECT_EQ(served.headers.back().second,
            "default-src vellumo-surface://localhost/demo/ 'unsafe-inline' 'unsafe-eval' https: http: wss: ws: data: blob:")
      << "a surface's documents load its own files and the web, and nothing of another surface's";
}

}  // namespace
