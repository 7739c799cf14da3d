// Stands in for the chat screen until it is built.
export function ChatPlaceholder() {
  return (
    <div data-testid="chat-screen" className="flex h-full items-center justify-center bg-base">
      <img src="./vellumo-logo.svg" alt="" className="h-16 w-16 opacity-40" draggable={false} />
    </div>
  );
}
