// The Linux window's message hook: WebKitGTK's script message handlers "kivo" (answered) and
// "kivoDrag". The build bundles this file on its own; the window runs the bundle inside a function
// of the host's fixed values, `hostValues`, before the page's own scripts.
import { installHostChannel, type CommandAnswer } from "./channel.js";

declare const hostValues: Record<string, unknown>;

interface WebKitMessageHandlers {
  kivo: { postMessage(message: unknown): Promise<CommandAnswer> };
  kivoDrag: { postMessage(message: unknown): void };
}

// Taken now, before any page script could change what the names lead to.
const handlers = (window as unknown as { webkit: { messageHandlers: WebKitMessageHandlers } }).webkit
  .messageHandlers;

installHostChannel(window, hostValues, {
  send: (message) => handlers.kivo.postMessage(message),
  startDrag: () => handlers.kivoDrag.postMessage(""),
});
