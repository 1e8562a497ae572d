// node pack_grammars.mjs TM_GRAMMARS_DIR OUT_FILE
//
// Packs the TextMate grammars whose licence lets us ship them into one file
// that the highlighter embeds: a first line of JSON, {"scopes":[[scopeName,
// offset, length], ...]}, then every grammar's JSON, minified, at those byte
// offsets counted from the end of the first line. The output is rewritten
// only when its content changes.
import { readFileSync, writeFileSync, existsSync } from 'node:fs';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';

const [dir, out] = process.argv.slice(2);
const allowed = /^(MIT|Apache-2\.0|BSD(-[0-9]-Clause)?|ISC)$/;
const { grammars } = await import(pathToFileURL(join(dir, 'index.js')).href);

const scopes = [];
const bodies = [];
let offset = 0;
for (const g of [...grammars].sort((a, b) => a.scopeName.localeCompare(b.scopeName))) {
  if (!allowed.test(g.license ?? '')) continue;
  const body = Buffer.from(JSON.stringify(JSON.parse(readFileSync(join(dir, 'grammars', `${g.name}.json`), 'utf8'))));
  scopes.push([g.scopeName, offset, body.length]);
  bodies.push(body);
  offset += body.length;
}
const pack = Buffer.concat([Buffer.from(JSON.stringify({ scopes }) + '\n'), ...bodies]);
if (!existsSync(out) || !readFileSync(out).equals(pack)) writeFileSync(out, pack);
