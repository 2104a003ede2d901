import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { createJournal, upsertEvent, validateJournal, type Journal } from "../../src/domain.js";
import { ARTIFACTS, gotoShell, openShell, servePage, type Served } from "./shell-page.js";

type ShellModule = typeof import("../../src/app/index.js");
declare const standIn: { calls: string[]; holdSaves(): void; releaseSaves(): void };

let served: Served;
before(async () => {
  served = await servePage();
});
after(async () => {
  await served.close();
});

function sampleJournal(): Journal {
  let journal = createJournal("LIFEUSDT", 1000, "dark");
  journal = upsertEvent(journal, { date: "2024-05-01", time: "09:30", text: "Первый шаг", delta: 25 });
  journal = upsertEvent(journal, {
    date: "2024-05-02",
    time: "18:00",
    text: "<b>не разметка</b>",
    delta: -10,
  });
  return validateJournal(journal);
}

const token = (name: string) =>
  `getComputedStyle(document.documentElement).getPropertyValue("--${name}").trim()`;

test("the page boots on the bridge to the dark frame", async () => {
  const { page, context, errors } = await openShell(served, { journal: sampleJournal() });
  await gotoShell(page, served.url);
  await page.evaluate(() => document.fonts.ready);
  const frame = await page.evaluate(`({
    title: document.title,
    lang: document.documentElement.lang,
    theme: document.documentElement.dataset.theme,
    accent: ${token("accent")},
    bg: ${token("bg")},
    titlebar: document.querySelector(".titlebar").getBoundingClientRect().height,
    header: Math.round(document.querySelector("header.topbar").getBoundingClientRect().height),
    nav: [...document.querySelectorAll(".main-nav button")].map((b) => b.textContent),
    active: document.querySelector(".main-nav .active")?.dataset.view,
    value: document.querySelector(".main-value").textContent.replace(/\\s/g, " "),
    change: document.querySelector(".overview-change").className,
    footer: document.querySelector("footer").textContent,
    ledger: document.querySelector(".ledger").innerHTML,
    font: document.fonts.check('13px "Cascadia Code"', "Kivo"),
    beforeClose: standIn.calls.includes("beforeClose"),
  })`);
  const { footer, ledger, ...look } = frame as Record<string, unknown>;
  assert.match(String(footer), /Kivo\. 2\.0\.0\.2$/);
  assert.match(String(ledger), /&lt;b&gt;не разметка&lt;\/b&gt;/);
  assert.deepEqual(look, {
    title: "Kivo. — личная траектория",
    lang: "ru",
    theme: "dark",
    accent: "#f7a924",
    bg: "#101114",
    titlebar: 28,
    header: 58,
    nav: ["Меню", "График", "Дневник"],
    active: "chart",
    value: "1 015",
    change: "overview-change positive",
    font: true,
    beforeClose: true,
  });
  await page.screenshot({ path: `${ARTIFACTS}shell-dark.png` });
  assert.deepEqual(errors, []);
  await context.close();
});

test("at 390 px a long unbroken event text stays inside the viewport", async () => {
  const long = "Переезд" + "Ж".repeat(240) + "https://example.org/" + "x".repeat(200);
  const journal = validateJournal(
    upsertEvent(sampleJournal(), { date: "2024-05-03", time: "07:15", text: long, delta: 5 }),
  );
  const { page, context } = await openShell(served, { journal }, { width: 390, height: 844 });
  await gotoShell(page, served.url);
  const rows = {
    chart: ".ledger-table, .ledger-table tr, .ledger-table td",
    journal: ".journal-days, .journal-day, .journal-day > *",
  };
  for (const [view, selector] of Object.entries(rows)) {
    await page.click(`.main-nav [data-view="${view}"]`);
    await page.waitForSelector(selector.split(",")[0]!);
    await page.screenshot({ path: `${ARTIFACTS}shell-narrow-${view}.png` });
    // The body clips, so a wide row shows up as a scroll inside the workspace, not on the document.
    const fit = await page.evaluate((selector) => {
      const width = window.innerWidth;
      const workspace = document.querySelector(".workspace")!;
      const boxes = [...document.querySelectorAll(selector)].map((element) =>
        element.getBoundingClientRect(),
      );
      return {
        page: document.documentElement.scrollWidth <= width,
        workspace: workspace.scrollWidth <= workspace.clientWidth,
        list: boxes.length > 3 && boxes.every((box) => box.left >= 0 && box.right <= width),
      };
    }, selector);
    assert.deepEqual(fit, { page: true, workspace: true, list: true }, view);
  }
  await context.close();
});

