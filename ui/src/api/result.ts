// What every command wrapper hands back: the answer, or the failure's text as the person sees
// it. Nothing a command does throws past the command client, so a caller that forgets a failure
// gets a type error rather than an unhandled rejection.

// `crash` is set when the desktop program answered in a shape the page cannot read: that is not
// the person's to fix, so the settings pages hand it to the error screen; elsewhere the text
// shows like any other failure.
export type Failure = { ok: false; error: string; crash?: Error };
export type Result<T> = { ok: true; value: T } | Failure;

export function ok<T>(value: T): Result<T>;
export function ok(): Result<void>;
export function ok<T>(value?: T): Result<T | undefined> {
  return { ok: true, value };
}

export function failure(error: string, crash?: Error): Failure {
  return crash ? { ok: false, error, crash } : { ok: false, error };
}
