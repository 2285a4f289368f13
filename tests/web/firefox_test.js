// The page in a second engine: Debian's Firefox ESR, headless, driven over
// WebDriver BiDi by puppeteer-core (installed into build/ without any
// browser). It starts, shows the menu, saves an application, and the file
// arrives as a download.
//
//   node tests/web/firefox_test.js SITE NODE_MODULES
'use strict';

const { spawn } = require('child_process');
const fs = require('fs');
const os = require('os');
const path = require('path');

const [site, modules] = process.argv.slice(2);
const puppeteer = require(path.resolve(modules, 'puppeteer-core'));

function serve(dir) {
  const server = spawn('/usr/bin/python3', ['-u', path.join(__dirname, 'static_server.py'), dir],
                       { stdio: ['ignore', 'pipe', 'ignore'] });
  return new Promise((resolve, reject) => {
    server.stdout.once('data', (line) => resolve({ server, url: 'http://127.0.0.1:' + String(line).split(' ')[1].trim() + '/' }));
    server.once('exit', () => reject(new Error('the server did not start')));
  });
}

async function until(what, condition, timeoutMs = 30000) {
  const end = Date.now() + timeoutMs;
  for (;;) {
    const value = await condition();
    if (value) return value;
    if (Date.now() > end) throw new Error('timed out waiting for ' + what);
    await new Promise((r) => setTimeout(r, 30));
  }
}

// The screen's characters, row by row (code page 437 bytes as Latin-1).
const screenText = (page) => page.evaluate(() => {
  const at = Module._vk_text_memory(), rows = [];
  for (let r = 0; r < 25; ++r) {
    let s = '';
    for (let c = 0; c < 80; ++c) s += String.fromCharCode(HEAPU8[at + (r * 80 + c) * 2]);
    rows.push(s);
  }
  return rows;
});

// Until the program waits for a key with its screen shown, and still does
// a moment later.
async function waiting(page, what) {
  await until(what, async () => {
    if (!await page.evaluate(() => Module.vorlisk.waiting)) return false;
    await new Promise((r) => setTimeout(r, 80));
    return page.evaluate(() => Module.vorlisk.waiting);
  });
}

async function main() {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'vorlisk2-firefox-'));
  const downloads = path.join(profile, 'downloads');
  fs.mkdirSync(downloads);
  const { server, url } = await serve(site);
  let browser = null, failed = false;
  try {
    browser = await puppeteer.launch({
      browser: 'firefox', executablePath: '/usr/bin/firefox-esr', headless: true,
      userDataDir: path.join(profile, 'user'),
      extraPrefsFirefox: {
        'browser.download.dir': downloads, 'browser.download.folderList': 2,
        'browser.download.useDownloadDir': true, 'browser.download.always_ask_before_handling_new_types': false,
      },
    });
    const page = await browser.newPage();
    await page.goto(url);
    await until('the start screen', () => page.evaluate(() => !!(window.Module && Module.vorlisk && Module.vorlisk.readyMs !== null)));
    const start = await screenText(page);
    if (!start[3].includes('Press a key or click to start')) throw new Error('start screen: ' + start[3]);

    await page.keyboard.press(' ');  // the start gesture
    await waiting(page, 'the title');
    await page.keyboard.press(' ');
    await waiting(page, 'the menu');
    const menu = (await screenText(page)).join('\n');
    for (const item of ['Application', 'Exit Vorlisk/2']) {
      if (!menu.includes(item)) throw new Error('the menu has no "' + item + '"');
    }
    // The quickest save: the menu's second item, the first role, a name,
    // the last page, F5.
    for (const key of ['ArrowDown', 'Enter', 'Enter', 'text:Q', 'PageDown', 'PageDown', 'F5']) {
      await waiting(page, 'the program to read ' + key);
      if (key.startsWith('text:')) await page.keyboard.type(key.slice(5));
      else await page.keyboard.press(key);
    }
    const file = path.join(downloads, 'xx-QUOR.APP');
    await until('the download', () => fs.existsSync(file) && !fs.existsSync(file + '.part') && fs.statSync(file).size > 0);
    const bytes = fs.readFileSync(file);
    if (!bytes.subarray(0, 15).equals(Buffer.from("Q's Application")))
      throw new Error('the download begins ' + JSON.stringify(bytes.subarray(0, 20).toString('latin1')));
    if (!bytes.subarray(-22).equals(Buffer.from('--End of Application--'))) throw new Error('the download is cut short');
    const kept = await page.evaluate(() => FS.readdir('/QUORVANE'));
    if (!kept.includes('xx-QUOR.APP')) throw new Error('not kept: ' + kept);
    console.log('ok   FirefoxStartsShowsTheMenuSavesAndDownloads');
  } catch (e) {
    failed = true;
    console.log('FAIL FirefoxStartsShowsTheMenuSavesAndDownloads');
    console.log(e && e.stack || e);
  } finally {
    if (browser) await browser.close().catch(() => {});
    server.kill();
    fs.rmSync(profile, { recursive: true, force: true });
  }
  process.exit(failed ? 1 : 0);
}

main();
