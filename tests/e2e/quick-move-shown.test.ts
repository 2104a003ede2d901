// Quick moves are drawn before their save lands: in Chromium on the page stand-in, whose saves can be
// held and made to fail, the value on screen, the stored journal and the message are checked.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import type { Page } from "playwright-core";
import { createJournal, upsertEvent, type Journal, type JournalEvent } from "../../src/domain.js";
import { ARTIFACTS, gotoShell, openShell, servePage, type Opened, type Served } from "./shell-page.js";

type ShellModule = typeof import("../../src/app/index.js");

declare const standIn: {
  calls: string[];
  holdSaves(): void;
  releaseSaves(): void;
  failNextSave(message: string): void;
  stored(): Journal | null;
};

const NOW = new Date(2026, 5, 10, 10, 0);
const DISK_FULL = "Нет места на диске";

let served: Served;
before(async () => {
  served = await servePage();
});
after(async () => {
  await served.close();
});

/** Initial value 1000; `earlier` adds an event of +500 on the day before, so the value is 1500. */
async function openWith(
  earlier: boolean,
  followEvent?: false,
  beforeOpening?: (page: Page) => Promise<unknown>,
): Promise<Opened> {
  let journal = createJournal("LIFEUSDT", 1000);
  journal.settings.reducedMotion = true;
  if (followEvent === false) journal.settings.followEvent = false;
  journal.settings.timeZone = "UTC";
  if (earlier)
    journal = upsertEvent(journal, { date: "2026-06-09", time: "09:00", text: "Раньше", delta: 500 });
  const opened = await openShell(served, { journal }, { width: 1280, height: 800 });
  await opened.page.clock.install({ time: NOW });
  await beforeOpening?.(opened.page);
  await gotoShell(opened.page, served.url);
  await opened.page.waitForSelector("#quick-move-up");
  return opened;
}

const ru = (n: number) => new Intl.NumberFormat("ru-RU", { maximumFractionDigits: 2 }).format(n);

function shownValue(page: Page, value: number): Promise<unknown> {
  return page.waitForFunction(
    (text) => document.querySelector(".overview .main-value")?.textContent === text,
    ru(value),
    { timeout: 10_000 },
  );
}

async function press(page: Page, direction: "up" | "down", expected: number): Promise<void> {
  await page.click(`#quick-move-${direction}`);
  await shownValue(page, expected);
}

function liveEvents(journal: Journal | null): JournalEvent[] {
  return (journal?.events ?? []).filter((event) => event.deletedAt === null);
}

const stored = (page: Page) => page.evaluate(() => standIn.stored());
const saves = (page: Page) => page.evaluate(() => standIn.calls.filter((call) => call === "save").length);

async function settled(page: Page): Promise<void> {
  await page.evaluate(async () => {
    const shell = (await import("/app.js" as string)) as ShellModule;
    await shell.flushSaves();
  });
}

test("the press worked out after opening leaves no trace: the first press makes a new event of one step", async () => {
  // The page's marks, which the installed clock's stand-in for performance does not keep.
  const { page, context, errors } = await openWith(false, undefined, (page) =>
    page.addInitScript(() => {
      const marks: string[] = [];
      Object.assign(window, { marks });
      const mark = performance.mark.bind(performance);
      performance.mark = (name: string) => {
        marks.push(name);
        return mark(name);
      };
    }),
  );
  await page.waitForFunction(() =>
    (window as unknown as { marks: string[] }).marks.includes("kivo:press-rehearsed"),
  );
  assert.equal(await saves(page), 0);
  assert.equal(await page.textContent(".overview .main-value"), ru(1000));
  // 0.2 % of 1000 is 2: a rehearsal kept anywhere would be continued to 4 here.
  await press(page, "up", 1002);
  await settled(page);
  assert.deepEqual(
    liveEvents(await stored(page)).map((event) => [event.delta, event.quickMove?.count]),
    [[2, 1]],
  );
  assert.deepEqual(errors, []);
  await context.close();
});

