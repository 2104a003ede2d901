import assert from "node:assert/strict";
import { describe, test } from "node:test";
import {
  MAX_JSON_DEPTH,
  calculate,
  calendar,
  compareEvents,
  createJournal,
  percentage,
  round,
  shiftDate,
  upsertDay,
  upsertEvent,
  validateJournal,
  validDate,
  widgetSnapshot,
  type Journal,
  type JournalEvent,
} from "../../src/domain.js";
import { doc, event, day, STAMP } from "../support/journal-fixtures.js";

type Doc = ReturnType<typeof doc>;

function rejects(input: unknown, message: string): void {
  assert.throws(() => validateJournal(input), { message });
}

describe("validateJournal refuses with the message of the first broken rule", () => {
  const cases: [string, (d: Doc) => unknown, string][] = [
    ["no input", () => null, "Неизвестная версия файла. Нужен файл «Тарво» версии 1 или 2."],
    [
      "version 3",
      (d) => ({ ...d, schemaVersion: 3 }),
      "Неизвестная версия файла. Нужен файл «Тарво» версии 1 или 2.",
    ],
    [
      "version as text",
      (d) => ({ ...d, schemaVersion: "2" }),
      "Неизвестная версия файла. Нужен файл «Тарво» версии 1 или 2.",
    ],
    ["id not text", (d) => ({ ...d, id: 7 }), "Некорректное поле: id"],
    ["id of 101 units", (d) => ({ ...d, id: "x".repeat(101) }), "Некорректное поле: id"],
    ["empty id", (d) => ({ ...d, id: "" }), "Отсутствует id"],
    ["negative revision", (d) => ({ ...d, revision: -1 }), "Некорректная ревизия"],
    ["revision as text", (d) => ({ ...d, revision: "1" }), "Некорректная ревизия"],
    ["unsafe revision", (d) => ({ ...d, revision: 2 ** 53 }), "Некорректная ревизия"],
    ["bad createdAt", (d) => ({ ...d, createdAt: "2024-01-01" }), "Некорректные даты изменения"],
    [
      "impossible updatedAt",
      (d) => ({ ...d, updatedAt: "2023-02-29T10:00Z" }),
      "Некорректные даты изменения",
    ],
    ["no settings", (d) => ({ ...d, settings: undefined }), "Отсутствуют настройки"],
    ["settings array", (d) => ({ ...d, settings: [] }), "Отсутствуют настройки"],
    ["name not text", (d) => set(d, "settings.name", 5), "Некорректное поле: название"],
    ["name of 81 units", (d) => set(d, "settings.name", "n".repeat(81)), "Некорректное поле: название"],
    ["blank name", (d) => set(d, "settings.name", " \n\t\u3000"), "Нужно название графика"],
    [
      "three-decimal initial",
      (d) => set(d, "settings.initial", 0.005),
      "Начальное значение: до миллиарда, не более двух знаков после запятой",
    ],
    [
      "initial over a billion",
      (d) => set(d, "settings.initial", 1000000000.01),
      "Начальное значение: до миллиарда, не более двух знаков после запятой",
    ],
    [
      "initial as text",
      (d) => set(d, "settings.initial", "10"),
      "Начальное значение: до миллиарда, не более двух знаков после запятой",
    ],
    ["unknown theme", (d) => set(d, "settings.theme", "blue"), "Некорректная тема"],
    ["reducedMotion not a flag", (d) => set(d, "settings.reducedMotion", 0), "Некорректная тема"],
    ["appearance null", (d) => set(d, "settings.appearance", null), "Некорректная палитра оформления"],
    [
      "unknown palette",
      (d) => set(d, "settings.appearance", { palette: "pink" }),
      "Некорректная палитра оформления",
    ],
    [
      "unknown chart colors",
      (d) => set(d, "settings.appearance", { palette: "blue", chartColors: "x" }),
      "Некорректные цвета графика",
    ],
    [
      "custom chart colors without colors",
      (d) => set(d, "settings.appearance", { palette: "blue", chartColors: "custom" }),
      "Нужны цвета собственного графика",
    ],
    [
      "short colour",
      (d) => set(d, "settings.appearance", { palette: "blue", colors: { ...COLORS, up: "#fff" } }),
      "Цвета темы должны быть в формате #RRGGBB",
    ],
    [
      "custom palette without colors",
      (d) => set(d, "settings.appearance", { palette: "custom" }),
      "В собственной теме нужны четыре цвета",
    ],
    [
      "custom base palette",
      (d) => set(d, "settings.appearance", { palette: "custom", colors: COLORS, basePalette: "custom" }),
      "Некорректная основа собственной темы",
    ],
    [
      "coin without symbol",
      (d) => set(d, "settings.coin", { color: "gold" }),
      "Некорректное оформление монеты",
    ],
    [
      "coin colour from the prototype",
      (d) => set(d, "settings.coin", { color: "toString", symbol: "star" }),
      "Некорректное оформление монеты",
    ],
    [
      "coin label of six letters",
      (d) => set(d, "settings.coin", { color: "gold", symbol: "initials", label: "ABCDEF" }),
      "Некорректное оформление монеты",
    ],
    ["rhythm 2", (d) => set(d, "settings.rhythmStrength", 2), "Некорректный ритм"],
    [
      "starter remaining 31",
      (d) => set(d, "settings.starter", { remaining: 31, seed: 1, at: 0 }),
      "Некорректный стартовый ритм",
    ],
    [
      "starter before 1900",
      (d) => set(d, "settings.starter", { remaining: 3, seed: 1, at: -36816481 }),
      "Некорректный стартовый ритм",
    ],
    [
      "starter seed over 32 bits",
      (d) => set(d, "settings.starter", { remaining: 3, seed: 4294967296, at: 0 }),
      "Некорректный стартовый ритм",
    ],
    ["liveChart as text", (d) => set(d, "settings.liveChart", "true"), "Некорректная настройка графика"],
    ["event order", (d) => set(d, "settings.eventOrder", "oldest"), "Некорректный порядок списка"],
    ["density 60", (d) => set(d, "settings.chartDensity", 60), "Некорректная плотность графика"],
    ["baseline 30", (d) => set(d, "settings.baselineLevel", 30), "Некорректный уровень базовой линии"],
    [
      "favourite twice",
      (d) => set(d, "settings.favoriteDays", ["2024-01-01", "2024-01-01"]),
      "Некорректный список избранных дней",
    ],
    [
      "favourite impossible",
      (d) => set(d, "settings.favoriteDays", ["2023-02-29"]),
      "Некорректный список избранных дней",
    ],
    ["interpolate null", (d) => set(d, "settings.interpolate", null), "Некорректный режим интерполяции"],
    ["zone not text", (d) => set(d, "settings.timeZone", 3), "Некорректное поле: часовой пояс"],
    ["empty zone", (d) => set(d, "settings.timeZone", ""), "Некорректный часовой пояс"],
    ["unknown zone", (d) => set(d, "settings.timeZone", "Mars/Olympus"), "Некорректный часовой пояс"],
    ["events not an array", (d) => ({ ...d, events: {} }), "Слишком много записей или неверный формат"],
    [
      "too many events",
      (d) => ({ ...d, events: new Array(100001).fill(null) }),
      "Слишком много записей или неверный формат",
    ],
    ["record not an object", (d) => ({ ...d, events: [42] }), "Повреждённая запись"],
    ["record id not text", (d) => ({ ...d, events: [event({ id: 1 })] }), "Некорректное поле: id записи"],
    ["empty record id", (d) => ({ ...d, events: [event({ id: "" })] }), "Повторяющийся id"],
    [
      "event and day share an id",
      (d) => ({ ...d, days: [day({ id: "e1", deletedAt: STAMP })] }),
      "Повторяющийся id",
    ],
    [
      "date 1899-12-31",
      (d) => ({ ...d, events: [event({ date: "1899-12-31" })] }),
      "Некорректная дата записи",
    ],
    [
      "record updatedAt",
      (d) => ({ ...d, events: [event({ updatedAt: "yesterday" })] }),
      "Некорректная дата записи",
    ],
    [
      "missing deletedAt",
      (d) => ({ ...d, events: [event({ deletedAt: undefined })] }),
      "Некорректная отметка удаления",
    ],
    ["unknown unit", (d) => ({ ...d, events: [event({ unit: "euro" })] }), "Некорректная единица изменения"],
    [
      "test not a flag",
      (d) => ({ ...d, events: [event({ test: 1 })] }),
      "Некорректная отметка тестовой записи",
    ],
    [
      "quick move null",
      (d) => ({ ...d, events: [event({ quickMove: null })] }),
      "Некорректное быстрое изменение графика",
    ],
    [
      "quick move stage 5",
      (d) => ({ ...d, events: [event({ quickMove: { ...MOVE, stage: 5 } })] }),
      "Некорректное быстрое изменение графика",
    ],
    [
      "quick move lastAt",
      (d) => ({ ...d, events: [event({ quickMove: { ...MOVE, lastAt: "now" } })] }),
      "Некорректное время быстрого изменения графика",
    ],
    [
      "text of 4001 units",
      (d) => ({ ...d, events: [event({ text: "x".repeat(4001) })] }),
      "Некорректное поле: событие",
    ],
    ["blank text", (d) => ({ ...d, events: [event({ text: "  \n" })] }), "Событие не может быть пустым"],
    ["time 24:00", (d) => ({ ...d, events: [event({ time: "24:00" })] }), "Некорректное время события"],
    ["time 9:05", (d) => ({ ...d, events: [event({ time: "9:05" })] }), "Некорректное время события"],
    [
      "delta over ten million",
      (d) => ({ ...d, events: [event({ delta: 10000000.01 })] }),
      "Изменение: до 10 миллионов, не более двух знаков после запятой",
    ],
    [
      "delta as text",
      (d) => ({ ...d, events: [event({ delta: "5" })] }),
      "Изменение: до 10 миллионов, не более двух знаков после запятой",
    ],
    ["order fraction", (d) => ({ ...d, events: [event({ order: 1.5 })] }), "Некорректный порядок событий"],
    [
      "two live events share date and order",
      (d) => ({ ...d, events: [event(), event({ id: "e2" })] }),
      "Повторяющийся порядок событий",
    ],
    [
      "day title of 121 units",
      (d) => ({ ...d, days: [day({ title: "t".repeat(121) })] }),
      "Некорректное поле: название дня",
    ],
    [
      "day note missing",
      (d) => ({ ...d, days: [day({ note: undefined })] }),
      "Некорректное поле: описание дня",
    ],
    [
      "two live day records share a date",
      (d) => ({ ...d, days: [day(), day({ id: "d2" })] }),
      "Повторяющаяся дата заметки",
    ],
    [
      "value past 10^15",
      (d) => ({
        ...set(d, "settings.initial", 1e9),
        events: [
          event({ delta: 9900, unit: "percent" }),
          event({ id: "e2", order: 1, delta: 999901, unit: "percent" }),
        ],
      }),
      "Итог графика слишком велик. Уменьши изменение или начальное значение.",
    ],
  ];
  for (const [name, mutate, message] of cases) test(name, () => rejects(mutate(doc()), message));
});

