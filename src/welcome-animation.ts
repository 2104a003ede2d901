// The entrance of the interface: once per page life, after the first screen is drawn.
const DURATION_MS = 520;
const EASING = "cubic-bezier(.2,.7,.2,1)";
let played = false;

function reducedMotion(): boolean {
  return (
    document.documentElement.classList.contains("reduce-motion") ||
    (globalThis.matchMedia?.("(prefers-reduced-motion: reduce)").matches ?? false)
  );
}

function whenVisible(run: () => void): void {
  if (document.visibilityState === "visible") return run();
  const onChange = () => {
    if (document.visibilityState !== "visible") return;
    document.removeEventListener("visibilitychange", onChange);
    run();
  };
  document.addEventListener("visibilitychange", onChange);
}

function play(): void {
  if (reducedMotion()) return;
  const app = document.getElementById("app");
  if (!app) return;
  const animations: Animation[] = [
    app.animate(
      [
        { opacity: 0.65, transform: "translateY(6px)" },
        { opacity: 1, transform: "translateY(0)" },
      ],
      { duration: DURATION_MS, easing: EASING },
    ),
  ];
  const logo = document.querySelector(".brand-logo");
  if (logo) {
    animations.push(
      logo.animate(
        [
          { transform: "scale(0.92)", filter: "drop-shadow(0 0 0 transparent)" },
          { transform: "scale(0.97)", filter: "drop-shadow(0 0 8px var(--accent))", offset: 0.45 },
          { transform: "scale(1)", filter: "drop-shadow(0 0 0 transparent)" },
        ],
        { duration: DURATION_MS, easing: EASING },
      ),
    );
  }
  const cancelAll = () => {
    if (reducedMotion()) for (const animation of animations) animation.cancel();
  };
  const watcher = new MutationObserver(cancelAll);
  watcher.observe(document.documentElement, { attributes: true, attributeFilter: ["class"] });
  const media = globalThis.matchMedia?.("(prefers-reduced-motion: reduce)");
  media?.addEventListener("change", cancelAll);
  void Promise.allSettled(animations.map((animation) => animation.finished)).then(() => {
    watcher.disconnect();
    media?.removeEventListener("change", cancelAll);
  });
}

/** Plays the entrance once; later calls (navigation, re-renders) do nothing. */
export function welcomeEntrance(): void {
  if (played) return;
  played = true;
  if (reducedMotion()) return;
  whenVisible(play);
}
