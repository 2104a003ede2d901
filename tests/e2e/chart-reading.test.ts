// What the chart tells a reader in Chromium: the period card's dates and pin button, the note button's
// day, the resizer's tip, labels that never overlap and a card that fits the chart at every size.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import type { Page } from "playwright-core";
import { candlePoint, inShell, openChart as openServedChart } from "./chart-page.js";
import { ARTIFACTS, servePage, type Served } from "./shell-page.js";
import { RICH_DAY, RICH_EVENTS, richHistoryJournal } from "../support/chart-journal.js";

let served: Served;
before(async () => {
  served = await servePage();
});
after(async () => {
  await served.close();
});

const openChart = (viewport?: { width: number; height: number }, settings?: { theme: "dark" | "light" }) =>
  openServedChart(served, viewport, settings);

const spaced = (text: string | null | undefined) => (text ?? "").replace(/\s+/g, " ").trim();

/** Focuses the bar `back` places before the last one with the keys, as a keyboard reader would. */
async function focusBar(page: Page, back: number): Promise<void> {
  await page.focus("#chart");
  await page.keyboard.press("ArrowLeft");
  for (let i = 0; i < back; i++) await page.keyboard.press("ArrowLeft");
  await page.waitForSelector("#hover-card");
}

test("a period card shows its first date short and its end date in full, with the pin button and no badge", async () => {
  // The fixture ends on Monday 2024-05-20: the bar before the last is the whole week 13–19 May and
  // the one before the last month bar is April.
  const cases: [interval: number, date: string][] = [
    [10080, "13 мая — 19 мая 2024 г."],
    [43200, "1 апр. — 30 апреля 2024 г."],
  ];
  const { page, context, errors } = await openChart();
  for (const [interval, date] of cases) {
    await page.click(`[data-interval="${interval}"]`);
    await focusBar(page, 1);
    const card = await page.evaluate(() => ({
      date: document.querySelector("#hover-card .card-date")?.textContent,
      pin: document.getElementById("pin-hover")?.textContent,
      badges: document.querySelectorAll("#hover-card .card-badge").length,
      capitals: /ТВОЙ|ЗАКРЕПЛЕНО/.test(document.getElementById("hover-card")?.textContent ?? ""),
    }));
    assert.deepEqual(
      { ...card, date: spaced(card.date) },
      { date, pin: "Закрепить", badges: 0, capitals: false },
      String(interval),
    );
    await page.keyboard.press("p");
    assert.equal(await page.textContent("#pin-hover"), "Открепить");
    await page.keyboard.press("Escape");
  }
  assert.deepEqual(errors, []);
  await context.close();
});

test("the note button opens the day dialog of the day last chosen on the chart, else today, and names it", async () => {
  const { page, context, errors } = await openChart();
  // Nothing chosen yet: today, 2024-05-20; Enter on the sixth day bar from the end chooses 15 May.
  const cases: [choose: (() => Promise<void>) | null, date: string][] = [
    [null, "20 мая 2024 г."],
    [
      async () => {
        await focusBar(page, 5);
        await page.keyboard.press("Enter");
        await page.keyboard.press("Escape");
      },
      "15 мая 2024 г.",
    ],
  ];
  for (const [choose, date] of cases) {
    await choose?.();
    assert.equal(spaced(await page.getAttribute("#rail-note", "aria-label")), `Название и заметка · ${date}`);
    await page.click("#rail-note");
    const dialog = await page.evaluate(() => ({
      form: document.querySelectorAll("dialog[open] .day-form #day-title").length,
      details: document.querySelectorAll("dialog[open] .day-details").length,
      date: document.querySelector("dialog[open] .modal-eyebrow")?.textContent,
    }));
    assert.deepEqual({ ...dialog, date: spaced(dialog.date) }, { form: 1, details: 0, date });
    await page.click("#cancel-day");
  }
  assert.deepEqual(errors, []);
  await context.close();
});

test("the panel resizer explains itself with a help tip instead of a plain title", async () => {
  const { page, context } = await openChart();
  assert.equal(await page.getAttribute("#panel-resizer", "title"), null);
  assert.equal(await page.getAttribute("#panel-resizer", "aria-label"), "Размер ленты и графика");
  await page.focus("#panel-resizer");
  assert.match(
    spaced(await page.textContent("#tool-tip")),
    /^Размер ленты и графика ?Перетяни границу вверх или вниз\. Двойной щелчок или Home — исходный размер; стрелки — изменение с клавиатуры\.$/,
  );
  await context.close();
});

interface Box {
  name: string;
  left: number;
  right: number;
  top: number;
  bottom: number;
}

