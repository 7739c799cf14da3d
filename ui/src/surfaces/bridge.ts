// The host side of the message bridge between a surface frame and its window: the messages the
// host sends, the one control it reads, and the replies to a surface's requests. Pure: the frame
// supplies the dialog and the backend as handlers.
import { ok, type Result } from "../api/result";

export const SURFACE_CHANNEL = "vellumo.surface.v1";
export const HOST_HELLO = "vellumo.host.hello";
export const HOST_PALETTE = "vellumo.host.palette";
export const SURFACE_READY = "vellumo.surface.ready";
export const SURFACE_VERBS = ["tool.file", "backend.call"] as const;

export type FileRequest = { mode: "open" | "save"; directory?: boolean; title?: string; defaultPath?: string };
export type BackendCall = { method: string; params: unknown };
export type BridgePalette = { palette_id: string; tokens: Record<string, string> };

export type BridgeHandlers = {
  pickFile: (request: FileRequest) => Promise<string | null>;
  callBackend: (call: BackendCall) => Promise<Result<unknown>>;
};

export type Reply =
  | { channel: string; view: string; id: string; ok: true; result: unknown }
  | { channel: string; view: string; id: string; ok: false; error: string };

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

function trimmedText(value: unknown): string | undefined {
  return typeof value === "string" && value.trim() !== "" ? value.trim() : undefined;
}

// 16 bytes of the platform's random source as 32 lowercase hex digits.
export function newViewId(): string {
  const bytes = new Uint8Array(16);
  crypto.getRandomValues(bytes);
  return Array.from(bytes, (b) => b.toString(16).padStart(2, "0")).join("");
}

export function isStaleSurfaceMessage(data: unknown): boolean {
  if (!isRecord(data)) return false;
  return (
    (typeof data.channel === "string" && data.channel !== SURFACE_CHANNEL) ||
    (typeof data.control === "string" && data.control !== SURFACE_READY)
  );
}

// A ready message on this channel for a view that is not the frame's own: the page wrote a view
// in rather than reading it from its address. It is kept to say so if the frame turns stale.
export function readyForAnotherView(data: unknown, view: string): string | undefined {
  if (!isRecord(data) || data.channel !== SURFACE_CHANNEL || data.control !== SURFACE_READY || data.view === view) return undefined;
  return typeof data.view === "string" ? data.view : JSON.stringify(data.view ?? null);
}

export function checkBackendCall(payload: unknown): Result<BackendCall> {
  if (!isRecord(payload)) {
    return {
      ok: false,
      error: 'a backend call must name a method the surface declared, for example { "method": "<surface.method>", "params": {} }',
    };
  }
  const method = typeof payload.method === "string" ? payload.method.trim() : "";
  if (!method) return { ok: false, error: "a backend call must name a method — a call without one names nothing to run" };
  const extra = Object.keys(payload).filter((key) => key !== "method" && key !== "params");
  if (extra.length) return { ok: false, error: `a backend call carries a method and params, nothing else (found ${extra.join(", ")})` };
  return { ok: true, value: { method, params: payload.params === undefined ? null : payload.params } };
}

export function fileRequest(payload: unknown): FileRequest {
  if (!isRecord(payload)) return { mode: "open" };
  const mode = payload.mode === "save" ? "save" : "open";
  const request: FileRequest = { mode };
  if (payload.directory === true && mode === "open") request.directory = true;
  const title = trimmedText(payload.title);
  if (title !== undefined) request.title = title;
  const defaultPath = trimmedText(payload.defaultPath);
  if (defaultPath !== undefined) request.defaultPath = defaultPath;
  return request;
}

function failureText(failure: unknown): string {
  return failure instanceof Error ? failure.message : String(failure);
}

export function createSurfaceBridge({ view, handlers }: { view: string; handlers: BridgeHandlers }) {
  const envelope = { channel: SURFACE_CHANNEL, view };
  const refuse = (id: string, error: string): Reply => ({ ...envelope, id, ok: false, error });

  // The dialog's refusals (one open already, no desktop program) are thrown by the picker.
  async function runVerb(verb: string, payload: unknown): Promise<Result<unknown>> {
    if (verb === "tool.file") return ok({ path: await handlers.pickFile(fileRequest(payload)) });
    const call = checkBackendCall(payload);
    return call.ok ? handlers.callBackend(call.value) : call;
  }

  return {
    hello: () => ({ ...envelope, control: HOST_HELLO, doors: [...SURFACE_VERBS] }),
    palette: (palette: BridgePalette) => ({ ...envelope, control: HOST_PALETTE, palette }),
    readyControl: (data: unknown): boolean =>
      isRecord(data) && data.channel === SURFACE_CHANNEL && data.view === view && data.control === SURFACE_READY,
    async handleRequest(data: unknown): Promise<Reply | undefined> {
      if (!isRecord(data) || data.channel !== SURFACE_CHANNEL || data.view !== view) return undefined;
      const id = typeof data.id === "string" ? data.id : "";
      if (!id) return refuse("", "malformed request: it carries no id, so the answer could not be attributed");
      const verb = typeof data.verb === "string" ? data.verb.trim() : "";
      if (!(SURFACE_VERBS as readonly string[]).includes(verb)) {
        return refuse(id, `'${verb}' is not a surface verb — a surface may ask for tool.file, backend.call and nothing else`);
      }
      let answer: Result<unknown>;
      try {
        answer = await runVerb(verb, data.payload);
      } catch (thrown) {
        return refuse(id, failureText(thrown));
      }
      return answer.ok ? { ...envelope, id, ok: true, result: answer.value } : refuse(id, answer.error);
    },
  };
}

export type SurfaceBridge = ReturnType<typeof createSurfaceBridge>;
