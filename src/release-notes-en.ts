// English release notes keyed by version; the updates dialog falls back to the Russian note.

export const ENGLISH_RELEASE_NOTES: Readonly<Record<string, string>> = {
  "2.0.0.2": "Closing the window waits for the last save; long charts are calculated faster.",
  "2.0.0.1":
    "Journal export and import through the system file dialogs, with the file checked before the dialog opens.",
  "2.0.0": "Several charts in a library, a trash that restores for 30 days, and a backup at every save.",
  "1.9.9.19":
    "Sync on demand: the graph snapshot is encrypted on the device with the key from a pairing file.",
  "1.9.9.18": "The chart coin: eighteen symbols, three rim styles and a colour of your own.",
  "1.9.9.17": "English interface; the language is chosen in settings and on first start.",
  "1.9.9.16": "Quick rise and fall buttons merge rapid presses into one event.",
  "1.9.9.15": "Week, month, quarter and year candles; week and month summaries in the ledger.",
  "1.9.9.14": "Moving averages and the volume area on the chart.",
  "1.9.9.13": "Favourite days and the journal view of all day notes.",
  "1.9.9.12": "The chart follows the clock: the current candle grows minute by minute.",
};
