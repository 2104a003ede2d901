// Event entry in Chromium on the browser bridge, from fresh browser storage: the event dialog, the
// delete dialog, quick moves and the random test day, each checked against the stored journal.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import type { Page } from "playwright-core";
import { CHART_PHRASES } from "../../src/chart-phrases.js";
import { calculate, createJournal, type Journal } from "../../src/domain.js";
import { minuteAt } from "../../src/timeline.js";
import { seriousViolations } from "../support/axe.js";
import { ARTIFACTS, gotoShell, openShell, servePage, type Served, type Opened } from "./shell-page.js";

type ShellModule = typeof import("../../src/app/index.js");

const NOW = new Date(2026, 5, 10, 10, 0);
const TODAY = "2026-06-10";

let served: Served;
before(async () => {
  served = await servePage();
});
after(async () => {
  await served.close();
});

/** A fresh browser profile whose first graph is created through the browser bridge itself. */
async function openFresh(
  settings: Partial<Journal["settings"]> = {},
  viewport = { width: 1000, height: 720 },
  language: "ru" | "en" = "ru",
): Promise<Opened> {
  const opened = await openShell(served, null, viewport);
  await opened.page.clock.install({ time: NOW });
  await gotoShell(opened.page, served.url);
  const journal = createJournal("LIFEUSDT", 1000);
  Object.assign(journal.settings, settings);
  await opened.page.evaluate(
    async ([graph, chosen]) => {
      localStorage.setItem("kivo-language", chosen);
      await window.desktop!.createGraph(graph);
    },
    [journal, language] as const,
  );
  await opened.page.reload();
  await opened.page.waitForSelector("#add-event");
  return opened;
}

/** What is stored once every save the page has started has landed: a press shows before its save. */
async function stored(page: Page): Promise<Journal> {
  return page.evaluate(async () => {
    const shell = (await import("/app.js" as string)) as ShellModule;
    await shell.flushSaves();
    return (await window.desktop!.load()).journal!;
  });
}

function live(journal: Journal) {
  return journal.events.filter((event) => event.deletedAt === null);
}

const ru = (n: number) => new Intl.NumberFormat("ru-RU", { maximumFractionDigits: 2 }).format(n);

async function toastText(page: Page, text: string | RegExp): Promise<void> {
  await page.waitForFunction(
    ([source, flags]) => new RegExp(source!, flags).test(document.getElementById("toast")?.textContent ?? ""),
    typeof text === "string" ? [text.replace(/[.*+?^${}()|[\]\\]/g, "\\$&"), ""] : [text.source, text.flags],
  );
}

async function shownCandle(page: Page) {
  return page.evaluate(async (today) => {
    const shell = (await import("/app.js" as string)) as ShellModule;
    const candle = shell.state.candles.find((c) => c.date === today);
    return candle && { open: candle.open, high: candle.high, low: candle.low, close: candle.close };
  }, TODAY);
}

async function typeAmount(page: Page, text: string): Promise<void> {
  await page.fill("#event-form [name=delta]", "");
  await page.type("#event-form [name=delta]", text);
}

test("events in points and in percent move the header value and the day candle as the engine says", async () => {
  const { page, context, errors } = await openFresh();
  await page.click("#add-event");
  await page.waitForSelector("dialog.event-modal[open]");
  assert.equal(await page.evaluate(() => document.activeElement?.getAttribute("name")), "text");
  await page.keyboard.type("Погулял с друзьями");
  await typeAmount(page, "25");
  assert.equal(await page.textContent("#impact-preview"), `Результат записи +25 (+2,5%)`);
  await page.screenshot({ path: `${ARTIFACTS}event-dialog.png` });
  assert.deepEqual(await seriousViolations(page), []);
  await page.click(".entry-submit");
  await toastText(page, "Ещё один момент в твоей истории");
  assert.equal(await page.textContent(".overview .main-value"), ru(1025));

  await page.click("#add-event");
  await page.keyboard.type("Проспал меньше, чем хотел");
  await typeAmount(page, "-10");
  await page.click('[data-unit="percent"]');
  // 10 % of the value just before (1025).
  assert.equal(await page.textContent("#impact-preview"), `Результат записи \u2212102,5 (\u221210%)`);
  // The first save's toast may still be up: wait for the dialog to close before reading the header.
  await page.click(".entry-submit");
  await page.waitForSelector("dialog.event-modal", { state: "detached" });
  await toastText(page, "Ещё один момент в твоей истории");
  assert.equal(await page.textContent(".overview .main-value"), ru(922.5));
  assert.deepEqual(await shownCandle(page), { open: 1000, high: 1025, low: 922.5, close: 922.5 });

  const journal = await stored(page);
  assert.deepEqual(
    live(journal).map((event) => [event.text, event.delta, event.unit, event.date, event.time]),
    [
      ["Погулял с друзьями", 25, "points", TODAY, "10:00"],
      ["Проспал меньше, чем хотел", -10, "percent", TODAY, "10:00"],
    ],
  );
  assert.deepEqual(errors, []);
  await context.close();
});

