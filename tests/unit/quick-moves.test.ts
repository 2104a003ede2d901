// Quick moves: stages, captions and the five-minute merging rule, on real documents.
import { test } from "node:test";
import assert from "node:assert/strict";
import {
  createJournal,
  upsertEvent,
  validateJournal,
  type Journal,
  type JournalEvent,
} from "../../src/domain.js";
import {
  QUICK_MOVE_WINDOW_MS,
  STAGES,
  applyQuickMove,
  chooseQuickMove,
  quickMoveStage,
  recentQuickMove,
  type Direction,
} from "../../src/quick-moves.js";
import { seededRandom } from "../support/seeded-random.js";

/** A local moment on 10 June 2026. */
function at(hour: number, minute: number, day = 10): Date {
  return new Date(2026, 5, day, hour, minute);
}

function press(journal: Journal, direction: Direction, moment: Date, random = seededRandom(1)): Journal {
  return validateJournal(applyQuickMove(journal, direction, moment, random).journal);
}

const live = (journal: Journal) => journal.events.filter((event) => event.deletedAt === null);

test("the stage follows the thresholds 1, 5, 10 and 20", () => {
  const cases: [number, number][] = [
    [1, 1],
    [4, 1],
    [5, 2],
    [9, 2],
    [10, 3],
    [19, 3],
    [20, 4],
    [100000, 4],
  ];
  for (const [count, stage] of cases) assert.equal(quickMoveStage(count), stage, String(count));
});

test("a caption is the stage's variant with the count; the previous variant gives way to the next", () => {
  assert.deepEqual(
    chooseQuickMove("up", 1, () => 0),
    { stage: 1, variant: 0, text: "Тик спроса (x1)" },
  );
  assert.deepEqual(
    chooseQuickMove("down", 7, () => 0.35),
    { stage: 2, variant: 3, text: "Откат набирает ход (x7)" },
  );
  assert.deepEqual(
    chooseQuickMove("up", 12, () => 0.35, 3),
    {
      stage: 3,
      variant: 4,
      text: "Покупатели перехватили ход (x12)",
    },
  );
  assert.deepEqual(
    chooseQuickMove("down", 20, () => 0.95, 9),
    {
      stage: 4,
      variant: 0,
      text: "Крупный игрок разгружается (x20)",
    },
  );
  for (const stage of STAGES) assert.equal(stage.up.length + stage.down.length, 20);
});

test("two up presses four minutes apart grow one event; a press six minutes later starts another", () => {
  const start = validateJournal(createJournal("Тики", 1000));
  const once = press(start, "up", at(10, 0));
  const twice = press(once, "up", at(10, 4));
  assert.equal(live(twice).length, 1);
  const grown = live(twice)[0]!;
  // Steps: 0.2 % of 1000 = 2, then 0.2 % of 1002 = 2.004 → 2.
  assert.equal(grown.delta, 4);
  assert.equal(grown.time, "10:04");
  assert.equal(grown.quickMove?.count, 2);
  assert.equal(grown.quickMove?.lastAt, at(10, 4).toISOString());
  assert.match(grown.text, / \(x2\)$/);
  const third = press(twice, "up", at(10, 10));
  assert.equal(live(third).length, 2);
  const fresh = live(third)[1]!;
  // 0.2 % of 1004 = 2.008 → 2.01.
  assert.equal(fresh.delta, 2.01);
  assert.equal(fresh.quickMove?.count, 1);
  assert.match(fresh.text, / \(x1\)$/);
});

test("another direction or another day starts a new event", () => {
  const start = validateJournal(createJournal("Тики", 1000));
  const mixed = press(press(start, "down", at(10, 0)), "up", at(10, 1));
  assert.deepEqual(
    live(mixed).map((event) => [event.quickMove?.direction, event.quickMove?.count]),
    [
      ["down", 1],
      ["up", 1],
    ],
  );
  const overnight = press(press(start, "up", at(23, 59, 10)), "up", at(0, 1, 11));
  assert.deepEqual(
    live(overnight).map((event) => [event.date, event.quickMove?.count]),
    [
      ["2026-06-10", 1],
      ["2026-06-11", 1],
    ],
  );
});

