#!/usr/bin/env python3
"""Runs every command of the README's users' section against a build: the
lines of the fenced block after the "readme-commands" marker, each with
BUILD set to the build folder, under QT_QPA_PLATFORM=offscreen, in a home
and XDG folders of its own. Each must exit 0, and the block must start
every program the section's table names.

  readme_commands_test.py --build DIR
"""

import argparse
import os
import re
import signal
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.realpath(os.path.join(HERE, "..", ".."))
MARKER = "<!-- readme-commands -->"
TIMEOUT = 60  # seconds a command may take


def users_section(readme):
    """The text from the users' heading to the next heading of its level."""
    match = re.search(r"^## For users\b.*?(?=^## )", readme, re.M | re.S)
    if not match:
        raise SystemExit("readme_commands: the README has no '## For users' section")
    return match.group(0)


def commands(section):
    start = section.find(MARKER)
    if start < 0:
        raise SystemExit("readme_commands: no " + MARKER + " block in the users' section")
    block = re.match(r"\s*```[^\n]*\n(.*?)\n```", section[start + len(MARKER):], re.S)
    if not block:
        raise SystemExit("readme_commands: the marker is not followed by a fenced block")
    lines = [l.strip() for l in block.group(1).splitlines() if l.strip()]
    if not lines:
        raise SystemExit("readme_commands: the block is empty")
    return lines


def table_programs(section):
    """The program names of the table's first column (several per cell)."""
    names = []
    for row in re.findall(r"^\| ([^|]+) \|", section, re.M):
        if row.strip() in ("program", "---"):
            continue
        names += [n.strip() for n in row.split(",") if n.strip()]
    return names


def sanitizer_preload(build):
    """A build with AddressSanitizer: a plain interpreter loading one of its
    libraries needs the runtime loaded first."""
    try:
        with open(os.path.join(build, "CMakeCache.txt"), encoding="utf-8", errors="replace") as f:
            if "-fsanitize=address" not in f.read():
                return None
    except OSError:
        return None
    out = subprocess.run(["gcc", "-print-file-name=libasan.so"], stdout=subprocess.PIPE, text=True)
    path = out.stdout.strip()
    return path if os.path.isabs(path) else None


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    parser.add_argument("--readme", default=os.path.join(REPO, "README.md"))
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    with open(args.readme, encoding="utf-8") as f:
        section = users_section(f.read())
    lines = commands(section)

    failures = []
    programs = table_programs(section)
    if len(programs) < 12:
        failures.append(f"the table names {len(programs)} programs: {programs}")
    for name in programs:
        if not any(re.search(r"(?<![\w-])" + re.escape(name) + r"(?![\w-])", line) for line in lines):
            failures.append(f"no command starts {name}")

    preload = sanitizer_preload(build)
    for line in lines:
        with tempfile.TemporaryDirectory() as home:
            env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
            for key, sub in (("HOME", "home"), ("XDG_CONFIG_HOME", "config"), ("XDG_DATA_HOME", "data"),
                             ("XDG_CACHE_HOME", "cache"), ("XDG_RUNTIME_DIR", "run"), ("TMPDIR", "tmp")):
                os.makedirs(os.path.join(home, sub), mode=0o700)
                env[key] = os.path.join(home, sub)
            env.update(BUILD=build, QT_QPA_PLATFORM="offscreen", QT_QUICK_BACKEND="software",
                       QTWEBENGINE_DISABLE_SANDBOX="1")
            # Under the leak checker: the web engine, the offscreen platform,
            # udev and fontconfig keep blocks of their own until exit.
            suppressions = os.path.join(home, "lsan.supp")
            with open(suppressions, "w") as f:
                f.write("leak:libQt5WebEngineCore.so\nleak:libqoffscreen.so\nleak:libudev.so\nleak:libfontconfig.so\n")
            env["LSAN_OPTIONS"] = f"suppressions={suppressions}:fast_unwind_on_malloc=0"
            if preload and line.startswith("python3 "):
                env["LD_PRELOAD"] = preload
                env["ASAN_OPTIONS"] = "detect_leaks=0"  # the interpreter's own blocks
            # A session of its own: a program that does not end (a window
            # left open) is ended with every process it started.
            process = subprocess.Popen(["bash", "-c", line], cwd=REPO, env=env, stdin=subprocess.DEVNULL,
                                       stdout=subprocess.PIPE, stderr=subprocess.STDOUT, start_new_session=True)
            try:
                output, _ = process.communicate(timeout=TIMEOUT)
                code = process.returncode
            except subprocess.TimeoutExpired:
                os.killpg(process.pid, signal.SIGKILL)
                output, _ = process.communicate()
                code = f"still running after {TIMEOUT} s"
            output = output.decode(errors="replace")
            print(f"readme_commands: {code}: {line}")
            if code != 0:
                failures.append(f"exit {code}: {line}\n{output[-2000:]}")
    for failure in failures:
        print("readme_commands: FAILED: " + failure, file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
