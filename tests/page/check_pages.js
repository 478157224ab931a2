// SPDX-License-Identifier: Apache-2.0
// Loads HTML pages in Debian's headless Chromium (through puppeteer-core) and
// reports, as one JSON object on standard output, for each page: the console
// errors and page errors, every request other than the page itself (each is
// blocked), screenshots at 375 and 1280 px, the charts that would be cut
// when printed, and axe-core's serious and critical violations.
//
// Usage: node check_pages.js OUT_DIR PAGE.html...
'use strict';

const fs = require('fs');
const os = require('os');
const path = require('path');
const puppeteer = require('puppeteer-core');
const axe = require('axe-core');

const CHROMIUM_ARGS = [
  '--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
  '--disable-background-networking', '--disable-component-update', '--disable-sync',
];
const WIDTHS = [375, 1280];

// Opens `url` in a new tab that records problems into `found`.
async function open(browser, url, width, found, bypassCsp) {
  const page = await browser.newPage();
  await page.setBypassCSP(bypassCsp);
  await page.setViewport({width, height: 900});
  await page.setRequestInterception(true);
  page.on('request', (request) => {
    if (request.url() === url) return request.continue();
    found.requests.push(request.url());
    return request.abort();
  });
  page.on('console', (message) => {
    if (message.type() === 'error') found.console.push(message.text());
  });
  page.on('pageerror', (error) => found.console.push(String(error)));
  await page.goto(url, {waitUntil: 'load'});
  return page;
}

async function checkPage(browser, file, outDir) {
  const url = 'file://' + path.resolve(file);
  const found = {console: [], requests: [], shots: [], cut_in_print: [], axe: []};
  const base = path.join(outDir, path.basename(file, '.html'));
  for (const width of WIDTHS) {
    const page = await open(browser, url, width, found, false);
    const shot = `${base}-${width}.png`;
    await page.screenshot({path: shot, fullPage: true});
    found.shots.push(shot);
    await page.close();
  }
  // Printed on A4 (about 700 CSS px inside the margins): no chart wider than the page.
  const print = await open(browser, url, 700, found, false);
  await print.emulateMediaType('print');
  found.cut_in_print = await print.evaluate(() =>
    Array.from(document.querySelectorAll('svg'))
      .filter((svg) => svg.getBoundingClientRect().right > document.documentElement.clientWidth + 1)
      .map((svg) => svg.getBoundingClientRect().width));
  await print.close();
  // axe-core runs as a script, which the page's own policy forbids: this tab bypasses it.
  for (const width of WIDTHS) {
    const page = await open(browser, url, width, {console: [], requests: found.requests}, true);
    await page.evaluate(axe.source);
    const result = await page.evaluate(() => axe.run(document, {resultTypes: ['violations']}));
    for (const v of result.violations) {
      if (v.impact === 'serious' || v.impact === 'critical') {
        found.axe.push({width, id: v.id, impact: v.impact, nodes: v.nodes.map((n) => n.html)});
      }
    }
    await page.close();
  }
  return found;
}

async function main() {
  const [outDir, ...files] = process.argv.slice(2);
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'zv-page-chromium-'));
  const browser = await puppeteer.launch({
    executablePath: '/usr/bin/chromium',
    headless: true,
    args: CHROMIUM_ARGS,
    userDataDir: profile,
  });
  const report = {};
  try {
    for (const file of files) report[file] = await checkPage(browser, file, outDir);
  } finally {
    await browser.close();
    fs.rmSync(profile, {recursive: true, force: true});
  }
  process.stdout.write(JSON.stringify(report, null, 1) + '\n');
}

main().catch((error) => {
  process.stderr.write(String(error && error.stack || error) + '\n');
  process.exit(1);
});
