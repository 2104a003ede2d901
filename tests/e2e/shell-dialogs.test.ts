import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import type { Page } from "playwright-core";
import { createJournal, validateJournal } from "../../src/domain.js";
import { gotoShell, openShell, servePage, type Served } from "./shell-page.js";

type ShellModule = typeof import("../../src/app/index.js");

let served: Served;
let page: Page;
before(async () => {
  served = await servePage();
  ({ page } = await openShell(served, { journal: validateJournal(createJournal("Диалоги", 100)) }));
  await page.clock.install();
  await gotoShell(page, served.url);
});
after(async () => {
  await served.close();
});

/** Opens a dialog with a confirming button that counts its clicks, and a text area. */
async function openCountingDialog(options: { explicitClose?: boolean } = {}): Promise<void> {
  await page.evaluate(async (explicitClose) => {
    const shell = (await import("/app.js" as string)) as ShellModule;
    const dialog = shell.modal(
      `<h2>Проверка</h2><input id="field"><textarea id="notes"></textarea><div class="form-footer"><button id="cancel">Нет</button><button id="ok">Да</button></div>`,
      { enterConfirm: "#ok", explicitClose },
    );
    const counter = dialog.querySelector("#ok")!;
    counter.setAttribute("data-clicks", "0");
    counter.addEventListener("click", () =>
      counter.setAttribute("data-clicks", String(Number(counter.getAttribute("data-clicks")) + 1)),
    );
  }, options.explicitClose ?? false);
}

const clicks = async () => Number(await page.getAttribute("dialog.modal #ok", "data-clicks"));
const dialogOpen = async () => (await page.locator("dialog.modal[open]").count()) === 1;

test("Enter confirms once, never on repeat, with modifiers, in a text area or on a disabled button", async () => {
  await openCountingDialog();
  assert.equal(await page.getAttribute("#ok", "title"), "Enter — подтвердить");
  assert.equal(await page.getAttribute("#ok", "aria-keyshortcuts"), "Enter");
  await page.focus("#field");
  const cases: [string, () => Promise<void>, number][] = [
    ["plain Enter", () => page.keyboard.press("Enter"), 1],
    [
      "held Enter repeats",
      async () => {
        await page.keyboard.down("Enter");
        await page.keyboard.down("Enter");
        await page.keyboard.down("Enter");
        await page.keyboard.up("Enter");
      },
      1,
    ],
    ["Ctrl+Enter", () => page.keyboard.press("Control+Enter"), 0],
    ["Alt+Enter", () => page.keyboard.press("Alt+Enter"), 0],
    ["Meta+Enter", () => page.keyboard.press("Meta+Enter"), 0],
    [
      "Enter in the text area",
      async () => {
        await page.focus("#notes");
        await page.keyboard.press("Enter");
        await page.focus("#field");
      },
      0,
    ],
    [
      "disabled button",
      async () => {
        await page.evaluate(() => ((document.querySelector("#ok") as HTMLButtonElement).disabled = true));
        await page.keyboard.press("Enter");
        await page.evaluate(() => ((document.querySelector("#ok") as HTMLButtonElement).disabled = false));
      },
      0,
    ],
  ];
  for (const [name, act, added] of cases) {
    const before = await clicks();
    await act();
    assert.equal((await clicks()) - before, added, name);
    assert.equal(await dialogOpen(), true, name);
  }
  assert.equal(await page.inputValue("#notes"), "\n");
  await page.click(".modal-close");
  // The dialog leaves the page on its close event, which follows the click as a separate task.
  await page.locator("dialog.modal").waitFor({ state: "detached" });
});

/** Makes the overview's add button open a confirm dialog that counts its confirmations. */
async function addButtonOpens(content: string): Promise<void> {
  await page.evaluate(async (markup) => {
    const shell = (await import("/app.js" as string)) as ShellModule;
    shell.actions.openNewEvent = () => {
      const dialog = shell.modal(markup, { enterConfirm: "#ok" });
      const ok = dialog.querySelector("#ok")!;
      ok.setAttribute("data-clicks", "0");
      ok.addEventListener("click", () =>
        ok.setAttribute("data-clicks", String(Number(ok.getAttribute("data-clicks")) + 1)),
      );
    };
  }, content);
}

const focusedClass = () => page.evaluate(() => document.activeElement?.className ?? "");

test("Enter confirms a dialog opened from the page, and the close button stays reachable", async () => {
  const openings: [string, string, () => Promise<void>][] = [
    [
      "buttons only, opened by a click",
      `<h2>Удалить?</h2><div class="form-footer"><button id="cancel">Отмена</button><button id="ok">Удалить</button></div>`,
      () => page.click("#add-event"),
    ],
    [
      "a form, opened by Enter on the focused button",
      `<h2>Событие</h2><input id="field"><div class="form-footer"><button id="cancel">Отмена</button><button id="ok">Сохранить</button></div>`,
      async () => {
        await page.focus("#add-event");
        await page.keyboard.press("Enter");
      },
    ],
  ];
  for (const [name, content, open] of openings) {
    await addButtonOpens(content);
    await open();
    await page.locator("dialog.modal[open]").waitFor();
    await page.keyboard.press("Enter");
    assert.equal(await clicks(), 1, `${name}: Enter confirms`);

    for (let step = 0; step < 5 && !(await focusedClass()).includes("modal-close"); step++) {
      await page.keyboard.press("Shift+Tab");
    }
    assert.match(await focusedClass(), /modal-close/, `${name}: the close button is reachable`);
    await page.keyboard.press("Enter");
    await page.locator("dialog.modal").waitFor({ state: "detached" });
    assert.equal(
      await page.evaluate(() => document.activeElement?.id),
      "add-event",
      `${name}: focus returns`,
    );
  }
});

