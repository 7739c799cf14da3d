#include "vellumo/chat.h"

#include "core/os/os_calls.h"
#include "support/fake_provider.h"
#include "support/fake_provider_scripts.h"
#include "support/provider_data.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <string>
#include <vector>

namespace {

namespace scripts = test_support::scripts;
using namespace std::chrono_literals;

// Keeps what the program writes to stdout, one entry per write, for one test; other
// descriptors are written for real.
class StdoutWrites {
 public:
  StdoutWrites() : m_saved(core::os::os().write) {
    seen().clear();
    core::os::os().write = [](int fd, const void* bytes, size_t size) -> ssize_t {
      if (fd != STDOUT_FILENO) return core::os::real_os().write(fd, bytes, size);
      seen().emplace_back(static_cast<const char*>(bytes), size);
      return static_cast<ssize_t>(size);
    };
  }
  ~StdoutWrites() { core::os::os().write = m_saved; }
  static std::vector<std::string>& seen() {
    static std::vector<std::string> writes;
    return writes;
  }

 private:
  decltype(core::os::OsCalls::write) m_saved;
};

class ChatOutput : public test_support::ProviderData {
 protected:
  void SetUp() override {
    ProviderData::SetUp();
    auto key = credentials().put_api_key("fake", "sk-fake-key-0123");
    ASSERT_TRUE(key) << key.error().text();
    put_row({.provider_id = "fake", .kind = "openai-compatible", .base_url = m_fake.base_url() + "/v1",
             .model = "m", .auth_method = "api_key"});
  }

  // Stdout's writes, one entry a write, for a reply sent as `first` and, after a pause, `second`.
  std::vector<std::string> writes_for(const std::string& first, const std::string& second) {
    m_fake.on("POST", "/v1/chat/completions",
              {.framing = test_support::FakeFraming::CloseDelimited,
               .body = {{.bytes = first}, {.bytes = second, .pause_before = 300ms}}});
    surface::backend::SurfaceBackends backends(dir() / "logs");
    StdoutWrites writes;
    const auto outcome = chat::run_chat(services(), backends,
                                        {.provider_id = "fake", .prompt = "hi", .tools = driver::chat_stream::ToolsEnabled::No},
                                        chat::JsonOutput::No);
    EXPECT_TRUE(outcome) << outcome.error();
    if (outcome) {
      EXPECT_FALSE(outcome->error) << *outcome->error;
    }
    return StdoutWrites::seen();
  }

  test_support::FakeProvider m_fake;
};

// Many pieces sent in one go reach the screen in one write, and before the reply's next bytes
// are waited for: here two sends, a pause between them, so two writes.
TEST_F(ChatOutput, WritesThePiecesOfOneNetworkReadInOneWrite) {
  std::string first, second, first_text, second_text;
  first = scripts::sse_event(scripts::openai_chunk({{"role", "assistant"}, {"content", ""}}));
  for (int i = 0; i < 60; ++i) {
    const std::string piece = " p" + std::to_string(i);
    (i < 30 ? first : second) += scripts::sse_event(scripts::openai_chunk({{"content", piece}}));
    (i < 30 ? first_text : second_text) += piece;
  }
  second += scripts::sse_event(scripts::openai_chunk(nlohmann::json::object(), "stop")) + "data: [DONE]\n\n";
  EXPECT_EQ(writes_for(first, second), (std::vector<std::string>{first_text, second_text}));
}

// A read of twelve kilobytes, more than the reader once took at a time, still goes out whole.
TEST_F(ChatOutput, WritesANetworkReadOfManyKilobytesInOneWrite) {
  std::string body = scripts::sse_event(scripts::openai_chunk({{"role", "assistant"}, {"content", ""}}));
  std::string text;
  while (body.size() < 12 * 1024) {
    const std::string piece = " p" + std::to_string(text.size());
    body += scripts::sse_event(scripts::openai_chunk({{"content", piece}}));
    text += piece;
  }
  const std::string end = scripts::sse_event(scripts::openai_chunk(nlohmann::json::object(), "stop")) + "data: [DONE]\n\n";
  EXPECT_EQ(writes_for(body, end), (std::vector<std::string>{text}));
}

}  // namespace
