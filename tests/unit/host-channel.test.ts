import assert from "node:assert/strict";
import { mock, test } from "node:test";
import { createHostChannel, type CommandAnswer, type MessageHook } from "../../src/host-channel/channel.js";

/** A message hook that logs what is sent and answers from a table by command name. */
function recordingHook(answers: Record<string, CommandAnswer> = {}) {
  const sent: { command: string; args: unknown }[] = [];
  let drags = 0;
  const hook: MessageHook = {
    send: (message) => {
      sent.push(message);
      return Promise.resolve(answers[message.command] ?? { ok: true, result: null });
    },
    startDrag: () => void drags++,
  };
  return { hook, sent, drags: () => drags };
}

const region = { hasAttribute: (name: string) => name === "data-norda-drag-region" };
const plain = { hasAttribute: () => false };

test("a command crosses as its name and arguments, an empty object when none are given", async () => {
  const { hook, sent } = recordingHook();
  const { host } = createHostChannel({}, hook);
  await host.invoke("preferences");
  await host.invoke("configure", { data: { tray: true } });
  assert.deepEqual(sent, [
    { command: "preferences", args: {} },
    { command: "configure", args: { data: { tray: true } } },
  ]);
});

test("an answered command resolves with its result and a refused one rejects with the host's error", async () => {
  const { hook } = recordingHook({
    read: { ok: true, result: { text: "день" } },
    write: { ok: false, error: "Не удалось сохранить файл" },
  });
  const { host } = createHostChannel({}, hook);
  assert.deepEqual(await host.invoke("read"), { text: "день" });
  await assert.rejects(host.invoke("write"), (error) => error === "Не удалось сохранить файл");
});

test("the host object holds the fixed values and cannot be changed", () => {
  const { host } = createHostChannel({ syncOrigin: "https://sync.example.org" }, recordingHook().hook);
  assert.equal(host.syncOrigin, "https://sync.example.org");
  assert.ok(Object.isFrozen(host));
  assert.throws(() => host.listen("tray", "not a function" as never), TypeError);
});

test("an event reaches the listeners of its name until they stop listening, past a listener that throws", () => {
  const channel = createHostChannel({}, recordingHook().hook);
  const heard: string[] = [];
  const logged = mock.method(console, "error", () => undefined);
  channel.host.listen("tray", () => {
    throw new Error("broken listener");
  });
  const stop = channel.host.listen("tray", (payload) => heard.push(`tray ${String(payload)}`));
  channel.host.listen("focus", (payload) => heard.push(`focus ${String(payload)}`));
  channel.emit("tray", 1);
  stop();
  channel.emit("tray", 2);
  channel.emit("focus", 3);
  logged.mock.restore();
  assert.deepEqual(heard, ["tray 1", "focus 3"]);
  assert.equal(logged.mock.callCount(), 2);
});

test("only a primary-button press on the drag region itself moves the window", () => {
  const cases = [
    { button: 0, target: region, drags: 1 },
    { button: 2, target: region, drags: 0 },
    { button: 0, target: plain, drags: 0 },
    { button: 0, target: null, drags: 0 },
    { button: 0, target: {}, drags: 0 },
  ];
  for (const { button, target, drags } of cases) {
    const recorder = recordingHook();
    createHostChannel({}, recorder.hook).press({ button, target });
    assert.equal(recorder.drags(), drags, `button ${button} on ${JSON.stringify(target)}`);
  }
});
