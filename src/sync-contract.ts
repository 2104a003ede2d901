// Published transfer shapes of a journal. Readers agree on two things: the file is UTF-8 JSON and is
// validated before it replaces any data; a record's date is a local calendar date, never shifted
// when the document is opened in another time zone.

export interface TransferRecord {
  id: string;
  date: string;
  createdAt: string;
  updatedAt: string;
  deletedAt: string | null;
}

export interface TransferEvent extends TransferRecord {
  time: string;
  order: number;
  text: string;
  delta: number;
  unit: "points" | "percent";
  test?: boolean;
  quickMove?: {
    direction: "up" | "down";
    count: number;
    stage: number;
    variant: number;
    lastAt?: string;
  };
}

export interface TransferDay extends TransferRecord {
  title: string;
  note: string;
}

export interface JournalTransferV2 {
  schemaVersion: 2;
  id: string;
  revision: number;
  createdAt: string;
  updatedAt: string;
  settings: {
    name: string;
    initial: number;
    theme: "dark" | "light" | "system";
    reducedMotion: boolean;
    interpolate: boolean;
    timeZone: string;
    [key: string]: unknown;
  };
  events: TransferEvent[];
  days: TransferDay[];
}

export type DevicePlatform = "windows" | "ios" | "android";

/** Record-level exchange; declared for other clients, not used by this program's sync. */
export interface SyncRecord {
  kind: "event" | "day";
  record: TransferEvent | TransferDay;
}

export interface SyncEnvelope {
  graphId: string;
  device: { id: string; platform: DevicePlatform };
  records: SyncRecord[];
}

export interface SyncConflict {
  recordId: string;
  local: SyncRecord;
  remote: SyncRecord;
}

export interface SyncTransport {
  push(envelope: SyncEnvelope): Promise<SyncConflict[]>;
  pull(graphId: string, since: string | null): Promise<SyncEnvelope>;
}
