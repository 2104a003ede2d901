// Every interface text passes through localizeUI. Russian is the source language; the English
// catalog and the language switch plug in here.

export function localizeUI(text: string): string {
  return text;
}
