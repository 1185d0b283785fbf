#!/usr/bin/env bash
# Checks that the library exports exactly the names of the export list, and that it never
# references exit (a library must not end its host process).
set -euo pipefail
library=$1
list=$2
expected=$(grep '^VCERT_' "$list" | sort)
actual=$(nm -D --defined-only "$library" | awk '$2 ~ /^[TtWwDdBbRrVviu]$/ {print $3}' | sed 's/@.*//' | sort)
if [ "$expected" != "$actual" ]; then
  echo "exported names differ from $list:"
  diff <(echo "$expected") <(echo "$actual") || true
  exit 1
fi
if nm -D --undefined-only "$library" | awk '{print $2}' | sed 's/@.*//' | grep -qx -e exit -e _exit -e _Exit; then
  echo "$library references exit"
  exit 1
fi
