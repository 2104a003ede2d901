import { test } from "node:test";
import assert from "node:assert/strict";
import {
  LANGUAGE_KEY,
  localizeHostMessage,
  readLanguage,
  saveLanguage,
  translateStatic,
} from "../../src/i18n.js";
import catalog from "../../src/locale-en.js";

function memoryStorage(initial: Record<string, string> = {}) {
  const data = new Map(Object.entries(initial));
  return {
    data,
    getItem: (key: string) => data.get(key) ?? null,
    setItem: (key: string, value: string) => void data.set(key, value),
  };
}

test("readLanguage picks English only for the exact stored value", () => {
  const cases: [Record<string, string>, string][] = [
    [{ [LANGUAGE_KEY]: "en" }, "en"],
    [{ [LANGUAGE_KEY]: "ru" }, "ru"],
    [{ [LANGUAGE_KEY]: "EN" }, "ru"],
    [{ [LANGUAGE_KEY]: "en " }, "ru"],
    [{}, "ru"],
  ];
  for (const [stored, expected] of cases) assert.equal(readLanguage(memoryStorage(stored)), expected);
  const broken = {
    getItem: () => {
      throw new Error("denied");
    },
    setItem: () => undefined,
  };
  assert.equal(readLanguage(broken), "ru");
});

test("saveLanguage stores ru or en and refuses anything else", () => {
  const storage = memoryStorage();
  saveLanguage("en", storage);
  assert.equal(storage.data.get(LANGUAGE_KEY), "en");
  saveLanguage("ru", storage);
  assert.equal(storage.data.get(LANGUAGE_KEY), "ru");
  for (const bad of ["de", "", null, 1]) {
    assert.throws(() => saveLanguage(bad, storage), { message: "Unsupported language" });
  }
  assert.equal(storage.data.get(LANGUAGE_KEY), "ru");
});

test("translateStatic replaces each fragment and leaves the rest", () => {
  const cases: [string, string][] = [
    ["Меню", "Home"],
    ["45 дней · подробнее", "45 days · detailed"],
    ["Тест · ", "Sample · "],
    ["1ч", "1h"],
    ["<b>Меню</b>", "<b>Home</b>"],
    ['Меню"Сохранено', 'Home"Saved'],
    ["Меню\nНеизвестный фрагмент", "Home\nНеизвестный фрагмент"],
    ["plain latin 12", "plain latin 12"],
    ["Дневник изменился. Повтори сохранение.", "Your journal changed. Please save again."],
    // English quotes, around translated words and around names set between quote marks alike.
    ["Удалить «", "Delete \u201c"],
    ["»?", "\u201d?"],
    [
      "Нажми «Синхронизировать сейчас», когда будешь готов.",
      "Press \u201cSync now\u201d when you are ready.",
    ],
  ];
  for (const [source, expected] of cases) assert.equal(translateStatic(source, "en"), expected, source);
  assert.equal(translateStatic("Меню", "ru"), "Меню");
  assert.equal(translateStatic("Удалить «", "ru"), "Удалить «");
});

test("catalog keys are fragments and values are safe in markup", () => {
  for (const [key, value] of Object.entries(catalog)) {
    assert.match(key, /^[А-Яа-яЁё][^<>"'`{}\r\n]*$/, key);
    assert.equal(key, key.trimEnd(), key);
    assert.doesNotMatch(value, /[А-Яа-яЁё"<>]/, value);
  }
});

test("a host message keeps its variable part and translates the fixed parts", () => {
  const cases: [string, string][] = [
    ["Файл слишком большой", "File is too large"],
    [
      "Не удалось проверить обновления: Connection refused",
      "Could not check for updates: Connection refused",
    ],
    [
      "Обновление недоступно: программа установлена в систему, обновляй её тем же способом, каким она установлена",
      "Updates are not available: the app is installed in the system; update it the same way it was installed",
    ],
    [
      "Выбранный файл не находится в файловой системе: sftp://host/а.json",
      "The chosen file is not in the file system: sftp://host/а.json",
    ],
    ["Некорректный запрос: нет строки command", "Malformed request: no command string"],
    [
      "Не удалось защитить данные: Повреждены настройки приложения: line 3",
      "Could not protect the data: The app's settings are damaged: line 3",
    ],
    ["Незнакомое сообщение: Меню", "Незнакомое сообщение: Меню"],
    ["Permission denied", "Permission denied"],
  ];
  for (const [message, expected] of cases)
    assert.equal(localizeHostMessage(message, "en"), expected, message);
  assert.equal(
    localizeHostMessage("Не удалось проверить обновления: x", "ru"),
    "Не удалось проверить обновления: x",
  );
});

test("a word written with its context shows alone on a Russian page", async () => {
  const { localizeInContext } = await import("../../src/i18n.js");
  assert.equal(localizeInContext("начало истории|Начало"), "Начало");
  assert.equal(localizeInContext("Начало"), "Начало");
});
