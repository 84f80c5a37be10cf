// One browser on MAP for the soak test: opens the page at the URL given in headless Chromium
// (through the browser tests' harness: nothing leaves loopback), stays on MAP for the seconds
// given, and fails (exit status 1) when one of the page's scripts throws, a request to the
// program fails, or the page never counts an aircraft (its title, "Vantrel (N)", read every
// 100 ms: the count is of aircraft heard in the last 20 s, so it falls to 0 once the feed has
// ended, which a slowly started page may outlast). Prints "map page showing" once the page shows
// MAP, then one line of figures at the end.
//   node map-page.mjs URL SECONDS

import { mapAircraft, openBrowser, openPage, showTab, waitFor } from '../browser/harness.mjs';

const [url, seconds] = [process.argv[2], Number(process.argv[3])];
const { browser, page } = await openBrowser();
const errors = [];
let answered = 0;
page.on('pageerror', (error) => errors.push(`script error: ${error.message}`));
page.on('requestfinished', (request) => {
  if (request.url().startsWith(url)) ++answered;
});
page.on('requestfailed', (request) => {
  if (request.url().startsWith(url)) errors.push(`request failed: ${request.url()} ${request.failure()?.errorText}`);
});
let markers = 0;
let counted = 0;
try {
  await openPage(page, url);
  await showTab(page, 'MAP');
  console.log('map page showing'); // the test starts the feed now
  const end = Date.now() + seconds * 1000;
  await waitFor(
    async () => {
      counted = Math.max(counted, Number((await page.title()).match(/\((\d+)\)/)?.[1] ?? 0));
      return Date.now() > end;
    },
    'the end of the run',
    seconds * 1000 + 60000,
  );
  // The aircraft drawn inside the map's view (the others lie on the canvas's margin or beyond).
  const view = await page.locator('#map').boundingBox();
  markers = (await mapAircraft(page)).filter((a) => a.x >= view.x && a.x < view.x + view.width && a.y >= view.y && a.y < view.y + view.height).length;
} catch (error) {
  errors.push(error.message);
}
await browser.close();
console.log(
  `map page: ${seconds} s on MAP, ${answered} requests answered, at most ${counted} aircraft counted, ${markers} markers in view`,
);
if (counted === 0) errors.push('no aircraft counted by the page');
if (errors.length > 0) {
  console.log(errors.slice(0, 10).join('\n'));
  process.exit(1);
}
