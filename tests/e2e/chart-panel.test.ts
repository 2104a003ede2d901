// The chart panel in Chromium on the browser bridge, with the page clock held at a fixed moment.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { createJournal, shiftDate, upsertEvent, validateJournal, type Journal } from "../../src/domain.js";
import { ARTIFACTS, gotoShell, openShell, servePage, type Served } from "./shell-page.js";

type ShellModule = typeof import("../../src/app/index.js");
declare const standIn: { calls: string[] };

const TODAY = "2024-05-20";
const NOW = new Date(`${TODAY}T15:00:00`);

let served: Served;
before(async () => {
  served = await servePage();
});
after(async () => {
  await served.close();
});

/** Forty days of one to three events a day, ending today at noon; deltas are fixed, not random. */
function storyJournal(initial = 1000): Journal {
  let journal = createJournal("LIFEUSDT", initial, "dark");
  const times = ["09:10", "13:40", "19:25"];
  for (let day = 39; day >= 0; day--) {
    const date = shiftDate(TODAY, -day);
    const count = 1 + (day % 3);
    for (let k = 0; k < count; k++) {
      const delta = ((day * 7 + k * 5) % 23) - 10 || 4;
      journal = upsertEvent(journal, {
        date,
        time: day === 0 ? "12:00" : times[k]!,
        text: `Шаг ${day}.${k}`,
        delta,
      });
    }
  }
  return validateJournal(journal);
}

interface OpenOptions {
  journal: Journal | null;
  storage?: Record<string, string>;
  viewport?: { width: number; height: number };
  now?: Date;
}

async function openChart({ journal, storage, viewport, now = NOW }: OpenOptions) {
  const opened = await openShell(served, { journal, storage }, viewport ?? { width: 1280, height: 800 });
  await opened.page.clock.install({ time: now });
  await gotoShell(opened.page, served.url);
  await opened.page.waitForSelector("#chart");
  return opened;
}

test("a day chart draws candles, both axes, volume, the value tag and the summary", async () => {
  const { page, context, errors } = await openChart({ journal: storyJournal() });
  const picture = await page.evaluate(() => ({
    candles: [...document.querySelectorAll("#chart-svg :is(.candle-bodies, .gap-candles)")].reduce(
      (n, p) => n + p.getAttribute("d")!.split("M").length - 1,
      0,
    ),
    priceLabels: document.querySelectorAll("#chart-svg .price-label").length,
    timeLabels: document.querySelectorAll("#chart-svg .time-label").length,
    volume: [...document.querySelectorAll("#chart-svg .volume-columns")].reduce(
      (n, p) => n + p.getAttribute("d")!.split("M").length - 1,
      0,
    ),
    tag: document.querySelector("#chart-svg .value-tag text")?.textContent,
    max: document.querySelector("[data-visible-max]")?.getAttribute("data-visible-max"),
    canvasHidden: (document.getElementById("chart-canvas") as HTMLCanvasElement).hidden,
  }));
  await page.screenshot({ path: `${ARTIFACTS}chart-day-dark.png` });
  assert.ok(picture.candles > 30, String(picture.candles));
  assert.ok(picture.priceLabels >= 4);
  assert.ok(picture.timeLabels >= 3);
  assert.equal(picture.volume, picture.candles);
  assert.equal(picture.canvasHidden, true);
  assert.deepEqual(errors, []);
  await context.close();
});

async function shell(page: import("playwright-core").Page, script: string): Promise<unknown> {
  return page.evaluate(`(async () => { const shell = await import("/app.js"); ${script} })()`);
}

