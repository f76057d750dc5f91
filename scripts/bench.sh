#!/usr/bin/env bash
# Installs what is missing, builds the release configuration and runs every
# benchmark program under bench/.
set -euo pipefail
repo="$(cd "$(dirname "$0")/.." && pwd)"
cd "$repo"
bash scripts/install-deps.sh
cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)"
shopt -s nullglob
for b in build/release/bench/bench_*; do
  [[ -x "$b" ]] || continue
  echo "==== $(basename "$b")"
  "$b" --benchmark_min_time=0.05
done