test("an event is edited in the dialog and deleted after confirmation", async () => {
  const { page, context, errors } = await openFresh();
  await page.click("#add-event");
  await page.keyboard.type("Сдал экзамен");
  await typeAmount(page, "40");
  await page.click(".entry-submit");
  await toastText(page, "Ещё один момент в твоей истории");
  const [event] = live(await stored(page));

  await page.evaluate(async (id) => {
    const shell = (await import("/app.js" as string)) as ShellModule;
    shell.actions.openEditEvent!(id);
  }, event!.id);
  assert.equal(await page.textContent("#event-dialog-title"), "Изменить событие");
  assert.equal(await page.inputValue("#event-form [name=text]"), "Сдал экзамен");
  assert.equal(await page.inputValue("#event-form [name=delta]"), "40");
  await page.fill("#event-form [name=text]", "Сдал экзамен на отлично");
  await typeAmount(page, "12,5");
  await page.click(".entry-submit");
  await toastText(page, "Событие обновлено. График пересчитан.");
  const edited = live(await stored(page));
  assert.deepEqual(
    edited.map((e) => [e.id, e.text, e.delta]),
    [[event!.id, "Сдал экзамен на отлично", 12.5]],
  );
  assert.equal(await page.textContent(".overview .main-value"), ru(1012.5));

  await page.evaluate(async (id) => {
    const shell = (await import("/app.js" as string)) as ShellModule;
    shell.actions.openDeleteEvent!(id);
  }, event!.id);
  assert.equal(await page.textContent("dialog.modal h2"), "Удалить событие?");
  assert.equal(await page.evaluate(() => document.activeElement?.id), "confirm-delete-event");
  assert.deepEqual(await seriousViolations(page), []);
  await page.keyboard.press("Enter");
  await toastText(page, "Событие удалено");
  const after = await stored(page);
  assert.equal(live(after).length, 0);
  assert.equal(after.events.length, 1);
  assert.notEqual(after.events[0]!.deletedAt, null);
  assert.equal(await page.textContent(".overview .main-value"), ru(1000));
  assert.deepEqual(errors, []);
  await context.close();
});

test("three quick presses within five minutes grow one event; a press six minutes later starts another", async () => {
  const { page, context, errors } = await openFresh();
  for (let press = 1; press <= 3; press++) {
    await page.click("#quick-move-up");
    await toastText(page, new RegExp(`\\(x${press}\\)$`));
    await page.clock.fastForward(60_000);
  }
  let events = live(await stored(page));
  // Steps of 0.2 %: 1000 → 2, 1002 → 2.004 ≈ 2, 1004 → 2.008 ≈ 2.01.
  assert.equal(events.length, 1);
  assert.equal(events[0]!.delta, 6.01);
  assert.equal(events[0]!.quickMove?.count, 3);
  assert.match(events[0]!.text, / \(x3\)$/);
  assert.equal(await page.textContent(".overview .main-value"), ru(1006.01));

  await page.clock.fastForward(6 * 60_000);
  await page.click("#quick-move-up");
  await toastText(page, /\(x1\)$/);
  events = live(await stored(page));
  assert.deepEqual(
    events.map((e) => e.quickMove?.count),
    [3, 1],
  );
  assert.deepEqual(errors, []);
  await context.close();
});

test("a quick-move event edited in the dialog keeps the user's text when the next press comes", async () => {
  const { page, context, errors } = await openFresh();
  await page.click("#quick-move-down");
  await toastText(page, /\(x1\)$/);
  const [quick] = live(await stored(page));
  await page.evaluate(async (id) => {
    const shell = (await import("/app.js" as string)) as ShellModule;
    shell.actions.openEditEvent!(id);
  }, quick!.id);
  await page.fill("#event-form [name=text]", "Устал после длинной дороги");
  await page.click(".entry-submit");
  await toastText(page, "Событие обновлено. График пересчитан.");
  await page.clock.fastForward(60_000);
  await page.click("#quick-move-down");
  await toastText(page, /\(x1\)$/);
  const events = live(await stored(page));
  assert.equal(events.length, 2);
  assert.equal(events[0]!.text, "Устал после длинной дороги");
  assert.equal(events[0]!.quickMove, undefined);
  assert.equal(events[1]!.quickMove?.count, 1);
  assert.deepEqual(errors, []);
  await context.close();
});

