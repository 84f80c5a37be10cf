// The page's cost of one update with many aircraft: the real program (Release build) fed N
// aircraft on loopback, the page in headless Chromium on MAP, then on FLIGHTS, each traced for a
// while through the DevTools trace. For every accepted "flights" reply it reports the script time
// of the update (the merge and the view's changes to the page) and the main-thread time of the
// frame drawn after it (style, layout, paint), and their sum against the 16 ms of a 60 Hz frame,
// with the frame's own steps (style, layout, paint, the compositor's layers) to show where it goes.
// Times are the main thread's own CPU time, so that other work on the machine moves them little.
//   node bench/browser-frames.mjs [--binary PATH] [--aircraft 1000] [--seconds 15]

import path from 'node:path';
import { parseArgs } from 'node:util';
import { fileURLToPath } from 'node:url';
import { Feeder, VantrelServer, makeAircraft, openBrowser, waitFor } from '../tests/browser/harness.mjs';

const top = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const { values } = parseArgs({
  options: {
    binary: { type: 'string', default: path.join(top, 'build/release/app/vantrel') },
    aircraft: { type: 'string', default: '1000' },
    seconds: { type: 'string', default: '15' },
  },
});
const count = Number(values.aircraft);
const seconds = Number(values.seconds);

const RENDER_STEPS = new Set(['UpdateLayoutTree', 'Layout', 'PrePaint', 'Paint', 'Layerize', 'Commit']);
// The frame's steps reported one by one, by their names in the trace.
const FRAME_STEPS = [
  ['style', 'UpdateLayoutTree'],
  ['layout', 'Layout'],
  ['pre-paint', 'PrePaint'],
  ['paint', 'Paint'],
  ['layers', 'Layerize'],
  ['commit', 'Commit'],
];
const CATEGORIES = ['devtools.timeline', 'disabled-by-default-devtools.timeline', 'toplevel', 'blink.console'];

// The renderer's main thread of the page: the one whose trace holds the update marks.
function mainThreadEvents(events) {
  const mark = events.find((e) => e.name === 'TimeStamp' && e.args?.data?.message === 'update-start');
  if (!mark) return [];
  return events.filter((e) => e.pid === mark.pid && e.tid === mark.tid);
}

// The thread time of the outermost events of that name inside the task (a paint holds the paints
// of the layers inside it).
function stepTime(thread, task, name) {
  let total = 0;
  let end = 0;
  for (const e of thread) {
    if (e.ph !== 'X' || e.name !== name || e.ts < task.ts || e.ts + e.dur > task.ts + task.dur || e.ts < end) continue;
    total += e.tdur ?? e.dur;
    end = e.ts + e.dur;
  }
  return total / 1000;
}

// [{script, render, steps}] in milliseconds, one per update.
function updateCosts(events) {
  const thread = mainThreadEvents(events).sort((a, b) => a.ts - b.ts);
  const tasks = thread.filter((e) => e.ph === 'X' && (e.name === 'RunTask' || e.name === 'ThreadControllerImpl::RunTask'));
  const starts = thread.filter((e) => e.name === 'TimeStamp' && e.args?.data?.message === 'update-start');
  const ends = thread.filter((e) => e.name === 'TimeStamp' && e.args?.data?.message === 'update-end');
  const renders = thread.filter((e) => e.ph === 'X' && RENDER_STEPS.has(e.name));
  const costs = [];
  for (const start of starts) {
    const end = ends.find((e) => e.ts >= start.ts);
    if (!end) continue;
    // The first task after the update that draws a frame.
    const frame = tasks.find((t) => t.ts >= end.ts && renders.some((r) => r.ts >= t.ts && r.ts + r.dur <= t.ts + t.dur));
    if (!frame) continue;
    // The thread's own time where the trace has it: other work on the machine does not move it.
    const cpu = start.tts !== undefined && end.tts !== undefined && frame.tdur !== undefined;
    const steps = Object.fromEntries(FRAME_STEPS.map(([label, name]) => [label, stepTime(thread, frame, name)]));
    costs.push(
      cpu
        ? { script: (end.tts - start.tts) / 1000, render: frame.tdur / 1000, cpu, steps }
        : { script: (end.ts - start.ts) / 1000, render: frame.dur / 1000, cpu, steps },
    );
  }
  return costs;
}

function percentile(values, p) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.floor((p / 100) * sorted.length))];
}

function report(tab, costs) {
  const column = (name, pick) => {
    const values = costs.map(pick);
    return `${name} median ${percentile(values, 50).toFixed(1)} ms, 90th ${percentile(values, 90).toFixed(1)} ms, max ${Math.max(...values).toFixed(1)} ms`;
  };
  if (costs.length === 0) {
    console.log(`${tab}: no update traced`);
    return;
  }
  const clock = costs.every((c) => c.cpu) ? 'thread time' : 'wall time';
  console.log(`${tab}: ${costs.length} updates of ${count} aircraft (${clock})`);
  console.log(`  ${column('script', (c) => c.script)}`);
  console.log(`  ${column('frame after it', (c) => c.render)}`);
  console.log(`  ${column('together', (c) => c.script + c.render)}`);
  const steps = FRAME_STEPS.map(([label]) => `${label} ${percentile(costs.map((c) => c.steps[label]), 50).toFixed(1)}`);
  console.log(`  frame steps, medians in ms: ${steps.join(', ')} (the rest: hit tests, intersections, tasks between)`);
}

const server = await VantrelServer.start({ binary: values.binary });
const feeder = new Feeder(server.feedPort, makeAircraft(count));
const { browser, page } = await openBrowser({ width: 1280, height: 800 });
try {
  await page.goto(server.url);
  await page.click('a[data-tab="MAP"]');
  await waitFor(() => page.evaluate((n) => window.vantrel?.map.aircraft.symbols.length === n, count), 'every aircraft on the map', 120000);
  // Marks around every accepted reply's merge and the views' work.
  await page.evaluate(() => {
    const fstate = window.vantrel.fstate;
    const accept = fstate.accept.bind(fstate);
    fstate.accept = (stats, request) => {
      console.timeStamp('update-start');
      accept(stats, request);
      console.timeStamp('update-end');
    };
  });
  for (const tab of ['MAP', 'FLIGHTS']) {
    await page.click(`a[data-tab="${tab}"]`);
    if (tab === 'FLIGHTS') {
      await waitFor(
        () => page.evaluate((n) => window.vantrel.list.order.length === n, count),
        'the rows',
        120000,
      );
    }
    await page.waitForTimeout(3000);
    await browser.startTracing(page, { categories: CATEGORIES });
    await page.waitForTimeout(seconds * 1000);
    const trace = JSON.parse((await browser.stopTracing()).toString());
    report(tab, updateCosts(trace.traceEvents || trace));
  }
} finally {
  await browser.close();
  feeder.stop();
  await server.stop();
}
