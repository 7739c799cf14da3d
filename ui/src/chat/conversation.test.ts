import { describe, expect, it } from "vitest";
import {
  contextTotals,
  editCut,
  estimateTokens,
  exportFileName,
  formatElapsed,
  groupThreadsByDate,
  historyForModel,
  mergeContextFiles,
  parseMessageMeta,
  rankActions,
  regenerateCut,
  retryCut,
  shortcutFor,
  transcriptMarkdown,
  wrapIndex,
  type MessageLike,
} from "./conversation";
import { chatLanguageOptions, detectScriptLanguage, isChatLanguage, languageName, languageSection, normalizeChatLanguage } from "./language";
import { buildSystemPrompt } from "./promptAssembly";
import { personaPrompt, styleFor, styleName } from "./systemPrompt";
import { vellumoUIPrompt } from "./vellumo-ui/prompt";

let nextId = 1;
const message = (seq: number, role: string, content: string, meta: object | string = ""): MessageLike => ({
  message_id: nextId++,
  seq,
  role,
  content,
  meta_json: typeof meta === "string" ? meta : JSON.stringify(meta),
});

describe("buildSystemPrompt", () => {
  it("joins persona, style, language and the generative-UI section", () => {
    const prompt = buildSystemPrompt({ styleId: "review", chatLanguage: "de" });
    expect(prompt).toBe([personaPrompt, styleFor("review").preamble, languageSection("de", ""), vellumoUIPrompt()].join("\n\n"));
    expect(personaPrompt.split("\n\n")).toHaveLength(3);
    expect(personaPrompt).toContain("tanuki");
  });

  it("uses the thread's instructions in place of the style, never both", () => {
    const blank = buildSystemPrompt({ styleId: "concise", customInstructions: "   " });
    expect(blank).toContain(styleFor("concise").preamble);
    expect(blank).not.toContain("THREAD INSTRUCTIONS");
    const own = buildSystemPrompt({ styleId: "concise", customInstructions: "  Speak in haiku.\n" });
    expect(own).toContain("THREAD INSTRUCTIONS\nSpeak in haiku.\n\nLANGUAGE");
    expect(own).not.toContain(styleFor("concise").preamble);
  });

  it("falls back to the default style for an unknown id", () => {
    expect(styleName("nope")).toBe("Workshop");
    expect(styleName("teach")).toBe("Apprentice");
  });
});

describe("reply language", () => {
  it.each([
    ["auto", true],
    ["pt", true],
    ["pt-br", true],
    ["zh-hant", true],
    ["en-12345678", true],
    ["PT", false],
    ["english", false],
    ["pt-", false],
    ["pt-b", false],
    ["pt-br-x", false],
    ["", false],
  ])("isChatLanguage(%j) is %s", (text, ok) => {
    expect(isChatLanguage(text)).toBe(ok);
  });

  it("normalises invalid values to auto and names codes", () => {
    expect([normalizeChatLanguage("PT"), normalizeChatLanguage(undefined), normalizeChatLanguage("fr")]).toEqual(["auto", "auto", "fr"]);
    expect([languageName("pt-br"), languageName("xx")]).toEqual(["Portuguese", "xx"]);
    expect(chatLanguageOptions.slice(0, 4)).toEqual(["auto", "ar", "cs", "da"]);
    expect(chatLanguageOptions).toHaveLength(30);
  });

  it.each([
    ["こんにちは、世界", "ja"],
    ["你好世界", "zh"],
    ["안녕하세요", "ko"],
    ["Привет", "ru"],
    ["สวัสดี", "th"],
    ["Hello", "en"],
    ["123 !?", null],
    ["```\nconst x = 1\n```\nПривет", "ru"],
    ["Привет\n~~~\nhello\n~~~", "ru"],
  ])("detectScriptLanguage(%j) is %s", (text, code) => {
    expect(detectScriptLanguage(text)).toBe(code);
  });

  it("writes one of three sections", () => {
    expect(languageSection("pt-br", "hello")).toBe(
      "LANGUAGE\nReply in Portuguese (pt-br). That is the language the human keeps in Vellumo's preferences, so it holds for this whole thread even when the thread's text is written in another language.",
    );
    expect(languageSection("auto", "こんにちは")).toBe(
      "LANGUAGE\nThe human's latest message is written in Japanese (ja) and the language preference is auto. Reply in Japanese, and follow the human the moment they switch.",
    );
    expect(languageSection("english", "42")).toBe(
      "LANGUAGE\nThe language preference is auto: reply in the language of the human's latest message, and follow them the moment they switch.",
    );
  });
});

