// The banner above the ledger while the starter rhythm still has candles: a way to the first own
// moment, and a way to hide the rhythm for good.
import { localizeUI } from "../i18n.js";
import { commit } from "./commit.js";
import { render } from "./render.js";
import { shell } from "./screens.js";
import { state } from "./state.js";
import { toast } from "./toast.js";

const STARTER_CANDLES = 30;

export function starterBanner(): string {
  const remaining = state.journal?.settings.starter?.remaining ?? 0;
  return localizeUI`<div id="starter-banner" class="starter-banner"${remaining > 0 ? "" : " hidden"}><span>◇ Стартовый ритм · ${remaining}/${STARTER_CANDLES}</span><button type="button" id="starter-add" class="ghost-button">Добавить свой момент +</button><button type="button" id="starter-hide" class="ghost-button">Скрыть стартовый ритм</button></div>`;
}

async function hideStarter(): Promise<void> {
  try {
    await commit((journal) => {
      if (journal.settings.starter) journal.settings.starter.remaining = 0;
      return journal;
    });
    render();
  } catch (error) {
    toast(error);
  }
}

// One listener for the page: the banner is redrawn with every frame of the chart.
document.addEventListener("click", (event) => {
  const target = event.target instanceof Element ? event.target.closest("#starter-add, #starter-hide") : null;
  if (target?.id === "starter-add") shell().actions.openNewEvent();
  else if (target?.id === "starter-hide") void hideStarter();
});
