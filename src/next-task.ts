// A later task of the page's event loop: long work waits for it so that input and frames go first.

/** Resolves in a later task, behind the messages posted before it. */
export function nextTask(): Promise<void> {
  return new Promise((resolve) => {
    const channel = new MessageChannel();
    channel.port1.onmessage = () => {
      channel.port1.close();
      resolve();
    };
    channel.port2.postMessage(null);
  });
}