const COLORS = { accent: "#112233", up: "#AABBCC", down: "#abcdef", value: "#000000" };
const MOVE = { direction: "up", count: 1, stage: 1, variant: 0 };

function set(d: Doc, path: string, value: unknown): Doc {
  const copy = structuredClone(d) as Record<string, unknown>;
  const keys = path.split(".");
  let target = copy;
  for (const key of keys.slice(0, -1)) target = target[key] as Record<string, unknown>;
  target[keys[keys.length - 1]!] = value;
  return copy as Doc;
}

describe("validateJournal accepts and normalises", () => {
  test("a version-1 document comes back as version 2 with every event in points", () => {
    const input = { ...doc(), schemaVersion: 1, events: [event({ unit: "percent", delta: 10 })] };
    const out = validateJournal(input);
    assert.equal(out.schemaVersion, 2);
    assert.equal(out.events[0]!.unit, "points");
    assert.equal(calculate(out)[0]!.close, 1010);
    assert.equal(input.schemaVersion, 1, "input untouched");
  });

  test("missing time, unit and interpolate get their defaults appended after existing keys", () => {
    const d = doc();
    delete (d.settings as Record<string, unknown>).interpolate;
    const e = event();
    delete (e as Record<string, unknown>).time;
    delete (e as Record<string, unknown>).unit;
    const out = validateJournal({ ...d, events: [e] });
    assert.equal(out.settings.interpolate, true);
    assert.deepEqual(Object.keys(out.settings).slice(-1), ["interpolate"]);
    assert.deepEqual(Object.keys(out.events[0]!).slice(-2), ["unit", "time"]);
    assert.equal(out.events[0]!.time, "12:00");
  });

  test("boundary values pass", () => {
    const out = validateJournal({
      ...set(doc(), "settings.initial", 1000000000),
      events: [
        event({ delta: -10000000, date: "2200-12-31" }),
        event({ id: "e2", date: "2024-02-29", deletedAt: STAMP }),
      ],
      days: [day({ deletedAt: STAMP }), day({ id: "d2" })],
    });
    assert.equal(out.events.length, 2);
  });

  test("deleted records may share date and order with each other and with a live one", () => {
    const events = [event(), event({ id: "e2", deletedAt: STAMP }), event({ id: "e3", deletedAt: STAMP })];
    assert.equal(validateJournal({ ...doc(), events }).events.length, 3);
  });

  test("a coin label of five emoji is five code points", () => {
    const coin = { color: "#A0b1C2", symbol: "initials", label: "😀😀😀😀😀" };
    assert.equal(validateJournal(set(doc(), "settings.coin", coin)).settings.coin?.label, "😀😀😀😀😀");
  });

  test("unknown keys survive in their places, a __proto__ key stays data", () => {
    const text =
      '{"x":1,"schemaVersion":2,"id":"g","revision":3,"createdAt":"2024-01-01T10:00Z","updatedAt":"2024-01-01T10:00:00+03:00",' +
      '"settings":{"name":"N","extra":[1],"initial":5,"theme":"light","reducedMotion":true,"interpolate":false,"timeZone":"Europe/Moscow"},' +
      '"events":[{"id":"a","__proto__":{"polluted":true},"date":"2024-01-02","createdAt":"2024-01-01T10:00:00.000Z","updatedAt":"2024-01-01T10:00:00.000Z","deletedAt":null,"time":"10:00","order":0,"text":"t","delta":1,"unit":"points","mine":{"k":"v"}}],' +
      '"days":[],"tail":null}';
    const out = validateJournal(JSON.parse(text));
    assert.equal(JSON.stringify(out), JSON.stringify(JSON.parse(text)));
    assert.equal(({} as Record<string, unknown>).polluted, undefined);
    assert.equal(Object.getPrototypeOf(out.events[0]), Object.prototype);
    const computed = calculate(out)[0]!.events[0]!;
    assert.equal(Object.getPrototypeOf(computed), Object.prototype);
    assert.deepEqual(Object.keys(computed).slice(0, 3), ["id", "__proto__", "date"]);
  });
});