test("a journal without events and a minute window before the first event show their empty states", async () => {
  const { page, context, errors } = await openChart({ journal: validateJournal(createJournal("NEW", 100)) });
  const fresh = await page.evaluate(async () => {
    const shell = (await import("/app.js" as string)) as ShellModule;
    return {
      heading: document.querySelector("#chart-empty h3")?.textContent,
      button: document.getElementById("first-event")?.textContent,
      label: document.getElementById("range-label")?.textContent,
      change: document.getElementById("range-change")?.textContent,
      geometry: shell.currentFrame()?.geometry ?? null,
      candles: document.querySelectorAll("#chart-svg *").length,
      max: document.querySelector(".market-summary strong")?.textContent,
    };
  });
  assert.deepEqual(fresh, {
    heading: "Здесь начинается твой путь",
    button: "Первое событие",
    label: "Твоя история начинается с первой записи",
    change: "Нет событий",
    geometry: null,
    candles: 0,
    max: "—",
  });
  await context.close();

  const story = await openChart({ journal: storyJournal() });
  await story.page.click('[data-interval="15"]');
  const before = await story.page.evaluate(async () => {
    const shell = (await import("/app.js" as string)) as ShellModule;
    shell.focusDay("2024-03-01");
    return {
      heading: document.querySelector("#chart-empty h3")?.textContent,
      button: document.getElementById("first-event")?.textContent,
      hidden: document.getElementById("chart-empty")?.hidden,
      geometry: shell.currentFrame()?.geometry ?? null,
    };
  });
  assert.deepEqual(before, {
    heading: "В этом периоде пока нет событий",
    button: "Добавить событие",
    hidden: false,
    geometry: null,
  });
  assert.deepEqual([...errors, ...story.errors], []);
  await story.context.close();
});

test("the percent axis labels change against the initial value and is off for an initial value of 0", async () => {
  const { page, context } = await openChart({ journal: storyJournal(2000) });
  const labels = await page.evaluate(async () => {
    const shell = (await import("/app.js" as string)) as ShellModule;
    document.getElementById("percent-axis")!.click();
    shell.chartView.setManualRange({ low: 2000, high: 2500 });
    shell.drawChart();
    return {
      pressed: document.getElementById("percent-axis")?.getAttribute("aria-pressed"),
      prices: [...document.querySelectorAll("#chart-svg .price-label")].map((label) => label.textContent),
      tag: document.querySelector("#chart-svg .value-tag text")?.textContent,
    };
  });
  // 2100 sits under the value tag of the last close, 2103, and gives way to it.
  assert.deepEqual(labels, {
    pressed: "true",
    prices: ["0%", "+10%", "+15%", "+20%", "+25%"],
    tag: "+5,15%",
  });
  await context.close();

  const zero = await openChart({ journal: storyJournal(0) });
  const off = await zero.page.evaluate(async () => {
    const shell = (await import("/app.js" as string)) as ShellModule;
    shell.state.percentAxis = true;
    shell.render();
    const button = document.getElementById("percent-axis") as HTMLButtonElement;
    return {
      disabled: button.disabled,
      pressed: button.getAttribute("aria-pressed"),
      percentAxis: shell.state.percentAxis,
      percentLabels: [...document.querySelectorAll("#chart-svg .price-label")].filter((l) =>
        l.textContent?.includes("%"),
      ).length,
    };
  });
  assert.deepEqual(off, { disabled: true, pressed: "false", percentAxis: false, percentLabels: 0 });
  await zero.context.close();
});

/** Sixteen days of steep falls, then forty-five days of +1: the smoothing still remembers the fall. */
function fallThenRiseJournal(): Journal {
  let journal = createJournal("HA", 1000, "dark");
  for (let day = 60; day >= 0; day--) {
    const delta = day >= 45 ? -50 : 1;
    journal = upsertEvent(journal, { date: shiftDate(TODAY, -day), time: "10:00", text: `d${day}`, delta });
  }
  return validateJournal(journal);
}

