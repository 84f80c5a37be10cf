// Copies the library files that the page loads from node_modules (installed by `npm ci`, which
// checks each package against the integrity hash in package-lock.json) into files/, where the
// build embeds them in the program. Run after a version change in package.json:
//   npm install && npm run copy-libraries
// and commit the copies with package.json and package-lock.json. With --check it copies nothing
// and exits 1 when a committed copy differs from the installed package.
import { readFileSync, writeFileSync, mkdirSync, existsSync, readdirSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const modules = join(here, 'node_modules');
const files = join(here, 'files');

// [source below node_modules, destination below files]
const copies = [
  ['jquery/dist/jquery.min.js', 'js/jquery.min.js'],
  ['jquery-ui/dist/jquery-ui.min.js', 'js/jquery-ui.min.js'],
  ['bootstrap/dist/js/bootstrap.min.js', 'js/bootstrap.min.js'],
  ['bootswatch/cerulean/bootstrap.min.css', 'css/bootstrap.min.css'],
  ['bootstrap-select/dist/js/bootstrap-select.min.js', 'js/bootstrap-select.min.js'],
  ['bootstrap-select/dist/css/bootstrap-select.min.css', 'css/bootstrap-select.min.css'],
  ['js-cookie/dist/js.cookie.min.js', 'js/js.cookie.min.js'],
  ['leaflet/dist/leaflet.js', 'js/leaflet.js'],
  ['leaflet/dist/leaflet.css', 'css/leaflet.css'],
  ['echarts/dist/echarts.min.js', 'js/echarts.min.js'],
  ['echarts/NOTICE', 'js/echarts.NOTICE.txt'],
  // A module that imports its English texts by the relative path "./locale/en.js".
  ['metar-taf-parser/metar-taf-parser.js', 'js/metar-taf-parser/metar-taf-parser.js'],
  ['metar-taf-parser/locale/en.js', 'js/metar-taf-parser/locale/en.js'],
  ['metar-taf-parser/LICENSE', 'js/metar-taf-parser/LICENSE.txt'],
  ...['eot', 'svg', 'ttf', 'woff', 'woff2'].map((kind) => [
    `bootstrap/dist/fonts/glyphicons-halflings-regular.${kind}`,
    `fonts/glyphicons-halflings-regular.${kind}`,
  ]),
  ...['layers.png', 'layers-2x.png', 'marker-icon.png', 'marker-icon-2x.png', 'marker-shadow.png'].map(
    (name) => [`leaflet/dist/images/${name}`, `css/images/${name}`],
  ),
];

// Source-map comments name files that are not shipped: drop them so that no browser asks.
function withoutSourceMap(path, bytes) {
  if (!/\.(js|css)$/.test(path)) return bytes;
  const text = bytes.toString('utf8').replace(/\n?\/[/*][#@] sourceMappingURL=[^\n]*\s*$/, '\n');
  return Buffer.from(text, 'utf8');
}

const check = process.argv.includes('--check');
if (!existsSync(modules) || readdirSync(modules).length === 0) {
  console.error('node_modules is missing: run `npm ci` in webui/ first');
  process.exit(1);
}
let differing = 0;
for (const [source, destination] of copies) {
  const bytes = withoutSourceMap(source, readFileSync(join(modules, source)));
  const target = join(files, destination);
  if (check) {
    if (!existsSync(target) || !readFileSync(target).equals(bytes)) {
      console.error(`differs from the installed package: files/${destination}`);
      ++differing;
    }
    continue;
  }
  mkdirSync(dirname(target), { recursive: true });
  writeFileSync(target, bytes);
}
if (differing > 0) process.exit(1);
if (!check) console.log(`copied ${copies.length} library files into files/`);
