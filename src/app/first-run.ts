// The first-run dialog: how the program starts (autostart, tray, desktop shortcut) and whether it
// checks for updates by itself. It returns at every start until the choices have been sent once.
import type { Preferences } from "../desktop-api.js";
import { localizeUI } from "../i18n.js";
import { bridge, showError } from "./graph-view.js";
import { closeModal, modal } from "./modal.js";
import { bindLanguageSelector, languageSelector } from "./onboarding.js";
import type { ShellPart } from "./screens.js";
import { toast } from "./toast.js";

export interface StartChoices {
  autoStart: boolean;
  tray: boolean;
  shortcut: boolean;
  autoUpdates: boolean;
}

/** The request `configure` gets: the tray only ever together with autostart. */
export function startChoices(form: HTMLFormElement): StartChoices {
  const ticked = (name: string) => (form.elements.namedItem(name) as HTMLInputElement).checked;
  const autoStart = ticked("autoStart");
  return {
    autoStart,
    tray: autoStart && ticked("tray"),
    shortcut: ticked("shortcut"),
    autoUpdates: ticked("autoUpdates"),
  };
}

function checkbox(name: string, label: string, checked: boolean, extra = ""): string {
  return `<label class="check-field" data-field="${name}"${extra}><input type="checkbox" name="${name}"${checked ? " checked" : ""}>${label}</label>`;
}

function formMarkup(preferences: Preferences): string {
  const autoStartLabel =
    preferences.platform === "win32"
      ? localizeUI("Запускать вместе с Windows")
      : localizeUI("Запускать при входе в систему");
  // The dialog opens over onboarding, so it carries onboarding's language choice too.
  return localizeUI`<p class="modal-eyebrow">ПЕРВЫЙ ЗАПУСК</p><h2>Как запускать Kivo.</h2>
<p class="modal-description">Дневники и темы сохраняются на этом устройстве. Эти настройки можно изменить позже.</p>
${languageSelector("first-run-language")}
<form id="application-form" class="dialog-form">
${checkbox("autoStart", autoStartLabel, preferences.autoStart)}
${checkbox("tray", localizeUI("При автозапуске открывать в трее"), preferences.autoStart && preferences.tray)}
<p class="field-note">Обычный запуск из ярлыка всегда открывает полное окно.</p>
${checkbox("shortcut", localizeUI("Создать ярлык на рабочем столе"), false)}
${checkbox("autoUpdates", localizeUI("Проверять обновления автоматически"), preferences.autoUpdates, preferences.portable ? " hidden" : "")}
<p class="field-note">Дневник работает без сети. Интернет нужен только для проверки обновлений и синхронизации по твоему запросу. Обновление устанавливается после твоего подтверждения.</p>
<p class="form-error" role="alert"></p>
<div class="form-footer"><button type="submit" id="application-submit" class="primary-button">Продолжить</button></div>
</form>`;
}

/** The tray choice is shown and enabled only while autostart is ticked; unticking clears it. */
function followAutoStart(form: HTMLFormElement): void {
  const autoStart = form.elements.namedItem("autoStart") as HTMLInputElement;
  const tray = form.elements.namedItem("tray") as HTMLInputElement;
  if (!autoStart.checked) tray.checked = false;
  tray.disabled = !autoStart.checked;
  tray.closest<HTMLElement>("label")!.hidden = !autoStart.checked;
}

async function submitChoices(form: HTMLFormElement): Promise<void> {
  const submit = form.querySelector<HTMLButtonElement>("#application-submit")!;
  submit.disabled = true;
  try {
    await bridge().configure({ ...startChoices(form) });
    closeModal();
  } catch (error) {
    showError(form, error);
    submit.disabled = false;
  }
}

export async function applicationForm(): Promise<void> {
  let preferences: Preferences;
  try {
    preferences = await bridge().preferences();
  } catch (error) {
    return toast(error);
  }
  const dialog = modal(formMarkup(preferences), { enterConfirm: "#application-submit" });
  const form = dialog.querySelector<HTMLFormElement>("#application-form")!;
  bindLanguageSelector(dialog.querySelector<HTMLSelectElement>("#first-run-language"));
  followAutoStart(form);
  form.querySelector("[name=autoStart]")?.addEventListener("change", () => followAutoStart(form));
  form.addEventListener("submit", (event) => {
    event.preventDefault();
    void submitChoices(form);
  });
}

export function createFirstRun(): ShellPart<"openFirstRun"> {
  return { actions: { openFirstRun: () => void applicationForm() } };
}
