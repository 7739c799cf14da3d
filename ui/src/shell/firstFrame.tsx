// The main window's first frame as markup: the build puts it into index.html (ui/firstFrame.ts),
// so the window paints before its script has loaded, and bootstrap hydrates it. It renders the
// very element the page renders, in a window that has no document yet.
import { renderToString } from "react-dom/server";
import { App } from "./bootstrap";

// React writes a preload link for each image ahead of the markup; the browser finds the images
// in the markup itself, and left in, the links would stay in #root, nodes the page never renders.
const LEADING_PRELOADS = /^(?:<link rel="preload"[^>]*\/>)+/;

export function firstFrame(): string {
  return renderToString(<App />).replace(LEADING_PRELOADS, "");
}
