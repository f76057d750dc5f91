#!/usr/bin/env python3
"""Runs bench_object_dump and reports the dump's time over mutool's.

Usage: object_dump_ratio.py <path to bench_object_dump> [aim]
Exit status 1 when the ratio exceeds the aim (2.0 unless given).
"""
import json
import subprocess
import sys


def main() -> int:
    if len(sys.argv) < 2:
        print(__doc__)
        return 2
    aim = float(sys.argv[2]) if len(sys.argv) > 2 else 2.0
    out = subprocess.run([sys.argv[1], "--benchmark_format=json", "--benchmark_repetitions=3",
                          "--benchmark_report_aggregates_only=true"],
                         check=True, capture_output=True, text=True).stdout
    medians = {}
    for run in json.loads(out)["benchmarks"]:
        if run.get("aggregate_name") == "median":
            medians[run["run_name"]] = run["real_time"]
    dump = medians.get("BM_AllObjectsDump")
    peer = medians.get("BM_MutoolShowGrep")
    if not dump or not peer:
        print("a run is missing (mutool not installed?)", medians)
        return 1
    ratio = dump / peer
    print(f"dump {dump:.2f} ms, mutool show grep {peer:.2f} ms, ratio {ratio:.2f} (aim {aim})")
    return 0 if ratio <= aim else 1


if __name__ == "__main__":
    sys.exit(main())
