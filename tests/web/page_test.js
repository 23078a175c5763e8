// The web edition in headless Chromium, served on 127.0.0.1 and opened from
// disk: the picture against the native program's snapshot, the pace, the
// hold, the query's refusals, the scaling rule at several device pixel
// ratios, "Save PNG", a basic accessibility check, and a console free of
// errors.
//   node page_test.js BUILD_DIR
'use strict';
const test = require('node:test');
const assert = require('assert');
const crypto = require('crypto');
const fs = require('fs');
const http = require('http');
const os = require('os');
const path = require('path');
const {Browser} = require('./browser.js');
const png = require('./png.js');

const buildDir = path.resolve(process.argv[2] || 'build/web');
// The native program's snapshot, standard output a terminal (so that the
// title is drawn on the screen, as the page, the console, draws it), made on
// the x87: its digest is the one the native suite gives on every machine.
const nativeFile = path.join(__dirname, 'native_snapshot.png');
const kNativeDigest = 'c98fca786714a9255ebfe6be8e340bc229df1ee905cf29a663baba4ceb1d36fb';
const native = png.decode(fs.readFileSync(nativeFile));
const kToolbar = 48;  // the controls' height in CSS pixels (web/page/shell.html)

const sha256 = bytes => crypto.createHash('sha256').update(bytes).digest('hex');
const white = (image, x, y) => image.rgb[(y * image.width + x) * 3] !== 0;

// A plain static server of the build folder, on a free port of 127.0.0.1.
function serve(folder) {
  const types = {'.html': 'text/html', '.js': 'text/javascript', '.wasm': 'application/wasm'};
  const server = http.createServer((request, response) => {
    const name = decodeURIComponent(new URL(request.url, 'http://x').pathname).replace(/^\/+/, '') || 'index.html';
    const file = path.join(folder, name);
    if (!file.startsWith(folder + path.sep) || !fs.existsSync(file) || !fs.statSync(file).isFile()) {
      response.writeHead(404);
      response.end();
      return;
    }
    response.writeHead(200, {'Content-Type': types[path.extname(file)] || 'application/octet-stream'});
    fs.createReadStream(file).pipe(response);
  });
  return new Promise(resolve => server.listen(0, '127.0.0.1', () => resolve(server)));
}

let browser, server, origin;
test.before(async () => {
  server = await serve(buildDir);
  origin = 'http://127.0.0.1:' + server.address().port;
  browser = await Browser.launch();
});
test.after(async () => {
  await browser.close();
  server.close();
});

async function open(query, width = 1600, height = 1200 + kToolbar, ratio = 1, url = origin + '/index.html') {
  const page = await browser.newPage();
  await page.setViewport(width, height, ratio);
  await page.goto(url + query);
  return page;
}

const finished = 'document.body.dataset.state === "running" && !document.getElementById("save").disabled';

// The page's picture as attributes, compared with the native one's pixels.
async function pictureMatches(page, image = native) {
  const attributes = await page.evaluate('mirquand.picture');
  let differ = 0;
  for (let i = 0; i < 320 * 200; ++i)
    if ((attributes[i] !== 0) !== (image.rgb[3 * i] !== 0 || image.rgb[3 * i + 1] !== 0)) ++differ;
  return differ;
}

// The canvas's own pixels, one sample a screen pixel, against the native picture.
async function canvasDiffers(page) {
  return page.evaluate(`(() => {
    const c = document.getElementById('picture'), box = mirquand.layout.box;
    if (box.width !== 1600 || box.height !== 1200) return [];
    const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
    const out = [];
    for (let y = 0; y < 200; ++y) for (let x = 0; x < 320; ++x) {
      const at = ((box.y + y * 6) * c.width + box.x + x * 5) * 4;
      out.push(d[at], d[at + 1], d[at + 2]);
    }
    return out;
  })()`).then(rgb => rgb.length === 0 ? -1 : rgb.reduce((n, value, i) => n + (value !== native.rgb[i] ? 1 : 0), 0));
}

async function savedPng(page) {
  return Buffer.from(await page.evaluate('(async () => [...new Uint8Array(await (await mirquand.snapshot()).arrayBuffer())])()'));
}

