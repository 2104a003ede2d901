import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { test } from "node:test";
import { HOST_COMMAND_NAMES } from "../../src/host-commands.js";
import { BRIDGE_PATH } from "../support/host-bridge.js";

// The host's table, as kivo-bridge lists it, and the interface's command map hold the same names:
// a command renamed or added on one side only fails here.
test("the interface's host command map names exactly the host's commands", () => {
  const listed = execFileSync(BRIDGE_PATH, ["--commands"], { encoding: "utf8" });
  const hostNames = listed.split("\n").filter((line) => line !== "");
  assert.equal(hostNames.length, 14);
  assert.deepEqual([...HOST_COMMAND_NAMES].sort(), [...hostNames].sort());
});