test("switching the graph to the light theme changes the tokens and the remembered look", async () => {
  const { page, context } = await openShell(served, { journal: sampleJournal() });
  await gotoShell(page, served.url);
  const after = await page.evaluate(async (tokenOf) => {
    const shell = (await import("/app.js" as string)) as ShellModule;
    await shell.commit((journal) => {
      journal.settings.theme = "light";
      return journal;
    });
    const read = (name: string) => new Function(`return ${tokenOf.replace("NAME", name)}`)() as string;
    return {
      theme: document.documentElement.dataset.theme,
      bg: read("bg"),
      accent: read("accent"),
      up: read("up"),
      remembered: JSON.parse(localStorage.getItem("tarvo-last-appearance") ?? "null"),
      saves: standIn.calls.filter((call) => call === "save").length,
    };
  }, token("NAME"));
  assert.deepEqual(after, {
    theme: "light",
    bg: "#edf0f5",
    accent: "#3269c4",
    up: "#087f66",
    remembered: { theme: "light", reducedMotion: false },
    saves: 1,
  });
  await page.screenshot({ path: `${ARTIFACTS}shell-light.png` });
  await context.close();
});

test("a system theme follows the system colour scheme without a save", async () => {
  const journal = sampleJournal();
  journal.settings.theme = "system";
  const { page, context } = await openShell(served, { journal });
  await page.emulateMedia({ colorScheme: "dark" });
  await gotoShell(page, served.url);
  const seen: string[] = [];
  for (const scheme of ["light", "dark", "light"] as const) {
    await page.emulateMedia({ colorScheme: scheme });
    // The media change reaches the page as an event; wait for the theme to follow it.
    await page.waitForFunction((mode) => document.documentElement.dataset.theme === mode, scheme);
    seen.push(await page.evaluate(`document.documentElement.dataset.theme + " " + ${token("bg")}`));
  }
  assert.deepEqual(seen, ["light #edf0f5", "dark #101114", "light #edf0f5"]);
  assert.deepEqual(await page.evaluate(() => standIn.calls.filter((call) => call === "save")), []);
  await context.close();
});

test("closing while a save is pending keeps the window open", async () => {
  const { page, context } = await openShell(served, { journal: sampleJournal() });
  await gotoShell(page, served.url);
  await page.evaluate(async () => {
    const shell = (await import("/app.js" as string)) as ShellModule;
    standIn.holdSaves();
    void shell.commit((journal) => journal);
  });
  await page.click("#close");
  assert.equal(await page.textContent("#toast"), "Завершаю сохранение…");
  assert.deepEqual(await page.evaluate(() => standIn.calls.includes("close")), false);
  await page.evaluate(async () => {
    const shell = (await import("/app.js" as string)) as ShellModule;
    standIn.releaseSaves();
    await shell.flushSaves();
  });
  await page.click("#close");
  await page.click("#minimize");
  assert.deepEqual(
    await page.evaluate(() => standIn.calls.filter((call) => call !== "save" && call !== "beforeClose")),
    ["close", "minimize"],
  );
  await context.close();
});

test("outside the desktop program the page boots on the browser bridge and keeps its graph", async () => {
  const { page, context, errors } = await openShell(served, null);
  await gotoShell(page, served.url);
  assert.equal(await page.locator(".shell").count(), 0, "no graph yet: no frame");
  const fresh = validateJournal(createJournal("Браузер", 500));
  await page.evaluate((journal) => window.desktop!.createGraph(journal), fresh);
  await page.reload();
  await page.waitForSelector(".shell");
  const seen = await page.evaluate(() => ({
    runtime: document.documentElement.classList.contains("mobile-runtime"),
    titlebar: getComputedStyle(document.querySelector(".titlebar")!).display,
    name: document.querySelector(".instrument-name h1")?.textContent,
  }));
  assert.deepEqual(seen, { runtime: true, titlebar: "none", name: "Браузер" });
  assert.deepEqual(errors, []);
  await context.close();
});

test("a bridge that cannot start gives the fatal screen", async () => {
  const { page, context } = await openShell(served, null);
  await page.addInitScript(() => Object.defineProperty(window, "indexedDB", { value: undefined }));
  await page.goto(served.url);
  await page.waitForSelector(".fatal-screen");
  assert.equal(await page.textContent(".fatal-screen h1"), "Не удалось открыть дневник");
  assert.notEqual(await page.textContent(".fatal-screen p"), "");
  assert.equal(await page.locator(".shell").count(), 0);
  await context.close();
});

test("with English stored the page speaks English from boot", async () => {
  const { page, context } = await openShell(served, {
    journal: sampleJournal(),
    storage: { "kivo-language": "en" },
  });
  await gotoShell(page, served.url);
  const seen = await page.evaluate(() => ({
    title: document.title,
    lang: document.documentElement.lang,
    caption: document.querySelector(".titlebar-caption")?.textContent,
    nav: [...document.querySelectorAll(".main-nav button")].map((b) => b.textContent),
    value: document.querySelector(".main-value")?.textContent,
    name: document.querySelector(".instrument-name h1")?.textContent,
  }));
  assert.deepEqual(seen, {
    title: "Kivo. — your personal journey",
    lang: "en",
    caption: "your personal journey",
    nav: ["Home", "Chart", "Journal"],
    value: "1,015",
    name: "LIFEUSDT",
  });
  await context.close();
});