test('the reference is the native snapshot', () => {
  assert.strictEqual(sha256(fs.readFileSync(nativeFile)), kNativeDigest);
});

test('unpaced: the canvas and Save PNG give the native snapshot; the hold ends on a key; it runs again', async () => {
  const page = await open('?pace=0');
  await page.waitFor(finished);
  assert.strictEqual(await canvasDiffers(page), 0);
  const saved = await savedPng(page);
  assert.strictEqual(sha256(saved), kNativeDigest, 'Save PNG gives the native bytes');
  const decoded = png.decode(saved);
  assert.deepStrictEqual([decoded.width, decoded.height], [320, 200]);
  assert.deepStrictEqual(png.chunks(saved).map(c => c.type), ['IHDR', 'PLTE', 'pHYs', 'IDAT', 'IEND']);
  // The button itself: the file that the browser downloads.
  const downloads = fs.mkdtempSync(path.join(os.tmpdir(), 'mirquand-downloads-'));
  await browser.send('Browser.setDownloadBehavior', {behavior: 'allow', downloadPath: downloads});
  await page.evaluate('document.getElementById("save").click()');
  const file = path.join(downloads, 'mirquand.png');
  for (const deadline = Date.now() + 60000; !fs.existsSync(file) && Date.now() < deadline;)
    await new Promise(resolve => setTimeout(resolve, 20));
  assert.strictEqual(sha256(fs.readFileSync(file)), kNativeDigest);
  fs.rmSync(downloads, {recursive: true, force: true});
  // The hold (300 s by default) lasts until a key.
  assert.strictEqual(await page.evaluate('mirquand.ended'), false);
  await page.key('a');
  await page.waitFor('mirquand.ended');
  assert.strictEqual(await page.evaluate('document.body.dataset.status'), '0');
  // The text screen at the end: blank.
  assert.strictEqual(await page.evaluate(`(() => {
    const c = document.getElementById('picture'); const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
    return d.every((v, i) => i % 4 === 3 ? v === 255 : v === 0); })()`), true);
  await page.evaluate('document.getElementById("run").click()');
  await page.waitFor(finished);
  assert.strictEqual(await canvasDiffers(page), 0);
  assert.deepStrictEqual(page.problems, []);
});

test('paced to 3 s: part of the picture in the middle, all of it at the end, one picture a frame', async () => {
  const page = await open('?pace=3&hold=0');
  await page.waitFor('mirquand.paints > 0');
  const middle = await page.evaluate('mirquand.picture');
  let plotted = 0, stray = 0, missing = 0;
  for (let i = 0; i < 320 * 200; ++i) {
    const inNative = native.rgb[3 * i] !== 0;
    if (middle[i] !== 0) ++plotted;
    if (middle[i] !== 0 && !inNative) ++stray;
    if (middle[i] === 0 && inNative) ++missing;
  }
  assert.strictEqual(stray, 0, 'nothing but the native picture\'s dots');
  assert.ok(missing > 0, 'the first picture is not yet the whole one');
  await page.waitFor('mirquand.ended');
  assert.strictEqual(await pictureMatches(page), 0);
  assert.ok(await page.evaluate('mirquand.paints') > 1);
  assert.strictEqual(await page.evaluate('mirquand.mostPaintsInFrame'), 1);
  assert.deepStrictEqual(page.problems, []);
});

test('a refused value is named once in the page\'s text', async () => {
  const cases = [
    ['?pace=abc&hold=0', 'mirquand: pace=abc is not a number of seconds (0 is used)\n'],
    ['?pace=4000&hold=0', 'mirquand: pace=4000 is more than 3600 seconds (0 is used)\n'],
    ['?pace=0&hold=-1', 'mirquand: hold=-1 is not a number of seconds (0 is used)\n'],
    ['?pace=%201&hold=0', 'mirquand: pace=" 1" is not a number of seconds (0 is used)\n'],
    ['?pace=0&hold=0&pace=x', ''],
  ];
  for (const [query, message] of cases) {
    const page = await open(query);
    let dialogs = 0;
    browser.listeners.push(m => { if (m.sessionId === page.sessionId && m.method === 'Page.javascriptDialogOpening') ++dialogs; });
    await page.waitFor('mirquand.ended');
    assert.strictEqual(await page.evaluate('document.getElementById("messages").textContent'), message, query);
    assert.strictEqual(dialogs, 0);
    assert.deepStrictEqual(page.problems, []);
  }
});

