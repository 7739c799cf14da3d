// The Web Locks of a page, which jsdom lacks: one manager shared by everything in the test, as the
// desktop program's windows share theirs, granting each name's exclusive lock in request order.
export function installWebLocks(): void {
  const tails = new Map<string, Promise<unknown>>();
  const request = (name: string, callback: (lock: Lock | null) => unknown) => {
    const granted = (tails.get(name) ?? Promise.resolve()).then(() => callback({ name, mode: "exclusive" }));
    tails.set(name, granted.catch(() => undefined));
    return granted;
  };
  Object.defineProperty(navigator, "locks", { value: { request }, configurable: true });
}