test("Heikin-Ashi draws smoothed candles while the summary keeps the real highest and lowest values", async () => {
  const { page, context } = await openChart({ journal: fallThenRiseJournal() });
  await page.click('[data-chart-style="candles"]');
  await page.click('#chart-style-menu [data-value="heikin"]');
  const shown = await page.evaluate(async () => {
    const shell = (await import("/app.js" as string)) as ShellModule;
    return {
      style: document.getElementById("chart")?.dataset.style,
      bars: shell.currentFrame()!.bars.length,
      drawnMax: Math.max(...shell.currentFrame()!.visual.map((bar) => bar.high)),
      max: document.querySelector("[data-visible-max]")?.getAttribute("data-visible-max"),
      min: document.querySelector("[data-visible-min]")?.getAttribute("data-visible-min"),
      turnover: document.querySelector("[data-turnover]")?.getAttribute("data-turnover"),
      tag: document.querySelector("#chart-svg .value-tag text")?.textContent,
    };
  });
  // 1000 − 16 × 50 = 200 at the window's start, then 45 days of +1 up to 245.
  const { drawnMax, ...numbers } = shown;
  assert.deepEqual(numbers, {
    style: "heikin",
    bars: 45,
    max: "245",
    min: "200",
    turnover: "45",
    tag: "245",
  });
  assert.ok(drawnMax > 260, `the smoothed first candle opens above the real values: ${drawnMax}`);
  await context.close();
});

test("500 visible bars are vector candles, 501 go to one canvas sized for the pixel density", async () => {
  const { page, context } = await openShell(
    served,
    { journal: storyJournal() },
    { width: 1280, height: 800 },
    2,
  );
  await page.clock.install({ time: NOW });
  await gotoShell(page, served.url);
  const draw = (count: number) =>
    page.evaluate(async (count) => {
      const shell = (await import("/app.js" as string)) as ShellModule;
      shell.resetViewport(1);
      shell.chartView.fixWindow(1, { count, end: Date.UTC(2024, 4, 20, 14, 0) / 60000 });
      shell.drawChart();
      const canvas = document.getElementById("chart-canvas") as HTMLCanvasElement;
      const pixels = canvas.getContext("2d")!.getImageData(0, 0, canvas.width, canvas.height).data;
      let painted = 0;
      for (let i = 3; i < pixels.length; i += 4) if (pixels[i]! > 0) painted++;
      return {
        bars: shell.currentFrame()!.bars.length,
        dense: document.getElementById("chart")?.dataset.dense,
        canvasHidden: canvas.hidden,
        candles: [...document.querySelectorAll("#chart-svg :is(.candle-bodies, .gap-candles)")].reduce(
          (n, p) => n + p.getAttribute("d")!.split("M").length - 1,
          0,
        ),
        volume: [...document.querySelectorAll("#chart-svg .volume-columns")].reduce(
          (n, p) => n + p.getAttribute("d")!.split("M").length - 1,
          0,
        ),
        sharp: canvas.width === shell.currentFrame()!.geometry.width * 2,
        painted: painted > 1000,
      };
    }, count);
  const vector = await draw(500);
  assert.deepEqual(
    { ...vector, painted: undefined },
    {
      bars: 500,
      dense: "false",
      canvasHidden: true,
      candles: 500,
      volume: 500,
      sharp: vector.sharp,
      painted: undefined,
    },
  );
  const dense = await draw(501);
  assert.deepEqual(dense, {
    bars: 501,
    dense: "true",
    canvasHidden: false,
    candles: 0,
    volume: 0,
    sharp: true,
    painted: true,
  });
  await page.screenshot({ path: `${ARTIFACTS}chart-dense-1m.png` });
  await context.close();
});