test("a press shows the new value while its save is still running, and the save then stores it", async () => {
  const { page, context, errors } = await openWith(false);
  await page.evaluate(() => standIn.holdSaves());
  // 0.2 % of 1000 is 2.
  await press(page, "up", 1002);
  assert.equal(await saves(page), 1);
  assert.deepEqual(liveEvents(await stored(page)), [], "nothing is stored while the save is held");
  await page.screenshot({ path: `${ARTIFACTS}quick-move-before-save.png` });
  const shownId = await page.getAttribute("#day-panel .event-row", "data-event-id");
  await page.evaluate(() => standIn.releaseSaves());
  await settled(page);
  const events = liveEvents(await stored(page));
  assert.deepEqual(
    events.map((event) => [event.id, event.delta, event.quickMove?.count]),
    [[shownId, 2, 1]],
    "the stored event is the one drawn before the save",
  );
  assert.equal(await page.textContent(".overview .main-value"), ru(1002));
  assert.deepEqual(errors, []);
  await context.close();
});

test("a failed save takes its press off the screen with a message; the presses behind it are stored", async () => {
  const { page, context, errors } = await openWith(true);
  await page.evaluate(() => standIn.holdSaves());
  // 1500: +3 (x1); then the same event grows by round(1503 × 0.2 %) = 3.01 and round(1506.01 × 0.2 %) = 3.01.
  await press(page, "up", 1503);
  await press(page, "up", 1506.01);
  await press(page, "up", 1509.02);
  await page.evaluate((message) => {
    standIn.failNextSave(message);
    standIn.releaseSaves();
  }, DISK_FULL);
  // The first press's save fails: the other two apply again on the stored 1500, as +3 (x1) and +6.01 (x2).
  await page.waitForFunction(
    (reason) =>
      /^Не сохранено: «.+ \(x1\)»\. /.test(document.getElementById("toast")?.textContent ?? "") &&
      (document.getElementById("toast")?.textContent ?? "").endsWith(reason),
    DISK_FULL,
    { timeout: 10_000 },
  );
  await settled(page);
  await shownValue(page, 1506.01);
  await page.screenshot({ path: `${ARTIFACTS}quick-move-save-failed.png` });
  const events = liveEvents(await stored(page));
  assert.deepEqual(
    events.map((event) => [event.text, event.delta, event.quickMove?.count ?? null]),
    [
      ["Раньше", 500, null],
      [events[1]!.text, 6.01, 2],
    ],
  );
  assert.match(events[1]!.text, / \(x2\)$/);
  assert.equal(await saves(page), 2);
  assert.deepEqual(errors, []);
  await context.close();
});

test("a failed save with nothing behind it returns the screen to the stored value; the next press works", async () => {
  const { page, context } = await openWith(true);
  await page.evaluate((message) => {
    standIn.holdSaves();
    standIn.failNextSave(message);
  }, DISK_FULL);
  await press(page, "down", 1497);
  await page.evaluate(() => standIn.releaseSaves());
  await shownValue(page, 1500);
  await settled(page);
  assert.match((await page.textContent("#toast")) ?? "", /^Не сохранено: «.+ \(x1\)»\. Нет места на диске$/);
  assert.deepEqual(
    liveEvents(await stored(page)).map((event) => event.text),
    ["Раньше"],
  );
  await press(page, "down", 1497);
  await settled(page);
  assert.deepEqual(
    liveEvents(await stored(page)).map((event) => event.delta),
    [500, -3],
  );
  await context.close();
});

test("four fast presses while the first save runs are all drawn at once and stored in order by two saves", async () => {
  const { page, context, errors } = await openWith(false);
  await page.evaluate(() => standIn.holdSaves());
  // up: event A +2 → 1002; down: event B −round(2.004) = −2 → 1000; up: A grows to +4 and moves
  // last → 998, 1002; down: B grows to −4 and moves last → 1004, 1000.
  await press(page, "up", 1002);
  await press(page, "down", 1000);
  await press(page, "up", 1002);
  await press(page, "down", 1000);
  await page.evaluate(() => standIn.releaseSaves());
  await settled(page);
  const events = liveEvents(await stored(page));
  assert.deepEqual(
    events.map((event) => [event.quickMove?.direction, event.quickMove?.count, event.delta, event.order]),
    [
      ["up", 2, 4, 2],
      ["down", 2, -4, 3],
    ],
  );
  assert.equal(await saves(page), 2);
  assert.equal(await page.textContent(".overview .main-value"), ru(1000));
  assert.deepEqual(errors, []);
  await context.close();
});