test("closeModal right after a dialog was replaced closes the new one", async () => {
  await page.focus("#add-event");
  const left = await page.evaluate(async () => {
    const shell = (await import("/app.js" as string)) as ShellModule;
    shell.modal(`<h2>Первый</h2>`);
    shell.modal(`<h2>Второй</h2>`);
    shell.closeModal();
    return {
      open: document.querySelectorAll("dialog.modal[open]").length,
      inPage: document.querySelectorAll("dialog.modal").length,
      focused: document.activeElement?.id,
    };
  });
  assert.deepEqual(left, { open: 0, inPage: 0, focused: "add-event" });
});

test("the backdrop closes only when both press and release fall outside the dialog", async () => {
  const box = async () => (await page.locator("dialog.modal").boundingBox())!;
  const outsidePoint = { x: 5, y: 5 };
  const drag = async (from: { x: number; y: number }, to: { x: number; y: number }) => {
    await page.mouse.move(from.x, from.y);
    await page.mouse.down();
    await page.mouse.move(to.x, to.y);
    await page.mouse.up();
  };
  await openCountingDialog();
  const inside = { x: (await box()).x + 40, y: (await box()).y + 40 };
  await drag(outsidePoint, inside);
  assert.equal(await dialogOpen(), true, "press outside, release inside");
  await drag(inside, outsidePoint);
  assert.equal(await dialogOpen(), true, "press inside, release outside");
  await drag(outsidePoint, { x: 8, y: 8 });
  assert.equal(await dialogOpen(), false, "both outside");
});

test("an explicitly closed dialog ignores Escape and the backdrop", async () => {
  await openCountingDialog({ explicitClose: true });
  await page.keyboard.press("Escape");
  await page.keyboard.press("Escape");
  await page.mouse.click(5, 5);
  assert.equal(await dialogOpen(), true);
  await page.click(".modal-close");
  assert.equal(await dialogOpen(), false);
});

test("a second toast replaces the text and restarts the 5000 ms", async () => {
  const show = (text: string) =>
    page.evaluate(async (message) => {
      const shell = (await import("/app.js" as string)) as ShellModule;
      shell.toast(message);
    }, text);
  const visible = async () =>
    page.evaluate(() => document.getElementById("toast")!.classList.contains("show"));
  await show("Первое");
  await page.clock.runFor(3000);
  await show("Сохранено");
  await page.clock.runFor(3000);
  assert.equal(await visible(), true, "6000 ms after the first, 3000 after the second");
  assert.equal(await page.textContent("#toast"), "Сохранено");
  await page.clock.runFor(2001);
  assert.equal(await visible(), false);
});

test("the coin editor edits colour, symbol, rim and at most five letters", async () => {
  await page.evaluate(async () => {
    const shell = (await import("/app.js" as string)) as ShellModule;
    const dialog = shell.modal(
      `<input name="name" value="Жизнь"><div id="editor">${shell.coinEditor()}</div>`,
    );
    const read = shell.bindCoinEditor(dialog, { color: "mint", symbol: "star" });
    Object.assign(window, { readCoin: read });
  });
  const readCoin = () => page.evaluate(() => (window as unknown as { readCoin(): unknown }).readCoin());
  assert.deepEqual(await readCoin(), { color: "mint", symbol: "star", rim: "classic", label: "" });
  assert.equal(await page.getAttribute('[data-coin-color="mint"]', "aria-pressed"), "true");
  assert.equal(await page.isDisabled(".coin-label"), true, "letters only for the initials symbol");

  await page.click("[data-coin-custom]");
  assert.equal(await page.isVisible(".coin-custom"), true);
  assert.equal(await page.evaluate(() => document.activeElement?.getAttribute("data-coin-hsl")), "h");
  assert.equal(await page.textContent(".coin-custom-value"), "#37D6AA");
  await page.fill(".coin-hex", "#ABCDEF");
  await page.click('[data-coin-symbol="initials"]');
  await page.click('[data-coin-rim="solid"]');
  await page.fill(".coin-label", "абвгдеж");
  assert.equal(await page.inputValue(".coin-label"), "абвгд");
  assert.deepEqual(await readCoin(), { color: "#abcdef", symbol: "initials", rim: "solid", label: "абвгд" });
  assert.match((await page.innerHTML(".coin-preview")) ?? "", />АБВГД<\/text>/);

  await page.fill(".coin-label", "");
  await page.fill('input[name="name"]', "Ёж");
  assert.match((await page.innerHTML(".coin-preview")) ?? "", />ЁЖ<\/text>/, "the preview follows the name");
  await page.click('[data-coin-color="gold"]');
  assert.equal(await page.isVisible(".coin-custom"), false);
});
