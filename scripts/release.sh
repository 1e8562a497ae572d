#!/usr/bin/env bash
# Signs a Linux build for the self-update and writes what the update endpoints
# serve: the executable under its release name, its minisign signature and
# the manifest latest.json.
#   TALVORU_SIGNING_KEY=KEY_FILE scripts/release.sh EXECUTABLE VERSION BASE_URL OUT_DIR
# KEY_FILE is the minisign secret key whose public half is the updater's
# `pubkey` (shell/window/config.cpp). It never enters the repository; minisign asks
# for its password unless the key was made without one. BASE_URL is where
# OUT_DIR's files will be downloaded from: HTTPS (plain http://127.0.0.1 only
# for a test server, which only test builds accept). TALVORU_RELEASE_NOTES
# fills the manifest's notes.
set -euo pipefail

if [[ $# -ne 4 ]]; then
  echo "usage: TALVORU_SIGNING_KEY=KEY_FILE $0 EXECUTABLE VERSION BASE_URL OUT_DIR" >&2
  exit 2
fi
executable=$1 version=$2 base_url=${3%/} out=$4
key=${TALVORU_SIGNING_KEY:-}
if [[ -z $key || ! -f $key ]]; then
  echo "release: TALVORU_SIGNING_KEY must name the secret key file" >&2
  exit 1
fi
if [[ ! -x $executable ]]; then
  echo "release: $executable is not an executable" >&2
  exit 1
fi
if [[ ! $version =~ ^[0-9]+\.[0-9]+\.[0-9]+([-+][0-9A-Za-z.-]+)?$ ]]; then
  echo "release: $version is not a version" >&2
  exit 1
fi
if [[ ! $base_url =~ ^https:// && ! $base_url =~ ^http://127\.0\.0\.1(:[0-9]+)?(/|$) ]]; then
  echo "release: $base_url is not an HTTPS address" >&2
  exit 1
fi
command -v minisign >/dev/null || { echo "release: minisign is missing (scripts/install-deps.sh)" >&2; exit 1; }

platform=linux-x86_64
name=talvoru-$version-$platform
mkdir -p "$out"
cp "$executable" "$out/$name"
chmod 755 "$out/$name"
minisign -S -s "$key" -m "$out/$name" -x "$out/$name.minisig" -t "talvoru $version $platform" >/dev/null

VERSION=$version NOTES=${TALVORU_RELEASE_NOTES:-} URL="$base_url/$name" \
SIGNATURE=$(base64 -w0 "$out/$name.minisig") node -e '
  const { VERSION, NOTES, URL, SIGNATURE } = process.env;
  const manifest = {
    version: VERSION,
    notes: NOTES,
    pub_date: new Date().toISOString().replace(/\.\d+Z$/, "Z"),
    platforms: { "linux-x86_64": { url: URL, signature: SIGNATURE } },
  };
  process.stdout.write(JSON.stringify(manifest, null, 2) + "\n");' >"$out/latest.json"
echo "release: $out/latest.json and $out/$name ($version)"
