import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, describe, expect, test, vi } from "vitest";
import { installFakeBridge } from "../test/fakeBridge";
import { AppRoot } from "./AppRoot";
import { currentZoom } from "../platform/uiPrefs";
import type { SurfaceView } from "../api/views";

afterEach(() => vi.useRealTimers());

const surface = (id: string): SurfaceView => ({
  surface_id: id,
  name: id,
  version: "1.0.0",
  install_dir: `/s/${id}`,
  entry: "index.html",
  contributes: [],
  has_backend: false,
  methods: [],
  installed_at: 1,
  origin: { kind: "local", repo: null, commit: null, workbench: null, dirty: false, description: "local" },
});

const basics = {
  surfaces_list: { trust: "", install_dir: "", surfaces: [] },
  session_report: null,
  palette_list: [],
  preference_list: [],
  llm_providers_list: [],
  llm_catalog_list: [],
};

describe("window router", () => {
  test.each([
    ["window-settings-model", "Chat model"],
    ["window-settings-palette", "Palette"],
    ["window-settings-preferences", "Preferences"],
    ["window-settings-surfaces", "Surfaces — code you chose to install"],
  ])("%s shows its settings page", async (label, heading) => {
    installFakeBridge(label, basics);
    render(<AppRoot />);
    expect(await screen.findByRole("heading", { level: 1, name: heading })).toBeInTheDocument();
  });

  test.each(["window-settings-other", "window-settings-Model", "window-2", "main"])("%s shows the main window", async (label) => {
    installFakeBridge(label, basics);
    render(<AppRoot />);
    expect(await screen.findByRole("tab", { name: "Chat" })).toBeInTheDocument();
  });
});

describe("zoom keys", () => {
  test("Command-= fourteen times from 100 ends at 200; Control-0 resets; the defaults are suppressed", () => {
    render(<AppRoot />);
    for (let i = 0; i < 14; i++) fireEvent.keyDown(window, { key: "=", metaKey: true });
    expect(currentZoom()).toBe(200);
    expect(document.documentElement.style.getPropertyValue("zoom")).toBe("2");
    const reset = new KeyboardEvent("keydown", { key: "0", ctrlKey: true, cancelable: true });
    window.dispatchEvent(reset);
    expect(reset.defaultPrevented).toBe(true);
    expect(currentZoom()).toBe(100);
    const plain = new KeyboardEvent("keydown", { key: "=", cancelable: true });
    window.dispatchEvent(plain);
    expect(plain.defaultPrevented).toBe(false);
  });
});

describe("update dialog", () => {
  test("a download with no announced length shows 0 % until it finishes, then restarts", async () => {
    const fake = installFakeBridge("main", basics);
    fake.update = { version: "1.4.0", body: "Faster streams." };
    fake.progress = [
      { event: "Started", data: { contentLength: null } },
      { event: "Progress", data: { chunkLength: 500 } },
    ];
    let finish!: () => void;
    const installing = new Promise<void>((resolve) => (finish = resolve));
    const shell = window.__VELLUMO_SHELL__!.shell;
    window.__VELLUMO_SHELL__!.shell = async (op, args) => {
      const answer = await shell(op, args);
      if (op === "update_download_and_install") await installing;
      return answer;
    };
    render(<AppRoot />);
    expect(await screen.findByText("Update available: v1.4.0")).toBeInTheDocument();
    await userEvent.click(screen.getByRole("button", { name: "Update & Restart" }));
    expect(await screen.findByText("Downloading update… 0%")).toBeInTheDocument();
    expect(screen.queryByRole("button", { name: "Later" })).not.toBeInTheDocument();
    await act(async () => finish());
    await waitFor(() => expect(fake.calls.map(([n]) => n)).toContain("shell:restart"));
  });

  test("Cancel stops the download and returns to the offer", async () => {
    const fake = installFakeBridge("main", basics);
    fake.update = { version: "1.4.0", body: "Faster streams." };
    let abandon!: (reason: string) => void;
    const stalled = new Promise<never>((_, reject) => (abandon = reject));
    const shell = window.__VELLUMO_SHELL__!.shell;
    window.__VELLUMO_SHELL__!.shell = async (op, args) => {
      const answer = await shell(op, args);
      if (op === "update_download_and_install") await stalled;
      if (op === "update_cancel") abandon("the update was abandoned — nothing was installed");
      return answer;
    };
    render(<AppRoot />);
    await userEvent.click(await screen.findByRole("button", { name: "Update & Restart" }));
    expect(fake.calls).toContainEqual(["shell:update_download_and_install", { version: "1.4.0" }]);
    await userEvent.click(await screen.findByRole("button", { name: "Cancel" }));
    expect(await screen.findByRole("button", { name: "Update & Restart" })).toBeInTheDocument();
    expect(screen.getByText("Update available: v1.4.0")).toBeInTheDocument();
    expect(screen.queryByText("Update failed")).not.toBeInTheDocument();
    expect(fake.calls.map(([n]) => n)).not.toContain("shell:restart");
  });

  test("a failed install offers Retry with the error's message", async () => {
    const fake = installFakeBridge("main", basics);
    fake.update = { version: "2.0.0", body: "" };
    const shell = window.__VELLUMO_SHELL__!.shell;
    window.__VELLUMO_SHELL__!.shell = (op, args) =>
      op === "update_download_and_install" ? Promise.reject(new Error("signature does not verify")) : shell(op, args);
    render(<AppRoot />);
    await userEvent.click(await screen.findByRole("button", { name: "Update & Restart" }));
    expect(await screen.findByText("Update failed")).toBeInTheDocument();
    expect(screen.getByText("signature does not verify")).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "Retry" })).toBeInTheDocument();
  });
});