/** `levels` arrays or objects inside each other, built without recursion. */
function nested(levels: number, kind: "object" | "array"): unknown {
  let value: unknown = 1;
  for (let i = 0; i < levels; i++) value = kind === "object" ? { inner: value } : [value];
  return value;
}

describe("validateJournal refuses nesting deeper than MAX_JSON_DEPTH before walking it", () => {
  const tooDeep = `Слишком глубокая вложенность данных. Допустимо уровней: ${MAX_JSON_DEPTH}`;
  // The document is level 1, so a key of it may hold MAX_JSON_DEPTH - 1 levels.
  const cases: [string, () => unknown, string | null][] = [
    ["objects up to the limit", () => ({ ...doc(), extra: nested(MAX_JSON_DEPTH - 1, "object") }), null],
    ["arrays up to the limit", () => ({ ...doc(), extra: nested(MAX_JSON_DEPTH - 1, "array") }), null],
    ["one object level more", () => ({ ...doc(), extra: nested(MAX_JSON_DEPTH, "object") }), tooDeep],
    [
      "one array level more",
      () => set(doc(), "settings.extra", nested(MAX_JSON_DEPTH - 1, "array")),
      tooDeep,
    ],
    ["deep inside an event", () => ({ ...doc(), events: [event({ mine: nested(600, "object") })] }), tooDeep],
    ["far past the call stack", () => ({ ...doc(), extra: nested(200_000, "array") }), tooDeep],
    [
      "a 24 KiB file of nested objects",
      () => JSON.parse(`{"schemaVersion":2,"x":${'{"a":'.repeat(4900)}1${"}".repeat(4900)}}`),
      tooDeep,
    ],
  ];
  for (const [name, input, message] of cases) {
    test(name, () => {
      if (message === null) assert.equal(validateJournal(input()).id, "g1");
      else rejects(input(), message);
    });
  }
});

