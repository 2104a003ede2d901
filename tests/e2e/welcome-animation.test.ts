// The interface's entrance in Chromium: what plays on #app and the brand logo, once, and when it
// is skipped, waits or stops. Animations are held at their start (playback rate 0) to be read.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";
import type { Page } from "playwright-core";
import { createJournal, validateJournal, type Journal } from "../../src/domain.js";
import { gotoShell, openShell, servePage, type Served } from "./shell-page.js";

type ShellModule = typeof import("../../src/app/index.js");

let served: Served;
before(async () => {
  served = await servePage();
});
after(async () => {
  await served.close();
});

interface Played {
  duration: unknown;
  easing: string;
  frames: { offset: number | null; opacity?: string; transform?: string; filter?: string }[];
}

/** The running animations of #app and of the brand logo, as their timing and keyframes. */
function entrance(page: Page): Promise<{ app: Played[]; logo: Played[] }> {
  return page.evaluate(() => {
    const read = (element: Element | null): Played[] =>
      (element?.getAnimations() ?? [])
        .filter((animation) => animation.playState !== "idle")
        .map((animation) => {
          const effect = animation.effect as KeyframeEffect;
          const { duration, easing } = effect.getTiming();
          const frames = effect.getKeyframes().map(({ offset, opacity, transform, filter }) => ({
            offset,
            ...(opacity === undefined ? {} : { opacity: String(opacity) }),
            ...(transform === undefined ? {} : { transform: String(transform) }),
            ...(filter === undefined ? {} : { filter: String(filter) }),
          }));
          return { duration, easing: easing ?? "", frames };
        });
    return { app: read(document.getElementById("app")), logo: read(document.querySelector(".brand-logo")) };
  });
}

/** A fresh page (the first-run screen, or the journal's) whose animations stay at their start. */
async function heldPage(prepare?: (page: Page) => Promise<unknown>, journal?: Journal) {
  const opened = await openShell(served, journal ? { journal } : null, { width: 1000, height: 720 });
  const cdp = await opened.context.newCDPSession(opened.page);
  await cdp.send("Animation.enable");
  await cdp.send("Animation.setPlaybackRate", { playbackRate: 0 });
  await prepare?.(opened.page);
  await gotoShell(opened.page, served.url);
  return opened;
}

const EASING = "cubic-bezier(0.2, 0.7, 0.2, 1)";

test("#app fades in from 0.65 rising 6 px and the logo grows from 0.92 with a glow at 45 %, over 520 ms", async () => {
  const { page, context, errors } = await heldPage();
  const { app, logo } = await entrance(page);
  assert.deepEqual(app, [
    {
      duration: 520,
      easing: EASING,
      frames: [
        { offset: null, opacity: "0.65", transform: "translateY(6px)" },
        { offset: null, opacity: "1", transform: "translateY(0px)" },
      ],
    },
  ]);
  assert.equal(logo.length, 1);
  assert.deepEqual(
    [logo[0]!.duration, logo[0]!.easing, logo[0]!.frames.map((frame) => [frame.offset, frame.transform])],
    [
      520,
      EASING,
      [
        [null, "scale(0.92)"],
        [0.45, "scale(0.97)"],
        [null, "scale(1)"],
      ],
    ],
  );
  assert.match(logo[0]!.frames[1]!.filter ?? "", /drop-shadow\(0 0 8px var\(--accent\)\)/);
  // A later render does not play it again.
  await page.evaluate(async () => ((await import("/app.js" as string)) as ShellModule).render());
  assert.equal((await entrance(page)).app.length, 1);
  assert.deepEqual(errors, []);
  await context.close();
});

const calm = createJournal("Спокойный", 1000);
const skipped: [string, ((page: Page) => Promise<unknown>) | undefined, Journal | undefined][] = [
  ["the system asks for reduced motion", (page) => page.emulateMedia({ reducedMotion: "reduce" }), undefined],
  [
    "the journal's look reduces motion (the reduce-motion class)",
    undefined,
    validateJournal({ ...calm, settings: { ...calm.settings, reducedMotion: true } }),
  ],
];
for (const [name, prepare, journal] of skipped) {
  test(`nothing plays when ${name}`, async () => {
    const { page, context } = await heldPage(prepare, journal);
    const drawn = await page.evaluate(() => ({
      screen: document.getElementById("app")!.childElementCount > 0,
      reduceClass: document.documentElement.classList.contains("reduce-motion"),
    }));
    assert.deepEqual(drawn, { screen: true, reduceClass: journal !== undefined });
    assert.deepEqual(await entrance(page), { app: [], logo: [] });
    await context.close();
  });
}

test("switching reduced motion on while it plays stops it", async () => {
  const { page, context } = await heldPage();
  assert.equal((await entrance(page)).app.length, 1);
  await page.evaluate(() => document.documentElement.classList.add("reduce-motion"));
  assert.deepEqual(await entrance(page), { app: [], logo: [] });
  await context.close();
});

test("a page opened hidden waits until it is shown", async () => {
  const { page, context } = await heldPage((page) =>
    page.addInitScript(() => {
      let state = "hidden";
      Object.defineProperty(document, "visibilityState", { get: () => state });
      (window as unknown as { showPage(): void }).showPage = () => {
        state = "visible";
        document.dispatchEvent(new Event("visibilitychange"));
      };
    }),
  );
  assert.deepEqual((await entrance(page)).app, []);
  await page.evaluate(() => (window as unknown as { showPage(): void }).showPage());
  assert.equal((await entrance(page)).app.length, 1);
  await context.close();
});