describe("parseMessageMeta", () => {
  it.each([
    ["", null],
    ["not json", null],
    ["[1]", null],
    ["null", null],
    ['{"model": 3, "elapsed_ms": 12.5, "tool": " ", "ok": true, "tool_round": "yes"}', { elapsed_ms: 12.5, ok: true }],
    ['{"provider_id": "p", "stopped": false, "summary": "ran", "call_id": "c1"}', { provider_id: "p", stopped: false, summary: "ran", call_id: "c1" }],
  ])("%j → %j", (text, meta) => {
    expect(parseMessageMeta(text)).toEqual(meta);
  });
});

describe("cuts", () => {
  // a user turn, a tool round (assistant text, tool message), the answer, a second user turn, its answer
  const thread = [
    message(1, "system", "s"),
    message(2, "user", "first question"),
    message(3, "assistant", "let me look", { tool_round: true }),
    message(4, "tool", "result", { tool: "surface_read" }),
    message(5, "assistant", "the answer", { model: "m", stopped: true }),
    message(6, "user", "second question"),
    message(7, "assistant", "second answer"),
  ];

  it("regenerates from the user turn before the reply, without the tool round", () => {
    expect(regenerateCut(thread, thread[4]!.message_id)).toEqual({
      keepSeq: 2,
      history: [{ role: "user", content: "first question" }],
      initialText: "first question",
    });
    expect(regenerateCut(thread, thread[1]!.message_id)).toBeNull();
    expect(regenerateCut(thread, -1)).toBeNull();
    expect(regenerateCut([message(1, "assistant", "hi")], nextId - 1)).toBeNull();
  });

  it("retries the last user turn, keeping replies cut short by a stop", () => {
    expect(retryCut(thread)).toEqual({
      keepSeq: 6,
      history: [
        { role: "user", content: "first question" },
        { role: "assistant", content: "the answer" },
        { role: "user", content: "second question" },
      ],
      initialText: "second question",
    });
    expect(retryCut([message(1, "assistant", "hi")])).toBeNull();
  });

  it("edits a user turn, keeping only what came before it", () => {
    expect(editCut(thread, thread[5]!.message_id)).toMatchObject({ keepSeq: 5, initialText: "second question" });
    expect(editCut(thread, thread[5]!.message_id)?.history).toHaveLength(2);
    const first = [message(1, "user", "only")];
    expect(editCut(first, first[0]!.message_id)).toEqual({ keepSeq: 0, history: [], initialText: "only" });
    expect(editCut(thread, thread[6]!.message_id)).toBeNull();
  });

  it("drops system, tool and tool-round messages from the history", () => {
    expect(historyForModel(thread).map((h) => h.content)).toEqual(["first question", "the answer", "second question", "second answer"]);
  });
});

describe("transcriptMarkdown and exportFileName", () => {
  it("writes a heading per turn, skipping system and blank messages", () => {
    const text = transcriptMarkdown("  ", [message(1, "system", "s"), message(2, "user", "hi"), message(3, "tool", "ran"), message(4, "assistant", " \n")]);
    expect(text).toBe("# Conversation\n\n## You\n\nhi\n\n## Assistant\n\nran\n\n");
  });

  it.each([
    ["Plan: a/b?", "Plan- a-b.md"],
    ["  ..-- hidden  ", "hidden.md"],
    ["tab\tand\u0001 \n control", "tab-and- - control.md"],
    ["...//..", "conversation.md"],
    ["x".repeat(100), "x".repeat(64) + ".md"],
    ["a".repeat(63) + " .b", "a".repeat(63) + ".md"],
  ])("%j → %j", (title, name) => {
    expect(exportFileName(title)).toBe(name);
  });
});

describe("formatElapsed", () => {
  it.each([
    [-1, ""],
    [Infinity, ""],
    [0.2, "1ms"],
    [999.4, "999ms"],
    [1000, "1.0s"],
    [59999, "60.0s"],
    [60000, "1m 0s"],
    [125000, "2m 5s"],
  ])("%d → %j", (ms, text) => {
    expect(formatElapsed(ms)).toBe(text);
  });
});

