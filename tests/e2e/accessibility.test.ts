// axe-core over the screens a user meets, in both themes and at the narrow width.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { createJournal, upsertEvent, validateJournal, type Journal } from "../../src/domain.js";
import { seriousViolations } from "../support/axe.js";
import { gotoShell, openShell, servePage, type Served } from "./shell-page.js";

let served: Served;
before(async () => {
  served = await servePage();
});
after(async () => {
  await served.close();
});

function journalWithEvents(theme: "dark" | "light"): Journal {
  let journal = createJournal("LIFEUSDT", 1000, theme);
  for (const [date, delta] of [
    ["2024-05-18", 12],
    ["2024-05-19", -7],
    ["2024-05-20", 25],
  ] as const) {
    journal = upsertEvent(journal, { date, time: "10:00", text: `Событие ${date}`, delta });
  }
  return validateJournal(journal);
}

const CASES = [
  { name: "chart, dark", theme: "dark", view: "chart", viewport: { width: 1280, height: 800 } },
  { name: "chart, light", theme: "light", view: "chart", viewport: { width: 1280, height: 800 } },
  { name: "journal, dark, 390 px", theme: "dark", view: "journal", viewport: { width: 390, height: 844 } },
] as const;

for (const { name, theme, view, viewport } of CASES) {
  test(`no serious or critical accessibility violation: ${name}`, async () => {
    const { page, context, errors } = await openShell(
      served,
      { journal: journalWithEvents(theme) },
      viewport,
    );
    try {
      await gotoShell(page, served.url);
      await page.click(`.main-nav [data-view="${view}"]`);
      await page.waitForSelector(`.main-nav [data-view="${view}"].active`);
      assert.deepEqual(await seriousViolations(page), []);
      assert.deepEqual(errors, []);
    } finally {
      await context.close();
    }
  });
}

test("no serious or critical accessibility violation with a dialog open", async () => {
  const { page, context } = await openShell(served, { journal: journalWithEvents("dark") });
  try {
    await gotoShell(page, served.url);
    await page.evaluate(`(async () => {
      const shell = await import("/app.js");
      shell.modal('<h2>Проверка</h2><label>Имя <input name="name"></label><button class="confirm">Готово</button>', {
        enterConfirm: ".confirm",
      });
    })()`);
    await page.waitForSelector("dialog.modal[open]");
    assert.deepEqual(await seriousViolations(page), []);
  } finally {
    await context.close();
  }
});
