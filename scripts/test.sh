#!/usr/bin/env bash
# Installs what is missing, then builds and runs every test twice: in the
# plain build and in the AddressSanitizer + UndefinedBehaviorSanitizer build.
set -euo pipefail
repo="$(cd "$(dirname "$0")/.." && pwd)"
cd "$repo"
bash scripts/install-deps.sh
jobs="$(nproc)"
# The test presets set what the tests need (the pdf-lib folder, CI=true under
# which a missing outside oracle fails its test instead of skipping).
for preset in dev asan; do
  echo "==== $preset build"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  # Every system file the build read and every program the tests start
  # comes from a package install-deps.sh installs.
  if [[ "$preset" == dev ]]; then
    python3 scripts/check-deps.py --build build/dev
  fi
  echo "==== $preset tests"
  ctest --preset "$preset" -j "$jobs"
done
