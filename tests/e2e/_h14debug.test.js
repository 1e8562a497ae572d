import { test } from 'node:test';
import { inPage } from './session.js';
import { openGallerySession, writeSettings } from './support.js';

test('debug', async () => {
  writeSettings({});
  const driver = await openGallerySession();
  try {
    const r = await inPage(driver, `
      const rows = [...document.querySelectorAll('[role=treeitem]')];
      return rows.map((row) => ({
        text: row.textContent, sw: row.scrollWidth, cw: row.clientWidth, ov: getComputedStyle(row).overflowX,
        kids: [...row.querySelectorAll('*')].filter((e) => e.children.length === 0 || e.tagName === 'SPAN').map((e) => {
          const b = e.getBoundingClientRect(); const s = getComputedStyle(e);
          return e.tagName + '.' + e.className.baseVal ?? e.className;
        }).length,
        html: row.outerHTML.slice(0, 1500),
        boxes: [...row.children].map((e) => { const b = e.getBoundingClientRect(); const s = getComputedStyle(e); return [e.className, Math.round(b.left), Math.round(b.right), s.overflowX, s.textOverflow, s.flexShrink, s.minWidth]; }),
        rowBox: [Math.round(row.getBoundingClientRect().left), Math.round(row.getBoundingClientRect().right)],
      })).filter((r) => r.sw > r.cw);`);
    console.log(JSON.stringify(r.value, null, 1));
  } finally {
    await driver.quit();
  }
});