test("refusals stay in the dialog and store nothing: floor, unreadable amount, words typed after the number", async () => {
  const { page, context, errors } = await openFresh();
  const before = await stored(page);
  await page.click("#add-event");
  await page.keyboard.type("Потерял кошелёк");
  await typeAmount(page, "-100");
  await page.click('[data-unit="percent"]');
  assert.equal(
    await page.textContent("#impact-preview"),
    "Запись уводит значение ниже минимума 0,01. Уменьши спад.",
  );
  await page.click(".entry-submit");
  await page.waitForFunction(() => document.querySelector(".form-error")?.textContent !== "");
  assert.match(
    (await page.textContent(".form-error")) ?? "",
    /^Значение не может опуститься ниже 0,01\. Запись «Потерял кошелёк» \(2026-06-10\) даёт 0\./,
  );
  assert.equal(await page.isEnabled(".entry-submit"), true);

  await page.fill("#event-form [name=delta]", "");
  await page.click(".entry-submit");
  assert.equal(await page.textContent(".form-error"), "Введи число: не более двух знаков после запятой.");
  assert.equal(await page.textContent("#impact-preview"), "Введи число для расчёта результата");

  // A number, a space and a word: the number stays, the rest goes to the end of the description.
  await page.focus("#event-form [name=delta]");
  await page.keyboard.type("12 кг");
  // The minus typed earlier is still the chosen sign after the field was emptied.
  assert.equal(await page.inputValue("#event-form [name=delta]"), "-12");
  assert.equal(await page.inputValue("#event-form [name=text]"), "Потерял кошелёк кг");
  assert.equal(await page.evaluate(() => document.activeElement?.getAttribute("name")), "text");

  assert.deepEqual(await stored(page), before);
  assert.deepEqual(errors, []);
  await context.close();
});

test("a moment in the future takes three presses; changing a field restarts the count", async () => {
  const { page, context } = await openFresh();
  await page.click("#add-event");
  await page.keyboard.type("Планы");
  await page.click('[data-moment="custom"]');
  await page.fill(".date-picker", "2026-06-11");
  await page.dispatchEvent(".date-picker", "change");
  await page.locator(".time-editor").scrollIntoViewIfNeeded();
  await page.screenshot({ path: `${ARTIFACTS}event-dialog-moment.png` });
  await page.click(".entry-submit");
  assert.match((await page.textContent(".form-error")) ?? "", /^Это будущее\./);
  await page.type("#event-form [name=text]", "!");
  await page.click(".entry-submit");
  assert.match((await page.textContent(".form-error")) ?? "", /^Это будущее\./);
  await page.click(".entry-submit");
  assert.match((await page.textContent(".form-error")) ?? "", /^Дата всё ещё в будущем\./);
  assert.equal(live(await stored(page)).length, 0);
  await page.click(".entry-submit");
  await toastText(page, "Ещё один момент в твоей истории");
  assert.deepEqual(
    live(await stored(page)).map((e) => [e.text, e.date]),
    [["Планы!", "2026-06-11"]],
  );
  await context.close();
});

test("a random test day adds six test events a day further back and leaves the starter alone", async () => {
  const { page, context, errors } = await openFresh({
    experimentalRandom: true,
    starter: { remaining: 20, seed: 7, at: minuteAt(TODAY, 600) },
  });
  for (const day of ["2026-06-09", "2026-06-08"]) {
    await page.click("#random-event");
    await toastText(page, /^Тестовый день: .* · 6 событий$/);
    const journal = await stored(page);
    const onDay = live(journal).filter((event) => event.date === day);
    assert.equal(onDay.length, 6, day);
    assert.ok(onDay.every((event) => event.test === true && event.text.startsWith("Тест · ")));
    assert.equal(journal.settings.starter?.remaining, 20);
    const close = calculate(journal).at(-1)!.close;
    assert.equal(await page.textContent(".overview .main-value"), ru(close));
  }
  assert.deepEqual(errors, []);
  await context.close();
});