test("presses 1, 5, 10 and 20 switch the stage, and no two merged presses keep one variant", () => {
  let journal = validateJournal(createJournal("Тики", 1000));
  const random = seededRandom(42);
  let variant = -1;
  const stages: number[] = [];
  for (let i = 0; i < 20; i++) {
    journal = press(journal, "down", new Date(at(9, 0).getTime() + i * 60_000), random);
    const move = live(journal)[0]!.quickMove!;
    assert.equal(move.count, i + 1);
    assert.notEqual(move.variant, variant);
    assert.equal(live(journal)[0]!.text, `${STAGES[move.stage - 1]!.down[move.variant]} (x${i + 1})`);
    variant = move.variant;
    stages.push(move.stage);
  }
  assert.deepEqual(
    [stages[0], stages[3], stages[4], stages[8], stages[9], stages[18], stages[19]],
    [1, 1, 2, 2, 3, 3, 4],
  );
  assert.equal(live(journal).length, 1);
});

test("a continued event moves to the latest press and to the end of its day", () => {
  let journal = press(validateJournal(createJournal("Тики", 1000)), "up", at(10, 0));
  journal = validateJournal(
    upsertEvent(journal, { text: "Обед", date: "2026-06-10", time: "10:02", delta: 1 }),
  );
  journal = press(journal, "up", at(10, 3));
  const [quick, lunch] = live(journal);
  assert.equal(quick!.time, "10:03");
  assert.ok(quick!.order > lunch!.order);
  assert.equal(quick!.quickMove?.count, 2);
});

test("a new press comes after the day's other live events", () => {
  let journal = validateJournal(createJournal("Тики", 1000));
  for (const text of ["Завтрак", "Обед"]) {
    journal = validateJournal(upsertEvent(journal, { text, date: "2026-06-10", time: "10:02", delta: 1 }));
  }
  journal = press(journal, "down", at(10, 3));
  const [breakfast, lunch, quick] = live(journal);
  assert.deepEqual([breakfast!.order, lunch!.order, quick!.order], [0, 1, 2]);
  assert.equal(quick!.quickMove?.count, 1);
});

test("a value whose 0.2 % rounds to nothing refuses the press", () => {
  const tiny = validateJournal(createJournal("Мелочь", 2));
  assert.throws(() => applyQuickMove(tiny, "up", at(10, 0), () => 0), {
    message: "При таком значении шаг 0,2% меньше минимального шага графика 0,01.",
  });
});

test("the window holds exactly five minutes, the future and odd records are never continued", () => {
  const base = validateJournal(createJournal("Окно", 1000));
  const event = (fields: Partial<JournalEvent>): JournalEvent => {
    const journal = upsertEvent(base, { date: "2026-06-10", time: "10:00", delta: 2 });
    return { ...journal.events[0]!, ...fields };
  };
  const move = (lastAt?: string) => ({
    direction: "up" as const,
    count: 1,
    stage: 1,
    variant: 0,
    ...(lastAt ? { lastAt } : {}),
  });
  const t0 = at(10, 0).getTime();
  const iso = (ms: number) => new Date(ms).toISOString();
  const cases: [string, JournalEvent[], number, number | undefined][] = [
    ["exactly the window", [event({ quickMove: move(iso(t0)) })], t0 + QUICK_MOVE_WINDOW_MS, 0],
    ["a millisecond over", [event({ quickMove: move(iso(t0)) })], t0 + QUICK_MOVE_WINDOW_MS + 1, undefined],
    ["last press in the future", [event({ quickMove: move(iso(t0 + 1000)) })], t0, undefined],
    ["created time without lastAt", [event({ quickMove: move(), createdAt: iso(t0) })], t0 + 1000, 0],
    ["deleted", [event({ quickMove: move(iso(t0)), deletedAt: iso(t0) })], t0 + 1000, undefined],
    [
      "count not a safe integer",
      [event({ quickMove: { ...move(iso(t0)), count: 2 ** 60 } })],
      t0 + 1000,
      undefined,
    ],
    ["another date", [event({ quickMove: move(iso(t0)), date: "2026-06-09" })], t0 + 1000, undefined],
    [
      "the latest of two",
      [event({ id: "a", quickMove: move(iso(t0)) }), event({ id: "b", quickMove: move(iso(t0 + 5000)) })],
      t0 + 6000,
      1,
    ],
    [
      "equal moments: the first in document order",
      [event({ id: "a", quickMove: move(iso(t0)) }), event({ id: "b", quickMove: move(iso(t0)) })],
      t0 + 6000,
      0,
    ],
  ];
  for (const [name, events, moment, expected] of cases) {
    const found = recentQuickMove(events, "up", "2026-06-10", moment);
    assert.equal(found, expected === undefined ? undefined : events[expected], name);
  }
});
