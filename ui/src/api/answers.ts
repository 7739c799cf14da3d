// What a command's answer may be held to: a rejection becomes its text, and an answer of the
// wrong shape a failure marked for the error screen rather than a blank window.
import { failure, ok, type Failure, type Result } from "./result";

// A desktop answer that does not have the shape of its view.
export class BridgeShapeError extends Error {
  constructor(command: string, expected: string) {
    super(`the desktop program answered \`${command}\` with something other than ${expected}`);
    this.name = "BridgeShapeError";
  }
}

// The text a failure shows: the command's own text unchanged, or an error's message.
export function errorText(thrown: unknown): string {
  if (typeof thrown === "string") return thrown;
  if (thrown instanceof Error) return thrown.message;
  return String(thrown);
}

// A rejection of the road commands travel, as the failure the caller shows.
export function failureOf(thrown: unknown): Failure {
  return failure(errorText(thrown), thrown instanceof BridgeShapeError ? thrown : undefined);
}

function misshapen(command: string, expected: string): Failure {
  const error = new BridgeShapeError(command, expected);
  return failure(error.message, error);
}

function isObject(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

// A check turns a command's raw answer into its typed value, or the failure saying it is not one.
export type Check<T> = (command: string, answer: unknown) => Result<T>;

// Answers the page only passes on, or reads no further than their type says.
export const trusted =
  <T>(): Check<T> =>
  (_, answer) =>
    ok(answer as T);

export const nothing: Check<void> = () => ok();

export const listOf =
  <T>(itemKey?: string): Check<T[]> =>
  (command, answer) => {
    if (!Array.isArray(answer)) return misshapen(command, "a list");
    if (itemKey && !answer.every((item) => isObject(item) && typeof item[itemKey] === "string"))
      return misshapen(command, `a list of records with \`${itemKey}\``);
    return ok(answer as T[]);
  };

export const recordWith =
  <T>(key: string, kind: "string" | "list"): Check<T> =>
  (command, answer) => {
    const fits = isObject(answer) && (kind === "list" ? Array.isArray(answer[key]) : typeof answer[key] === "string");
    return fits ? ok(answer as T) : misshapen(command, `a record with \`${key}\``);
  };

export const bool: Check<boolean> = (command, answer) =>
  typeof answer === "boolean" ? ok(answer) : misshapen(command, "true or false");
