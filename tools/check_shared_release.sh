#!/usr/bin/env bash
# Every program that loads libnode must carry the strong, vptr-check-free
# definition of libstdc++'s out-of-line shared-pointer release: libnode
# (built without type information) binds its releases to the program's
# exported copy, and a weak copy may be one compiled with the check.
# Usage: check_shared_release.sh FILE...  (each an executable; fails on the
# first that loads libnode and exports the release only weakly or not at all,
# and when no file given loads libnode).
set -euo pipefail
release='_ZNSt16_Sp_counted_baseILN9__gnu_cxx12_Lock_policyE2EE24_M_release_last_use_coldEv'
checked=0
status=0
for file in "$@"; do
  if [[ ! -f "$file" ]]; then echo "missing program: $file" >&2; status=1; continue; fi
  # The whole listing first: grep -q would end the pipe early and, under
  # pipefail, a readelf cut short would skip the program.
  dynamic="$(readelf -d "$file" 2>/dev/null || true)"
  [[ "$dynamic" == *"Shared library: [libnode"* ]] || continue
  checked=$((checked + 1))
  kind="$(nm -D --defined-only "$file" | awk -v name="$release" '$3 == name { print $2 }')"
  if [[ "$kind" != "T" ]]; then
    echo "$file: shared-pointer release exported as '${kind:-nothing}', not as the script module's strong definition" >&2
    status=1
  fi
done
if ((checked == 0)); then echo "no program given loads libnode" >&2; exit 1; fi
if ((status == 0)); then echo "checked $checked programs"; fi
exit "$status"