describe("blank texts are only Unicode White_Space", () => {
  const cases: [string, string, boolean][] = [
    ["next line U+0085", "\u0085", true],
    ["spaces, tab, line and paragraph separators", " \t\u2028\u2029\u3000\u00a0", true],
    ["byte order mark U+FEFF", "\ufeff", false],
    ["zero width space U+200B", "\u200b", false],
  ];
  for (const [name, text, blank] of cases) {
    test(name, () => {
      const named = set(doc(), "settings.name", text);
      const withText = { ...doc(), events: [event({ text })] };
      if (blank) {
        rejects(named, "Нужно название графика");
        rejects(withText, "Событие не может быть пустым");
      } else {
        assert.equal(validateJournal(named).settings.name, text);
        assert.equal(validateJournal(withText).events[0]!.text, text);
      }
    });
  }
});

describe("dates", () => {
  const cases: [unknown, boolean][] = [
    ["2200-12-31", true],
    ["1900-01-01", true],
    ["1899-12-31", false],
    ["2201-01-01", false],
    ["2023-02-29", false],
    ["2024-02-29", true],
    ["2100-02-29", false],
    ["2000-02-29", true],
    ["2024-04-31", false],
    ["2024-13-01", false],
    ["2024-1-01", false],
    ["２０２４-01-01", false],
    [20240101, false],
  ];
  for (const [value, valid] of cases)
    test(`validDate(${String(value)}) is ${valid}`, () => assert.equal(validDate(value), valid));

  test("shiftDate crosses months, leap days and years both ways", () => {
    assert.equal(shiftDate("2024-02-28", 1), "2024-02-29");
    assert.equal(shiftDate("2024-03-01", -1), "2024-02-29");
    assert.equal(shiftDate("2023-12-31", 1), "2024-01-01");
    assert.equal(shiftDate("1900-01-01", 365), "1901-01-01");
  });
});

