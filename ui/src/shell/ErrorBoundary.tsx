// The error screen: a render error anywhere below shows this instead of a blank window.
import { Component, useEffect, useState, type ErrorInfo, type ReactNode } from "react";
import { copyToClipboard } from "../platform/clipboard";

type State = { error: Error | null };

export class ErrorBoundary extends Component<{ children: ReactNode }, State> {
  state: State = { error: null };

  static getDerivedStateFromError(error: unknown): State {
    return { error: error instanceof Error ? error : new Error(String(error)) };
  }

  componentDidCatch(error: unknown, info: ErrorInfo) {
    console.error("[ErrorBoundary] uncaught render error:", error, info.componentStack ?? "");
  }

  render() {
    if (!this.state.error) return this.props.children;
    return <ErrorScreen error={this.state.error} onRetry={() => this.setState({ error: null })} />;
  }
}

function ErrorScreen({ error, onRetry }: { error: Error; onRetry: () => void }) {
  const [copied, setCopied] = useState(false);
  const [details, setDetails] = useState(false);
  const headline = `${error.name}: ${error.message}`;
  // The confirmation's timer ends with the screen, so it never fires into a page that is gone.
  useEffect(() => {
    if (!copied) return;
    const timer = setTimeout(() => setCopied(false), 1500);
    return () => clearTimeout(timer);
  }, [copied]);
  const copy = async () => {
    try {
      await copyToClipboard(`${headline}\n\n${error.stack || "(no stack)"}`);
      setCopied(true);
    } catch {
      // nothing to tell: the error is still on screen
    }
  };
  const button = "rounded-md border border-border-strong px-3 py-1.5 hover:bg-hover";
  return (
    <div role="alert" className="flex h-full items-center justify-center bg-base p-8 text-fg">
      <div className="w-full max-w-xl space-y-4">
        <h1 className="text-lg font-semibold">Something went wrong</h1>
        <p className="text-fg-muted">
          A part of the interface crashed. Your files on disk are untouched — but in-flight state may be lost on reload.
        </p>
        <p className="font-mono text-danger select-text">{headline}</p>
        <div className="flex gap-2">
          <button className={button} onClick={onRetry}>Try Again</button>
          <button className={button} onClick={copy}>{copied ? "Copied!" : "Copy Error"}</button>
          <button className={button} onClick={() => window.location.reload()}>Reload Window</button>
        </div>
        <button className="text-fg-muted underline" onClick={() => setDetails((d) => !d)}>
          {details ? "Hide details" : "Show details"}
        </button>
        {details && (
          <pre className="max-h-64 overflow-auto rounded-md bg-code p-3 font-mono text-xs select-text">
            {error.stack || "(no stack trace)"}
          </pre>
        )}
        <p className="text-xs text-fg-muted">The window close button keeps working — you can also quit normally.</p>
      </div>
    </div>
  );
}
