import { render, screen } from "@testing-library/react";
import { expect, test } from "vitest";
import { App } from "./App";

test("renders the window", () => {
  render(<App />);
  expect(screen.getByText("Vellumo")).toBeInTheDocument();
});
