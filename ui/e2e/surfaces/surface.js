// The surface side of the bridge, as a fixture surface speaks it: the test drives it through
// `window.surface` from inside the frame.
(() => {
  const channel = "vellumo.surface.v1";
  const view = new URLSearchParams(location.search).get("view");
  const pending = new Map();
  let next = 0;
  const surface = (window.surface = { view, hellos: [], palettes: [], replies: [] });
  addEventListener("message", (event) => {
    const data = event.data;
    if (!data || data.channel !== channel) return;
    if (data.control === "vellumo.host.hello") surface.hellos.push(data);
    else if (data.control === "vellumo.host.palette") surface.palettes.push(data);
    else if (typeof data.id === "string") {
      surface.replies.push(data);
      const resolve = pending.get(data.id);
      pending.delete(data.id);
      if (resolve) resolve(data);
    }
  });
  surface.post = (message) => parent.postMessage(message, "*");
  surface.ready = (as = view) => surface.post({ channel, view: as, control: "vellumo.surface.ready" });
  // A request's fields as given; `id: undefined` leaves the id out.
  surface.request = (fields) =>
    new Promise((resolve) => {
      const message = { channel, view, id: `r${++next}`, ...fields };
      if (message.id === undefined) delete message.id;
      pending.set(typeof message.id === "string" ? message.id : "", resolve);
      surface.post(message);
    });
  surface.call = (method, params) => surface.request({ verb: "backend.call", payload: { method, params } });
})();
