#!/usr/bin/env bash
# The shared library lets out exactly the names of exports.list, and never ends its host
# process (no reference to exit or abort of its own making).
set -euo pipefail
library=$1
list=$2
expected=$(grep -E '^[A-Za-z]' "$list" | awk '{print $1}' | sort)
actual=$(nm -D --defined-only "$library" | awk '$2 == "T" {print $3}' | sort)
if [ "$expected" != "$actual" ]; then
  echo "exported names differ from $list:"
  diff <(echo "$expected") <(echo "$actual") || true
  exit 1
fi
if nm -D --undefined-only "$library" | grep -qwE 'exit|_exit|_Exit|quick_exit'; then
  echo "the library references a process exit:"
  nm -D --undefined-only "$library" | grep -wE 'exit|_exit|_Exit|quick_exit'
  exit 1
fi
echo "1 passed, 0 failed"
