// The aircraft's label rows as the map draws them: written once into a slot of a large canvas
// (pages of slots, one slot per aircraft) and written again only when the texts or their colours
// change, so that a redraw of the map copies each aircraft's labels from its slot. Text is by far
// the dearest thing a canvas draws. Owned by the AircraftLayer; runs on the page's only thread.

import { LABEL_FONT, LABEL_LINE_HEIGHT } from './aircraft-symbols.js';

// The label rows' colours: dark text with a light outline, the other way round on dark maps.
export const LABEL_COLOURS = { light: { text: '#111', outline: '#fff' }, dark: { text: '#e8f0ff', outline: '#000' } };
// The labels' outline: the letters copied a pixel off on each diagonal, unblurred.
export const OUTLINE_WIDTH = 1;
const OUTLINE = [
  [1, 1],
  [-1, -1],
  [1, -1],
  [-1, 1],
];
// A slot's width: longer texts are cut. A page's side. Both in the page's pixels.
const SLOT_WIDTH = 160;
const PAGE_SIZE = 1024;

function sameTexts(a, b) {
  return a.length === b.length && a.every((text, i) => text === b[i]);
}

export class LabelPages {
  constructor() {
    this.colours = LABEL_COLOURS.light;
    this.layout = null; // {ratio, rows, colours}: a change starts the pages over
    this.reset();
  }

  setColours(colours) {
    this.colours = colours;
  }

  reset() {
    this.pages = [];
    this.made = 0; // slots made on the pages
    this.free = []; // slots let go
    this.slots = new Map(); // ICAO address -> {page, x, y, texts}
  }

  // Where the symbol's labels are, for a drawImage: {canvas, x, y, width, height} in the canvas's
  // pixels (ratio to the page's).
  labelsOf(symbol, rows, ratio) {
    const layout = this.layout;
    if (layout === null || layout.ratio !== ratio || layout.rows !== rows || layout.colours !== this.colours) {
      this.layout = { ratio, rows, colours: this.colours };
      this.reset();
    }
    const height = rows * LABEL_LINE_HEIGHT + 2 * OUTLINE_WIDTH;
    let slot = this.slots.get(symbol.icao);
    if (slot === undefined) {
      slot = this.free.pop() || this.newSlot(height);
      slot.texts = null;
      this.slots.set(symbol.icao, slot);
    }
    if (slot.texts === null || !sameTexts(slot.texts, symbol.labels)) {
      this.write(slot, symbol.labels, height, ratio);
      slot.texts = symbol.labels;
    }
    return { canvas: slot.page, x: slot.x * ratio, y: slot.y * ratio, width: SLOT_WIDTH * ratio, height: height * ratio };
  }

  newSlot(height) {
    const perRow = Math.floor(PAGE_SIZE / SLOT_WIDTH);
    const perPage = perRow * Math.floor(PAGE_SIZE / height);
    const index = this.made++;
    const pageIndex = Math.floor(index / perPage);
    if (pageIndex === this.pages.length) {
      const ratio = this.layout.ratio;
      this.pages.push(new OffscreenCanvas(Math.ceil(PAGE_SIZE * ratio), Math.ceil(PAGE_SIZE * ratio)));
    }
    const inPage = index % perPage;
    return { page: this.pages[pageIndex], x: (inPage % perRow) * SLOT_WIDTH, y: Math.floor(inPage / perRow) * height };
  }

  // Lets go of the slots of the aircraft not in the set of addresses: others take them.
  keepOnly(addresses) {
    for (const [icao, slot] of this.slots) {
      if (addresses.has(icao)) continue;
      this.slots.delete(icao);
      this.free.push(slot);
    }
  }

  // The rows in the outline's colour four times, a pixel off on each diagonal, then in the
  // text's colour over them; the baseline on a whole pixel, placed in the line as the page
  // places it, for crisp letters.
  write(slot, texts, height, ratio) {
    const ctx = slot.page.getContext('2d');
    ctx.setTransform(ratio, 0, 0, ratio, 0, 0);
    ctx.clearRect(slot.x, slot.y, SLOT_WIDTH, height);
    if (texts.length === 0) return;
    ctx.save();
    ctx.beginPath();
    ctx.rect(slot.x, slot.y, SLOT_WIDTH, height);
    ctx.clip();
    ctx.font = LABEL_FONT;
    if (this.baseline === undefined) {
      const font = ctx.measureText(texts[0]);
      this.baseline = Math.round((LABEL_LINE_HEIGHT - font.fontBoundingBoxAscent - font.fontBoundingBoxDescent) / 2 + font.fontBoundingBoxAscent);
    }
    const left = slot.x + OUTLINE_WIDTH;
    const top = slot.y + OUTLINE_WIDTH + this.baseline;
    ctx.fillStyle = this.colours.outline;
    texts.forEach((text, i) => {
      for (const [dx, dy] of OUTLINE) ctx.fillText(text, left + dx, top + i * LABEL_LINE_HEIGHT + dy);
    });
    ctx.fillStyle = this.colours.text;
    texts.forEach((text, i) => ctx.fillText(text, left, top + i * LABEL_LINE_HEIGHT));
    ctx.restore();
  }
}
