// Code the first window does not show, fetched the first time a view needs it: the page's first
// paint waits only for what it draws. A view draws without the module until it has arrived, then
// again with it. A failed fetch is tried again at the next use.
import { useEffect, useState, type ComponentType } from "react";

export interface LazyModule<T> {
  // The module once it has arrived, else null.
  current(): T | null;
  load(): Promise<T>;
}

export function lazyModule<T>(importer: () => Promise<T>): LazyModule<T> {
  let loaded: T | null = null;
  let pending: Promise<T> | null = null;
  return {
    current: () => loaded,
    load: () =>
      (pending ??= importer().then(
        (module) => (loaded = module),
        (failure: unknown) => {
          pending = null;
          throw failure;
        },
      )),
  };
}

// The module, or null on the renders before it arrives.
export function useLazyModule<T>(module: LazyModule<T>): T | null {
  const [value, setValue] = useState(module.current);
  useEffect(() => {
    if (value !== null) return;
    let alive = true;
    module.load().then(
      (loaded) => alive && setValue(() => loaded),
      () => {},
    );
    return () => {
      alive = false;
    };
  }, [module, value]);
  return value ?? module.current();
}

// A component drawn as nothing until its code has arrived.
export function lazyComponent<P extends object>(importer: () => Promise<ComponentType<P>>): ComponentType<P> & { module: LazyModule<ComponentType<P>> } {
  const module = lazyModule(importer);
  function Lazy(props: P) {
    const Loaded = useLazyModule(module);
    return Loaded ? <Loaded {...props} /> : null;
  }
  return Object.assign(Lazy, { module });
}
