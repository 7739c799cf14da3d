import { act, renderHook } from "@testing-library/react";
import { afterEach, beforeEach, expect, it, vi } from "vitest";
import { useToast } from "./toast";

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

it("replaces the notice and hides it 1800 ms after the last call", () => {
  const { result } = renderHook(() => useToast());
  act(() => result.current.notify("Pinned to the top"));
  act(() => vi.advanceTimersByTime(1000));
  act(() => result.current.notify("Unpinned"));
  expect(result.current.toast).toBe("Unpinned");
  act(() => vi.advanceTimersByTime(1799));
  expect(result.current.toast).toBe("Unpinned");
  act(() => vi.advanceTimersByTime(1));
  expect(result.current.toast).toBeNull();
});
