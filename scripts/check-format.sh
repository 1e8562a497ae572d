#!/usr/bin/env bash
# Fails when a tracked C++ file differs from what clang-format 14 makes of it
# under .clang-format; prints the files and lines. Another major version of
# clang-format lays out some constructs differently, so only 14 judges.
#   scripts/check-format.sh        check
#   scripts/check-format.sh --fix  rewrite the files that differ
set -euo pipefail
cd "$(dirname "$0")/.."

format=""
for candidate in clang-format-14 clang-format; do
  if command -v "$candidate" >/dev/null && "$candidate" --version | grep -q 'version 14\.'; then
    format=$candidate
    break
  fi
done
if [[ -z $format ]]; then
  echo "check-format: clang-format 14 is needed (scripts/install-deps.sh installs it)" >&2
  exit 1
fi

files=()
while IFS= read -r -d '' f; do files+=("$f"); done < <(git ls-files -z -- '*.cpp' '*.hpp' '*.h' '*.c')
if ((${#files[@]} == 0)); then
  echo "check-format: no tracked C++ files found (not a git checkout?)" >&2
  exit 1
fi

if [[ ${1:-} == --fix ]]; then
  printf '%s\0' "${files[@]}" | xargs -0 -n 64 "$format" -i
else
  printf '%s\0' "${files[@]}" | xargs -0 -n 64 "$format" --dry-run -Werror
fi
