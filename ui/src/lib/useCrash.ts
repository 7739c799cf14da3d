import { useState } from "react";

// Hands an error from an event handler or effect to the nearest error boundary, by rethrowing it
// during the next render.
export function useCrash(): (error: Error) => void {
  const [error, setError] = useState<Error | null>(null);
  if (error) throw error;
  return setError;
}