describe("rounding reference values", () => {
  const cases: [number, number][] = [
    [1.005, 1.01],
    [-1.005, -1.01],
    [0.125, 0.13],
    [-0.125, -0.13],
    [2.675, 2.68],
    [-2.675, -2.67],
    [0.145, 0.15],
    [1234.565, 1234.57],
    [0.1 + 0.2, 0.3],
    [0, 0],
  ];
  for (const [input, expected] of cases)
    test(`round(${input}) = ${expected}`, () => assert.equal(round(input), expected));

  test("percentage divides first, measures against the magnitude, and has none against 0", () => {
    assert.equal(percentage(5, 0), null);
    assert.equal(percentage(5, -0), null);
    assert.equal(percentage(10, -100), 10);
    assert.equal(percentage(1, 3), 33.33);
  });
});

function journalOf(initial: number, events: Partial<JournalEvent>[]): Journal {
  return validateJournal({
    ...set(doc(), "settings.initial", initial),
    events: events.map((fields, i) => event({ id: `e${i}`, order: i, ...fields })),
    days: [],
  });
}

describe("calculate", () => {
  const cases: [string, number, Partial<JournalEvent>[], number[]][] = [
    ["+10 % of −100", -100, [{ delta: 10, unit: "percent" }], [-90]],
    ["−10 % of −100", -100, [{ delta: -10, unit: "percent" }], [-110]],
    ["+5 % of 0", 0, [{ delta: 5, unit: "percent" }], [0]],
    [
      "−12.5 % then +12.5 %",
      1000,
      [
        { delta: -12.5, unit: "percent" },
        { delta: 12.5, unit: "percent" },
      ],
      [875, 984.38],
    ],
    [
      "exactly 10^15",
      1e9,
      [
        { delta: 9900, unit: "percent" },
        { delta: 999900, unit: "percent" },
      ],
      [1e11, 1e15],
    ],
  ];
  for (const [name, initial, events, afters] of cases) {
    test(name, () => {
      const candles = calculate(journalOf(initial, events));
      assert.deepEqual(
        candles.flatMap((c) => c.events.map((e) => e.after)),
        afters,
      );
    });
  }

  test("a rise of 5 % on 0 has percent null", () => {
    const [candle] = calculate(journalOf(0, [{ delta: 5, unit: "percent" }]));
    assert.equal(candle!.events[0]!.percent, null);
    assert.equal(candle!.percent, null);
  });

  test("candles carry open, high, low, close, titles and computed events in day order", () => {
    const journal = validateJournal({
      ...doc(),
      events: [
        event({ id: "late", date: "2024-01-02", time: "18:00", delta: -30 }),
        event({ id: "early", date: "2024-01-02", time: "08:00", delta: 50, order: 1 }),
        event({ id: "gone", date: "2024-01-03", delta: 999, deletedAt: STAMP }),
        event({ id: "first", date: "2024-01-01", delta: 10, unit: "percent" }),
      ],
      days: [day({ id: "d1", date: "2024-01-03", title: "Quiet", note: "n" })],
    });
    const candles = calculate(journal);
    assert.deepEqual(
      candles.map(({ date, open, high, low, close, delta, percent, title }) => [
        date,
        open,
        high,
        low,
        close,
        delta,
        percent,
        title,
      ]),
      [
        ["2024-01-01", 1000, 1100, 1000, 1100, 100, 10, ""],
        ["2024-01-02", 1100, 1150, 1100, 1120, 20, 1.82, ""],
        ["2024-01-03", 1120, 1120, 1120, 1120, 0, 0, "Quiet"],
      ],
    );
    const first = candles[0]!.events[0]!;
    assert.deepEqual(
      [first.inputValue, first.delta, first.before, first.after, first.percent],
      [10, 100, 1000, 1100, 10],
    );
    assert.deepEqual(
      candles[1]!.events.map((e) => e.id),
      ["early", "late"],
    );
    assert.deepEqual(Object.keys(candles[0]!), [
      "date",
      "events",
      "title",
      "note",
      "recorded",
      "open",
      "high",
      "low",
      "close",
      "delta",
      "percent",
    ]);
  });
});

