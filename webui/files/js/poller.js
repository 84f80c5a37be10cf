// Runs a task at once and then every period while started. The task may return a promise: the
// next run waits for it only when the task itself says so (FState skips while a request is open).
export class Poller {
  constructor(periodMs, task) {
    this.periodMs = periodMs;
    this.task = task;
    this.timer = null;
  }

  start() {
    if (this.timer !== null) return;
    this.timer = setInterval(() => this.task(), this.periodMs);
    this.task();
  }

  stop() {
    if (this.timer === null) return;
    clearInterval(this.timer);
    this.timer = null;
  }

  get running() {
    return this.timer !== null;
  }
}