test("the live tick follows the clock, leaves a window moved into the past and rolls a day chart over at midnight", async () => {
  const { page, context } = await openChart({ journal: storyJournal() });
  await page.click('[data-interval="15"]');
  const following = (await shell(page, "return shell.state.intradayEnd;")) as number;
  await page.clock.runFor(120_000);
  assert.equal(await shell(page, "return shell.state.intradayEnd;"), following + 2);
  // A day button of the journal list selects the day and leaves the minute window where it is.
  const kept =
    'shell.focusDay("2024-05-12", { moveMinuteEdge: false }); return [shell.state.intradayEnd, shell.state.selected];';
  assert.deepEqual(await shell(page, kept), [following + 2, "2024-05-12"]);

  await shell(page, 'shell.focusDay("2024-05-10");');
  const past = await shell(
    page,
    'return [shell.state.intradayEnd, document.getElementById("range-label").textContent];',
  );
  await page.clock.runFor(180_000);
  assert.deepEqual(
    await shell(
      page,
      'return [shell.state.intradayEnd, document.getElementById("range-label").textContent];',
    ),
    past,
  );
  await context.close();

  const night = await openChart({ journal: storyJournal(), now: new Date(`${TODAY}T23:59:10`) });
  const label = () => night.page.textContent("#range-label");
  assert.match((await label()) ?? "", /— 20 мая 2024/);
  await night.page.clock.runFor(60_000);
  assert.match((await label()) ?? "", /— 21 мая 2024/);
  await night.context.close();
});

test("toggling the smooth rhythm saves the setting and redraws with flat gaps, no dialog opening", async () => {
  const { page, context } = await openChart({ journal: storyJournal() });
  await page.click('[data-interval="15"]');
  const synthetic = () =>
    shell(
      page,
      "return shell.currentFrame().bars.filter((bar) => bar.synthetic && !bar.recorded).length;",
    ) as Promise<number>;
  assert.ok((await synthetic()) > 0);
  await page.click("#rhythm-toggle");
  await page.waitForFunction(() => !(document.getElementById("rhythm-toggle") as HTMLInputElement).checked);
  const after = await page.evaluate(async () => {
    const shell = (await import("/app.js" as string)) as ShellModule;
    await shell.flushSaves();
    return {
      saves: standIn.calls.filter((call) => call === "save").length,
      interpolate: shell.state.journal?.settings.interpolate,
      checked: (document.getElementById("rhythm-toggle") as HTMLInputElement).checked,
      dialog: document.querySelector("dialog[open]") !== null,
    };
  });
  assert.deepEqual(after, { saves: 1, interpolate: false, checked: false, dialog: false });
  assert.equal(await synthetic(), 0);
  await context.close();
});

test("day, week and minute frames in dark and light fit at 1440 × 900, 1000 × 720 and 390 px", async () => {
  for (const theme of ["dark", "light"] as const) {
    const journal = { ...storyJournal(), settings: { ...storyJournal().settings, theme } };
    for (const viewport of [
      { width: 1440, height: 900 },
      { width: 1000, height: 720 },
      { width: 390, height: 844 },
    ]) {
      const { page, context, errors } = await openChart({ journal, viewport });
      for (const [interval, name] of [
        [1440, "day"],
        [10080, "week"],
        [1, "1m"],
      ] as const) {
        await page.click(`[data-interval="${interval}"]`);
        const fit = await page.evaluate(() => {
          const chart = document.getElementById("chart")!.getBoundingClientRect();
          const svg = document.getElementById("chart-svg") as unknown as SVGSVGElement;
          const box = svg.getBoundingClientRect();
          const labels = [...svg.querySelectorAll("text")].map((text) => text.getBoundingClientRect());
          const panel = document.querySelector(".chart-panel")!;
          return {
            whole: panel.scrollHeight <= panel.clientHeight + 1 && chart.height >= 200,
            page: document.documentElement.scrollWidth <= window.innerWidth,
            chart: chart.left >= 0 && chart.right <= window.innerWidth,
            labels:
              labels.length > 4 && labels.every((l) => l.left >= box.left - 1 && l.right <= box.right + 1),
            candles: document.querySelector("#chart-svg .candle-bodies") !== null,
          };
        });
        assert.deepEqual(
          fit,
          { whole: true, page: true, chart: true, labels: true, candles: true },
          `${theme} ${name} ${viewport.width}`,
        );
        const suffix = viewport.width < 600 ? "-narrow" : viewport.width > 1200 ? "-wide" : "";
        // The interval button just clicked would otherwise show its tip over the chart's name.
        await page.mouse.move(0, 0);
        await page.waitForSelector("#tool-tip", { state: "hidden" });
        await page.screenshot({ path: `${ARTIFACTS}chart-${name}-${theme}${suffix}.png` });
      }
      assert.deepEqual(errors, []);
      await context.close();
    }
  }
});

