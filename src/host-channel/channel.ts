// The page's side of the desktop host's channel: the host object with invoke/listen and the host's
// fixed values, the entry point the host's events arrive by, and the drag-region press that moves
// the window. Only the message hook differs between operating systems.

/** The host's answer to one command. */
export interface CommandAnswer {
  ok: boolean;
  result?: unknown;
  error?: unknown;
}

/** How one operating system's web view carries messages to the host. */
export interface MessageHook {
  /** Sends a command; the request and the answer cross as values, never as JSON text. */
  send(message: { command: string; args: unknown }): Promise<CommandAnswer>;
  /** Asks the host to move the window with the pointer. */
  startDrag(): void;
}

/** A primary-button press on an element carrying this attribute itself moves the window. */
export const DRAG_REGION_ATTRIBUTE = "data-norda-drag-region";

type Listener = (payload: unknown) => void;

export interface PageHost {
  invoke(command: string, args?: object): Promise<unknown>;
  listen(event: string, handler: Listener): () => void;
  readonly [value: string]: unknown;
}

export interface HostChannel {
  host: Readonly<PageHost>;
  emit(event: string, payload: unknown): void;
  press(event: { button: number; target: unknown }): void;
}

function isDragRegion(target: unknown): boolean {
  const element = target as { hasAttribute?: unknown } | null;
  return (
    typeof element?.hasAttribute === "function" && (target as Element).hasAttribute(DRAG_REGION_ATTRIBUTE)
  );
}

export function createHostChannel(values: Record<string, unknown>, hook: MessageHook): HostChannel {
  const listeners = new Map<string, Set<Listener>>();
  const host: PageHost = {
    ...values,
    async invoke(command, args) {
      const answer = await hook.send({ command, args: args === undefined ? {} : args });
      if (answer.ok) return answer.result;
      throw answer.error;
    },
    listen(event, handler) {
      if (typeof handler !== "function") throw new TypeError("listen needs a function");
      let set = listeners.get(event);
      if (!set) listeners.set(event, (set = new Set()));
      const entry: Listener = (payload) => handler(payload);
      set.add(entry);
      return () => void set.delete(entry);
    },
  };
  return {
    host: Object.freeze(host),
    emit(event, payload) {
      // One listener's fault reaches the console and never the others.
      for (const entry of [...(listeners.get(event) ?? [])]) {
        try {
          entry(payload);
        } catch (error) {
          console.error(error);
        }
      }
    },
    press({ button, target }) {
      if (button === 0 && isDragRegion(target)) hook.startDrag();
    },
  };
}

/** Puts the channel on the page before its own scripts run: neither name can be replaced later. */
export function installHostChannel(page: Window, values: Record<string, unknown>, hook: MessageHook): void {
  const channel = createHostChannel(values, hook);
  Object.defineProperty(page, "__kivoHost", { value: channel.host });
  Object.defineProperty(page, "__kivoHostEmit", { value: channel.emit });
  page.addEventListener("mousedown", channel.press, true);
}
