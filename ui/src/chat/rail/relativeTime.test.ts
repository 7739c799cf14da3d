import { expect, it } from "vitest";
import { relativeTime } from "./relativeTime";

const now = new Date(2026, 5, 20, 12, 0, 0).getTime();
const ago = (ms: number) => (now - ms) / 1000;

it.each([
  ["59 seconds", ago(59_000), "just now"],
  ["5 minutes", ago(5 * 60_000), "5m ago"],
  ["90 minutes", ago(90 * 60_000), "1h ago"],
  ["23 hours", ago(23 * 3600_000), "23h ago"],
  ["3 days", ago(3 * 86400_000), "3d ago"],
])("%s ago reads %j", (_, t, text) => {
  expect(relativeTime(t, now)).toBe(text);
});

it("shows a date after a week, with the year only when it is another year", () => {
  const eightDays = relativeTime(ago(8 * 86400_000), now);
  expect(eightDays).toMatch(/12/);
  expect(eightDays).not.toMatch(/2026/);
  expect(relativeTime(new Date(2025, 11, 30).getTime() / 1000, now)).toMatch(/2025/);
});
