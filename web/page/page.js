// The page's side of the web edition: it starts the program on load, paints
// its pictures on the canvas by the window's scaling rule, takes keys,
// clicks and taps, shows the program's messages, saves the PNG and runs the
// program again. The program (index.js and its wasm) calls into `page`.
'use strict';
(() => {
  const kColumns = 320, kRows = 200;
  const screen = document.getElementById('screen');
  const canvas = document.getElementById('picture');
  const context = canvas.getContext('2d', {alpha: false});
  const messages = document.getElementById('messages');
  const runButton = document.getElementById('run');
  const saveButton = document.getElementById('save');
  const fullButton = document.getElementById('full');

  const attributes = new Uint8Array(kColumns * kRows);  // the last picture painted
  const colours = new Uint8Array(12);
  let livePicture = null;      // its pointers while in graphics mode
  let graphics = false, havePicture = false, ended = false;
  let inputs = 0, animationFrames = 0, paints = 0, mostPaintsInFrame = 0, paintsInFrame = 0, paintFrame = -1;
  let area = {width: 0, height: 0};  // the screen element in device pixels
  const output = [];           // standard output's bytes, for whoever asks
  const timeline = {};         // performance.now() of the run's moments, for the benchmark

  const tick = () => { animationFrames++; requestAnimationFrame(tick); };
  requestAnimationFrame(tick);

  // The picture's rectangle: the largest 4:3 one in the area (the other side
  // rounded, halves up), centred with the odd pixel right and below. The
  // picture is enlarged by the largest whole factor each way with nearest
  // neighbour, then scaled linearly to the rectangle (not at all where the
  // factor is whole).
  let box = {width: 1, height: 1, left: 0, top: 0};
  const enlarged = document.createElement('canvas');
  function layout() {
    const ratio = window.devicePixelRatio || 1;
    let width = area.width, height = area.height;
    if (width * 3 <= height * 4) height = Math.floor((width * 3 + 2) / 4);
    else width = Math.floor((height * 4 + 1) / 3);
    box = {width: Math.max(width, 1), height: Math.max(height, 1),
           left: Math.floor((area.width - width) / 2), top: Math.floor((area.height - height) / 2)};
    enlarged.width = kColumns * Math.max(1, Math.floor(box.width / kColumns));
    enlarged.height = kRows * Math.max(1, Math.floor(box.height / kRows));
    // The browser lays boxes out at 1/64 CSS pixel: the canvas covers whole
    // device pixels from such a place to such a place (at a ratio of 3 the
    // 1600 x 1200 box takes 1602 x 1200), so that its backing store is the
    // device's pixels one for one and nothing resamples it.
    const left = onLayoutGrid(box.left, ratio, -1), top = onLayoutGrid(box.top, ratio, -1);
    const right = onLayoutGrid(box.left + box.width, ratio, 1), bottom = onLayoutGrid(box.top + box.height, ratio, 1);
    box.x = box.left - left;
    box.y = box.top - top;
    canvas.width = right - left;
    canvas.height = bottom - top;
    canvas.style.left = left / ratio + 'px';
    canvas.style.top = top / ratio + 'px';
    canvas.style.width = (right - left) / ratio + 'px';
    canvas.style.height = (bottom - top) / ratio + 'px';
    draw();
  }

  // The nearest device pixel at or beyond devicePixels (direction -1: before
  // it) that lies on the browser's layout grid.
  function onLayoutGrid(devicePixels, ratio, direction) {
    for (let candidate = devicePixels; Math.abs(candidate - devicePixels) < 64 * ratio; candidate += direction)
      if (candidate >= 0 && Math.abs(candidate / ratio * 64 - Math.round(candidate / ratio * 64)) < 1e-6) return candidate;
    return devicePixels;
  }

  function draw() {
    context.fillStyle = '#000';
    context.fillRect(0, 0, canvas.width, canvas.height);  // the text screen, blank
    if (!graphics || !havePicture) return;
    // Nearest neighbour by whole factors: every pixel a block of exactly its colour.
    const across = enlarged.width / kColumns, down = enlarged.height / kRows;
    const scratch = enlarged.getContext('2d');
    const image = scratch.createImageData(enlarged.width, enlarged.height);
    const words = new Uint32Array(image.data.buffer);
    const palette = new Uint32Array(4);
    for (let i = 0; i < 4; ++i)
      palette[i] = 0xff000000 | colours[3 * i + 2] << 16 | colours[3 * i + 1] << 8 | colours[3 * i];
    const rowWords = enlarged.width;
    for (let row = 0; row < kRows; ++row) {
      const start = row * down * rowWords;
      for (let column = 0; column < kColumns; ++column)
        words.fill(palette[attributes[row * kColumns + column] & 3], start + column * across,
                   start + (column + 1) * across);
      for (let copy = 1; copy < down; ++copy) words.copyWithin(start + copy * rowWords, start, start + rowWords);
    }
    if (enlarged.width === box.width && enlarged.height === box.height) {
      context.putImageData(image, box.x, box.y);
    } else {
      scratch.putImageData(image, 0, 0);
      context.imageSmoothingEnabled = true;
      context.imageSmoothingQuality = 'low';  // linear
      context.drawImage(enlarged, box.x, box.y, box.width, box.height);
    }
  }

  function takePicture(live) {
    attributes.set(live.attributes);
    colours.set(live.colours);
  }

  function say(text) { messages.textContent += text; }

  // What the program calls.
  const page = {
    setMode(mode) {
      graphics = mode !== 0;
      timeline[graphics ? 'graphics' : 'text'] = performance.now();
      if (!graphics) livePicture = null;
      draw();
    },
    paint(liveAttributes, liveColours) {
      livePicture = {attributes: liveAttributes, colours: liveColours};
      takePicture(livePicture);
      if (!havePicture) timeline.firstPicture = performance.now();
      timeline.lastPicture = performance.now();
      havePicture = true;
      paints++;
      paintsInFrame = paintFrame === animationFrames ? paintsInFrame + 1 : 1;
      paintFrame = animationFrames;
      mostPaintsInFrame = Math.max(mostPaintsInFrame, paintsInFrame);
      saveButton.disabled = false;
      draw();
    },
    inputs: () => inputs,
    animationFrames: () => animationFrames,
    output(bytes) { for (const byte of bytes) output.push(byte); },
    message(text) { say(text); },
    ended(status) {
      timeline.ended = performance.now();
      ended = true;
      runButton.disabled = false;
      document.body.dataset.state = 'ended';
      document.body.dataset.status = status;
    },
  };

  // The snapshot as the native program writes it: an indexed PNG of two bits
  // a pixel with the palette and pHYs (6 : 5), one IDAT compressed by the
  // browser's own deflate.
  const crcTable = new Uint32Array(256).map((_, n) => {
    for (let k = 0; k < 8; ++k) n = n & 1 ? 0xedb88320 ^ (n >>> 1) : n >>> 1;
    return n >>> 0;
  });
  function chunk(type, data) {
    const bytes = new Uint8Array(12 + data.length), view = new DataView(bytes.buffer);
    view.setUint32(0, data.length);
    bytes.set([...type].map(c => c.charCodeAt(0)), 4);
    bytes.set(data, 8);
    let crc = 0xffffffff;
    for (let i = 4; i < 8 + data.length; ++i) crc = crcTable[(crc ^ bytes[i]) & 0xff] ^ (crc >>> 8);
    view.setUint32(8 + data.length, (crc ^ 0xffffffff) >>> 0);
    return bytes;
  }
  async function encodePng(pixels, palette) {
    const rowBytes = 1 + kColumns / 4, raw = new Uint8Array(rowBytes * kRows);
    for (let row = 0; row < kRows; ++row)
      for (let byte = 0; byte < kColumns / 4; ++byte) {
        const at = row * kColumns + 4 * byte;
        raw[row * rowBytes + 1 + byte] =
            (pixels[at] & 3) << 6 | (pixels[at + 1] & 3) << 4 | (pixels[at + 2] & 3) << 2 | (pixels[at + 3] & 3);
      }
    const stream = new Blob([raw]).stream().pipeThrough(new CompressionStream('deflate'));
    const compressed = new Uint8Array(await new Response(stream).arrayBuffer());
    // The zlib header as the native encoder writes it for these 16,200
    // bytes: a 16 KiB window (every distance fits in it), default level.
    compressed[0] = 0x68;
    compressed[1] = 0x81;
    const header = new Uint8Array(13), view = new DataView(header.buffer);
    view.setUint32(0, kColumns);
    view.setUint32(4, kRows);
    header.set([2, 3, 0, 0, 0], 8);
    const density = new Uint8Array(9);
    new DataView(density.buffer).setUint32(0, 6);
    new DataView(density.buffer).setUint32(4, 5);
    const parts = [new Uint8Array([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]), chunk('IHDR', header),
                   chunk('PLTE', palette), chunk('pHYs', density), chunk('IDAT', compressed), chunk('IEND', [])];
    return new Blob(parts, {type: 'image/png'});
  }
  // The screen as it stands: the running program's picture, or the last one shown.
  function snapshot() {
    if (livePicture) takePicture(livePicture);
    return encodePng(attributes, colours);
  }
  async function save() {
    const link = document.createElement('a');
    link.href = URL.createObjectURL(await snapshot());
    link.download = 'mirquand.png';
    link.click();
    setTimeout(() => URL.revokeObjectURL(link.href), 10000);
  }

  function toggleFullScreen() {
    if (document.fullscreenElement) document.exitFullscreen();
    else document.documentElement.requestFullscreen().catch(error => say('Full screen refused: ' + error.message + '\n'));
  }
  document.addEventListener('fullscreenchange', () => {
    fullButton.textContent = document.fullscreenElement ? 'Leave full screen' : 'Full screen';
  });

  // A key, click or tap ends the hold (and answers the key prompt); keys that
  // work the page itself do not count.
  document.addEventListener('keydown', event => {
    if (event.key === 'F11' || (event.key === 'Enter' && event.altKey)) {
      event.preventDefault();
      toggleFullScreen();
      return;
    }
    if (['Tab', 'Shift', 'Control', 'Alt', 'Meta'].includes(event.key)) return;
    if (event.target instanceof HTMLButtonElement && (event.key === 'Enter' || event.key === ' ')) return;
    inputs++;
  });
  screen.addEventListener('pointerdown', () => { inputs++; });

  function run() {
    ended = false;
    graphics = havePicture = false;
    livePicture = null;
    output.length = 0;
    messages.textContent = '';
    runButton.disabled = true;
    saveButton.disabled = true;
    document.body.dataset.state = 'running';
    delete document.body.dataset.status;
    for (const moment of Object.keys(timeline)) delete timeline[moment];
    timeline.start = performance.now();
    draw();
    createMirquand({page, arguments: [location.search], print: say, printErr: say,
                    onAbort: what => say('The run stopped: ' + what + '\n')});
  }

  // The area in device pixels, again whenever the page's size or its device
  // pixel ratio changes (zooming fires a resize).
  function measure() {
    const ratio = window.devicePixelRatio || 1, box = screen.getBoundingClientRect();
    area = {width: Math.round(box.width * ratio), height: Math.round(box.height * ratio)};
    layout();
  }
  new ResizeObserver(measure).observe(screen);
  window.addEventListener('resize', measure);

  runButton.addEventListener('click', run);
  saveButton.addEventListener('click', save);
  fullButton.addEventListener('click', toggleFullScreen);
  // For the tests and for anyone at the console: what the page knows.
  window.mirquand = {
    snapshot, output, timeline, get ended() { return ended; }, get inputs() { return inputs; },
    get paints() { return paints; }, get mostPaintsInFrame() { return mostPaintsInFrame; },
    get picture() { return Array.from(attributes); },
    get layout() { return {box, enlarged: [enlarged.width, enlarged.height]}; },
  };
  // The program's script is loaded asynchronously (inline in the single
  // file); the page's load event comes after it either way.
  if (document.readyState === 'complete') run();
  else window.addEventListener('load', run);
})();
