// METAR reports decoded into plain words by the embedded METAR library, and the reports it
// cannot read shown as they came.
import { test } from 'node:test';
import assert from 'node:assert/strict';

import { UNREADABLE_NOTE, metarDecoded } from '../../webui/files/js/metar-text.js';

test('real reports read as plain words, one group a line', () => {
  const cases = [
    {
      name: 'gusts, variable sector, light rain, three cloud layers, negative temperatures',
      report: 'EGLL 151220Z 24015G28KT 210V270 9999 -RA FEW012 BKN025 OVC040 M02/M05 Q1012 NOSIG',
      lines: [
        'EGLL, day 15 at 12:20 UTC',
        'Wind from 240° at 15 kt, gusts 28 kt, varying between 210° and 270°',
        'Visibility 10 km or more',
        'Light rain',
        'Clouds: few at 1200 ft, broken at 2500 ft, overcast at 4000 ft',
        'Temperature -2 °C, dew point -5 °C',
        'Pressure 1012 hPa',
        'Trend: no significant change',
      ],
    },
    {
      name: 'CAVOK, variable wind and a trend',
      report: 'LFPG 151230Z VRB02KT CAVOK 12/08 Q1020 BECMG 4000 BR',
      lines: [
        'LFPG, day 15 at 12:30 UTC',
        'Wind variable at 2 kt',
        'CAVOK: visibility 10 km or more, no cloud below 5000 ft, no significant weather',
        'Temperature 12 °C, dew point 8 °C',
        'Pressure 1020 hPa',
        'Trend: Becoming: visibility 4000 m; mist',
      ],
    },
    {
      name: 'statute miles, inches of mercury, a cumulonimbus layer',
      report: 'KSFO 151256Z 28010KT 1/2SM FG OVC002CB 12/12 A2992',
      lines: [
        'KSFO, day 15 at 12:56 UTC',
        'Wind from 280° at 10 kt',
        'Visibility 0.5 statute miles',
        'Fog',
        'Clouds: overcast at 200 ft (Cumulonimbus)',
        'Temperature 12 °C, dew point 12 °C',
        'Pressure 29.92 inHg',
      ],
    },
    {
      name: 'calm, heavy snow showers, freezing fog, sky obscured, a temporary change',
      report: 'ENGM 151220Z 00000KT 0800 +SHSN FZFG VV002 M08/M09 Q0998 TEMPO 0400 SN',
      lines: [
        'ENGM, day 15 at 12:20 UTC',
        'Wind calm',
        'Visibility 800 m',
        'Heavy showers of snow',
        'Freezing fog',
        'Sky obscured, vertical visibility 200 ft',
        'Temperature -8 °C, dew point -9 °C',
        'Pressure 998 hPa',
        'Trend: Temporary: visibility 400 m; snow',
      ],
    },
    {
      name: 'a missing wind group is left out',
      report: 'EDDF 151220Z /////KT 9999 FEW020 05/02 Q1015',
      lines: ['EDDF, day 15 at 12:20 UTC', 'Visibility 10 km or more', 'Clouds: few at 2000 ft', 'Temperature 5 °C, dew point 2 °C', 'Pressure 1015 hPa'],
    },
    {
      name: 'showers in the vicinity, patches of fog, and showers without their precipitation in a trend',
      report: 'EGPH 151220Z 27012KT 9999 VCSH BCFG FEW015 08/06 Q1008 TEMPO SH',
      lines: [
        'EGPH, day 15 at 12:20 UTC',
        'Wind from 270° at 12 kt',
        'Visibility 10 km or more',
        'Showers in the vicinity',
        'Patches of fog',
        'Clouds: few at 1500 ft',
        'Temperature 8 °C, dew point 6 °C',
        'Pressure 1008 hPa',
        'Trend: Temporary: showers',
      ],
    },
    {
      name: 'showers alone in their place among the groups, thunderstorms with their precipitation, remarks left out',
      report: 'LIRF 151220Z 20008KT 6000 -SH BR +TSRAGR VCTS FEW020CB 18/15 Q1011 RMK SH',
      lines: [
        'LIRF, day 15 at 12:20 UTC',
        'Wind from 200° at 8 kt',
        'Visibility 6000 m',
        'Light showers',
        'Mist',
        'Thunderstorm with heavy rain and hail',
        'Thunderstorm in the vicinity',
        'Clouds: few at 2000 ft (Cumulonimbus)',
        'Temperature 18 °C, dew point 15 °C',
        'Pressure 1011 hPa',
      ],
    },
    {
      name: 'metres per second',
      report: 'UUEE 151230Z 18006MPS 3000 -SN BR OVC006 M12/M14 Q1030',
      lines: ['UUEE, day 15 at 12:30 UTC', 'Wind from 180° at 6 m/s', 'Visibility 3000 m', 'Light snow', 'Mist', 'Clouds: overcast at 600 ft', 'Temperature -12 °C, dew point -14 °C', 'Pressure 1030 hPa'],
    },
  ];
  for (const c of cases) assert.deepEqual(metarDecoded(c.report), { decoded: true, lines: c.lines }, c.name);
});

test('a report the library cannot read is shown as it came, with a note', () => {
  const cases = [
    { report: 'EGLL', lines: ['EGLL', UNREADABLE_NOTE] },
    { report: '<html><body>Not found</body></html>', lines: ['<html><body>Not found</body></html>', UNREADABLE_NOTE] },
    { report: '151220Z EGLL 24015KT', lines: ['151220Z EGLL 24015KT', UNREADABLE_NOTE] },
    { report: '', lines: [UNREADABLE_NOTE] },
    { report: undefined, lines: [UNREADABLE_NOTE] },
  ];
  for (const c of cases) assert.deepEqual(metarDecoded(c.report), { decoded: false, lines: c.lines }, String(c.report));
});
