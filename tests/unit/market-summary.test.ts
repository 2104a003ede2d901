import assert from "node:assert/strict";
import { describe, test } from "node:test";
import { rangePeriod, visibleSummary, visibleTurnover } from "../../src/market-summary.js";
import { minuteAt } from "../../src/timeline.js";
import { bar, changes } from "../support/bars.js";

describe("visibleSummary", () => {
  test("minute bars span from the first from to the last to", () => {
    const bars = [bar({ from: 100, to: 115, low: 5, high: 9 }), bar({ from: 115, to: 120, low: 3, high: 7 })];
    assert.deepEqual(visibleSummary(bars), { min: 3, max: 9, minutes: 20 });
  });

  test("calendar bars span from the first date to the day after the last end date", () => {
    const bars = [
      bar({ date: "2024-05-01", endDate: "2024-05-31" }),
      bar({ date: "2024-06-01", endDate: "2024-06-15" }),
    ];
    assert.equal(visibleSummary(bars).minutes, minuteAt("2024-06-16") - minuteAt("2024-05-01"));
    assert.equal(visibleSummary([bar({ date: "2024-05-01" })]).minutes, 1440);
  });

  test("no bars give no extremes and no span", () => {
    assert.deepEqual(visibleSummary([]), { min: null, max: null, minutes: 0 });
  });
});

describe("rangePeriod", () => {
  const cases: [number, string][] = [
    [0, "видимый участок"],
    [30, "30 мин"],
    [59, "59 мин"],
    [90, "1,5 ч"],
    [4320, "72 ч"],
    [4321, "3 дн."],
    [5760, "4 дн."],
    [43200, "1 мес."],
    [129600, "3 мес."],
    [64800, "45 дн."],
  ];
  for (const [minutes, expected] of cases)
    test(`${minutes} minutes`, () => assert.equal(rangePeriod(minutes), expected));
});

test("visibleTurnover sums the real absolute changes of the bars shown, deleted ones left out", () => {
  const bars = [
    bar({ events: changes(0.1, -0.2) }),
    bar({}),
    bar({ events: changes(5, [100, "2024-05-02T00:00:00.000Z"]) }),
  ];
  assert.equal(visibleTurnover(bars), 5.3);
  assert.equal(visibleTurnover([]), 0);
});
