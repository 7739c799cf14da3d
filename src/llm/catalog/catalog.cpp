// The nine catalog entries. Hosted entries carry each provider's own published HTTPS addresses;
// every base address but Anthropic's already ends in its version segment.
#include "llm/catalog/catalog.h"

#include <fmt/format.h>

namespace llm::catalog {
namespace descriptors {

// Builds the common shape of a catalog entry. Mind the argument order: three neighbouring strings
// come before the dialect and four after it, and the two closing bools are credential_required and
// then custom, so a swapped pair still compiles and only shows up as wrong data.
ProviderDescriptor descriptor(std::string_view id, std::string_view label, std::string_view description,
                              Dialect dialect, std::string_view base_url, std::string_view docs_url,
                              std::string_view models_path, std::string_view default_model,
                              std::vector<std::string> fallback_models, bool credential_required, bool custom) {
  // API key is the one sign-in method set here, and the note is made from the label, so the entry
  // labelled Groq begins "Groq documents API-key access". An entry for which that sentence would
  // be untrue has to replace account_note afterwards, as local() and custom() do. The fallback
  // list is taken by value and moved in, which spares a second copy.
  return {
      .id = std::string(id),
      .label = std::string(label),
      .description = std::string(description),
      .dialect = dialect,
      .base_url = std::string(base_url),
      .docs_url = std::string(docs_url),
      .models_path = std::string(models_path),
      .default_model = std::string(default_model),
      .fallback_models = std::move(fallback_models),
      .auth_methods = {AuthMethodSpec{.kind = AuthKind::ApiKey}},
      .account_note = fmt::format(
          "{} documents API-key access for third-party clients; Vellumo does not invent an account flow for it.",
          label),
      .credential_required = credential_required,
      .custom = custom,
  };
}

// The one entry that requires no credential. Its base address ends in /v1 and its models path is
// /models, which together make /v1/models.
ProviderDescriptor local() {
  auto entry = descriptor("local", "Local server",
                          "A model server on this machine (Ollama, LM Studio, vLLM) speaking the OpenAI dialect.",
                          Dialect::OpenAiCompatible, "http://127.0.0.1:11434/v1", "https://docs.ollama.com/api",
                          "/models", "llama3.2", {"llama3.2", "llama3.1", "qwen3", "mistral"}, false, false);
  // Replaces the generated note, which would otherwise claim that "Local server" documents API-key
  // access for third-party clients.
  entry.account_note =
      "A local server on this machine has no account to sign in to; Vellumo sends a non-empty placeholder key.";
  return entry;
}

// The only entry with the custom flag set. Base address, docs address, default model and fallbacks
// are empty because the user supplies the endpoint, so code that walks the catalog must cope with
// an empty base_url and an empty model list. The OpenAI dialect is only a starting value, as the
// description admits Anthropic-style endpoints too.
ProviderDescriptor custom() {
  auto entry = descriptor("custom", "Custom", "Any OpenAI-compatible or Anthropic-style endpoint, configured by hand.",
                          Dialect::OpenAiCompatible, "", "", "/models", "", {}, true, true);
  entry.account_note =
      "A custom endpoint has no catalog entry, so Vellumo cannot know whether it documents an account flow; use an "
      "API key.";
  entry.auth_methods = {AuthMethodSpec{.kind = AuthKind::ApiKey}};
  return entry;
}

}  // namespace descriptors

// Builds a new list on each call, which the caller owns and may change freely: the hosted
// providers first, then the local server, then the custom entry. This method shares its name with
// the descriptors namespace; a name in front of :: is looked up among namespaces and types only,
// so descriptors::local() still finds the function in the namespace.
std::vector<ProviderDescriptor> ProviderCatalog::descriptors() {
  using descriptors::descriptor;
  constexpr auto openai = Dialect::OpenAiCompatible;
  std::vector<ProviderDescriptor> entries;
  // Where an entry has a default model, that model is also the first of its fallbacks, here
  // syn:large:text. Keep the two in step when changing a default, or the default will be missing
  // from the fallback list.
  entries.push_back(descriptor(
      "synthetic", "Synthetic", "OpenAI-compatible models from Synthetic, including its large and vision models.",
      openai, "https://api.synthetic.new/openai/v1", "https://dev.synthetic.new/", "/models", "syn:large:text",
      {"syn:large:text", "syn:small:text", "syn:large:vision", "syn:small:vision", "infinite:small:vision",
       "hf:openai/gpt-oss-120b", "hf:zai-org/GLM-5.3", "hf:zai-org/GLM-5.3-Flash", "hf:zai-org/GLM-4.7-Flash",
       "hf:deepseek-ai/DeepSeek-V4.1-Flash", "hf:moonshotai/Kimi-K3", "hf:Qwen/Qwen3.8-27B",
       "hf:nvidia/NVIDIA-Nemotron-3-Super-120B-A12B-NVFP4"},
      true, false));
  // Model ids are whole strings, tag included: deepseek-v4.1-flash:1017 and deepseek-v4.1-flash
  // are two separate entries, and the tagged one is the default.
  entries.push_back(descriptor(
      "ollama-cloud", "Ollama Cloud",
      "Ollama's hosted OpenAI-compatible endpoint: DeepSeek, Kimi, GLM, MiniMax and more.", openai,
      "https://ollama.com/v1", "https://docs.ollama.com/", "/models", "deepseek-v4.1-flash:1017",
      {"deepseek-v4.1-flash:1017", "deepseek-v4.1-flash", "deepseek-v4-pro:0813", "kimi-k2.7-code", "kimi-k2.6",
       "kimi-k3", "glm-5.3", "glm-5.3-flash", "glm-5.2", "minimax-m3", "minimax-m2.7", "gpt-oss:120b", "gpt-oss:20b",
       "gemma4:31b", "nemotron-3-ultra", "nemotron-3-super", "nemotron-3-nano:30b", "mistral-large-4",
       "mistral-large-3:675b", "muse-spark-open", "beam"},
      true, false));
  entries.push_back(descriptor("openai", "OpenAI", "OpenAI's own models, through the Chat Completions API.", openai,
                               "https://api.openai.com/v1", "https://platform.openai.com/docs/api-reference/models",
                               "/models", "gpt-4o-mini", {"gpt-4o-mini", "gpt-4o", "gpt-4.1", "gpt-4.1-mini"}, true,
                               false));
  // The only entry in the Anthropic dialect, and the only one whose version sits in the models
  // path: the base address stops at the host and the path is /v1/models. Moving /v1 into the base
  // without shortening the path would double it.
  entries.push_back(descriptor(
      "anthropic", "Anthropic", "Claude models through Anthropic's Messages API.", Dialect::Anthropic,
      "https://api.anthropic.com", "https://docs.anthropic.com/en/api/models-list", "/v1/models",
      "claude-sonnet-4-20250514",
      {"claude-sonnet-4-20250514", "claude-opus-4-20250514", "claude-3-5-haiku-20241022"}, true, false));
  // Ids here carry the model maker's prefix, so openai/gpt-4o-mini in this entry and gpt-4o-mini
  // in the OpenAI entry are not interchangeable.
  entries.push_back(descriptor(
      "openrouter", "OpenRouter", "One OpenAI-compatible endpoint in front of many model providers.", openai,
      "https://openrouter.ai/api/v1", "https://openrouter.ai/docs/api-reference/list-available-models", "/models",
      "openai/gpt-4o-mini",
      {"openai/gpt-4o-mini", "anthropic/claude-sonnet-4", "google/gemini-2.5-flash",
       "meta-llama/llama-3.3-70b-instruct"},
      true, false));
  entries.push_back(descriptor(
      "groq", "Groq", "Fast OpenAI-compatible inference on Groq's hosted models.", openai,
      "https://api.groq.com/openai/v1", "https://console.groq.com/docs/models", "/models", "llama-3.3-70b-versatile",
      {"llama-3.3-70b-versatile", "llama-3.1-8b-instant", "openai/gpt-oss-120b", "whisper-large-v3"}, true, false));
  // The version is not the last segment of this base address: it ends in /v1beta/openai, so the
  // model list is at /v1beta/openai/models.
  entries.push_back(descriptor(
      "google", "Google Gemini", "Gemini through Google's documented OpenAI-compatible endpoint.", openai,
      "https://generativelanguage.googleapis.com/v1beta/openai", "https://ai.google.dev/gemini-api/docs/openai",
      "/models", "gemini-2.5-flash", {"gemini-2.5-flash", "gemini-2.5-pro", "gemini-2.0-flash", "gemini-2.0-flash-lite"},
      true, false));
  // These two come from their own functions because they adjust the common entry after it is
  // built.
  entries.push_back(descriptors::local());
  entries.push_back(descriptors::custom());
  return entries;
}

}  // namespace llm::catalog
