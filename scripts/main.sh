#!/usr/bin/env bash
# Installs what is missing, builds the release configuration and runs the
# main job: the stand-alone reader on the sample trial form. With a display
# the reader's window opens on the form. Without one it runs offscreen: it
# fills the form from the sample form-data file, renders the first page to a
# PNG, prints the PNG's path and the filled values, and exits.
set -euo pipefail
repo="$(cd "$(dirname "$0")/.." && pwd)"
cd "$repo"
bash scripts/install-deps.sh
cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)" --target VellumReader
reader="$repo/build/release/app/standalone/VellumReader"
form="$repo/app/standalone/sample/sample_trial_form.pdf"
data="$repo/app/standalone/sample/sample_form_data.xml"
# An offscreen or minimal platform shows nobody a window: one opened there
# would never be closed, so those take the run without a display.
case "${QT_QPA_PLATFORM:-}" in
  offscreen* | minimal*) ;;
  *)
    if [[ -n "${QT_QPA_PLATFORM:-}" || -n "${DISPLAY:-}" || -n "${WAYLAND_DISPLAY:-}" ]]; then
      exec "$reader" "$form"
    fi
    ;;
esac
snapshot="$repo/build/release/sample_trial_form-page1.png"
# The reader's own diagnostics go to the log stream; the job's answer is on
# standard output.
QT_QPA_PLATFORM=offscreen "$reader" --form-data "$data" --snapshot "$snapshot" "$form" 2>"$repo/build/release/main-job.log"
