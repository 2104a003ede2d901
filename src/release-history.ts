// The versions of this build and their notes, newest first. The build fills the list from
// CHANGELOG.md; without it (tests, plain TypeScript runs) one fallback entry stands in.

export interface ReleaseEntry {
  version: string;
  notes: string;
}

export const APP_VERSION = "2.0.0.2";

declare const KIVO_RELEASE_HISTORY: ReleaseEntry[] | undefined;

const FALLBACK_HISTORY: ReleaseEntry[] = [
  {
    version: "2.0.0",
    notes:
      "Несколько графиков в библиотеке, корзина с восстановлением в течение 30 дней и резервная копия при каждом сохранении.",
  },
];

export const RELEASE_HISTORY: ReleaseEntry[] =
  typeof KIVO_RELEASE_HISTORY !== "undefined" ? KIVO_RELEASE_HISTORY : FALLBACK_HISTORY;
