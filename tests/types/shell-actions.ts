// Type-checked with the project, never run: the shell's actions are all required, so a shell put
// together without one of them does not compile. Should an action become optional again, the
// expected error below disappears and the type check fails.
import type { ShellActions } from "../../src/app/screens.js";

declare const everyActionButTrash: Omit<ShellActions, "openTrash">;

// @ts-expect-error A shell without one of its actions does not compile.
export const incomplete: ShellActions = { ...everyActionButTrash };