test("at 390 px the dialog fits and its controls stay reachable", async () => {
  const { page, context } = await openFresh({}, { width: 390, height: 760 });
  await page.click("#add-event");
  await page.click('[data-moment="custom"]');
  await page.click(".example-block summary");
  const overflow = await page.evaluate(() => {
    const dialog = document.querySelector("dialog.event-modal")!;
    return dialog.scrollWidth - dialog.clientWidth;
  });
  assert.ok(overflow <= 0, `the dialog scrolls sideways by ${overflow} px`);
  await page.screenshot({ path: `${ARTIFACTS}event-dialog-narrow.png` });
  await page.locator(".time-editor").scrollIntoViewIfNeeded();
  await page.screenshot({ path: `${ARTIFACTS}event-dialog-narrow-moment.png` });
  assert.deepEqual(await seriousViolations(page), []);
  await context.close();
});

test("in English the event and delete dialogs show no Russian text", async () => {
  const { page, context, errors } = await openFresh({}, { width: 1000, height: 720 }, "en");
  await page.click("#add-event");
  await page.click('[data-moment="custom"]');
  await page.click(".example-block summary");
  const visible = () =>
    page.evaluate(() => {
      const dialog = document.querySelector("dialog.modal")!;
      const labels = [...dialog.querySelectorAll("[aria-label], [placeholder], [title]")].flatMap((element) =>
        ["aria-label", "placeholder", "title"].map((name) => element.getAttribute(name) ?? ""),
      );
      return [dialog.textContent ?? "", ...labels].join("\n");
    });
  assert.doesNotMatch(await visible(), /[А-Яа-яЁё]/);
  assert.equal(await page.textContent("#impact-preview"), "Result of the entry +5 (+0.5%)");
  await page.fill("#event-form [name=text]", "Walked the dog");
  await page.click(".entry-submit");
  await toastText(page, "One more moment in your story");
  const [event] = live(await stored(page));
  await page.evaluate(async (id) => {
    const shell = (await import("/app.js" as string)) as ShellModule;
    shell.actions.openDeleteEvent!(id);
  }, event!.id);
  assert.doesNotMatch(await visible(), /[А-Яа-яЁё]/);
  assert.deepEqual(errors, []);
  await context.close();
});

test("a dialog saved while a quick move lands first is refused as stale and can be saved again", async () => {
  const { page, context, errors } = await openFresh();
  await page.click("#add-event");
  await page.keyboard.type("Сходил в театр");
  // The quick move is queued first; the dialog's document was built before it landed.
  await page.evaluate(async () => {
    const shell = (await import("/app.js" as string)) as ShellModule;
    shell.actions.quickMove!("up");
    document.querySelector<HTMLFormElement>("#event-form")!.requestSubmit();
  });
  await page.waitForFunction(() => document.querySelector(".form-error")?.textContent !== "");
  assert.equal(await page.textContent(".form-error"), "Дневник изменился. Повтори сохранение.");
  assert.equal(await page.isEnabled(".entry-submit"), true);
  assert.deepEqual(
    live(await stored(page)).map((event) => event.quickMove?.count),
    [1],
  );
  await page.click(".entry-submit");
  await toastText(page, "Ещё один момент в твоей истории");
  assert.deepEqual(
    live(await stored(page)).map((event) => event.quickMove?.count ?? event.text),
    [1, "Сходил в театр"],
  );
  assert.deepEqual(errors, []);
  await context.close();
});

test("the footer phrase is one of the chart phrases and never the one shown before a reload", async () => {
  const { page, context } = await openFresh();
  const phrase = async () => ((await page.textContent(".footer-phrase")) ?? "").replace(/^\/\/ /, "");
  const shown: string[] = [];
  for (let visit = 0; visit < 4; visit++) {
    if (visit > 0) {
      await page.reload();
      await page.waitForSelector("#add-event");
    }
    shown.push(await phrase());
    assert.ok(CHART_PHRASES.includes(shown.at(-1)!), shown.at(-1));
    assert.equal(await page.evaluate(() => localStorage.getItem("tarvo-chart-phrase")), shown.at(-1));
  }
  for (let i = 1; i < shown.length; i++) assert.notEqual(shown[i], shown[i - 1]);
  await context.close();
});

type SignLabel = "+" | "\u2212";

interface SignPath {
  name: string;
  /** The sign button pressed before the path (the last path presses it itself). */
  enter(page: Page, sign: SignLabel): Promise<void>;
  expected: Record<SignLabel, number | null>;
}