describe("error screen", () => {
  test("a bridge answer of the wrong shape shows the error screen, not a blank window", async () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    const fake = installFakeBridge("window-settings-palette", { ...basics, palette_list: { oops: true } });
    render(<AppRoot />);
    expect(await screen.findByText("Something went wrong")).toBeInTheDocument();
    expect(screen.getByText(/^BridgeShapeError: the desktop program answered `palette_list`/)).toBeInTheDocument();
    await userEvent.click(screen.getByRole("button", { name: "Copy Error" }));
    expect(await screen.findByRole("button", { name: "Copied!" })).toBeInTheDocument();
    expect(fake.clipboard[0]).toMatch(/^BridgeShapeError: the desktop program answered `palette_list`.*\n\n\S/s);
    await userEvent.click(screen.getByRole("button", { name: "Show details" }));
    expect(screen.getByRole("button", { name: "Hide details" })).toBeInTheDocument();
  });
});

describe("main window", () => {
  test("the first list marks nothing; a later arrival is highlighted for 6 s", async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    let surfaces = [surface("notes")];
    const fake = installFakeBridge("main", { ...basics, surfaces_list: () => ({ trust: "", install_dir: "", surfaces }) });
    render(<AppRoot />);
    const notes = await screen.findByRole("tab", { name: /notes/ });
    expect(notes.className).not.toContain("surface-arriving");
    surfaces = [surface("notes"), surface("timer")];
    await act(async () => {}); // let the window subscribe first
    await act(async () => fake.fire("surfaces://changed"));
    const timer = await screen.findByRole("tab", { name: /timer/ });
    expect(timer.className).toContain("surface-arriving");
    expect(timer).toHaveAttribute("title", expect.stringContaining("— it just arrived"));
    await act(async () => vi.advanceTimersByTime(6000));
    expect(screen.getByRole("tab", { name: /timer/ }).className).not.toContain("surface-arriving");
  });

  test("a removed active surface falls back to Chat and the session report follows", async () => {
    let surfaces = [surface("notes")];
    const fake = installFakeBridge("main", { ...basics, surfaces_list: () => ({ trust: "", install_dir: "", surfaces }) });
    render(<AppRoot />);
    await userEvent.click(await screen.findByRole("tab", { name: /notes/ }));
    await waitFor(() =>
      expect(fake.calls.filter(([n]) => n === "session_report").at(-1)![1]).toEqual({ surfaces: ["notes"], active: "notes" }),
    );
    expect(screen.queryByTestId("chat-screen")).not.toBeInTheDocument();
    surfaces = [];
    await act(async () => {}); // let the window subscribe first
    await act(async () => fake.fire("surfaces://changed"));
    expect(await screen.findByTestId("chat-screen")).toBeInTheDocument();
    await waitFor(() =>
      expect(fake.calls.filter(([n]) => n === "session_report").at(-1)![1]).toEqual({ surfaces: [], active: null }),
    );
  });
});
