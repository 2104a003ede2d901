// The host's commands as the interface calls them: each name with its arguments and its answer.
// The host's own table must hold exactly these names (a unit test compares it with kivo-bridge).
import type { Preferences } from "./desktop-api.js";

type NoArguments = Record<string, never>;

export interface UpdateOffer {
  version: string;
  displayVersion?: string;
}

export interface HostCommands {
  ui_ready: { args: { language?: string }; result: null };
  /** The first chart is on screen: the start-up mark, and the host lets go of start-up memory. */
  first_chart: { args: NoArguments; result: null };
  window_action: { args: { action: "minimize" | "maximize" | "close" }; result: null };
  preferences: { args: NoArguments; result: Preferences };
  configure: { args: { data: Record<string, unknown> }; result: Preferences };
  /** Answers by operation: a text, a list of names, a time in milliseconds or null; checked by the file client. */
  profile_io: {
    args: { op: string; file: string; data?: string; target?: string };
    result: string | string[] | number | null;
  };
  /** The reason when no file manager could open the folder, else null. */
  open_backups: { args: NoArguments; result: string | null };
  /** False when the save dialog was cancelled. */
  export_journal: { args: { data: string }; result: boolean };
  /** The chosen file's text; null when the dialog was cancelled. */
  import_journal: { args: NoArguments; result: string | null };
  check_portable_update: { args: NoArguments; result: UpdateOffer | null };
  download_portable_update: { args: NoArguments; result: null };
  install_portable_update: { args: NoArguments; result: null };
  protect_secret: { args: { data: string }; result: string };
  unprotect_secret: { args: { data: string }; result: string };
}

export type HostCommandName = keyof HostCommands;
export type HostArguments<K extends HostCommandName> = HostCommands[K]["args"];
export type HostResult<K extends HostCommandName> = HostCommands[K]["result"];

/** Calls a host command; arguments may be left out only where the command takes none it requires. */
export type HostInvoke = <K extends HostCommandName>(
  command: K,
  ...args: Record<never, never> extends HostArguments<K>
    ? [args?: HostArguments<K>]
    : [args: HostArguments<K>]
) => Promise<HostResult<K>>;

// A mapped type: a name missing here, or one the map does not hold, fails compilation.
const everyCommand: { [K in HostCommandName]: true } = {
  ui_ready: true,
  first_chart: true,
  window_action: true,
  preferences: true,
  configure: true,
  profile_io: true,
  open_backups: true,
  export_journal: true,
  import_journal: true,
  check_portable_update: true,
  download_portable_update: true,
  install_portable_update: true,
  protect_secret: true,
  unprotect_secret: true,
};

/** Every host command name, for comparing with the host's table at run time. */
export const HOST_COMMAND_NAMES = Object.keys(everyCommand) as HostCommandName[];

/**
 * Types a transport that passes any command on as JSON: the answers are the host's, which the
 * command map describes (a unit test holds the map's names to the host's table).
 */
export function typedInvoke(
  send: (command: string, args: Record<string, unknown>) => Promise<unknown>,
): HostInvoke {
  return ((command: HostCommandName, args: Record<string, unknown> = {}) =>
    send(command, args)) as HostInvoke;
}
