import { test } from "node:test";
import assert from "node:assert/strict";
import { userMessage } from "../../src/user-message.js";

test("every kind of failure reads in the chosen language", () => {
  const cases: [string, unknown, string, string][] = [
    [
      "a library refusal",
      new Error("Данные уже изменились. Перезапустите приложение перед сохранением."),
      "Your data has changed. Restart the app before saving.",
      "Данные уже изменились. Перезапустите приложение перед сохранением.",
    ],
    [
      "a host answer with a system error after its fixed part",
      { code: "io", message: "Не удалось защитить данные: Повреждены настройки приложения: line 3" },
      "Could not protect the data: The app's settings are damaged: line 3",
      "Не удалось защитить данные: Повреждены настройки приложения: line 3",
    ],
    ["a refusal passed as text", "Этот график удалён", "This chart was deleted", "Этот график удалён"],
    [
      "a model refusal already in English",
      new RangeError("The starting value must be at least 0.01."),
      "The starting value must be at least 0.01.",
      "The starting value must be at least 0.01.",
    ],
    [
      "a lost connection (Chromium)",
      new TypeError("Failed to fetch"),
      "No connection to the server. Check your network connection.",
      "Нет связи с сервером. Проверь подключение к сети.",
    ],
    [
      "a lost connection (WebKit)",
      new TypeError("Load failed"),
      "No connection to the server. Check your network connection.",
      "Нет связи с сервером. Проверь подключение к сети.",
    ],
    ["a failure without words", new Error(""), "Unknown error", "Неизвестная ошибка"],
    ["an unknown Russian text stays as it is", new Error("Незнакомое: x"), "Незнакомое: x", "Незнакомое: x"],
  ];
  for (const [name, error, english, russian] of cases) {
    assert.equal(userMessage(error, "en"), english, name);
    assert.equal(userMessage(error, "ru"), russian, name);
  }
});

test("a type error that is not a lost connection keeps its own text", () => {
  assert.equal(userMessage(new TypeError("x is not a function"), "en"), "x is not a function");
});
