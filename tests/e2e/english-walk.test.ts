// A new user who chose English walks every screen and dialog in Chromium on the browser bridge:
// no Russian may be visible (text, labels, titles) except the user's own content and the fixed
// "Русский" and "Language / Язык". Each stop is saved as a screenshot at 1000x720 and at 390 px.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { join } from "node:path";
import type { Page } from "playwright-core";
import { ARTIFACTS, gotoShell, openShell, servePage, type Served } from "./shell-page.js";

let served: Served;
before(async () => {
  served = await servePage();
});
after(async () => {
  await served.close();
});

const VIEWPORTS = [
  { name: "wide", size: { width: 1000, height: 720 } },
  { name: "narrow", size: { width: 390, height: 844 } },
];

/** Visible text of the page plus the names and tips a screen reader or a hover shows. */
function shownTexts(page: Page): Promise<string> {
  return page.evaluate(() => {
    const labels = [...document.querySelectorAll("[aria-label], [title], [placeholder], [aria-description]")]
      .filter((element) => !element.closest("[hidden]"))
      .map((element) =>
        ["aria-label", "title", "placeholder", "aria-description"]
          .map((name) => element.getAttribute(name) ?? "")
          .join("\n"),
      );
    return `${document.body.innerText}\n${labels.join("\n")}`;
  });
}

const FIXED = /Русский|Language \/ Язык/g;

async function assertEnglish(page: Page, where: string, viewport: string): Promise<void> {
  await page.screenshot({ path: join(ARTIFACTS, `english-${where}-${viewport}.png`) });
  const russian = (await shownTexts(page)).replace(FIXED, "").match(/[А-Яа-яЁё][^\n]*/g);
  assert.equal(russian, null, `${where} (${viewport}): ${russian?.join(" | ")}`);
}

async function closeDialog(page: Page): Promise<void> {
  await page.click("dialog[open] .modal-close");
  await page.waitForSelector("dialog[open]", { state: "detached" });
}

async function walk(viewport: { name: string; size: { width: number; height: number } }): Promise<void> {
  const { page, context, errors } = await openShell(served, null, viewport.size);
  await page.addInitScript(() => localStorage.setItem("kivo-language", "en"));
  try {
    await gotoShell(page, served.url);
    await assertEnglish(page, "onboarding", viewport.name);

    await page.fill("#start-form [name=name]", "Walk");
    await page.fill("#start-form [name=initial]", "100");
    await page.check("#start-form [name=starterMode][value=visual]");
    await page.click(".start-submit");
    await page.waitForSelector("body[data-view=chart] .overview");
    // The coin dialog greets a new graph; it is a stop of its own.
    if (await page.isVisible("dialog[open]")) {
      await assertEnglish(page, "new-graph-dialog", viewport.name);
      await closeDialog(page);
    }
    await assertEnglish(page, "chart", viewport.name);

    await page.click("#add-event");
    await page.waitForSelector("dialog[open]");
    await assertEnglish(page, "event-dialog", viewport.name);
    await page.fill("dialog[open] [name=text]", "Ran five kilometres");
    await page.fill("dialog[open] [name=delta]", "12");
    await page.click("dialog[open] button[type=submit]");
    await page.waitForSelector("dialog[open]", { state: "detached" });
    await assertEnglish(page, "chart-with-event", viewport.name);

    await page.click("#edit-day");
    await page.waitForSelector("dialog[open]");
    await assertEnglish(page, "day-dialog", viewport.name);
    await closeDialog(page);

    await page.click("#updates");
    await page.waitForSelector("dialog[open]");
    await assertEnglish(page, "updates-dialog", viewport.name);
    await closeDialog(page);

    await page.click('.main-nav [data-view="journal"]');
    await page.waitForSelector("body[data-view=journal]");
    await assertEnglish(page, "journal", viewport.name);

    await page.click("#home-button");
    await page.waitForSelector(".graph-cards");
    await assertEnglish(page, "home", viewport.name);

    await page.click("#new-graph");
    await page.waitForSelector("dialog[open]");
    await assertEnglish(page, "new-graph", viewport.name);
    await closeDialog(page);

    await page.click("#home-trash");
    await page.waitForSelector("dialog[open]");
    await assertEnglish(page, "trash-dialog", viewport.name);
    await closeDialog(page);

    await page.click("#home-demo");
    await page.waitForSelector("#exit-demo");
    await assertEnglish(page, "demo", viewport.name);
    assert.deepEqual(errors, []);
  } finally {
    await context.close();
  }
}

for (const viewport of VIEWPORTS) {
  test(`in English every screen shows no Russian text (${viewport.name})`, async () => {
    await walk(viewport);
  });
}
