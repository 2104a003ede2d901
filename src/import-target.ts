// Which graph an imported journal replaces. The library keeps graphs by id: a file whose id is
// already stored replaces that graph, wherever it is, and makes it current; only a new id leaves
// every stored graph as it is.
import type { GraphSummary, TrashEntry } from "./desktop-api.js";

export type ImportTarget =
  /** The open graph itself gets the file's content. */
  | { kind: "current"; name: string }
  /** Another graph of the list gets the file's content and becomes current. */
  | { kind: "stored"; name: string; current: string | null }
  /** A graph in the trash comes back with the file's content. */
  | { kind: "trashed"; name: string; current: string | null }
  /** No graph has this id: the file becomes the current graph and the open one stays in the list. */
  | { kind: "new"; current: string | null };

export function importTarget(importedId: string, graphs: GraphSummary[], trash: TrashEntry[]): ImportTarget {
  const current = graphs.find((graph) => graph.active)?.name ?? null;
  const stored = graphs.find((graph) => graph.id === importedId);
  if (stored?.active) return { kind: "current", name: stored.name };
  if (stored) return { kind: "stored", name: stored.name, current };
  const trashed = trash.find((entry) => entry.id === importedId);
  if (trashed) return { kind: "trashed", name: trashed.name, current };
  return { kind: "new", current };
}
