// A stand-in for the desktop program's bridge, installed before the page loads. It answers a few
// commands from an in-memory table and records every call in window.__fakeCalls.
(function (label, overrides) {
  const builtin = {
    palette_id: "vellumo", name: "Vellumo", builtin: true, active: true, created_at: 0, updated_at: 0,
    tokens: {
      base: "#1b1511", panel: "#241d17", surface: "#1f1814", elevated: "#2e2520", fg: "#f7ecdf", fg_muted: "#bda78f",
      fg_subtle: "#d8c3ab", code: "#16110d", accent: "#c77d4c", accent_lime: "#acda52", accent_gold: "#edef71",
      attention: "#eaee5c", danger: "#f2765f", on_accent: "#1a1208", border: "#fceacf", ring: "#c77d4c",
      overlay: "#000000", text: "#f7ecdf", text_muted: "#bda78f", text_dim: "#a08a74", panel_hover: "#382c23",
    },
  };
  const ocean = { ...builtin, palette_id: "ocean", name: "Ocean", builtin: false, active: false,
    tokens: { ...builtin.tokens, accent: "#3b82c4", ring: "#3b82c4", base: "#0f1720", panel: "#16202b" } };
  const apiKey = [{ kind: "api_key", label: "API key", flow: null }];
  const entry = (id, label, description, base_url, default_model, credential_required = true) => ({
    id, label, description, dialect: "openai-compatible", base_url, docs_url: "", auth_methods: apiKey,
    account_note: null, default_model, fallback_models: [default_model], credential_required, custom: false,
    key_storage: "a plain-text file with 0600 permissions in Vellumo's app-data directory — not the OS keychain",
  });
  const state = {
    palettes: [builtin, ocean],
    preferences: [{ key: "chat_language", value: "th", source: "human", created_at: 1765800000, updated_at: 1765800000 }],
    providers: [{
      provider_id: "local", kind: "openai-compatible", base_url: "http://127.0.0.1:11434/v1", model: "llama3.2",
      auth_method: "api_key", auth_methods: apiKey, account_label: null, has_credential: false, has_key: false,
      credential_required: false, credential_kind: null, label: "Local server", description: "A model server on this machine",
      docs_url: "", key_storage: "",
    }],
    // The desktop program's nine catalog entries, with their own descriptions.
    catalog: [
      entry("synthetic", "Synthetic", "OpenAI-compatible models from Synthetic, including its large and vision models.", "https://api.synthetic.new/openai/v1", "syn:large:text"),
      entry("ollama-cloud", "Ollama Cloud", "Ollama's hosted OpenAI-compatible endpoint: DeepSeek, Kimi, GLM, MiniMax and more.", "https://ollama.com/v1", "deepseek-v4.1-flash:1017"),
      entry("openai", "OpenAI", "OpenAI's own models, through the Chat Completions API.", "https://api.openai.com/v1", "gpt-4o-mini"),
      { ...entry("anthropic", "Anthropic", "Claude models through Anthropic's Messages API.", "https://api.anthropic.com", "claude-sonnet-4-20250514"), dialect: "anthropic" },
      entry("openrouter", "OpenRouter", "One OpenAI-compatible endpoint in front of many model providers.", "https://openrouter.ai/api/v1", "openai/gpt-4o-mini"),
      entry("groq", "Groq", "Fast OpenAI-compatible inference on Groq's hosted models.", "https://api.groq.com/openai/v1", "llama-3.3-70b-versatile"),
      entry("google", "Google Gemini", "Gemini through Google's documented OpenAI-compatible endpoint.", "https://generativelanguage.googleapis.com/v1beta/openai", "gemini-2.5-flash"),
      entry("local", "Local server", "A model server on this machine (Ollama, LM Studio, vLLM) speaking the OpenAI dialect.", "http://127.0.0.1:11434/v1", "llama3.2", false),
      { ...entry("custom", "Custom", "Any OpenAI-compatible or Anthropic-style endpoint, configured by hand.", "", ""), custom: true, fallback_models: [] },
    ],
  };
  const answers = {
    palette_list: () => state.palettes,
    palette_active: () => state.palettes.find((p) => p.active),
    preference_list: () => state.preferences,
    llm_providers_list: () => state.providers,
    llm_catalog_list: () => state.catalog,
    llm_models_list: ({ providerId }) => ({ provider_id: providerId, models: [{ id: "llama3.2", label: "llama3.2" }, { id: "qwen3", label: "qwen3" }],
      source: "discovered", fetched_at: 1765800000, error: null, default_model: "llama3.2", custom_allowed: true }),
    surfaces_list: () => ({ trust: "", install_dir: "/tmp/surfaces", surfaces: [] }),
    session_report: () => null,
    settings_window_open: () => null,
  };
  Object.assign(answers, overrides || {});
  const listeners = new Map();
  window.__fakeCalls = [];
  window.__fakeEmit = (event, payload) => (listeners.get(event) || []).forEach((h) => h({ event, payload }));
  window.__VELLUMO_SHELL__ = {
    label,
    invoke(command, args, options) {
      window.__fakeCalls.push([command, args]);
      const answer = answers[command];
      return answer ? Promise.resolve().then(() => answer(args, options)) : Promise.reject(`Command ${command} not found`);
    },
    shell(operation, args) {
      window.__fakeCalls.push(["shell:" + operation, args]);
      if (operation === "store_load") return Promise.resolve({});
      // An override named "shell:{operation}" answers that window-shell operation.
      const answer = overrides && overrides["shell:" + operation];
      if (answer) return Promise.resolve().then(() => answer(args));
      if (operation === "update_check") return Promise.reject("updates are not available in this build of Vellumo yet");
      return Promise.resolve(null);
    },
    listen(event, handler) {
      listeners.set(event, [...(listeners.get(event) || []), handler]);
      return () => listeners.set(event, (listeners.get(event) || []).filter((h) => h !== handler));
    },
  };
})
