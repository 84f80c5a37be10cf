// The pictures the aircraft layer puts on the map: per aircraft, its icon turned to the track with
// its label rows beside it, made once and made again only when the icon, the turn, the texts or
// their colours change, so that a redraw of the map costs one copy of a picture per aircraft.
// Text is by far the dearest thing to draw: the label rows are kept as a picture of their own,
// and a new turn reuses them. Owned by the AircraftLayer; runs on the page's only thread.

import { ICON_SIZE, LABEL_FONT, LABEL_LINE_HEIGHT, LABEL_OFFSET } from './aircraft-symbols.js';

// The label rows' colours: dark text with a light outline, the other way round on dark maps.
export const LABEL_COLOURS = { light: { text: '#111', outline: '#fff' }, dark: { text: '#e8f0ff', outline: '#000' } };
// The labels' outline: the letters copied a pixel off on each diagonal, unblurred.
const OUTLINE_WIDTH = 1;
const OUTLINE = [
  [1, 1],
  [-1, -1],
  [1, -1],
  [-1, 1],
];
// Half the side of the square that holds the icon at any turn.
export const ICON_REACH = Math.ceil((ICON_SIZE * Math.SQRT2) / 2);

function sameTexts(a, b) {
  return a.length === b.length && a.every((text, i) => text === b[i]);
}

export class AircraftPictures {
  // onLoad() runs when an icon's image has come: the pictures are made again with it.
  constructor(onLoad) {
    this.onLoad = onLoad;
    this.icons = new Map(); // address -> image
    this.kept = new Map(); // ICAO address -> {texts, colours, ratio, labels, icon, turn, picture}
    this.canvas = new OffscreenCanvas(1, 1);
    this.outline = new OffscreenCanvas(1, 1);
    this.colours = LABEL_COLOURS.light;
  }

  setColours(colours) {
    this.colours = colours;
  }

  // An image once loaded (null until then).
  image(src) {
    let image = this.icons.get(src);
    if (image === undefined) {
      image = new Image();
      image.onload = () => {
        for (const kept of this.kept.values()) kept.picture = null;
        this.onLoad();
      };
      image.src = src;
      this.icons.set(src, image);
    }
    return image.complete && image.naturalWidth > 0 ? image : null;
  }

  // The picture of the symbol at the device's pixel ratio: {image, width, height} in the page's
  // pixels, the icon's centre at (ICON_REACH, ICON_REACH).
  pictureOf(symbol, ratio) {
    let kept = this.kept.get(symbol.icao);
    if (kept === undefined) {
      kept = { picture: null, labels: null };
      this.kept.set(symbol.icao, kept);
    }
    if (kept.labels === null || kept.colours !== this.colours || kept.ratio !== ratio || !sameTexts(kept.texts, symbol.labels)) {
      kept.labels?.image.close();
      kept.labels = this.drawLabels(symbol.labels, ratio);
      kept.texts = symbol.labels;
      kept.colours = this.colours;
      kept.ratio = ratio;
      kept.picture = null;
    }
    if (kept.picture === null || kept.icon !== symbol.icon || kept.turn !== symbol.turn) {
      kept.picture?.image.close();
      kept.picture = this.drawPicture(symbol, kept.labels, ratio);
      kept.icon = symbol.icon;
      kept.turn = symbol.turn;
    }
    return kept.picture;
  }

  // Lets go of the pictures of the aircraft not in the set of addresses.
  keepOnly(addresses) {
    for (const [icao, kept] of this.kept) {
      if (addresses.has(icao)) continue;
      kept.labels?.image.close();
      kept.picture?.image.close();
      this.kept.delete(icao);
    }
  }

  // A new canvas size clears it and resets its state.
  static startDrawing(canvas, width, height, ratio) {
    canvas.width = Math.max(1, Math.ceil(width * ratio));
    canvas.height = Math.max(1, Math.ceil(height * ratio));
    const ctx = canvas.getContext('2d');
    ctx.setTransform(ratio, 0, 0, ratio, 0, 0);
    return ctx;
  }

  finishDrawing(width, height) {
    return { image: this.canvas.transferToImageBitmap(), width, height };
  }

  // The rows are written twice: in the outline's colour (copied four times, a pixel off on each
  // diagonal), then in the text's colour over that.
  drawLabels(texts, ratio) {
    const measure = this.canvas.getContext('2d');
    measure.font = LABEL_FONT;
    const sizes = texts.map((text) => measure.measureText(text));
    const width = Math.max(0, ...sizes.map((size) => size.width)) + 2 * OUTLINE_WIDTH;
    const height = texts.length * LABEL_LINE_HEIGHT + 2 * OUTLINE_WIDTH;
    // The baseline on a whole pixel, placed in the line as the page places it: crisp letters.
    const font = sizes[0] || { fontBoundingBoxAscent: LABEL_LINE_HEIGHT, fontBoundingBoxDescent: 0 };
    const baseline = Math.round((LABEL_LINE_HEIGHT - font.fontBoundingBoxAscent - font.fontBoundingBoxDescent) / 2 + font.fontBoundingBoxAscent);
    const write = (ctx, colour) => {
      ctx.font = LABEL_FONT;
      ctx.fillStyle = colour;
      texts.forEach((text, i) => ctx.fillText(text, OUTLINE_WIDTH, OUTLINE_WIDTH + i * LABEL_LINE_HEIGHT + baseline));
    };
    write(AircraftPictures.startDrawing(this.outline, width, height, ratio), this.colours.outline);
    const ctx = AircraftPictures.startDrawing(this.canvas, width, height, ratio);
    ctx.setTransform(1, 0, 0, 1, 0, 0);
    for (const [dx, dy] of OUTLINE) ctx.drawImage(this.outline, dx * ratio, dy * ratio);
    ctx.setTransform(ratio, 0, 0, ratio, 0, 0);
    write(ctx, this.colours.text);
    return this.finishDrawing(width, height);
  }

  drawPicture(symbol, labels, ratio) {
    const labelsLeft = ICON_REACH + LABEL_OFFSET.x - OUTLINE_WIDTH;
    const labelsTop = ICON_REACH + LABEL_OFFSET.y - OUTLINE_WIDTH;
    const width = Math.max(2 * ICON_REACH, labelsLeft + labels.width);
    const height = Math.max(2 * ICON_REACH, labelsTop + labels.height);
    const ctx = AircraftPictures.startDrawing(this.canvas, width, height, ratio);
    const icon = this.image(symbol.icon);
    if (icon) {
      ctx.translate(ICON_REACH, ICON_REACH);
      ctx.rotate((symbol.turn * Math.PI) / 180);
      ctx.drawImage(icon, -ICON_SIZE / 2, -ICON_SIZE / 2, ICON_SIZE, ICON_SIZE);
      ctx.setTransform(1, 0, 0, 1, 0, 0);
    }
    if (labels.height > 2 * OUTLINE_WIDTH) ctx.drawImage(labels.image, labelsLeft * ratio, labelsTop * ratio);
    return this.finishDrawing(width, height);
  }
}
