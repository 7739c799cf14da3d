// The page's own defences in the real program: its Content-Security-Policy admits the first-paint
// script by its hash and no script put into the document later, and a link that carries bidi
// controls is refused by the program's opener.
#include "desktop/desktop_session.h"

#include <gtest/gtest.h>

namespace {

using nlohmann::json;

class PagePolicy : public test_support::DesktopSession {
 protected:
  void SetUp() override {
    DesktopSession::SetUp();
    if (!ready()) return;
    start();
    if (ready() && run("return !!document.querySelector('script[type=module]')") != true)
      GTEST_SKIP() << "the desktop program embeds its placeholder page; build ui/ first";
  }
};

TEST_F(PagePolicy, AdmitsTheFirstPaintScriptByItsHashAndNoScriptInjectedLater) {
  const json policy = run("return fetch('vellumo-app://localhost/index.html').then((r) => r.headers.get('content-security-policy'))");
  ASSERT_TRUE(policy.is_string()) << "the page is served without a policy";
  const json hash = run(R"JS(
      const code = document.querySelector("head script:not([src])").textContent;
      return crypto.subtle.digest("SHA-256", new TextEncoder().encode(code))
        .then((d) => btoa(String.fromCharCode(...new Uint8Array(d)))))JS");
  ASSERT_TRUE(hash.is_string());
  EXPECT_NE(policy.get<std::string>().find("script-src 'self' 'sha256-" + hash.get<std::string>() + "';"), std::string::npos)
      << policy.get<std::string>();
  // The first-paint script ran: it is the one that reads the stored theme before any module.
  EXPECT_EQ(run("return document.documentElement.getAttribute('data-theme')"), "dark");

  const json injected = run(R"JS(
      const script = document.createElement("script");
      script.textContent = "window.__injected = 'script'";
      document.body.appendChild(script);
      const holder = document.createElement("div");
      holder.innerHTML = '<img src="vellumo-logo.svg" onload="window.__injected = \'handler\'">';
      document.body.appendChild(holder);
      const link = document.createElement("a");
      link.href = "javascript:window.__injected = 'link'";
      document.body.appendChild(link);
      link.click();
      return new Promise((resolve) => setTimeout(() => resolve(window.__injected ?? "nothing ran"), 1000));)JS");
  EXPECT_EQ(injected, "nothing ran");
}

TEST_F(PagePolicy, TheOpenerRefusesALinkWithBidiControls) {
  for (const std::string control : {"\u202a", "\u202e", "\u2066", "\u2069", "\u200e", "\u200f", "\u061c"}) {
    const json refused = run("return window.__VELLUMO_SHELL__.invoke('open_external_url', { url: 'https://example.org/" + control +
                             "gpj.exe' }).then(() => 'opened', (e) => String(e))");
    EXPECT_EQ(refused, "a link cannot contain spaces or control characters");
  }
}

}  // namespace