test("following a recorded event plays its impulse once, unless the graph or the system asks for less motion", async () => {
  const cases: [string, Partial<Journal["settings"]>, "reduce" | "no-preference", string | undefined][] = [
    ["animated", {}, "no-preference", "playing"],
    ["animation off", { eventAnimation: false }, "no-preference", undefined],
    ["graph reduces motion", { reducedMotion: true }, "no-preference", undefined],
    ["system reduces motion", {}, "reduce", undefined],
  ];
  for (const [name, settings, reducedMotion, expected] of cases) {
    const base = storyJournal();
    const journal = { ...base, settings: { ...base.settings, ...settings } };
    const { page, context } = await openChart({ journal });
    await page.emulateMedia({ reducedMotion });
    const played = await page.evaluate(async () => {
      const shell = (await import("/app.js" as string)) as ShellModule;
      const event = shell.state.journal!.events.find((e) => e.date === "2024-05-15")!;
      shell.followEvent(event.id, event.date, event.time!, 1000);
      shell.render();
      const chart = document.getElementById("chart")!;
      const first = chart.dataset.eventAnimation;
      const pending = shell.state.pendingEventAnimation;
      shell.drawChart();
      return {
        first,
        pending,
        again: chart.dataset.eventAnimation === first ? "same" : "changed",
        edge:
          shell.state.intradayEnd ===
          Date.UTC(2024, 4, 15, ...event.time!.split(":").map(Number)) / 60000 + 1,
        manual: shell.state.autoRange === false,
      };
    });
    assert.deepEqual(
      played,
      // The range holds still only while an impulse plays.
      { first: expected, pending: null, again: "same", edge: true, manual: expected === "playing" },
      name,
    );
    await context.close();
  }
});

test("every chart control is labelled and reachable by keyboard; the volume area resizes from the keyboard", async () => {
  // Tall enough that the ledger strip leaves the volume area room for two steps down.
  const { page, context } = await openChart({
    journal: storyJournal(),
    viewport: { width: 1280, height: 900 },
  });
  const unlabelled = await page.evaluate(() =>
    [...document.querySelectorAll(".chart-panel button, .chart-panel input, .chart-panel select, #chart")]
      .filter((control) => {
        const element = control as HTMLElement;
        const name =
          element.getAttribute("aria-label") ||
          element.textContent?.trim() ||
          element.closest("label")?.textContent;
        return !name?.trim() || element.tabIndex < 0;
      })
      .map((control) => control.outerHTML.slice(0, 80)),
  );
  assert.deepEqual(unlabelled, []);
  await page.focus("#volume-resizer");
  const height = () =>
    shell(
      page,
      "return [shell.currentFrame().geometry.volumePanelHeight, localStorage.getItem('kivo-volume-panel-height')];",
    );
  const [start] = (await height()) as [number, string | null];
  // The area starts at its largest for this chart height; each arrow moves it by 12 units.
  await page.keyboard.press("ArrowDown");
  assert.deepEqual(await height(), [start - 12, String(start - 12)]);
  assert.equal(
    await page.getAttribute("#volume-resizer", "aria-valuenow"),
    String(start - 12),
    "the separator reports its new height",
  );
  await context.close();
});

