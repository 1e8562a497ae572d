// node bench/highlight_input.mjs ts|cpp LINES [SEED]
//
// Writes LINES lines of varied source to stdout for bench/highlight.sh: every
// block draws fresh identifiers, literals, nesting depth, comments and (for
// TypeScript) template strings, so no two stretches of the file are alike and
// a memo of whole lines or line states gains only what it would on real code.
// The same seed gives the same file.

const [kind, linesArg, seedArg] = process.argv.slice(2);
const want = Number(linesArg);
if (!["ts", "cpp"].includes(kind) || !(want > 0)) {
  console.error("usage: highlight_input.mjs ts|cpp LINES [SEED]");
  process.exit(2);
}

// A small deterministic generator (mulberry32).
let state = Number(seedArg ?? 20) >>> 0;
function random() {
  state = (state + 0x6d2b79f5) >>> 0;
  let t = state;
  t = Math.imul(t ^ (t >>> 15), t | 1);
  t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
  return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
}
const int = (n) => Math.floor(random() * n);
const pick = (xs) => xs[int(xs.length)];
const chance = (p) => random() < p;

const syllables = ["al", "be", "cor", "da", "el", "fin", "gro", "hal", "in", "jo", "ka", "lum", "mer", "no", "or",
  "pa", "qui", "ra", "sol", "ta", "ul", "ve", "wen", "xi", "yo", "zed"];
let serial = 0;
function word() {
  let w = "";
  for (let i = 0, n = 1 + int(2) + int(2); i < n; i++) w += pick(syllables);
  return w;
}
const lower = () => word() + (chance(0.3) ? String(serial++ % 97) : "");
const camel = () => lower() + word().replace(/^./, (c) => c.toUpperCase());
const upper = () => camel().replace(/^./, (c) => c.toUpperCase());
const prose = () => Array.from({ length: 2 + int(5) }, word).join(" ");
const separator = kind === "cpp" ? "'" : "_";
const number = () =>
  pick([
    () => String(int(1000)),
    () => `${int(100)}.${int(100)}`,
    () => `0x${int(65536).toString(16)}`,
    () => `${int(9)}.${int(9)}e${int(20) - 10}`,
    () => `${int(9)}${separator}${String(int(1000)).padStart(3, "0")}`,
  ])();
const string = (q) => q + prose().slice(0, 3 + int(20)) + (chance(0.2) ? "\\n" : "") + q;

function tsExpression(depth = 0) {
  const leaf = () =>
    pick([
      () => lower(),
      () => number(),
      () => string(pick(['"', "'"])),
      () => `this.${camel()}`,
      () => `${lower()}.${camel()}(${depth < 2 ? tsExpression(depth + 1) : ""})`,
      () => `\`${word()} \${${lower()}} ${word()}${chance(0.3) ? ` \${${lower()}.${word()} ?? ${number()}}` : ""}\``,
      () => `/${word()}[a-z]+\\d{${int(4)}}$/${pick(["", "i", "g"])}`,
      () => `[${lower()}, ${number()}]`,
      () => `{ ${lower()}: ${number()}, ${camel()} }`,
      () => pick(["true", "false", "null", "undefined"]),
    ])();
  if (depth > 0 || chance(0.6)) return leaf();
  return pick([
    () => `${leaf()} ${pick(["+", "-", "*", "&&", "||", "??", "===", "!==", "<", ">="])} ${tsExpression(depth + 1)}`,
    () => `${leaf()} ? ${leaf()} : ${tsExpression(depth + 1)}`,
    () => `(${lower()}: ${pick(["number", "string", upper()])}) => ${tsExpression(depth + 1)}`,
    () => `await ${lower()}.${camel()}(${leaf()})`,
    () => `${leaf()} as ${upper()}`,
  ])();
}
const tsType = () =>
  pick([
    () => pick(["string", "number", "boolean", "unknown", "void"]),
    () => upper(),
    () => `${upper()}<${pick(["string", upper()])}>`,
    () => `${pick(["string", "number"])}[]`,
    () => `"${word()}" | "${word()}"`,
    () => `readonly ${upper()}[]`,
  ])();

