// The one way a failure becomes the text the user reads. Refusals arrive as errors, plain texts or
// host answers ({ message }); the library's and the host's come in Russian, the model's are
// already localised, a lost connection only names the browser's fetch. All leave here in the
// interface language.
import { language, localizeHostMessage, translateStatic, type Language } from "./i18n.js";

const NETWORK_LOST = "Нет связи с сервером. Проверь подключение к сети.";
const UNKNOWN = "Неизвестная ошибка";
// What fetch rejects with when no answer came: Chromium, WebKit and Firefox word it differently.
const FETCH_FAILURES = /^(?:Failed to fetch|Load failed|NetworkError when attempting to fetch resource\.?)$/;

function rawMessage(error: unknown): string {
  if (error instanceof Error) return error.message;
  if (typeof error === "string") return error;
  const message = (error as { message?: unknown } | null | undefined)?.message;
  return typeof message === "string" ? message : String(error ?? "");
}

/** The localised text of any failure, for error lines, status lines and toasts. */
export function userMessage(error: unknown, target: Language = language): string {
  const raw = rawMessage(error).trim();
  if (error instanceof TypeError && FETCH_FAILURES.test(raw)) return translateStatic(NETWORK_LOST, target);
  if (raw === "") return translateStatic(UNKNOWN, target);
  const host = localizeHostMessage(raw, target);
  return host !== raw ? host : translateStatic(raw, target);
}