// Where 1600 x 1200 device pixels are free, each screen pixel is a block of
// exactly 5 x 6 device pixels of exactly its colour, at any device pixel ratio.
test('the scaling rule on screenshots at device pixel ratios 1, 1.25, 2 and 3, and after a resize', async () => {
  for (const ratio of [1, 1.25, 2, 3]) {
    const width = Math.ceil(1600 / ratio), height = 1200 / ratio + kToolbar;
    const page = await open('?pace=0', 700, 500, ratio);
    await page.waitFor(finished);
    await page.setViewport(width, height, ratio);  // a resize, to the size checked
    await page.waitFor('mirquand.layout.box.width === 1600');
    const shot = png.decode(await page.screenshot());
    // Centred, the odd pixel right, or the nearest device pixel to that
    // where the browser can place a box (at 1/64 CSS pixel).
    const left = Math.floor((shot.width - 1600) / 2);
    let wrong = 0;
    for (let y = 0; y < 1200; ++y)
      for (let x = 0; x < 1600; ++x)
        if (white(shot, left + x, y) !== white(native, Math.floor(x / 5), Math.floor(y / 6)) ||
            (shot.rgb[(y * shot.width + left + x) * 3 + 1] !== 0 && shot.rgb[(y * shot.width + left + x) * 3 + 1] !== 255))
          ++wrong;
    assert.strictEqual(wrong, 0, 'ratio ' + ratio);
    // Black around it, and the controls below it, within 80 CSS pixels.
    for (let y = 0; y < 1200; ++y)
      for (let x = 0; x < shot.width; ++x)
        if ((x < left || x >= left + 1600) && white(shot, x, y)) ++wrong;
    assert.strictEqual(wrong, 0, 'margins at ratio ' + ratio);
    const bar = await page.evaluate('document.getElementById("controls").getBoundingClientRect().toJSON()');
    const canvas = await page.evaluate('document.getElementById("picture").getBoundingClientRect().toJSON()');
    assert.ok(bar.height <= 80 && bar.top >= canvas.bottom - 1 / 64, 'ratio ' + ratio);
    assert.deepStrictEqual(page.problems, []);
  }
});

test('the rule at a size between whole factors: the largest 4:3 box, linear from the whole factor', async () => {
  const page = await open('?pace=0', 1000, 700 + kToolbar, 1);
  await page.waitFor(finished);
  const layout = await page.evaluate('mirquand.layout');
  // 1000 x 700: the box is 933 x 700 (933.3 rounded), centred, enlarged 2 x 3 times first.
  assert.deepStrictEqual(layout.enlarged, [640, 600]);
  assert.deepStrictEqual([layout.box.width, layout.box.height, layout.box.left, layout.box.top], [933, 700, 33, 0]);
  // Linear between the whole factors: grey where white and black dots meet.
  const shot = png.decode(await page.screenshot());
  let grey = 0;
  for (let i = 0; i < shot.rgb.length; i += 3) if (shot.rgb[i] !== 0 && shot.rgb[i] !== 255) ++grey;
  assert.ok(grey > 0);
});

// WCAG 2 relative luminance and contrast, computed in the page from the
// computed styles: a colour over the first opaque background of the element
// or its ancestors (the page's backgrounds are opaque).
const kContrast = `(() => {
  const rgb = text => text.match(/[0-9.]+/g).slice(0, 3).map(Number);
  const linear = c => (c /= 255) <= 0.04045 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
  const luminance = ([r, g, b]) => 0.2126 * linear(r) + 0.7152 * linear(g) + 0.0722 * linear(b);
  const background = element => {
    for (let e = element; e; e = e.parentElement) {
      const colour = getComputedStyle(e).backgroundColor;
      if (!/rgba\\(.*, 0\\)$/.test(colour) && colour !== 'transparent') return rgb(colour);
    }
    return [255, 255, 255];
  };
  const ratio = (a, b) => { const [l, d] = [luminance(a), luminance(b)].sort((x, y) => y - x); return (l + 0.05) / (d + 0.05); };
  return {rgb, background, ratio};
})()`;

