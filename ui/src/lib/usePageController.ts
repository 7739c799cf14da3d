// A page's controller for as long as the page is mounted: made once, started by the mount and
// stopped by the unmount. Strict mode's second mount starts it again, so a controller's `start`
// must undo nothing its `dispose` left.
import { useEffect, useState } from "react";

export type PageController = { start(): void; dispose(): void };

export function usePageController<C extends PageController>(create: () => C): C {
  const [controller] = useState(create);
  useEffect(() => {
    controller.start();
    return () => controller.dispose();
  }, [controller]);
  return controller;
}
