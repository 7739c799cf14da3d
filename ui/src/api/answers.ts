// What a command's answer may be held to: a failure becomes its text, and an answer of the wrong
// shape a crash for the error screen rather than a blank window.

// A desktop answer that does not have the shape of its view. It is not the user's to fix, so the
// pages hand it to the error screen instead of their error line.
export class BridgeShapeError extends Error {
  constructor(command: string, expected: string) {
    super(`the desktop program answered \`${command}\` with something other than ${expected}`);
    this.name = "BridgeShapeError";
  }
}

// The text a failure shows: the command's own text unchanged, or an error's message.
export function errorText(failure: unknown): string {
  if (typeof failure === "string") return failure;
  if (failure instanceof Error) return failure.message;
  return String(failure);
}

function isObject(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

export function expectList<T>(command: string, value: unknown, itemKey?: string): T[] {
  if (!Array.isArray(value)) throw new BridgeShapeError(command, "a list");
  if (itemKey && !value.every((item) => isObject(item) && typeof item[itemKey] === "string"))
    throw new BridgeShapeError(command, `a list of records with \`${itemKey}\``);
  return value as T[];
}

export function expectRecord<T>(command: string, value: unknown, key: string, kind: "string" | "list"): T {
  const ok = isObject(value) && (kind === "list" ? Array.isArray(value[key]) : typeof value[key] === "string");
  if (!ok) throw new BridgeShapeError(command, `a record with \`${key}\``);
  return value as T;
}

export function expectBool(command: string, value: unknown): boolean {
  if (typeof value !== "boolean") throw new BridgeShapeError(command, "true or false");
  return value;
}
