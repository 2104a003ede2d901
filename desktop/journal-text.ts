// The two-space JSON text of a stored document, made and sent in parts. A large journal's text takes
// the page a good part of a second to make and as long again to hand to the host in one message, so
// its record lists are written a slice at a time, with the page free between slices, and the text
// goes to the host in parts of about a megabyte: a press or a frame never waits for the whole of it.

import { nextTask } from "../src/next-task.js";

export interface PartSizes {
  /** Records written between two moments the page is free. */
  sliceRecords: number;
  /** Characters after which a part is closed. */
  partChars: number;
}

const SIZES: PartSizes = { sliceRecords: 2000, partChars: 1_000_000 };
const RECORD_LISTS = ["events", "days"];
// JSON.stringify({ r: slice }, null, 2) wraps the slice's records, already placed two levels deep,
// in these two texts.
const SLICE_OPENING = '{\n  "r": [\n';
const SLICE_CLOSING = "\n  ]\n}";

/** Consecutive texts gathered into parts of about `partChars` characters. */
class Parts {
  private readonly closed: string[] = [];
  private open: string[] = [];
  private openChars = 0;

  constructor(private readonly partChars: number) {}

  add(text: string): void {
    this.open.push(text);
    this.openChars += text.length;
    if (this.openChars >= this.partChars) this.close();
  }

  finish(): string[] {
    this.close();
    return this.closed;
  }

  private close(): void {
    if (this.open.length === 0) return;
    this.closed.push(this.open.join(""));
    this.open = [];
    this.openChars = 0;
  }
}

function isPlainRecord(value: unknown): value is Record<string, unknown> {
  if (typeof value !== "object" || value === null || Array.isArray(value)) return false;
  const prototype = Object.getPrototypeOf(value) as unknown;
  return (prototype === Object.prototype || prototype === null) && !("toJSON" in value);
}

function isFilledList(value: unknown): value is unknown[] {
  return Array.isArray(value) && value.length > 0;
}

async function addList(parts: Parts, records: unknown[], sliceRecords: number): Promise<void> {
  parts.add("[\n");
  for (let from = 0; from < records.length; from += sliceRecords) {
    if (from > 0) {
      parts.add(",\n");
      await nextTask();
    }
    const text = JSON.stringify({ r: records.slice(from, from + sliceRecords) }, null, 2);
    parts.add(text.slice(SLICE_OPENING.length, -SLICE_CLOSING.length));
  }
  parts.add("\n  ]");
}

/**
 * Two-space JSON, the form of every stored document: exactly the text of
 * `JSON.stringify(document, null, 2)`, in consecutive parts, with the page free between slices of
 * its record lists.
 */
export async function serializeInParts(document: unknown, sizes: PartSizes = SIZES): Promise<string[]> {
  const whole = () => [JSON.stringify(document, null, 2)];
  if (!isPlainRecord(document)) return whole();
  const lists = RECORD_LISTS.filter((name) => isFilledList(document[name]));
  if (lists.length === 0) return whole();
  // The document with its lists emptied keeps every field in place. A top-level field alone starts
  // a line with two spaces: deeper ones have more, and no string holds a line break.
  const emptied: Record<string, unknown> = { ...document };
  for (const name of lists) emptied[name] = [];
  const shell = JSON.stringify(emptied, null, 2);
  const places = lists
    .map((name) => {
      const field = `\n  ${JSON.stringify(name)}: []`;
      return { name, start: shell.indexOf(field) + field.length - 2 };
    })
    .sort((a, b) => a.start - b.start);
  const parts = new Parts(sizes.partChars);
  let from = 0;
  for (const { name, start } of places) {
    parts.add(shell.slice(from, start));
    await addList(parts, document[name] as unknown[], sizes.sliceRecords);
    from = start + 2;
  }
  parts.add(shell.slice(from));
  return parts.finish();
}