/** The shown label boxes of both axes with the crosshair's tags, in client pixels. */
function axisBoxes(page: Page): Promise<{ time: Box[]; price: Box[]; texts: string[] }> {
  return page.evaluate(() => {
    const shown = (element: Element) => getComputedStyle(element).visibility !== "hidden";
    const box = (element: Element, name: string) => {
      const { left, right, top, bottom } = element.getBoundingClientRect();
      return { name, left, right, top, bottom };
    };
    const all = (selector: string) => [...document.querySelectorAll(selector)].filter(shown);
    const labels = all("#chart-svg .time-label");
    return {
      time: [
        ...labels.map((label) => box(label, label.textContent ?? "")),
        ...all("#focus-candle .time-tag rect").map((tag) => box(tag, "time tag")),
      ],
      price: [
        ...all("#chart-svg .price-label").map((label) => box(label, label.textContent ?? "")),
        ...all("#chart-svg .value-tag rect").map((tag) => box(tag, "value tag")),
        ...all("#focus-candle .price-tag rect").map((tag) => box(tag, "price tag")),
      ],
      texts: labels.map((label) => label.textContent ?? ""),
    };
  });
}

function overlapping(boxes: Box[]): string[] {
  const meet = (a: Box, b: Box) =>
    a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
  return boxes.flatMap((a, i) =>
    boxes.slice(i + 1).flatMap((b) => (meet(a, b) ? [`${a.name} × ${b.name}`] : [])),
  );
}

test("axis labels never overlap the crosshair's tags or each other, and the month axis names each month once", async () => {
  // Bars back from the last: under the axis's last labels, and a little further in.
  const cases: [interval: number, back: number][] = [
    [1, 0],
    [1, 7],
    [43200, 0],
    [43200, 3],
  ];
  const { page, context, errors } = await openChart();
  for (const [interval, back] of cases) {
    await page.click(`[data-interval="${interval}"]`);
    await focusBar(page, back);
    const boxes = await axisBoxes(page);
    const where = `${interval} · ${back}`;
    if (back > 0) await page.screenshot({ path: `${ARTIFACTS}chart-axis-${interval}.png` });
    assert.equal(boxes.time.filter((b) => b.name === "time tag").length, 1, where);
    assert.equal(boxes.price.filter((b) => b.name === "price tag").length, 1, where);
    assert.deepEqual(overlapping(boxes.time), [], where);
    assert.deepEqual(overlapping(boxes.price), [], where);
    assert.equal(new Set(boxes.texts).size, boxes.texts.length, `${where}: ${boxes.texts.join(", ")}`);
    await page.keyboard.press("Escape");
  }
  // Unfocused, the month axis: the year on the first label and where it changes, each month once.
  const texts = (await axisBoxes(page)).texts;
  const years = texts.map((text) => /\d{4}/.exec(text)?.[0] ?? null);
  assert.ok(years[0] !== null, texts.join(", "));
  const shownYears = years.filter((year) => year !== null);
  assert.equal(new Set(shownYears).size, shownYears.length, texts.join(", "));
  assert.deepEqual(errors, []);
  await context.close();
});

interface CardFit {
  inside: boolean;
  scrolls: string[];
  figureGaps: number[];
  dodges: boolean;
}

/** How the card sits: inside the visible chart, nothing scrolling, figures apart, the bar left clear where it can be. */
async function cardFit(page: Page): Promise<CardFit> {
  const hover = await inShell<number>(page, "return shell.hoverState().hover;");
  const high = await candlePoint(page, hover, "high");
  const low = await candlePoint(page, hover, high.bar.low);
  const bar = { x: high.x, high: high.y, low: low.y };
  return page.evaluate(({ x, high, low }) => {
    const card = document.getElementById("hover-card")!;
    const chart = document.getElementById("chart")!.getBoundingClientRect();
    const box = card.getBoundingClientRect();
    const footer = document.querySelector("footer")?.getBoundingClientRect().top ?? window.innerHeight;
    const bottom = Math.min(chart.bottom, window.innerHeight, footer);
    const inside =
      box.left >= chart.left && box.right <= chart.right && box.top >= chart.top && box.bottom <= bottom;
    const scrolls = [card, ...card.querySelectorAll<HTMLElement>("*")]
      .filter(
        (element) =>
          element.scrollHeight > element.clientHeight + 1 || element.scrollWidth > element.clientWidth + 1,
      )
      .map((element) => element.id || element.className);
    const figures = [...card.querySelectorAll(".card-values dd")].map((dd) => {
      const range = document.createRange();
      range.selectNodeContents(dd);
      return range.getBoundingClientRect();
    });
    const figureGaps = figures
      .slice(1)
      .map((figure, i) =>
        figure.top >= figures[i]!.bottom ? 99 : Math.round(figure.left - figures[i]!.right),
      );
    const coversBar = x > box.left && x < box.right && high < box.bottom && low > box.top;
    // A card may lie over its bar only when no place beside, under or over the bar would hold it.
    const clear = 12 + 14;
    const roomElsewhere =
      Math.max(x - chart.left, chart.right - x) - clear >= box.width ||
      Math.max(bottom - low, high - chart.top) - clear >= box.height;
    return { inside, scrolls, figureGaps, dodges: !coversBar || !roomElsewhere };
  }, bar);
}

