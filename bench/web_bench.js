// The web edition's figures, in headless Chromium on loopback (bench/web.sh
// runs it): page load to the first picture, and the walk and the pause
// timed in the page. Prints one JSON object.
//   node bench/web_bench.js BUILD_DIR ROUNDS
'use strict';
const fs = require('fs');
const http = require('http');
const path = require('path');
const {Browser} = require('../tests/web/browser.js');

const buildDir = path.resolve(process.argv[2]);
const rounds = Number(process.argv[3] || 11);
const median = values => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

function serve(folder) {
  const types = {'.html': 'text/html', '.js': 'text/javascript', '.wasm': 'application/wasm'};
  const server = http.createServer((request, response) => {
    const file = path.join(folder, decodeURIComponent(new URL(request.url, 'http://x').pathname));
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

(async () => {
  const server = await serve(buildDir);
  const origin = 'http://127.0.0.1:' + server.address().port;
  const browser = await Browser.launch();
  const result = {firstPicture: [], finishedPicture: [], walk: [], pause: []};
  for (let round = 0; round < rounds; ++round) {
    // Paced as a visitor sees it (the defaults): the first picture drawn.
    let page = await browser.newPage();
    await page.setViewport(1280, 1008, 1);
    await page.goto(origin + '/index.html');
    await page.waitFor('mirquand.timeline.firstPicture !== undefined');
    result.firstPicture.push(await page.evaluate('mirquand.timeline.firstPicture'));
    await page.send('Page.close').catch(() => {});
    // Unpaced: the finished picture.
    page = await browser.newPage();
    await page.setViewport(1280, 1008, 1);
    await page.goto(origin + '/index.html?pace=0&hold=0');
    await page.waitFor('mirquand.ended');
    result.finishedPicture.push(await page.evaluate('mirquand.timeline.lastPicture'));
    // The walk and the pause, each its median of the page's own rounds.
    page = await browser.newPage();
    await page.goto(origin + '/bench/web/walk_pause_bench.html');
    await page.waitFor(`document.getElementById('output') && /pause/.test(document.getElementById('output').value)`, 300);
    const text = await page.evaluate(`document.getElementById('output').value`);
    result.walk.push(Number(/walk ([0-9.]+)/.exec(text)[1]));
    result.pause.push(Number(/pause ([0-9.]+)/.exec(text)[1]));
  }
  await browser.close();
  server.close();
  const summary = {};
  for (const [name, values] of Object.entries(result)) summary[name] = median(values);
  summary.rounds = rounds;
  console.log(JSON.stringify(summary));
})();