describe("groupThreadsByDate", () => {
  const now = new Date(2026, 2, 10, 15, 30).getTime();
  const at = (y: number, m: number, d: number, h = 0, min = 0, s = 0) => new Date(y, m, d, h, min, s).getTime() / 1000;
  const thread = (name: string, updated_at: number, pinned = false) => ({ name, updated_at, pinned });

  it("groups by local calendar day with the pinned first, newest first within a group", () => {
    const groups = groupThreadsByDate(
      [
        thread("today-early", at(2026, 2, 10, 0, 0, 1)),
        thread("today-late", at(2026, 2, 10, 14)),
        thread("pinned-old", at(2020, 0, 1), true),
        thread("yesterday", at(2026, 2, 9, 23, 59)),
        thread("week-edge", at(2026, 2, 3)),
        thread("older", at(2026, 2, 2, 23, 59, 59)),
        thread("tie-a", at(2026, 2, 5)),
        thread("tie-b", at(2026, 2, 5)),
      ],
      now,
    );
    expect(groups.map((g) => [g.label, g.threads.map((t) => t.name)])).toEqual([
      ["Pinned", ["pinned-old"]],
      ["Today", ["today-late", "today-early"]],
      ["Yesterday", ["yesterday"]],
      ["Previous 7 days", ["tie-a", "tie-b", "week-edge"]],
      ["Older", ["older"]],
    ]);
    expect(groupThreadsByDate([], now)).toEqual([]);
  });
});

describe("shortcuts and the palette", () => {
  const key = (k: string, mods: Partial<Record<"metaKey" | "ctrlKey" | "altKey" | "shiftKey", boolean>> = {}) => ({
    key: k,
    metaKey: false,
    ctrlKey: false,
    altKey: false,
    shiftKey: false,
    ...mods,
  });
  it.each([
    [key("n", { metaKey: true }), "new-chat"],
    [key("K", { ctrlKey: true }), "command-palette"],
    [key("b", { metaKey: true }), "toggle-rail"],
    [key("b"), null],
    [key("n", { metaKey: true, shiftKey: true }), null],
    [key("k", { ctrlKey: true, altKey: true }), null],
    [key("x", { metaKey: true }), null],
  ])("%o → %s", (event, shortcut) => {
    expect(shortcutFor(event)).toBe(shortcut);
  });

  const actions = [
    { id: "new-chat", label: "New conversation", hint: "Ctrl+N — start a fresh thread", keywords: "new chat thread" },
    { id: "thread-settings", label: "Thread settings", hint: "Style, model and custom instructions for this conversation", keywords: "style model system instructions" },
    { id: "export", label: "Export this conversation", hint: "Markdown, to a file you choose", keywords: "download save markdown" },
    { id: "toggle-theme", label: "Toggle theme", hint: "Dark or light right now", keywords: "dark light appearance color system" },
  ];
  it.each([
    ["", ["new-chat", "thread-settings", "export", "toggle-theme"]],
    ["  THREAD ", ["thread-settings", "new-chat"]],
    ["conversation", ["new-chat", "export", "thread-settings"]],
    ["file", ["export"]],
    ["zzz", []],
  ])("rankActions(%j)", (query, ids) => {
    expect(rankActions(actions, query).map((a) => a.id)).toEqual(ids);
  });

  it.each([
    [0, 0, 1, 0],
    [2, 3, 1, 0],
    [0, 3, -1, 2],
    [1, 3, -7, 0],
  ])("wrapIndex(%d, %d, %d) is %d", (index, count, step, result) => {
    expect(wrapIndex(index, count, step)).toBe(result);
  });
});

describe("context files", () => {
  const f = (path: string, kib: number) => ({ name: path.split("/").pop()!, path, bytes: kib * 1024, content: "x".repeat(kib) });

  it("refuses duplicates, files over 256 KiB and totals over 512 KiB, keeping the rest", () => {
    const attached = [f("/a/one.txt", 200), f("/a/two.txt", 200)];
    const r = mergeContextFiles(attached, [f("/a/one.txt", 1), f("/a/big.log", 300), f("/a/three.txt", 200), f("/a/small.txt", 100), f("/a/small.txt", 1)]);
    expect(r.added.map((x) => x.name)).toEqual(["small.txt"]);
    expect(r.files).toHaveLength(3);
    expect(r.refusals).toEqual([
      "one.txt is already attached.",
      "big.log is 300 KiB — context is limited to 256 KiB per file.",
      "three.txt would push the context past 512 KiB — remove a file first.",
      "small.txt is already attached.",
    ]);
  });

  it("totals bytes and characters with a rough token estimate", () => {
    expect(contextTotals([f("/a", 1), f("/b", 2)])).toEqual({ bytes: 3072, characters: 3, tokens: 1 });
    expect([estimateTokens(0), estimateTokens(-5), estimateTokens(NaN), estimateTokens(9)]).toEqual([0, 0, 0, 3]);
  });
});
