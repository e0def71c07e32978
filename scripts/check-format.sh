#!/bin/sh
# Checks that every C++ file of the tree is formatted as .clang-format says.
# Exit status 0 when all are; otherwise names the files and exits 1.
# `scripts/check-format.sh --fix` formats them in place instead.
set -eu
cd "$(dirname "$0")/.."
files=$(git ls-files '*.cpp' '*.h' 2>/dev/null) ||
  files=$(find . -path ./build -prune -o -path ./.git -prune -o \( -name '*.cpp' -o -name '*.h' \) -print)
if [ "${1:-}" = "--fix" ]; then
  echo "$files" | xargs clang-format -i
  exit 0
fi
# One call for the whole tree; it names each file and line that differs.
bad=$(echo "$files" | xargs clang-format --dry-run -Werror 2>&1 | grep -E '^[^ ].*: (error|warning):' | cut -d: -f1 | sort -u)
if [ -n "$bad" ]; then
  echo "Not formatted (run scripts/check-format.sh --fix):"
  echo "$bad" | sed 's/^/  /'
  exit 1
fi
echo "Format check: $(echo "$files" | wc -l) files formatted as .clang-format says."
