// Small valid journal documents for tests; overrides set to undefined remove the key.

export const STAMP = "2024-01-01T09:00:00.000Z";

function withOverrides<T extends Record<string, unknown>>(base: T, overrides: Record<string, unknown>): T {
  const out: Record<string, unknown> = { ...base, ...overrides };
  for (const [key, value] of Object.entries(overrides)) if (value === undefined) delete out[key];
  return out as T;
}

export function event(overrides: Record<string, unknown> = {}) {
  const base = {
    id: "e1",
    date: "2024-01-01",
    createdAt: STAMP,
    updatedAt: STAMP,
    deletedAt: null as string | null,
    time: "10:00",
    order: 0,
    text: "event",
    delta: 10,
    unit: "points",
  };
  return withOverrides(base, overrides);
}

export function day(overrides: Record<string, unknown> = {}) {
  const base = {
    id: "d1",
    date: "2024-01-01",
    createdAt: STAMP,
    updatedAt: STAMP,
    deletedAt: null as string | null,
    title: "title",
    note: "note",
  };
  return withOverrides(base, overrides);
}

export function doc() {
  return {
    schemaVersion: 2,
    id: "g1",
    revision: 0,
    createdAt: STAMP,
    updatedAt: STAMP,
    settings: {
      name: "Test",
      initial: 1000,
      theme: "dark",
      reducedMotion: false,
      interpolate: true,
      timeZone: "UTC",
    } as Record<string, unknown>,
    events: [event()] as Record<string, unknown>[],
    days: [day()] as Record<string, unknown>[],
  };
}