function tsStatements(out, indent, depth) {
  const pad = "  ".repeat(indent);
  for (let i = 0, n = 2 + int(5); i < n; i++) {
    const kind = int(depth > 1 ? 6 : 8);
    if (kind === 0) out.push(`${pad}const ${lower()}: ${tsType()} = ${tsExpression()};`);
    else if (kind === 1) out.push(`${pad}let ${camel()} = ${tsExpression()};${chance(0.3) ? ` // ${prose()}` : ""}`);
    else if (kind === 2) out.push(`${pad}${lower()}.${camel()}(${tsExpression()}, ${tsExpression()});`);
    else if (kind === 3) out.push(`${pad}return ${tsExpression()};`);
    else if (kind === 4) out.push(`${pad}// ${prose()}`);
    else if (kind === 5) out.push(`${pad}this.${camel()} = \`\${${lower()}}/${word()}/\${${tsExpression(2)}}\`;`);
    else {
      const head = pick([
        () => `if (${tsExpression()}) {`,
        () => `for (const ${lower()} of ${lower()}.${camel()}()) {`,
        () => `while (${lower()} < ${number()}) {`,
        () => `try {`,
        () => `switch (${lower()}) {`,
      ])();
      out.push(pad + head);
      if (head.startsWith("switch")) {
        for (let c = 0, m = 1 + int(3); c < m; c++) {
          out.push(`${pad}  case ${string('"')}:`);
          tsStatements(out, indent + 2, depth + 1);
        }
        out.push(`${pad}  default:`, `${pad}    break;`);
      } else {
        tsStatements(out, indent + 1, depth + 1);
      }
      if (head === "try {") {
        out.push(`${pad}} catch (${lower()}) {`);
        tsStatements(out, indent + 1, depth + 1);
      }
      out.push(`${pad}}`);
    }
  }
}

function tsBlock(out) {
  const kind = int(8);
  if (kind === 0) {
    out.push(`import { ${camel()}, ${upper()} } from "${pick([".", "..", "@app"])}/${word()}/${word()}";`);
    if (chance(0.5)) out.push(`import type { ${upper()} } from "./${word()}";`);
  } else if (kind === 1) {
    out.push("/**", ` * ${prose()}`, ` * @param ${lower()} ${prose()}`, " */");
    out.push(`export function ${camel()}(${lower()}: ${tsType()}, ${lower()} = ${number()}): ${tsType()} {`);
    tsStatements(out, 1, 0);
    out.push("}");
  } else if (kind === 2) {
    out.push(`export interface ${upper()}${chance(0.4) ? `<T = ${tsType()}>` : ""} {`);
    for (let i = 0, n = 2 + int(6); i < n; i++)
      out.push(`  ${chance(0.3) ? "readonly " : ""}${lower()}${chance(0.3) ? "?" : ""}: ${tsType()};`);
    out.push("}");
  } else if (kind === 3) {
    out.push(`export class ${upper()} extends ${upper()} implements ${upper()} {`);
    out.push(`  private readonly ${camel()} = new Map<string, ${upper()}>();`);
    out.push(`  static ${lower()} = ${number()};`);
    out.push(`  constructor(private ${lower()}: ${tsType()}, public ${lower()} = ${string('"')}) {`);
    out.push(`    super(${lower()});`, "  }");
    for (let m = 0, n = 1 + int(3); m < n; m++) {
      out.push(`  ${pick(["", "async ", "protected ", "get "])}${camel()}(${lower()}: ${tsType()}): ${tsType()} {`);
      tsStatements(out, 2, 1);
      out.push("  }");
    }
    out.push("}");
  } else if (kind === 4) {
    out.push(`export const ${camel()} = (${lower()}: ${tsType()}): ${tsType()} => ${tsExpression()};`);
  } else if (kind === 5) {
    out.push(`export enum ${upper()} { ${Array.from({ length: 2 + int(4) }, () => `${upper()} = ${number()}`).join(", ")} }`);
  } else if (kind === 6) {
    out.push(`/* ${prose()}`, `   ${prose()} */`);
    out.push(`type ${upper()} = ${tsType()} | { ${lower()}: ${tsType()}; ${lower()}?: ${tsType()} };`);
  } else {
    out.push(`const ${lower()} = \`${prose()}`);
    for (let i = 0, n = 1 + int(3); i < n; i++) out.push(`  ${word()} \${${tsExpression(1)}} ${prose()}`);
    out.push(`  ${word()}\`;`);
  }
  out.push("");
}

function cppExpression(depth = 0) {
  const leaf = () =>
    pick([
      () => lower(),
      () => number() + pick(["", "u", "ull"]),
      () => `${int(100)}.${int(10)}f`,
      () => string('"'),
      () => `'${pick(["a", "\\n", "x", "0"])}'`,
      () => `${lower()}.${lower()}()`,
      () => `${lower()}->${lower()}_`,
      () => `std::${pick(["move", "size", "min", "max"])}(${lower()})`,
      () => `static_cast<${pick(["int", "std::size_t", "double"])}>(${lower()})`,
      () => `${upper()}{${number()}}`,
    ])();
  if (depth > 0 || chance(0.6)) return leaf();
  return `${leaf()} ${pick(["+", "-", "*", "<<", "&&", "||", "==", "!=", "<", ">="])} ${cppExpression(depth + 1)}`;
}
const cppType = () =>
  pick([
    () => pick(["int", "bool", "double", "std::size_t", "char"]),
    () => `std::${pick(["string", "vector<int>", "map<std::string, int>", "optional<double>"])}`,
    () => `const ${upper()}&`,
    () => upper(),
  ])();

function cppStatements(out, indent, depth) {
  const pad = "    ".repeat(indent);
  for (let i = 0, n = 2 + int(5); i < n; i++) {
    const kind = int(depth > 2 ? 5 : 8);
    if (kind === 0) out.push(`${pad}${pick(["auto", "const auto", cppType()])} ${lower()} = ${cppExpression()};`);
    else if (kind === 1) out.push(`${pad}${lower()}.${lower()}(${cppExpression()});${chance(0.3) ? ` // ${prose()}` : ""}`);
    else if (kind === 2) out.push(`${pad}return ${cppExpression()};`);
    else if (kind === 3) out.push(`${pad}// ${prose()}`);
    else if (kind === 4) out.push(`${pad}${lower()}_ += ${cppExpression()};`);
    else {
      out.push(
        pad +
          pick([
            () => `if (${cppExpression()}) {`,
            () => `for (const auto& ${lower()} : ${lower()}_) {`,
            () => `for (std::size_t i = 0; i < ${lower()}.size(); ++i) {`,
            () => `while (${lower()} != ${number()}) {`,
          ])(),
      );
      cppStatements(out, indent + 1, depth + 1);
      out.push(`${pad}}`);
    }
  }
}

function cppBlock(out) {
  const kind = int(6);
  if (kind === 0) {
    out.push(`#include <${pick(["algorithm", "map", "string", "vector", "optional", "memory"])}>`);
    out.push(`#include "${word()}/${word()}.hpp"`);
  } else if (kind === 1) {
    out.push(`// ${prose()}`, `// ${prose()}`);
    out.push(`${cppType()} ${camel()}(${cppType()} ${lower()}, int ${lower()} = ${int(100)}) {`);
    cppStatements(out, 1, 0);
    out.push("}");
  } else if (kind === 2) {
    if (chance(0.4)) out.push(`template <class ${upper()}, class ${upper()} = long>`);
    out.push(`class ${upper()} : public ${upper()} {`, "public:");
    out.push(`    explicit ${upper()}(std::size_t ${lower()} = ${int(64)}) { ${lower()}_.reserve(${lower()}); }`);
    for (let m = 0, n = 1 + int(3); m < n; m++) {
      out.push(`    ${cppType()} ${lower()}(${cppType()} ${lower()}) const${chance(0.5) ? " noexcept" : ""} {`);
      cppStatements(out, 2, 1);
      out.push("    }");
    }
    out.push("", "private:", `    std::vector<${cppType()}> ${lower()}_;`, `    static constexpr int k${upper()} = ${number()};`);
    out.push("};");
  } else if (kind === 3) {
    out.push(`namespace ${lower()} {`, "", `inline constexpr auto ${lower()} = ${cppExpression()};`, "");
    out.push(`}  // namespace ${lower()}`);
  } else if (kind === 4) {
    out.push(`/* ${prose()}`, `   ${prose()} */`);
    out.push(`struct ${upper()} {`);
    for (let i = 0, n = 2 + int(4); i < n; i++) out.push(`    ${cppType().replace("&", "")} ${lower()} = ${number()};`);
    out.push("};");
  } else {
    out.push(`#define ${upper().toUpperCase()}(x) ((x) * ${number()})`);
    out.push(`enum class ${upper()} { ${Array.from({ length: 2 + int(4), }, () => upper()).join(", ")} };`);
  }
  out.push("");
}

const out = [];
while (out.length < want) (kind === "ts" ? tsBlock : cppBlock)(out);
process.stdout.write(out.slice(0, want).join("\n") + "\n");
