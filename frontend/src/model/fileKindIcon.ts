export type FileKindIcon =
  | 'file-key'
  | 'file-cog'
  | 'file-braces'
  | 'file-terminal'
  | 'file-code'
  | 'file-text'
  | 'file-image'
  | 'file-archive'
  | 'file-spreadsheet'
  | 'file-type'
  | 'file-video-camera'
  | 'file-music'
  | 'file-lock'
  | 'file';

const words = (text: string) => text.split(' ');

const byExtension = new Map<string, FileKindIcon>();
const extensionTable: [FileKindIcon, string][] = [
  ['file-key', 'pem key crt cer der p12 pfx gpg asc keystore jks env'],
  ['file-cog', 'toml yaml yml ini cfg conf properties plist dockerfile'],
  ['file-braces', 'json jsonc json5 jsonl ndjson geojson webmanifest'],
  ['file-terminal', 'sh bash zsh fish ps1 psm1 bat cmd nu'],
  [
    'file-code',
    'ts tsx mts cts js jsx mjs cjs vue svelte astro rs go py pyi rb java kt kts scala swift c h cc cpp cxx hpp hh m mm ' +
      'cs fs fsx vb php lua dart ex exs erl hrl hs ml mli clj cljs elm r jl zig nim sol sql graphql gql proto wgsl glsl ' +
      'hlsl css scss sass less styl html htm xml xsl xaml csproj sln gradle cmake tf hcl nix wasm ipynb',
  ],
  ['file-text', 'md mdx mdc markdown txt text rst adoc org tex log rtf pdf'],
  ['file-image', 'png jpg jpeg gif webp avif bmp ico icns svg tif tiff psd'],
  ['file-archive', 'zip tar gz tgz bz2 xz 7z rar zst jar whl'],
  ['file-spreadsheet', 'csv tsv xls xlsx ods parquet'],
  ['file-type', 'ttf otf woff woff2 eot'],
  ['file-video-camera', 'mp4 mov webm mkv avi m4v'],
  ['file-music', 'mp3 wav flac ogg m4a aac opus'],
];
for (const [icon, list] of extensionTable) for (const extension of words(list)) byExtension.set(extension, icon);

const byName = new Map<string, FileKindIcon>([
  ['.env', 'file-key'],
  ['dockerfile', 'file-cog'],
  ['containerfile', 'file-cog'],
  ['.editorconfig', 'file-cog'],
  ['.gitattributes', 'file-cog'],
  ['.gitmodules', 'file-cog'],
  ['go.mod', 'file-cog'],
  ['go.work', 'file-cog'],
  ['makefile', 'file-terminal'],
  ['justfile', 'file-terminal'],
  ['cmakelists.txt', 'file-code'],
]);

// Compared exactly, letter case included.
const lockFiles: ReadonlySet<string> = new Set(
  words(
    'package-lock.json pnpm-lock.yaml yarn.lock Cargo.lock go.sum poetry.lock Pipfile.lock Gemfile.lock composer.lock bun.lock bun.lockb',
  ),
);
const textStems: ReadonlySet<string> = new Set(words('readme license licence changelog authors notice copying'));

/** The Lucide icon for a file path; undefined for a folder path (ending in "/"). */
export function fileKindIcon(path: string): FileKindIcon | undefined {
  if (path.endsWith('/')) return undefined;
  const name = path.slice(Math.max(path.lastIndexOf('/'), path.lastIndexOf('\\')) + 1);
  if (lockFiles.has(name)) return 'file-lock';
  const lower = name.toLowerCase();
  const exact = byName.get(lower);
  if (exact) return exact;
  if (lower.startsWith('.env.')) return 'file-key';
  if (lower.startsWith('dockerfile.') || lower.startsWith('containerfile.')) return 'file-cog';
  const lastDot = lower.lastIndexOf('.');
  if (lastDot === 0) return lower.endsWith('rc') || lower.endsWith('ignore') ? 'file-cog' : 'file';
  if (lastDot > 0) {
    const icon = byExtension.get(lower.slice(lastDot + 1));
    if (icon) return icon;
  }
  const stem = lower.split(/[.-]/, 1)[0] ?? '';
  return textStems.has(stem) ? 'file-text' : 'file';
}
