// The selected aircraft's track cut into coloured and dashed segments.
import { test } from 'node:test';
import assert from 'node:assert/strict';

import { trackSegments } from '../../webui/files/js/track-layer.js';

const point = (lat, alt, gap = false) => ({ lat, lon: 0, alt, gap });

test('track segments by altitude colour, gaps dashed grey from the previous point', () => {
  const cases = [
    { name: 'no points', points: [], segments: [] },
    { name: 'one point draws nothing', points: [point(1, 100)], segments: [] },
    {
      name: 'one colour, one segment',
      points: [point(1, 100), point(2, 200), point(3, 299)],
      segments: [['#ffff00', false, [1, 2, 3]]],
    },
    {
      name: 'a colour change starts at the previous point',
      points: [point(1, 100), point(2, 9240), point(3, 9240)],
      segments: [['#00ff00', false, [1, 2, 3]]],
    },
    {
      name: 'a gap is dashed from the previous point, the next point is solid again',
      points: [point(1, 100), point(2, 100), point(3, 100, true), point(4, 100)],
      segments: [
        ['#ffff00', false, [1, 2]],
        ['#cccccc', true, [2, 3]],
        ['#ffff00', false, [3, 4]],
      ],
    },
    {
      name: 'a gap mark on the first point has nothing to join',
      points: [point(1, 100, true), point(2, 100)],
      segments: [['#ffff00', false, [1, 2]]],
    },
    {
      name: 'ground points are black',
      points: [point(1, -10000), point(2, -10000)],
      segments: [['#000000', false, [1, 2]]],
    },
  ];
  for (const c of cases) {
    const segments = trackSegments(c.points).map((s) => [s.colour, s.dashed, s.points.map(([lat]) => lat)]);
    assert.deepEqual(segments, c.segments, c.name);
  }
});