test('a basic accessibility check: names, contrast, focus order and focus indicator', async () => {
  // At the end every control is enabled.
  const page = await open('?pace=0&hold=0');
  await page.waitFor('mirquand.ended && !document.getElementById("run").disabled');
  const report = await page.evaluate(`(() => {
    const {rgb, background, ratio} = ${kContrast};
    const controls = [...document.querySelectorAll('button, input, select, textarea, a[href], [tabindex]')];
    const name = e => (e.getAttribute('aria-label') || (e.labels && [...e.labels].map(l => l.textContent).join(' ')) ||
                       e.textContent).trim();
    const texts = [...document.querySelectorAll('button, output, h1, p, label, span')]
      .filter(e => e.offsetParent !== null || getComputedStyle(e).position === 'fixed');
    const canvas = document.getElementById('picture');
    return {
      unnamed: controls.filter(e => !name(e)).map(e => e.id || e.tagName),
      lowContrast: texts.map(e => ({id: e.id || e.tagName, ratio: ratio(rgb(getComputedStyle(e).color), background(e))}))
                        .filter(t => t.ratio < 4.5),
      canvas: {role: canvas.getAttribute('role'), label: (canvas.getAttribute('aria-label') || '').trim()},
      visual: controls.filter(e => !e.disabled && e.tabIndex >= 0)
        .map(e => ({id: e.id, box: e.getBoundingClientRect()}))
        .sort((a, b) => a.box.top - b.box.top || a.box.left - b.box.left).map(c => c.id),
    };
  })()`);
  assert.deepStrictEqual(report.unnamed, [], 'every control has an accessible name');
  assert.deepStrictEqual(report.lowContrast, [], 'text contrast at least 4.5:1');
  assert.strictEqual(report.canvas.role, 'img');
  assert.ok(report.canvas.label.length > 0, 'the canvas has a label');
  assert.ok(report.visual.length >= 3, 'the controls: ' + report.visual.join(', '));

  // Tab walks the controls in their visual order, each with a visible
  // indicator: an outline of 2 px or more at 3:1 against the background.
  await page.evaluate('document.activeElement.blur()');
  const order = [];
  for (let i = 0; i < report.visual.length; ++i) {
    for (const type of ['rawKeyDown', 'keyUp'])
      await page.send('Input.dispatchKeyEvent', {type, key: 'Tab', code: 'Tab', windowsVirtualKeyCode: 9});
    const focused = await page.evaluate(`(() => {
      const {rgb, background, ratio} = ${kContrast};
      const e = document.activeElement, style = getComputedStyle(e);
      return {id: e.id, style: style.outlineStyle, width: parseFloat(style.outlineWidth),
              ratio: style.outlineStyle === 'none' ? 0 : ratio(rgb(style.outlineColor), background(e.parentElement))};
    })()`);
    order.push(focused.id);
    assert.notStrictEqual(focused.style, 'none', 'a focus indicator on ' + focused.id);
    assert.ok(focused.width >= 2 && focused.ratio >= 3, 'the indicator on ' + focused.id + ': ' + JSON.stringify(focused));
  }
  assert.deepStrictEqual(order, report.visual, 'the tab order follows the visual order');
  await page.send('Page.close').catch(() => {});
});

test('the single file, copied alone, runs from disk', async () => {
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'mirquand-single-'));
  try {
    fs.copyFileSync(path.join(buildDir, 'mirquand-single.html'), path.join(folder, 'copy.html'));
    const page = await open('?pace=0', 1600, 1200 + kToolbar, 1, 'file://' + path.join(folder, 'copy.html'));
    await page.waitFor(finished);
    assert.strictEqual(await canvasDiffers(page), 0);
    assert.strictEqual(sha256(await savedPng(page)), kNativeDigest);
    assert.deepStrictEqual(page.problems, []);
  } finally {
    // Removed whether the test passed or not: nothing is left in /tmp.
    fs.rmSync(folder, {recursive: true, force: true});
  }
});
