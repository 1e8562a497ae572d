import { test } from 'node:test';
import fs from 'node:fs';
import { inPage, openSession } from './session.js';
import { eventually } from './support.js';
test('debug', async () => {
  const driver = await openSession();
  try {
    await inPage(driver, 'await window.__TALVORU_TEST__.projects.openPath(args.repo);', { repo: process.env.DEBUG_REPO });
    await eventually(() => inPage(driver, 'return document.querySelectorAll("[data-hash]").length').then((r) => r.value), (n) => n > 0, 'rows', 30000);
    await new Promise((r) => setTimeout(r, 1500));
    const info = await inPage(driver, `
      const c = document.querySelector('[data-testid="graph-canvas"]');
      const l = document.querySelector('[data-testid="commit-rows"]');
      const ctx = c.getContext('2d');
      const d = ctx.getImageData(0, 0, c.width, c.height).data;
      let painted = 0; for (let i = 3; i < d.length; i += 4) if (d[i] > 0) painted++;
      const copy = document.createElement('canvas'); copy.width = c.width; copy.height = c.height;
      const cc = copy.getContext('2d'); cc.drawImage(c, 0, 0);
      const d2 = cc.getImageData(0, 0, c.width, c.height).data; let painted2 = 0; for (let i = 3; i < d2.length; i += 4) if (d2[i] > 0) painted2++;
      const img = new Image(); img.src = c.toDataURL(); await img.decode();
      const copy3 = document.createElement('canvas'); copy3.width = c.width; copy3.height = c.height;
      const c3 = copy3.getContext('2d'); c3.drawImage(img, 0, 0);
      const d3 = c3.getImageData(0, 0, c.width, c.height).data; let painted3 = 0; for (let i = 3; i < d3.length; i += 4) if (d3[i] > 0) painted3++;
      return { painted2, painted3, w: c.width, h: c.height, cw: c.clientWidth, ch: c.clientHeight, style: c.getAttribute('style'), lh: l.clientHeight, st: l.scrollTop, painted, lane1: getComputedStyle(document.documentElement).getPropertyValue('--lane-1') };`);
    console.log(JSON.stringify(info));
    fs.writeFileSync('/tmp/graph-debug.png', await driver.takeScreenshot(), 'base64');
  } finally { await driver.quit(); }
});
