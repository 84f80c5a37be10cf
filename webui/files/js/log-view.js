// The LOG tab: the server's recent log lines, asked for every second from the last id received;
// the newest 299 lines stay. Lines are inserted as text.

import { asArray } from './format.js';
import { Poller } from './poller.js';

export const MAX_LOG_LINES = 299;
const LEVEL_CLASSES = { 1: 'log-error', 2: 'log-warning', 3: 'log-notice', 4: 'log-info', 5: 'log-debug' };

export class LogView {
  constructor(rpc, container) {
    this.rpc = rpc;
    this.container = container;
    this.lastId = 0;
    this.open = false;
    this.pollers = [new Poller(1000, () => this.poll())];
  }

  poll() {
    if (this.open) return;
    this.open = true;
    this.rpc(
      'getStats',
      { statsType: 'log', index: this.lastId },
      (reply) => {
        this.open = false;
        this.add(asArray(reply.stats));
      },
      () => {
        this.open = false;
      },
    );
  }

  add(entries) {
    const atBottom = this.container.scrollTop + this.container.clientHeight >= this.container.scrollHeight - 4;
    for (const entry of entries) {
      if (!Array.isArray(entry) || entry.length < 3) continue;
      const id = Number(entry[0]);
      if (!Number.isNaN(id)) this.lastId = id;
      const line = document.createElement('div');
      line.className = 'log-line ' + (LEVEL_CLASSES[entry[1]] || '');
      line.textContent = String(entry[2]).replace(/\\n/g, ' ');
      this.container.appendChild(line);
    }
    while (this.container.childElementCount > MAX_LOG_LINES) this.container.firstElementChild.remove();
    if (atBottom) this.container.scrollTop = this.container.scrollHeight;
  }
}
