// Runs asynchronous operations one at a time in call order; a failed operation does not block the next.
export class OperationQueue {
  private tail: Promise<unknown> = Promise.resolve();

  run<T>(work: () => Promise<T>): Promise<T> {
    const result = this.tail.then(work);
    this.tail = result.catch(() => undefined);
    return result;
  }

  /** Resolves once every operation queued before this call has finished. */
  idle(): Promise<void> {
    return this.tail.then(() => undefined);
  }
}
