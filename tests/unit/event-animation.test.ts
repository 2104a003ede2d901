import assert from "node:assert/strict";
import { describe, test } from "node:test";
import type { ComputedEvent } from "../../src/domain.js";
import type { Bar } from "../../src/intraday.js";
import type { Geometry } from "../../src/chart-view.js";
import { animationBodyWidth, eventAnimationAllowed, eventAnimationPlan } from "../../src/event-animation.js";

function bar(open: number, close: number, ids: string[] = []): Bar {
  const events = ids.map((id) => ({ id }) as ComputedEvent);
  return {
    date: "2024-05-01",
    open,
    high: Math.max(open, close),
    low: Math.min(open, close),
    close,
    delta: close - open,
    percent: 0,
    recorded: ids.length > 0,
    title: "",
    note: "",
    events,
  };
}

// One value unit is one pixel; bar i is centred at x = 10 i + 5.
const geometry = {
  step: 10,
  bw: 8,
  x: (i: number) => (i + 0.5) * 10,
  y: (v: number) => 1000 - v,
} as Geometry;

describe("eventAnimationAllowed", () => {
  const cases: [string, Record<string, unknown>, boolean, boolean][] = [
    ["on unless switched off", {}, false, true],
    ["switched on", { eventAnimation: true }, false, true],
    ["switched off by the graph", { eventAnimation: false }, false, false],
    ["reduced motion of the graph", { reducedMotion: true }, false, false],
    ["reduced motion of the system", {}, true, false],
  ];
  for (const [name, settings, system, expected] of cases) {
    test(name, () => assert.equal(eventAnimationAllowed(settings, system), expected));
  }
});

describe("eventAnimationPlan", () => {
  const bars = [bar(100, 100), bar(100, 150, ["up"]), bar(150, 120, ["down"]), bar(120, 120, ["flat"])];

  test("a rise grows from the open to the close", () => {
    const plan = eventAnimationPlan(bars, geometry, "up")!;
    assert.deepEqual(
      [plan.index, plan.before, plan.after, plan.initial, plan.tone, plan.x, plan.yBefore, plan.yAfter],
      [1, 100, 150, 100, "up", 15, 900, 850],
    );
    assert.deepEqual(plan.body, { top: 850, height: 50, scaleFrom: 0, scaleTo: 1 });
  });

  test("a transition value starts the body part way", () => {
    const plan = eventAnimationPlan(bars, geometry, "down", { fromValue: 140 })!;
    assert.equal(plan.tone, "down");
    assert.deepEqual(plan.body, { top: 850, height: 30, scaleFrom: 1 / 3, scaleTo: 1 });
  });

  test("an event that leaves its bar unchanged collapses from the transition start to nothing", () => {
    const plan = eventAnimationPlan(bars, geometry, "flat", { fromValue: 130 })!;
    assert.equal(plan.tone, "muted");
    assert.deepEqual(plan.body, { top: 870, height: 10, scaleFrom: 1, scaleTo: 0 });
  });

  test("only the halo when the start and the end are the same", () => {
    assert.equal(eventAnimationPlan(bars, geometry, "flat")!.body, null);
    assert.equal(eventAnimationPlan(bars, geometry, "flat", { fromValue: NaN })!.body, null);
  });

  test("nothing to play without the event's bar or a finite value", () => {
    assert.equal(eventAnimationPlan(bars, geometry, "missing"), null);
    assert.equal(eventAnimationPlan([bar(NaN, 5, ["x"])], geometry, "x"), null);
  });
});

describe("animationBodyWidth", () => {
  const cases: [string, Partial<Geometry>, number | undefined, number][] = [
    ["the drawn body", { bw: 8, step: 10 }, 6, 6],
    ["else the geometry's body", { bw: 8, step: 10 }, undefined, 8],
    ["else most of a slot", { bw: 0, step: 10 }, undefined, 8],
    ["at most 24", { bw: 8, step: 10 }, 40, 24],
    ["at least 1", { bw: 0, step: 0.5 }, undefined, 1],
  ];
  for (const [name, g, drawn, expected] of cases) {
    test(name, () => assert.equal(animationBodyWidth(g as Geometry, drawn), expected));
  }
});
