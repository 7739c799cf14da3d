import { describe, expect, test, vi } from "vitest";
import { failure, ok } from "../api/result";
import { checkBackendCall, createSurfaceBridge, fileRequest, isStaleSurfaceMessage, newViewId, SURFACE_CHANNEL } from "./bridge";

const VIEW = "0123456789abcdef0123456789abcdef";

type Handlers = Parameters<typeof createSurfaceBridge>[0]["handlers"];

function bridge(overrides: Partial<Handlers> = {}) {
  const handlers = {
    pickFile: vi.fn<Handlers["pickFile"]>(async () => "/home/me/notes.txt"),
    callBackend: vi.fn<Handlers["callBackend"]>(async (call) => ok({ echoed: call })),
  };
  return { handlers, bridge: createSurfaceBridge({ view: VIEW, handlers: { ...handlers, ...overrides } }) };
}

const request = (fields: Record<string, unknown>) => ({ channel: SURFACE_CHANNEL, view: VIEW, ...fields });

describe("handleRequest", () => {
  test("refusals carry the request's id and the exact texts", async () => {
    const { bridge: b, handlers } = bridge();
    const cases: [Record<string, unknown>, string, string][] = [
      [{ verb: "backend.call", payload: { method: "list" } }, "", "malformed request: it carries no id, so the answer could not be attributed"],
      [{ id: 7, verb: "backend.call" }, "", "malformed request: it carries no id, so the answer could not be attributed"],
      [{ id: "a", verb: "fs.read" }, "a", "'fs.read' is not a surface verb — a surface may ask for tool.file, backend.call and nothing else"],
      [{ id: "b" }, "b", "'' is not a surface verb — a surface may ask for tool.file, backend.call and nothing else"],
      [{ id: "c", verb: "backend.call", payload: { method: "list", extra: 1, more: 2 } }, "c", "a backend call carries a method and params, nothing else (found extra, more)"],
      [{ id: "d", verb: "backend.call", payload: { params: {} } }, "d", "a backend call must name a method — a call without one names nothing to run"],
      [{ id: "e", verb: "backend.call", payload: { method: "   " } }, "e", "a backend call must name a method — a call without one names nothing to run"],
      [
        { id: "f", verb: "backend.call", payload: "list" },
        "f",
        'a backend call must name a method the surface declared, for example { "method": "<surface.method>", "params": {} }',
      ],
    ];
    for (const [fields, id, error] of cases) {
      expect(await b.handleRequest(request(fields)), JSON.stringify(fields)).toEqual({ channel: SURFACE_CHANNEL, view: VIEW, id, ok: false, error });
    }
    expect(handlers.callBackend).not.toHaveBeenCalled();
  });

  test("a padded verb is served, with the method trimmed and absent params as null", async () => {
    const { bridge: b, handlers } = bridge();
    const reply = await b.handleRequest(request({ id: "1", verb: " backend.call ", payload: { method: " notes.list " } }));
    expect(reply).toEqual({ channel: SURFACE_CHANNEL, view: VIEW, id: "1", ok: true, result: { echoed: { method: "notes.list", params: null } } });
    expect(handlers.callBackend).toHaveBeenCalledWith({ method: "notes.list", params: null });
  });

  test("another view or channel, or no object at all, gets no reply", async () => {
    const { bridge: b } = bridge();
    for (const data of [null, "x", [], { channel: SURFACE_CHANNEL, view: "other", id: "1" }, { channel: "vellumo.surface.v0", view: VIEW, id: "1" }]) {
      expect(await b.handleRequest(data)).toBeUndefined();
    }
  });

  test("a failing handler becomes the reply's error, whether it throws an Error or answers a failure", async () => {
    const { bridge: b } = bridge({
      callBackend: async () => failure("surface 'notes' backend: exited (log: /tmp/notes.log)"),
      pickFile: () => Promise.reject(new Error("choosing a file needs the desktop app")),
    });
    expect(await b.handleRequest(request({ id: "1", verb: "backend.call", payload: { method: "m" } }))).toMatchObject({
      ok: false,
      error: "surface 'notes' backend: exited (log: /tmp/notes.log)",
    });
    expect(await b.handleRequest(request({ id: "2", verb: "tool.file" }))).toMatchObject({ ok: false, error: "choosing a file needs the desktop app" });
  });

  test("tool.file answers the chosen path, or null when cancelled", async () => {
    const { bridge: b, handlers } = bridge();
    expect(await b.handleRequest(request({ id: "1", verb: "tool.file", payload: { mode: "open" } }))).toMatchObject({ ok: true, result: { path: "/home/me/notes.txt" } });
    handlers.pickFile.mockResolvedValueOnce(null);
    expect(await b.handleRequest(request({ id: "2", verb: "tool.file" }))).toMatchObject({ ok: true, result: { path: null } });
  });
});

test("file requests: save never chooses a folder, blank texts are dropped, anything else opens", () => {
  const cases: [unknown, object][] = [
    [{ mode: "save", directory: true }, { mode: "save" }],
    [{ mode: "open", directory: true, title: "  Pick  ", defaultPath: " /tmp " }, { mode: "open", directory: true, title: "Pick", defaultPath: "/tmp" }],
    [{ mode: "SAVE", directory: "yes", title: "   ", defaultPath: 3 }, { mode: "open" }],
    [null, { mode: "open" }],
    [[1], { mode: "open" }],
  ];
  for (const [payload, expected] of cases) expect(fileRequest(payload), JSON.stringify(payload)).toEqual(expected);
});

test("checkBackendCall keeps params as given", () => {
  expect(checkBackendCall({ method: "m", params: [1, { a: 2 }] })).toEqual({ ok: true, value: { method: "m", params: [1, { a: 2 }] } });
});

test("ready, stale and hello messages", () => {
  const { bridge: b } = bridge();
  expect(b.hello()).toEqual({ channel: SURFACE_CHANNEL, view: VIEW, control: "vellumo.host.hello", doors: ["tool.file", "backend.call"] });
  expect(b.readyControl({ channel: SURFACE_CHANNEL, view: VIEW, control: "vellumo.surface.ready" })).toBe(true);
  expect(b.readyControl({ channel: SURFACE_CHANNEL, view: "other", control: "vellumo.surface.ready" })).toBe(false);
  const stale: [unknown, boolean][] = [
    [{ channel: "vellumo.surface.v0" }, true],
    [{ channel: SURFACE_CHANNEL, control: "vellumo.surface.hi" }, true],
    [{ channel: SURFACE_CHANNEL, control: "vellumo.surface.ready" }, false],
    [{ channel: SURFACE_CHANNEL, id: "1", verb: "backend.call" }, false],
    [{ channel: 1 }, false],
    ["vellumo.surface.v0", false],
  ];
  for (const [data, expected] of stale) expect(isStaleSurfaceMessage(data), JSON.stringify(data)).toBe(expected);
});

test("view ids are 32 lowercase hex digits and differ", () => {
  const a = newViewId();
  expect(a).toMatch(/^[0-9a-f]{32}$/);
  expect(newViewId()).not.toBe(a);
});
