import { render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { expect, test } from "vitest";
import { installFakeBridge } from "../test/fakeBridge";
import { INDEX } from "./fixtures";
import { SurfacesPage } from "./SurfacesPage";
import { NEEDS_DESKTOP } from "./toolchainTexts";

test("in the browser preview the install section and the toolchain say the desktop app is needed", async () => {
  render(<SurfacesPage />);
  expect(await screen.findByText(/^No index is on this machine yet/)).toBeInTheDocument();
  expect(await screen.findAllByText(NEEDS_DESKTOP)).toHaveLength(2);
  expect(screen.getByText(/^No surface is installed yet\./)).toBeInTheDocument();
  expect(screen.queryByLabelText("GitHub repo URL")).not.toBeInTheDocument();
  expect(screen.queryByText(/This machine is missing/)).not.toBeInTheDocument();
});

test("an unreadable registry shows only its line, and a later good list brings the page back", async () => {
  let fail = true;
  const fake = installFakeBridge("window-settings-surfaces", {
    surfaces_list: () => {
      if (fail) throw "the database is locked";
      return { trust: "", install_dir: "/data/surfaces", surfaces: [] };
    },
    surface_registry_list: { ...INDEX, source: "network", fetch_error: "ignored on a fresh read" },
    surface_toolchain: { os: "linux", ready: true, missing: [], tools: [] },
  });
  render(<SurfacesPage />);
  expect(await screen.findByText("The surface registry could not be read: the database is locked")).toBeInTheDocument();
  expect(screen.queryByText("Installed surfaces")).not.toBeInTheDocument();
  fail = false;
  fake.fire("surfaces://changed");
  expect(await screen.findByText("Read from the curated index just now.")).toBeInTheDocument();
  expect(screen.queryByText("ignored on a fresh read")).not.toBeInTheDocument();
  expect(screen.queryByText(/could not be read/)).not.toBeInTheDocument();
});

test("a failed install shows its text in the consent panel and keeps the target", async () => {
  installFakeBridge("window-settings-surfaces", {
    surfaces_list: { trust: "", install_dir: "", surfaces: [] },
    surface_registry_list: INDEX,
    surface_toolchain: { os: "linux", ready: true, missing: [], tools: [] },
    surface_install: () => {
      throw "'/work/empty' holds no surface.json — nothing was installed";
    },
  });
  const bridge = window.__VELLUMO_SHELL__!;
  const shell = bridge.shell;
  bridge.shell = (operation, args) => (operation === "dialog_open" ? Promise.resolve("/work/empty") : shell(operation, args));
  render(<SurfacesPage />);
  await userEvent.click(await screen.findByRole("button", { name: "...or install a folder on this machine" }));
  await userEvent.click(await screen.findByRole("button", { name: "Install this build" }));
  const panel = screen.getByRole("region", { name: "Install consent" });
  expect(await screen.findByText("'/work/empty' holds no surface.json — nothing was installed")).toBeInTheDocument();
  expect(panel).toContainElement(screen.getByText("'/work/empty' holds no surface.json — nothing was installed"));
  expect(screen.getByRole("button", { name: "Install this build" })).toBeEnabled();
});
