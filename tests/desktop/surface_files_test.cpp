// One surface's files in the real program, as elements of another surface's page: a script,
// a style sheet and an image of another surface are refused, so its globals, its rules and its
// images' sizes (and which of its files exist) stay its own, also from a data: or blob:
// document the surface makes and under the scheme's shared host, while the surface's own load;
// nor does any surface load the page's files.
#include "desktop/desktop_session.h"
#include "surface/support/bundle_fixture.h"

#include <gtest/gtest.h>

namespace {

using nlohmann::json;

// Loads the files of the surface named by `?of=` as elements and reports what each one did.
constexpr std::string_view ELEMENT_PROBE_PAGE = R"HTML(<!doctype html><title>elements</title><div id="box"></div><script>
const base = "vellumo-surface://" + new URLSearchParams(location.search).get("of") + "/";
const settle = (element) => new Promise((resolve) => {
  element.onload = () => resolve("loaded");
  element.onerror = () => resolve("refused");
  document.head.appendChild(element);
});
// A document of its own inside the frame that tries the same script.
const reader = "<script src='" + base + "data.js'></scr" + "ipt><script>parent.postMessage(" +
    "{ nested: window.surfaceData ?? 'nothing' }, '*')</scr" + "ipt>";
const nested = (address) => new Promise((resolve) => {
  const frame = document.createElement("iframe");
  addEventListener("message", (e) => { if (e.source === frame.contentWindow) resolve(e.data.nested); });
  setTimeout(() => resolve("no answer"), 3000);
  frame.src = address;
  document.body.appendChild(frame);
});
(async () => {
  const r = {};
  const script = document.createElement("script");
  script.src = base + "data.js";
  r.script = await settle(script);
  r.global = window.surfaceData ?? null;
  const style = document.createElement("link");
  style.rel = "stylesheet";
  style.href = base + "style.css";
  r.style = await settle(style);
  r.width = getComputedStyle(document.getElementById("box")).width;
  const image = document.createElement("img");
  image.src = base + "image.svg";
  r.image = await settle(image);
  r.image_width = image.naturalWidth;
  const missing = document.createElement("img");
  missing.src = base + "missing.svg";
  r.missing = await settle(missing);
  const text = document.createElement("script");
  text.src = base + "data.txt";
  r.text_as_script = await settle(text);
  r.sniffed = window.sniffed ?? null;
  const logo = document.createElement("img");
  logo.src = "vellumo-app://localhost/vellumo-logo.svg";
  r.page_image = await settle(logo);
  r.fetched = await fetch(base + "data.js").then((a) => a.text(), (e) => e.name);
  r.data_frame = await nested("data:text/html," + encodeURIComponent(reader));
  r.blob_frame = await nested(URL.createObjectURL(new Blob([reader], { type: "text/html" })));
  parent.postMessage(JSON.stringify(r), "*");
})();
</script>)HTML";

class SurfaceFiles : public test_support::DesktopSession {
 protected:
  void SetUp() override {
    DesktopSession::SetUp();
    if (!ready()) return;
    install("notes");
    install("other");
    if (ready()) start();
  }
  void install(std::string_view id) {
    const auto bundle = surface_test::make_bundle(m_home, id, "", std::string(id) + "-bundle");
    surface_test::write_file(bundle / "index.html", ELEMENT_PROBE_PAGE);
    surface_test::write_file(bundle / "data.js", "window.surfaceData = \"" + std::string(id) + "'s data\";");
    surface_test::write_file(bundle / "style.css", "#box { width: 123px; }");
    surface_test::write_file(bundle / "image.svg", R"(<svg xmlns="http://www.w3.org/2000/svg" width="7" height="5"></svg>)");
    surface_test::write_file(bundle / "data.txt", "window.sniffed = true;");
    install_surface(bundle);
  }
};

TEST_F(SurfaceFiles, ASurfaceLoadsItsOwnFilesAsElementsAndNoneOfAnothers) {
  // Under each surface's own host, and under the scheme's shared one, where the two are one origin.
  for (const auto& [own_address, across_address] :
       {std::pair{"vellumo-surface://notes/index.html?of=notes", "vellumo-surface://other/index.html?of=notes"},
        std::pair{"vellumo-surface://localhost/notes/index.html?of=localhost/notes",
                  "vellumo-surface://localhost/other/index.html?of=localhost/notes"}}) {
    const json own = run(test_support::open_frame(own_address));
    EXPECT_EQ(own["script"], "loaded") << own.dump();
    EXPECT_EQ(own["global"], "notes's data");
    EXPECT_EQ(own["style"], "loaded");
    EXPECT_EQ(own["width"], "123px");
    EXPECT_EQ(own["image"], "loaded");
    EXPECT_EQ(own["image_width"], 7);
    EXPECT_EQ(own["missing"], "refused");
    EXPECT_EQ(own["text_as_script"], "refused") << "a text file ran as a script";
    EXPECT_EQ(own["sniffed"], nullptr);
    EXPECT_EQ(own["fetched"], "window.surfaceData = \"notes's data\";");
    EXPECT_EQ(own["page_image"], "refused") << "a surface loaded the program's own files";

    const json across = run(test_support::open_frame(across_address));
    EXPECT_EQ(across["script"], "refused") << across.dump();
    EXPECT_EQ(across["global"], nullptr) << "one surface read another's globals";
    EXPECT_EQ(across["style"], "refused");
    EXPECT_NE(across["width"], "123px") << "one surface's style applied in another";
    EXPECT_EQ(across["image"], "refused");
    EXPECT_EQ(across["image_width"], 0) << "one surface measured another's image";
    EXPECT_EQ(across["missing"], "refused");
    EXPECT_EQ(across["sniffed"], nullptr);
    EXPECT_EQ(across["fetched"], "TypeError") << "one surface fetched another's file";
    EXPECT_EQ(across["data_frame"], "nothing") << "a document of the surface's own read another's globals";
    EXPECT_EQ(across["blob_frame"], "nothing") << "a document of the surface's own read another's globals";
    EXPECT_EQ(across["page_image"], "refused");
  }

  // The page itself still shows its own image, and reads a surface's files across origins.
  EXPECT_EQ(run("const i = new Image(); i.src = 'vellumo-app://localhost/vellumo-logo.svg';"
                "return i.decode().then(() => 'loaded', () => 'refused')"),
            "loaded");
  EXPECT_EQ(run("return fetch('vellumo-surface://notes/data.js').then((r) => r.status)"), 200);
}

}  // namespace
