// The handle between the price plot and the volume panel: dragging, keys and a double click set the
// panel's height, which the next frame draws and the storage keeps.
import {
  getVolumePanelHeight,
  resetVolumePanelHeight,
  saveVolumePanelHeight,
  setVolumePanelHeight,
  volumePanelBounds,
} from "../volume-layout.js";
import { currentFrame, drawChart } from "./chart-panel.js";

const RESIZER_STEP = 12;
const RESIZER_BIG_STEP = 32;

export function bindVolumeResizer(chart: HTMLElement): void {
  const resizer = document.getElementById("volume-resizer");
  if (!resizer) return;
  const chartHeight = () => currentFrame()?.geometry.height ?? chart.clientHeight;
  const apply = (height: number) => {
    setVolumePanelHeight(height, chartHeight());
    drawChart();
  };
  let pending: number | null = null;
  let frame = 0;
  let finish: (() => void) | null = null;
  resizer.addEventListener("pointerdown", (down) => {
    if (down.button !== 0) return;
    down.preventDefault();
    down.stopPropagation();
    resizer.setPointerCapture(down.pointerId);
    document.body.classList.add("volume-resizing");
    const scale = (currentFrame()?.geometry.height ?? chart.clientHeight) / Math.max(1, chart.clientHeight);
    const startY = down.clientY;
    const startHeight = getVolumePanelHeight(chartHeight());
    const move = (event: PointerEvent) => {
      event.stopPropagation();
      pending = startHeight + (startY - event.clientY) * scale;
      frame ||= requestAnimationFrame(() => {
        frame = 0;
        if (pending !== null) apply(pending);
      });
    };
    finish = () => {
      cancelAnimationFrame(frame);
      frame = 0;
      if (pending !== null) apply(pending);
      pending = null;
      saveVolumePanelHeight();
      document.body.classList.remove("volume-resizing");
      resizer.removeEventListener("pointermove", move);
      finish = null;
    };
    resizer.addEventListener("pointermove", move);
  });
  for (const type of ["pointerup", "pointercancel", "lostpointercapture"]) {
    resizer.addEventListener(type, (event) => {
      event.stopPropagation();
      finish?.();
    });
  }
  resizer.addEventListener("dblclick", (event) => {
    event.stopPropagation();
    resetVolumePanelHeight();
    drawChart();
  });
  resizer.addEventListener("keydown", (event) => {
    const current = getVolumePanelHeight(chartHeight());
    const step = event.shiftKey ? RESIZER_BIG_STEP : RESIZER_STEP;
    const next: Record<string, () => number | null> = {
      Home: () => resetVolumePanelHeight(),
      End: () => volumePanelBounds(chartHeight()).max,
      ArrowUp: () => current + step,
      ArrowDown: () => current - step,
    };
    const height = next[event.key]?.();
    if (height === undefined || height === null) return;
    event.preventDefault();
    event.stopPropagation();
    apply(height);
    saveVolumePanelHeight();
  });
}
