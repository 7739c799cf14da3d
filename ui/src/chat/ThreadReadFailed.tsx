// Stands above a thread whose whole read failed: until it is read again nothing of it can be
// sent, cut or copied, so the way to read it again stands beside the error.
export function ThreadReadFailed(props: { error: string; onReadAgain: () => void }) {
  return (
    <div role="alert" className="mx-auto flex w-full max-w-[46rem] shrink-0 items-center gap-3 px-4 py-2">
      <p className="min-w-0 flex-1 rounded-lg border border-danger/40 bg-danger/10 px-3 py-2 text-sm text-danger">{props.error}</p>
      <button type="button" onClick={props.onReadAgain} className="shrink-0 rounded-md border border-border-strong px-3 py-1.5 text-sm hover:bg-hover">
        Read again
      </button>
    </div>
  );
}
