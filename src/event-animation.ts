// One short impulse for the bar that holds a just-recorded event: the body grows from where the
// transition started to the real close without overshooting it; history is never replayed.
import type { JournalSettings } from "./domain.js";
import type { Bar } from "./intraday.js";
import type { Geometry } from "./chart-view.js";

export const EVENT_ANIMATION_MS = 420;
export const EVENT_ANIMATION_EASING = "cubic-bezier(.2, .7, .25, 1)";

export type AnimationTone = "up" | "down" | "muted";

export interface EventTransition {
  fromValue?: number;
  /** Called once the impulse has ended, unless a newer one took over meanwhile. */
  onEnd?: () => void;
}

export interface EventAnimationPlan {
  index: number;
  before: number;
  after: number;
  initial: number;
  tone: AnimationTone;
  /** Centre of the bar and y of its real close, where the halo sits. */
  x: number;
  yAfter: number;
  yBefore: number;
  /** The growing body, absent when it would have no height. */
  body: { top: number; height: number; scaleFrom: number; scaleTo: number } | null;
}

/** Off when the graph or the system asks for less motion; on unless the graph switched it off. */
export function eventAnimationAllowed(
  settings: Partial<JournalSettings>,
  systemReducedMotion: boolean,
): boolean {
  return settings.eventAnimation !== false && !settings.reducedMotion && !systemReducedMotion;
}

export function eventBarIndex(bars: readonly Bar[], eventId: string): number {
  return bars.findIndex((bar) => bar.events.some((event) => event.id === eventId));
}

function toneOf(before: number, after: number): AnimationTone {
  if (after > before) return "up";
  if (after < before) return "down";
  return "muted";
}

/** The drawn body width, else the geometry's, else most of a slot, kept within 1 … 24. */
export function animationBodyWidth(geometry: Geometry, drawnWidth?: number): number {
  const width = drawnWidth && Number.isFinite(drawnWidth) ? drawnWidth : geometry.bw || geometry.step * 0.8;
  return Math.min(24, Math.max(1, width));
}

export function eventAnimationPlan(
  bars: readonly Bar[],
  geometry: Geometry,
  eventId: string,
  transition: EventTransition = {},
): EventAnimationPlan | null {
  const index = eventBarIndex(bars, eventId);
  const bar = bars[index];
  if (bar === undefined || !Number.isFinite(bar.open) || !Number.isFinite(bar.close)) return null;
  const before = bar.open;
  const after = bar.close;
  const initial =
    transition.fromValue !== undefined && Number.isFinite(transition.fromValue)
      ? transition.fromValue
      : before;
  // An event that leaves its bar unchanged still shows the body collapsing from where it started.
  const referenceEnd = after === before ? initial : after;
  const yBefore = geometry.y(before);
  const yReference = geometry.y(referenceEnd);
  const span = referenceEnd - before;
  return {
    index,
    before,
    after,
    initial,
    tone: toneOf(before, after),
    x: geometry.x(index),
    yAfter: geometry.y(after),
    yBefore,
    body:
      span === 0
        ? null
        : {
            top: Math.min(yBefore, yReference),
            height: Math.abs(yReference - yBefore),
            scaleFrom: (initial - before) / span,
            scaleTo: (after - before) / span,
          },
  };
}

const SVG_NS = "http://www.w3.org/2000/svg";
let animationNumber = 0;

function svgElement(name: string, attributes: Record<string, string | number>): SVGElement {
  const element = document.createElementNS(SVG_NS, name) as SVGElement;
  for (const [key, value] of Object.entries(attributes)) element.setAttribute(key, String(value));
  return element;
}

function systemPrefersReducedMotion(): boolean {
  return typeof matchMedia === "function" && matchMedia("(prefers-reduced-motion: reduce)").matches;
}

// Overlapping animations of one candle: it reappears with its own opacity once the last one ends.
const hiddenCandles = new WeakMap<SVGElement, { opacity: string; count: number }>();