test("a press redraws the chart screen in place: the screen a whole render draws, the pressed buttons kept", async () => {
  // The chart does not follow the event: a following chart holds its price range still until the
  // event's frame is drawn, so a whole render after that frame would differ from the one the press drew.
  const { page, context, errors } = await openWith(true, false);
  // The screen but the chart's picture, which one function draws on either way and whose drawing of
  // the newest event depends on the moment (apart on the press's frame, with the others after it).
  const screen = () =>
    page.evaluate(() => {
      const copy = document.getElementById("app")!.cloneNode(true) as HTMLElement;
      copy.querySelector("#chart-svg")!.replaceChildren();
      return copy.innerHTML;
    });
  const wholeRender = () =>
    page.evaluate(async () => ((await import("/app.js" as string)) as ShellModule).render());
  // A new event (x1, +3), the same event grown (x2, +3.01), then a new falling one (x1, −3.01): the
  // day panel and the ledger change as well as the value and the chart.
  // The ledger's rows: the new or grown event's row comes in, its former version goes, and no other
  // row is taken out and put back (a moved row is painted again).
  for (const [direction, value, rowsGone] of [
    ["up", 1503, 0],
    ["up", 1506.01, 1],
    ["down", 1503, 0],
  ] as const) {
    const buttons = [await page.$("#quick-move-up"), await page.$("#quick-move-down")];
    const earlierRow = await page.$('.ledger-table tbody tr:has-text("Раньше")');
    await page.evaluate(() => {
      const counts = { added: 0, removed: 0 };
      (window as unknown as { rowChanges: typeof counts }).rowChanges = counts;
      new MutationObserver((records) => {
        for (const record of records) {
          counts.added += record.addedNodes.length;
          counts.removed += record.removedNodes.length;
        }
      }).observe(document.querySelector(".ledger-table tbody")!, { childList: true });
    });
    await press(page, direction, value);
    const rowChanges = await page.evaluate(
      () => (window as unknown as { rowChanges: { added: number; removed: number } }).rowChanges,
    );
    assert.deepEqual(rowChanges, { added: 1, removed: rowsGone }, `ledger rows after the press to ${value}`);
    for (const button of buttons) {
      assert.equal(await button!.evaluate((shown) => shown.isConnected), true, "the buttons stay");
    }
    assert.equal(
      await earlierRow!.evaluate((row) => row.isConnected),
      true,
      "the unchanged ledger row stays",
    );
    const inPlace = await screen();
    assert.match(inPlace, /class="event-row/);
    await wholeRender();
    assert.equal(inPlace, await screen(), `after the press to ${value}`);
    await settled(page);
  }
  // A ledger row kept through a press still opens its day.
  await press(page, "up", 1506.01);
  await page.click('.ledger-event:has-text("Раньше")');
  const chosen = await page.evaluate(
    async () => ((await import("/app.js" as string)) as ShellModule).state.selected,
  );
  assert.equal(chosen, "2026-06-09");
  assert.deepEqual(errors, []);
  await context.close();
});

test("a chart that follows each press is redrawn in place too, after a whole render let its range go", async () => {
  const { page, context, errors } = await openWith(true);
  const wholeRender = () =>
    page.evaluate(async () => ((await import("/app.js" as string)) as ShellModule).render());
  for (const value of [1503, 1506.01]) {
    const button = await page.$("#quick-move-up");
    await press(page, "up", value);
    assert.equal(await button!.evaluate((shown) => shown.isConnected), true, `the button stays at ${value}`);
    assert.equal(await page.getAttribute("#auto-range", "aria-pressed"), "false", "held for the event");
    await settled(page);
    await wholeRender();
  }
  assert.deepEqual(errors, []);
  await context.close();
});
