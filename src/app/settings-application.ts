// The settings dialog's application tab: start-up, tray, update checks and the desktop shortcut,
// which the host keeps in its own preferences and saves with its own button.
import type { Preferences } from "../desktop-api.js";
import { localizeUI } from "../i18n.js";
import { PACKAGED_MESSAGE } from "../update-client.js";
import { shell } from "./screens.js";
import { state } from "./state.js";
import { toast } from "./toast.js";
import { userMessage } from "../user-message.js";

const MOBILE_NOTE = "На телефоне запуск и обновления управляются системой и магазином приложений.";
const PORTABLE_NOTE =
  "Версия без установки. Если переместишь EXE, открой его один раз — включённый автозапуск обновит путь. Дневник остаётся в AppData. Обновление пока выполняется заменой EXE.";
const INSTALLED_NOTE = "Настройки запуска сохранены на этом устройстве.";

function portableNote(preferences: Preferences): string {
  return preferences.platform === "linux" ? PACKAGED_MESSAGE : PORTABLE_NOTE;
}

/** What the tab shows for the preferences the host answered. */
export interface ApplicationView {
  mobile: boolean;
  autoStartLabel: string;
  autoUpdatesShown: boolean;
  shortcut: { label: string; status: string; disabled: boolean } | null;
  status: string;
}

export function applicationView(preferences: Preferences): ApplicationView {
  const mobile = preferences.platform === "mobile";
  const desktop = preferences.platform === "win32" || preferences.platform === "linux";
  let shortcut: ApplicationView["shortcut"] = null;
  if (desktop && preferences.desktopShortcutMatches) {
    shortcut = { label: "Ярлык на рабочем столе уже создан", status: "", disabled: true };
  } else if (desktop && preferences.desktopShortcutExists) {
    shortcut = {
      label: "Обновить существующий ярлык",
      status: "Ярлык обновится на месте и откроет эту установку.",
      disabled: false,
    };
  } else if (desktop) {
    shortcut = {
      label: "Создать ярлык на рабочем столе",
      status: "Если ярлык уже есть, второй не создаётся.",
      disabled: false,
    };
  }
  return {
    mobile,
    autoStartLabel:
      preferences.platform === "win32" ? "Запускать вместе с Windows" : "Запускать при входе в систему",
    autoUpdatesShown: !preferences.portable,
    shortcut,
    status: mobile ? MOBILE_NOTE : preferences.portable ? portableNote(preferences) : INSTALLED_NOTE,
  };
}

/** The changes "Сохранить настройки приложения" sends: the tray only goes with autostart. */
export function preferenceChanges(boxes: { autoStart: boolean; tray: boolean; autoUpdates: boolean }) {
  return {
    autoStart: boxes.autoStart,
    tray: boxes.autoStart && boxes.tray,
    autoUpdates: boxes.autoUpdates,
    shortcut: false,
  };
}

export function applicationTab(): string {
  return localizeUI`<form id="application-form" novalidate>
<h3>Запуск и обновления</h3>
<div class="settings-start-rows">
<label class="settings-check"><input type="checkbox" name="autoStart"> <span data-autostart-label>Запускать при входе в систему</span></label>
<div data-tray-row><label class="settings-check"><input type="checkbox" name="tray"> <span>При автозапуске открывать в трее</span></label>
<p class="settings-note">Только запуск вместе с системой уходит в трей. Если открыть Kivo. вручную, появится полное окно.</p></div>
<label class="settings-check" data-auto-updates-row><input type="checkbox" name="autoUpdates"> <span>Проверять обновления автоматически</span></label>
</div>
<p class="settings-note">Дневник работает без сети. Интернет нужен только для проверки обновлений и синхронизации по твоему запросу. Перед установкой обновления появится запрос.</p>
<div class="settings-shortcut" hidden><button type="button" data-shortcut>Создать ярлык на рабочем столе</button><p class="settings-note" data-shortcut-status></p></div>
<p class="settings-status" role="status" aria-live="polite">Загружаю настройки приложения…</p>
<div class="form-footer"><button type="button" class="ghost-button" data-open-updates>Обновления и версии →</button><button type="submit" class="primary-button" id="application-save" disabled>Сохранить настройки приложения</button></div>
</form>`;
}

export function bindApplicationTab(dialog: HTMLElement): void {
  const form = dialog.querySelector<HTMLFormElement>("#application-form");
  if (!form) return;
  const box = (name: string) => form.elements.namedItem(name) as HTMLInputElement;
  const find = <T extends HTMLElement>(selector: string) => form.querySelector<T>(selector)!;
  const status = find<HTMLElement>(".settings-status");
  const save = find<HTMLButtonElement>("#application-save");
  const shortcutButton = find<HTMLButtonElement>("[data-shortcut]");
  let stored: Preferences | null = null;

  const followAutoStart = () => {
    const on = box("autoStart").checked;
    if (!on) box("tray").checked = false;
    box("tray").disabled = !on;
    find<HTMLElement>("[data-tray-row]").hidden = !on;
  };
  const paint = (preferences: Preferences) => {
    stored = preferences;
    const view = applicationView(preferences);
    box("autoStart").checked = preferences.autoStart;
    box("tray").checked = preferences.tray;
    box("autoUpdates").checked = preferences.autoUpdates;
    find<HTMLElement>("[data-autostart-label]").textContent = localizeUI(view.autoStartLabel);
    find<HTMLElement>("[data-auto-updates-row]").hidden = !view.autoUpdatesShown;
    find<HTMLElement>(".settings-start-rows").hidden = view.mobile;
    save.hidden = view.mobile;
    save.disabled = false;
    const shortcut = find<HTMLElement>(".settings-shortcut");
    shortcut.hidden = view.shortcut === null;
    if (view.shortcut) {
      shortcutButton.textContent = localizeUI(view.shortcut.label);
      shortcutButton.disabled = view.shortcut.disabled;
      find<HTMLElement>("[data-shortcut-status]").textContent = localizeUI(view.shortcut.status);
    }
    status.textContent = localizeUI(view.status);
    followAutoStart();
  };

  box("autoStart").addEventListener("change", followAutoStart);
  find<HTMLElement>("[data-open-updates]").addEventListener("click", () => shell().actions.openUpdates());
  form.addEventListener("submit", (event) => {
    event.preventDefault();
    void (async () => {
      save.disabled = true;
      try {
        const changes = preferenceChanges({
          autoStart: box("autoStart").checked,
          tray: box("tray").checked,
          autoUpdates: box("autoUpdates").checked,
        });
        paint(await state.bridge!.configure(changes));
        toast("Настройки приложения сохранены");
      } catch (error) {
        save.disabled = false;
        status.textContent = localizeUI("Не удалось сохранить: ") + userMessage(error);
        toast(status.textContent);
      }
    })();
  });
  shortcutButton.addEventListener("click", () => {
    if (!stored) return;
    const { autoStart, tray, autoUpdates } = stored;
    shortcutButton.disabled = true;
    void (async () => {
      try {
        paint(await state.bridge!.configure({ autoStart, tray, autoUpdates, shortcut: true }));
        toast("Ярлык создан на рабочем столе");
      } catch (error) {
        shortcutButton.disabled = false;
        status.textContent = localizeUI("Не удалось создать ярлык: ") + userMessage(error);
        toast(status.textContent);
      }
    })();
  });
  followAutoStart();
  state.bridge
    ?.preferences()
    .then(paint)
    .catch((error: unknown) => {
      status.textContent = localizeUI("Не удалось прочитать настройки: ") + userMessage(error);
    });
}
