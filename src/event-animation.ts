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