test("the pinned card fits the visible chart at 1440 × 900, 1000 × 720 and 390 px in both themes", async () => {
  const sizes: [width: number, height: number, name: string][] = [
    [1440, 900, "wide"],
    [1000, 720, "1000"],
    [390, 844, "narrow"],
  ];
  for (const theme of ["dark", "light"] as const) {
    for (const [width, height, name] of sizes) {
      const { page, context, errors } = await openChart({ width, height }, { theme });
      // Heikin-Ashi cards carry one more paragraph: the longest a day card gets in this history.
      await page.click('[data-chart-style="candles"]');
      await page.click('#chart-style-menu [data-value="heikin"]');
      // The last bar, one in the middle and one near the left edge: the card must dodge each.
      for (const back of [0, 5, 20]) {
        await focusBar(page, back);
        await page.keyboard.press("p");
        const fit = await cardFit(page);
        if (back === 5) await page.screenshot({ path: `${ARTIFACTS}chart-card-${name}-${theme}.png` });
        assert.deepEqual(
          { ...fit, figureGaps: fit.figureGaps.every((gap) => gap >= 8) },
          { inside: true, scrolls: [], figureGaps: true, dodges: true },
          `${theme} ${name} bar −${back}: ${JSON.stringify(fit)}`,
        );
        await page.keyboard.press("Escape");
      }
      assert.deepEqual(errors, []);
      await context.close();
    }
  }
});

/** The rich day's bar counted back from the last one, and its drawn x range in client pixels. */
async function richBar(page: Page): Promise<{ back: number; left: number; right: number }> {
  return inShell(
    page,
    `const frame = shell.currentFrame(); const g = frame.geometry;
     const index = frame.bars.findIndex((bar) => bar.date === ${JSON.stringify(RICH_DAY)});
     const chart = document.getElementById("chart"); const box = chart.getBoundingClientRect();
     const scale = Math.min(chart.clientWidth / g.width, chart.clientHeight / g.height);
     const x = (at) => box.left + chart.clientLeft + at * scale;
     return { back: frame.bars.length - 1 - index, left: x(g.x(index) - g.bw / 2), right: x(g.x(index) + g.bw / 2) };`,
  );
}

test("a card with many events and a long note fits without a scroll bar and stands beside its bar", async () => {
  const sizes: [width: number, height: number, name: string][] = [
    [1440, 900, "wide"],
    [1000, 720, "1000"],
    [390, 844, "narrow"],
  ];
  for (const [width, height, name] of sizes) {
    const { page, context, errors } = await openServedChart(
      served,
      { width, height },
      {},
      richHistoryJournal(),
    );
    const bar = await richBar(page);
    await focusBar(page, bar.back);
    for (const pinned of [false, true]) {
      if (pinned) await page.keyboard.press("p");
      const fit = await cardFit(page);
      const card = await page.evaluate(() => {
        const element = document.getElementById("hover-card")!;
        const { left, right } = element.getBoundingClientRect();
        return {
          left,
          right,
          rows: element.querySelectorAll(".card-events li").length,
          more: element.querySelector(".card-more")?.textContent ?? "",
        };
      });
      await page.screenshot({ path: `${ARTIFACTS}chart-rich-card-${name}${pinned ? "-pinned" : ""}.png` });
      const where = `${name}${pinned ? " pinned" : ""}: ${JSON.stringify({ fit, card, bar })}`;
      assert.deepEqual([fit.inside, fit.scrolls], [true, []], where);
      // Every event (the history's own one and the rich ones) is either listed or counted in the closing line.
      const counted = Number(/\d+/.exec(card.more)?.[0] ?? 0);
      assert.ok(card.rows < RICH_EVENTS + 1 && card.rows + counted === RICH_EVENTS + 1, where);
      assert.match(card.more, /^Ещё событий: \d+$/, where);
      // A chart 1000 px wide or more has room on one side of a middle bar for the card.
      if (width >= 1000) assert.ok(card.right <= bar.left || card.left >= bar.right, where);
    }
    assert.deepEqual(errors, []);
    await context.close();
  }
});