const AMOUNT = "#event-form [name=delta]";
const signButton = (sign: SignLabel) => `[data-sign="${sign === "+" ? 1 : -1}"]`;

async function selectAmount(page: Page): Promise<void> {
  await page.focus(AMOUNT);
  await page.keyboard.press("Control+A");
}

const SIGN_PATHS: SignPath[] = [
  {
    name: "typing into the emptied field",
    async enter(page) {
      await page.fill(AMOUNT, "");
      await page.type(AMOUNT, "12");
    },
    expected: { "+": 12, "\u2212": -12 },
  },
  {
    name: "selecting the amount and typing it again",
    async enter(page) {
      await selectAmount(page);
      await page.keyboard.type("10");
    },
    expected: { "+": 10, "\u2212": -10 },
  },
  {
    name: "pasting over the selected amount",
    async enter(page) {
      await page.evaluate(() => navigator.clipboard.writeText("7,5"));
      await selectAmount(page);
      await page.keyboard.press("Control+V");
    },
    expected: { "+": 7.5, "\u2212": -7.5 },
  },
  {
    name: "typing a new amount, then a step up with the arrow key",
    async enter(page) {
      await selectAmount(page);
      await page.keyboard.type("3");
      await page.keyboard.press("ArrowUp");
    },
    // +3 + 1 and −3 + 1.
    expected: { "+": 4, "\u2212": -2 },
  },
  {
    name: "deleting the minus in front of the amount",
    async enter(page) {
      await page.focus(AMOUNT);
      await page.keyboard.press("Home");
      await page.keyboard.press("Delete");
    },
    // Deleting the sign is the user changing it; with "+" there is no sign to delete.
    expected: { "+": null, "\u2212": 5 },
  },
];

test("the chosen sign holds on every input path, and the preview agrees with the stored delta", async () => {
  const { page, context, errors } = await openFresh();
  await context.grantPermissions(["clipboard-read", "clipboard-write"], { origin: served.url });
  const expected: number[] = [];
  for (const path of SIGN_PATHS) {
    for (const sign of ["+", "\u2212"] as const) {
      const delta = path.expected[sign];
      if (delta === null) continue;
      const name = `${path.name} (${sign})`;
      await page.click("#add-event");
      await page.waitForSelector("dialog.event-modal[open]");
      await page.fill("#event-form [name=text]", name);
      await page.click(signButton(sign));
      await path.enter(page, sign);
      const shownSign = delta < 0 ? "\u2212" : "+";
      assert.match(
        (await page.textContent("#impact-preview")) ?? "",
        new RegExp(`^Результат записи \\${shownSign}${ru(Math.abs(delta))} `),
        name,
      );
      await page.click(".entry-submit");
      await page.waitForSelector("dialog.event-modal", { state: "detached" });
      expected.push(delta);
      assert.deepEqual(
        live(await stored(page)).map((event) => event.delta),
        expected,
        name,
      );
    }
  }
  assert.deepEqual(errors, []);
  await context.close();
});

test("after a quick move the day total, the row's amount and its counter roll; not with reduced motion", async () => {
  for (const reducedMotion of ["no-preference", "reduce"] as const) {
    const { page, context, errors } = await openFresh();
    await page.emulateMedia({ reducedMotion });
    await page.click("#quick-move-up");
    await toastText(page, /\(x1\)$/);
    await page.clock.fastForward(60_000);
    await page.click("#quick-move-up");
    await toastText(page, /\(x2\)$/);
    const moving = await page.evaluate(() => ({
      total: document.querySelector("#day-panel .day-total-value .roll-track") !== null,
      amount: document.querySelector("#day-panel .event-meta .roll-track") !== null,
      count: document.querySelector("#day-panel .quick-count .roll-track") !== null,
      caption: (document.querySelector("#day-panel .event-title-text")?.getAnimations().length ?? 0) > 0,
    }));
    const rolls = reducedMotion === "no-preference";
    assert.deepEqual(moving, { total: rolls, amount: rolls, count: rolls, caption: rolls }, reducedMotion);
    // The rolls end on the new texts: two steps of 0.2 % (2 and 2.004 ≈ 2).
    await page.clock.fastForward(1000);
    assert.equal(await page.textContent("#day-panel .quick-count"), "(x2)");
    assert.equal(await page.textContent("#day-panel .day-total-value"), "+4 (+0,4%)");
    assert.deepEqual(errors, []);
    await context.close();
  }
});