function hideCandle(candle: SVGElement): void {
  const hidden = hiddenCandles.get(candle) ?? { opacity: candle.style.opacity, count: 0 };
  hidden.count++;
  hiddenCandles.set(candle, hidden);
  candle.style.opacity = "0";
}

function releaseCandle(candle: SVGElement): void {
  const hidden = hiddenCandles.get(candle);
  if (hidden === undefined || --hidden.count > 0) return;
  hiddenCandles.delete(candle);
  if (candle.isConnected) candle.style.opacity = hidden.opacity;
}

function drawnBodyWidth(candle: Element): number | undefined {
  const width = Number(candle.querySelector(".candle-body")?.getAttribute("width"));
  return width > 0 ? width : undefined;
}

/** Plays the impulse over the vector picture of `chart`; false when nothing could start. */
export function animateEventChart(
  chart: HTMLElement,
  bars: readonly Bar[],
  geometry: Geometry,
  eventId: string,
  settings: Partial<JournalSettings>,
  transition: EventTransition = {},
): boolean {
  if (!eventAnimationAllowed(settings, systemPrefersReducedMotion())) return false;
  const plan = eventAnimationPlan(bars, geometry, eventId, transition);
  const layer = chart.querySelector("#chart-svg");
  if (plan === null || layer === null) return false;
  const number = String(++animationNumber);
  const overlay = svgElement("g", {
    class: "event-animation",
    "clip-path": "url(#price-plot)",
    "pointer-events": "none",
  });
  layer.append(overlay);
  chart.dataset.eventAnimation = "playing";
  chart.dataset.eventAnimationId = number;
  const colour = `var(--${plan.tone})`;
  const timing = { duration: EVENT_ANIMATION_MS, easing: EVENT_ANIMATION_EASING, fill: "both" } as const;
  const animations: Animation[] = [];
  const candle = layer.querySelector<SVGElement>(`[data-candle-index="${plan.index}"]`);
  let hiddenCandle: SVGElement | null = null;
  if (candle !== null && plan.body !== null) {
    const width = animationBodyWidth(geometry, drawnBodyWidth(candle));
    const body = svgElement("rect", {
      x: plan.x - width / 2,
      y: plan.body.top,
      width,
      height: plan.body.height,
      fill: colour,
      "data-event-id": eventId,
      "data-bar-index": plan.index,
      "data-before": plan.before,
      "data-after": plan.after,
      "data-initial": plan.initial,
      "data-duration": EVENT_ANIMATION_MS,
    });
    // Scaled about the open, so the body grows out of the real starting value.
    body.style.transformBox = "view-box";
    body.style.transformOrigin = `0px ${plan.yBefore}px`;
    overlay.append(body);
    hideCandle(candle);
    hiddenCandle = candle;
    animations.push(
      body.animate(
        [{ transform: `scaleY(${plan.body.scaleFrom})` }, { transform: `scaleY(${plan.body.scaleTo})` }],
        timing,
      ),
    );
  }
  const halo = svgElement("circle", {
    cx: plan.x,
    cy: plan.yAfter,
    r: 6,
    fill: "none",
    stroke: colour,
    "stroke-width": 1.5,
  });
  overlay.append(halo);
  animations.push(
    halo.animate([{ opacity: 0 }, { opacity: 0.8, offset: 0.3 }, { opacity: 0 }], {
      ...timing,
      easing: "linear",
    }),
  );
  void Promise.allSettled(animations.map((animation) => animation.finished)).then(() => {
    overlay.remove();
    if (hiddenCandle !== null) releaseCandle(hiddenCandle);
    // A newer animation owns the marks once it has started.
    if (chart.dataset.eventAnimationId === number) {
      delete chart.dataset.eventAnimation;
      delete chart.dataset.eventAnimationId;
      transition.onEnd?.();
    }
  });
  return true;
}
