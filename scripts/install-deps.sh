#!/usr/bin/env bash
# Installs what the build and the tests need on Debian 12; quiet and quick when
# everything is already there. Safe to run again.
set -euo pipefail
cd "$(dirname "$0")/.."

APT_PACKAGES=(
  build-essential cmake ninja-build pkg-config ccache git
  libgit2-dev zlib1g-dev libsqlite3-dev libonig-dev nlohmann-json3-dev libspdlog-dev libfmt-dev libasio-dev
  libcurl4-openssl-dev libsodium-dev libbrotli-dev libgtest-dev libgmock-dev libbenchmark-dev
  libwebkit2gtk-4.1-dev libgtk-3-dev xvfb xauth webkit2gtk-driver
  xdotool minisign
  clang-format  # 14 on Debian 12: the version scripts/check-format.sh judges the layout with
)

# `--fuzz` (scripts/fuzz.sh): clang 16 and its libFuzzer runtime. Debian's
# default clang (14) cannot compile the C++23 library the code uses.
if [ "${1:-}" = "--fuzz" ]; then
  APT_PACKAGES+=(clang-16 libclang-rt-16-dev)
fi

missing=()
for p in "${APT_PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
if ((${#missing[@]})); then
  echo "install-deps: installing ${missing[*]}"
  SUDO=""; [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# Node.js comes with the machine; Debian's own is too old for the front-end tools.
need_node="20.19.0"
if ! command -v node >/dev/null 2>&1; then
  echo "install-deps: Node.js $need_node or newer is needed (none found)" >&2; exit 1
fi
have_node=$(node -p 'process.versions.node')
if [ "$(printf '%s\n%s\n' "$need_node" "$have_node" | sort -V | head -n1)" != "$need_node" ]; then
  echo "install-deps: Node.js $need_node or newer is needed (found $have_node)" >&2; exit 1
fi

# npm ci only when the lock file changed since the last install.
npm_ci() {
  local dir=$1
  [ -f "$dir/package-lock.json" ] || return 0
  local stamp="$dir/node_modules/.talvoru-lock"
  if [ -f "$stamp" ] && cmp -s "$dir/package-lock.json" "$stamp"; then return 0; fi
  echo "install-deps: npm ci in $dir"
  (cd "$dir" && npm ci --no-audit --no-fund --loglevel=error >/dev/null)
  cp "$dir/package-lock.json" "$stamp"
}
npm_ci frontend
npm_ci tests/e2e
npm_ci third_party
