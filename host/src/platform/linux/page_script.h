// The script the window installs in the page before the page's own scripts: the host object with
// invoke/listen and the host's fixed values (the sync origin), the event entry point, and the
// drag-region press that moves the window. It is a function of those values; the shell calls it.
#pragma once

namespace kivo::platform {

inline constexpr const char* kPageScript = R"JS(((values) => {
  const handlers = window.webkit.messageHandlers;
  const listeners = new Map();
  const host = {
    ...values,
    // The request and the answer cross as values, never as JSON text.
    async invoke(command, args) {
      const answer = await handlers.kivo.postMessage({ command, args: args === undefined ? {} : args });
      if (answer.ok) return answer.result;
      throw answer.error;
    },
    listen(event, handler) {
      if (typeof handler !== "function") throw new TypeError("listen needs a function");
      let set = listeners.get(event);
      if (!set) listeners.set(event, (set = new Set()));
      const entry = (payload) => handler(payload);
      set.add(entry);
      return () => void set.delete(entry);
    },
  };
  Object.defineProperty(window, "__kivoHost", { value: Object.freeze(host) });
  Object.defineProperty(window, "__kivoHostEmit", {
    value: (event, payload) => {
      for (const entry of [...(listeners.get(event) ?? [])]) {
        try {
          entry(payload);
        } catch (error) {
          console.error(error);
        }
      }
    },
  });
  window.addEventListener(
    "mousedown",
    (event) => {
      const target = event.target;
      if (event.button === 0 && target instanceof Element && target.hasAttribute("data-norda-drag-region"))
        handlers.kivoDrag.postMessage("");
    },
    true,
  );
}))JS";

}  // namespace kivo::platform