describe("calendar", () => {
  const candles = calculate(
    journalOf(100, [
      { date: "2024-01-02", delta: 5 },
      { date: "2024-01-04", delta: -2 },
    ]),
  );
  test("a range before the first candle carries the initial value", () => {
    const days = calendar(candles, 100, "2023-12-31", "2024-01-03");
    assert.deepEqual(
      days.map((d) => [d.date, d.close, d.recorded]),
      [
        ["2023-12-31", 100, false],
        ["2024-01-01", 100, false],
        ["2024-01-02", 105, true],
        ["2024-01-03", 105, false],
      ],
    );
    assert.equal(days[0]!.percent, 0);
  });
  test("a range after the last candle repeats its close", () => {
    assert.deepEqual(
      calendar(candles, 100, "2024-01-10", "2024-01-11").map((d) => d.close),
      [103, 103],
    );
  });
  test("a start after the end gives nothing", () =>
    assert.deepEqual(calendar(candles, 100, "2024-01-05", "2024-01-04"), []));
});

describe("upsertEvent and upsertDay", () => {
  function withOrders(orders: number[]): Journal {
    return validateJournal({
      ...doc(),
      events: orders.map((order, i) => event({ id: `o${i}`, order })),
      days: [],
    });
  }

  test("a new event on a date with orders 0 and 3 gets 4; another date starts at 0", () => {
    const base = withOrders([0, 3]);
    const added = upsertEvent(base, { date: "2024-01-01", text: "new", delta: 1 });
    assert.equal(added.events.at(-1)!.order, 4);
    assert.equal(upsertEvent(base, { date: "2024-05-05", text: "x", delta: 1 }).events.at(-1)!.order, 0);
    assert.equal(base.events.length, 2, "the input document is unchanged");
  });

  test("editing keeps the order on the same date and takes the next order on another", () => {
    const base = validateJournal({
      ...doc(),
      events: [event({ id: "a", order: 2 }), event({ id: "b", date: "2024-01-05", order: 7 })],
      days: [],
    });
    const same = upsertEvent(base, { date: "2024-01-01", text: "edited" }, "a");
    assert.deepEqual(
      [same.events[0]!.order, same.events[0]!.text, same.events[0]!.createdAt],
      [2, "edited", STAMP],
    );
    assert.notEqual(same.events[0]!.updatedAt, STAMP);
    const moved = upsertEvent(base, { date: "2024-01-05", text: "moved" }, "a");
    assert.equal(moved.events[0]!.order, 8);
    validateJournal(moved);
  });

  test("an edit keeps the record's id, createdAt and prototype whatever the fields carry", () => {
    const base = validateJournal(doc());
    const forged = (change: string) =>
      JSON.parse(
        `{"date":"2024-01-01",${change},"id":"forged","createdAt":"2030-01-01T00:00:00.000Z","__proto__":{"polluted":true}}`,
      ) as { date: string };
    const edits: [string, () => Record<string, unknown>, Record<string, unknown>][] = [
      ["event", () => upsertEvent(base, forged('"text":"edited"'), "e1").events[0]!, base.events[0]!],
      ["day", () => upsertDay(base, forged('"title":"edited"')).days[0]!, base.days[0]!],
    ];
    for (const [kind, edit, before] of edits) {
      const edited = edit();
      assert.deepEqual([edited.id, edited.createdAt], [before.id, STAMP], kind);
      assert.equal(edited.text ?? edited.title, "edited", kind);
      assert.equal(Object.getPrototypeOf(edited), Object.prototype, kind);
      assert.equal(Object.hasOwn(edited, "__proto__"), false, kind);
      assert.equal(edited.polluted, undefined, kind);
      assert.deepEqual(Object.keys(edited), Object.keys(before), kind);
    }
  });

  test("a new event is the fields followed by id, order and stamps", () => {
    const out = upsertEvent(withOrders([]), { date: "2024-01-01", text: "t", delta: 2, note: "kept" });
    const added = out.events[0]!;
    assert.deepEqual(Object.keys(added), [
      "time",
      "unit",
      "date",
      "text",
      "delta",
      "note",
      "id",
      "order",
      "createdAt",
      "updatedAt",
      "deletedAt",
    ]);
    assert.match(added.id, /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
    assert.equal(added.deletedAt, null);
    assert.equal(added.createdAt, added.updatedAt);
  });

  test("the starter rhythm is used up only by new ordinary events", () => {
    const base = set(doc(), "settings.starter", {
      remaining: 30,
      seed: 7,
      at: 28000000,
    }) as unknown as Journal;
    const ordinary = upsertEvent(base, { date: "2024-02-01", text: "x", delta: 1 });
    assert.equal(ordinary.settings.starter!.remaining, 29);
    assert.equal(
      upsertEvent(base, { date: "2024-02-01", text: "x", delta: 1, test: true }).settings.starter!.remaining,
      30,
    );
    assert.equal(
      upsertEvent(ordinary, { date: "2024-01-01", text: "edit" }, "e1").settings.starter!.remaining,
      29,
    );
    const empty = set(doc(), "settings.starter", { remaining: 0, seed: 7, at: 0 }) as unknown as Journal;
    assert.equal(
      upsertEvent(empty, { date: "2024-02-01", text: "x", delta: 1 }).settings.starter!.remaining,
      0,
    );
  });

  test("upsertDay changes the live record of the date or appends one", () => {
    const base = validateJournal(doc());
    const changed = upsertDay(base, { date: "2024-01-01", title: "New title" });
    assert.deepEqual(
      [changed.days.length, changed.days[0]!.title, changed.days[0]!.note],
      [1, "New title", "note"],
    );
    const added = upsertDay(base, { date: "2024-01-09", title: "t", note: "" });
    assert.equal(added.days.length, 2);
    validateJournal(added);
  });

  describe("calculate orders each day's events by time, then order, then id", () => {
    const e = (id: string, time: string | undefined, order: number) =>
      ({ ...event({ id, order }), time }) as JournalEvent;
    const many = Array.from({ length: 60 }, (_, i) =>
      e(`m${i}`, `${String(23 - (i % 24)).padStart(2, "0")}:00`, i),
    );
    // 60 events at 23:00, 22:00, ... 00:00 and again: each hour's events by ascending order.
    const manyExpected = Array.from({ length: 24 }, (_, hour) =>
      [0, 24, 48].map((base) => base + 23 - hour).filter((i) => i < 60),
    ).flatMap((ids) => ids.map((i) => `m${i}`));
    const cases: [string, JournalEvent[], string[]][] = [
      ["by time", [e("x", "18:30", 0), e("y", "08:05", 1), e("z", "08:04", 2)], ["z", "y", "x"]],
      ["same time by order", [e("x", "09:00", 7), e("y", "09:00", 2), e("z", "09:00", 5)], ["y", "z", "x"]],
      [
        "missing time as 12:00",
        [e("x", "12:01", 0), e("y", undefined, 1), e("z", "11:59", 2)],
        ["z", "y", "x"],
      ],
      [
        "orders past a million",
        [e("x", "10:00", 2 ** 40), e("y", "10:00", 3), e("z", "09:00", 2 ** 21)],
        ["z", "y", "x"],
      ],
      [
        "shared time and order by id",
        [e("b", "10:00", 1), e("a", "10:00", 1), e("c", "09:00", 4)],
        ["c", "a", "b"],
      ],
      ["more than fit the short sort", many, manyExpected],
    ];
    for (const [name, events, expected] of cases) {
      test(name, () => {
        const journal: Journal = { ...doc(), events, days: [] } as unknown as Journal;
        assert.deepEqual(
          calculate(journal)[0]!.events.map((x) => x.id),
          expected,
        );
      });
    }
  });

  test("a computed event keeps the record's fields in their order and adds the computed ones", () => {
    const journal = journalOf(100, [{ delta: 5, note: "kept" } as Partial<JournalEvent>]);
    const computed = calculate(journal)[0]!.events[0]!;
    assert.equal(Object.getPrototypeOf(computed), Object.prototype);
    assert.deepEqual(Object.keys(computed), [
      ...Object.keys(journal.events[0]!),
      "inputValue",
      "before",
      "after",
      "percent",
    ]);
  });

  test("compareEvents orders by time (missing as 12:00), then order, then id", () => {
    const e = (id: string, time: string | undefined, order: number) =>
      ({ ...event({ id, order }), time }) as JournalEvent;
    const sorted = [e("c", "12:00", 1), e("b", undefined, 0), e("z", "09:00", 5), e("a", "12:00", 1)].sort(
      compareEvents,
    );
    assert.deepEqual(
      sorted.map((x) => x.id),
      ["z", "b", "a", "c"],
    );
  });

  test("createJournal makes a valid empty graph", () => {
    const created = createJournal();
    assert.deepEqual(Object.keys(created), [
      "schemaVersion",
      "id",
      "revision",
      "createdAt",
      "updatedAt",
      "settings",
      "events",
      "days",
    ]);
    assert.equal(created.settings.name, "Мой путь");
    assert.equal(created.createdAt.length, 24);
    assert.deepEqual(validateJournal(created), created);
  });
});

describe("widgetSnapshot", () => {
  const journal = journalOf(100, [
    { date: "2024-01-02", delta: 5 },
    { date: "2024-01-04", delta: -2 },
  ]);
  test("a recorded day", () => {
    const snap = widgetSnapshot(journal, "2024-01-04");
    assert.deepEqual([snap.value, snap.delta, snap.percent, snap.recorded], [103, -2, -1.9, true]);
    assert.deepEqual(snap.series, [
      { date: "2024-01-02", value: 105 },
      { date: "2024-01-04", value: 103 },
    ]);
  });
  test("a day without a candle and a day before all of them", () => {
    assert.deepEqual(pick(widgetSnapshot(journal, "2024-01-03")), [105, 0, null, false, 1]);
    assert.deepEqual(pick(widgetSnapshot(journal, "2023-01-01")), [100, 0, null, false, 0]);
  });
  function pick(s: ReturnType<typeof widgetSnapshot>) {
    return [s.value, s.delta, s.percent, s.recorded, s.series.length];
  }
});