test("a short history on the year frame offers the 15-minute frame", async () => {
  let journal = createJournal("YEAR", 1000, "dark");
  journal = upsertEvent(journal, { date: "2023-03-01", time: "10:00", text: "Начало", delta: 20 });
  journal = upsertEvent(journal, { date: "2024-05-10", time: "11:00", text: "Потом", delta: -5 });
  const { page, context } = await openChart({ journal: validateJournal(journal) });
  await page.click('[data-interval="525600"]');
  const panel = await page.evaluate(() => ({
    hidden: document.getElementById("short-history")?.hidden,
    text: document.querySelector("#short-history p")?.textContent,
  }));
  assert.deepEqual(panel, { hidden: false, text: "Свечей в истории: 2" });
  await page.click("#detail-days");
  assert.equal(await page.getAttribute('[data-interval="15"]', "aria-pressed"), "true");
  assert.equal(await page.isHidden("#short-history"), true);
  await context.close();
});

test("average buttons keep the keyboard focus, draw their lines and store the choice; bad stored values fall back", async () => {
  const storage = { "tarvo-average-periods": "[5, 28, 28]", "tarvo-average-length": "99" };
  const { page, context } = await openChart({ journal: storyJournal(), storage });
  const lines = () =>
    page.evaluate(() =>
      [...document.querySelectorAll("#chart-svg .average-line")].map((line) =>
        line.getAttribute("data-period"),
      ),
    );
  await page.focus("#show-average");
  await page.keyboard.press("Enter");
  assert.deepEqual(await lines(), ["28"], "the stored 28 survives, 5 and the duplicate are dropped");
  assert.equal(await page.evaluate(() => document.activeElement?.id), "show-average");
  await page.focus('[data-average="7"]');
  await page.keyboard.press("Enter");
  assert.deepEqual(await lines(), ["7", "28"]);
  const stored = await page.evaluate(() => ({
    periods: localStorage.getItem("tarvo-average-periods"),
    length: localStorage.getItem("tarvo-average-length"),
    focus: (document.activeElement as HTMLElement | null)?.dataset.average,
    pressed: [...document.querySelectorAll(".average-period")].map((b) => b.getAttribute("aria-pressed")),
  }));
  // The dark look's fixed average colours, whatever the palette.
  const colours = await page.evaluate(() =>
    [...document.querySelectorAll("#chart-svg .average-line")].map((line) => getComputedStyle(line).stroke),
  );
  assert.deepEqual(colours, ["rgb(244, 190, 50)", "rgb(191, 138, 240)"]);
  assert.deepEqual(stored, {
    periods: "[7,28]",
    length: "7",
    focus: "7",
    pressed: ["true", "false", "true"],
  });
  await page.focus('[data-interval="10080"]');
  await page.keyboard.press("Enter");
  assert.equal(
    await page.evaluate(() => (document.activeElement as HTMLElement | null)?.dataset.interval),
    "10080",
  );
  await context.close();
});

test("in English the chart panel shows no Russian text at any frame", async () => {
  let journal = createJournal("LIFEUSDT", 1000, "dark");
  for (let day = 20; day >= 0; day--) {
    journal = upsertEvent(journal, {
      date: shiftDate(TODAY, -day),
      time: "10:00",
      text: `Step ${day}`,
      delta: 3,
    });
  }
  const { page, context, errors } = await openChart({
    journal: validateJournal(journal),
    storage: { "kivo-language": "en" },
  });
  const russian = new Set<string>();
  for (const interval of [1, 60, 1440, 10080, 525600]) {
    await page.click(`.interval-button[data-interval="${interval}"]`);
    const found = await page.evaluate(() => {
      const cyrillic = /[А-Яа-яЁё]/;
      const out: string[] = [];
      const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
      while (walker.nextNode()) {
        const text = walker.currentNode.textContent ?? "";
        if (cyrillic.test(text)) out.push(text.trim());
      }
      for (const element of document.querySelectorAll("[title], [aria-label]")) {
        for (const name of ["title", "aria-label"]) {
          const value = element.getAttribute(name);
          if (value && cyrillic.test(value)) out.push(`${name}: ${value}`);
        }
      }
      return out;
    });
    for (const text of found) russian.add(text);
  }
  assert.deepEqual([...russian], []);
  assert.deepEqual(errors, []);
  await context.close();
});
