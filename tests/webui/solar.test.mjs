// The sun's position and the outlines of the map's night shading.
import { test } from 'node:test';
import assert from 'node:assert/strict';

import { nightOutline, sunAltitude, sunPosition } from '../../webui/files/js/solar.js';

const times = [
  ['June solstice, noon UTC', Date.UTC(2026, 5, 21, 12)],
  ['December solstice, 03:00 UTC', Date.UTC(2026, 11, 21, 3)],
  ['March equinox, 18:30 UTC', Date.UTC(2027, 2, 20, 18, 30)],
];

test('the sun stands where the almanac has it', () => {
  const june = sunPosition(Date.UTC(2026, 5, 21, 12));
  assert.ok(Math.abs(june.declination - 23.44) < 0.1, `declination ${june.declination}`);
  assert.ok(Math.abs(june.subsolarLon) < 1, `subsolar longitude ${june.subsolarLon}`);
  const march = sunPosition(Date.UTC(2027, 2, 20, 18, 30));
  assert.ok(Math.abs(march.declination) < 0.5, `declination ${march.declination}`);
  assert.ok(Math.abs(sunAltitude(Date.UTC(2026, 5, 21, 12), 23.44, 0) - 90) < 1);
});

test('every point of a night outline has the sun at its altitude', () => {
  for (const [name, ms] of times) {
    for (const altitude of [-0.833, -6, -12, -18]) {
      const outline = nightOutline(ms, altitude);
      const onCircle = outline.filter(([lat]) => Math.abs(lat) < 90);
      assert.ok(onCircle.length >= 180, name);
      for (const [lat, lon] of onCircle) {
        assert.ok(Math.abs(sunAltitude(ms, lat, lon) - altitude) < 1e-6, `${name} at ${altitude}: ${lat},${lon}`);
      }
      for (let i = 1; i < onCircle.length; ++i) {
        assert.ok(Math.abs(onCircle[i][1] - onCircle[i - 1][1]) < 180, `${name}: no jump in longitude`);
      }
    }
  }
});

test('an outline round a pole is closed over the dark pole', () => {
  const june = nightOutline(Date.UTC(2026, 5, 21, 12), -6);
  assert.deepEqual(
    june.slice(-2).map(([lat]) => lat),
    [-90, -90],
  );
  const december = nightOutline(Date.UTC(2026, 11, 21, 3), -6);
  assert.deepEqual(
    december.slice(-2).map(([lat]) => lat),
    [90, 90],
  );
  // Near the equinox the deepest twilight holds neither pole: a closed ring.
  const march = nightOutline(Date.UTC(2027, 2, 20, 18, 30), -18);
  assert.ok(march.every(([lat]) => Math.abs(lat) < 90));
  assert.ok(Math.abs(march[0][1] - march.at(-1)[1]) < 1e-6);
});
