// Empty future bars: flat at the last price, never claiming that anything happened there.
import { clockLabel, type Bar } from "./intraday.js";
import { dateAt, minuteAt } from "./timeline.js";

export function appendFutureBars(
  bars: readonly Bar[],
  viewportStart: number,
  viewportEnd: number,
  observedEnd: number,
  interval: number,
  fallbackPrice: number,
): Bar[] {
  if (viewportEnd <= observedEnd) return bars as Bar[];
  const last = bars[bars.length - 1];
  const price = last?.close ?? fallbackPrice;
  const out = bars.slice();
  let cursor = Math.max(viewportStart, observedEnd, last?.to ?? -Infinity);
  while (cursor < viewportEnd) {
    const date = dateAt(cursor);
    const origin = minuteAt(date);
    const startMinute = cursor - origin;
    const boundary = origin + (Math.floor(startMinute / interval) + 1) * interval;
    const to = Math.min(viewportEnd, Math.max(cursor + 1, boundary));
    out.push({
      date,
      time: clockLabel(startMinute),
      endTime: clockLabel(to - origin),
      open: price,
      high: price,
      low: price,
      close: price,
      delta: 0,
      percent: 0,
      recorded: false,
      synthetic: false,
      intraday: true,
      future: true,
      title: "",
      note: "",
      events: [],
      realDelta: 0,
      startMinute,
      endMinute: to - origin,
      from: cursor,
      to,
    });
    cursor = to;
  }
  return out;
}
