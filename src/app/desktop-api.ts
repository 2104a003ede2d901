// The shell names the `desktop` object's types from here; they live below the shell, where the
// bridges that install the object can reach them.
export * from "../desktop-api.js";
