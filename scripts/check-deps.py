#!/usr/bin/env python3
"""Fails when the build or the tests use a system file that no package of
scripts/install-deps.sh provides.

After a build it gathers every file outside the checkout that the build read
or names: the compilers' dependency records (`ninja -t deps`), the absolute
paths of the build files (compilers, tools, static and shared libraries, the
CMake files read at configure time), the `-l` libraries of the link lines,
and the shared libraries the built programs load (`ldd`). Then it adds the
programs the tests start and the system files the tests name. Each file is
mapped to its Debian package (`dpkg -S`, with merged-/usr aliases,
diversions and symbolic links), and each package must be in the closure of
the packages install-deps.sh names: their Depends and Pre-Depends, through
virtual packages, plus the Essential packages every Debian system has.
Files under the checkout's .deps (the unpacked libnode, npm's pdf-lib) are
install-deps.sh's own.

  check-deps.py [--build DIR] [--record FILE] [--install-script FILE]
                [--no-tools | --tool NAME...] [--no-test-files] [--verbose]

--record FILE reads a dependency record (the `ninja -t deps` format: a
target line, then one indented path a line; bare paths also do) instead of
scanning the build; the tests of this script feed it one.
Exit 0: all provided; 1: a file from outside the list (each named with its
package); 2: the check itself could not run.
"""

import argparse
import concurrent.futures
import os
import re
import shutil
import stat
import subprocess
import sys

REPO = os.path.realpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))

# Programs the tests start (grep the tests for what they run). A missing one
# fails: the tests need it under CI.
TEST_TOOLS = [
    "qpdf", "pdfsig", "pdftk", "pdftoppm", "pdftotext", "pdfinfo", "pdfimages", "pdffonts", "pdfdetach",
    "mutool", "gs", "openssl", "certutil", "softhsm2-util", "pkcs11-tool", "strace", "lrelease", "Xvfb",
    "xvfb-run", "xauth", "node", "npm", "python3", "sqlite3", "jq", "xmllint", "zip", "djpeg", "opj_compress",
    "jbig2dec", "transicc", "curl", "file", "iconv", "md5sum", "cmp", "base64", "setpriv", "ss", "sleep",
    "fc-list", "dpkg", "localedef", "xdg-open", "sh", "bash",
]
# Used where present: the tests skip without them, but one that is there must
# come from a listed package (else a hand-installed one is what they test).
OPTIONAL_TOOLS = ["soffice"]

# Files the tests name by absolute path: string literals of the test sources.
TEST_FILE_LITERAL = re.compile(r'"(/(?:usr|etc|lib|opt)/[^"\s%*$]+)"')


def fail_setup(message):
    print("check-deps: " + message, file=sys.stderr)
    sys.exit(2)


# The check's own helpers (dpkg-query, ldd, ninja, gcc) are found on PATH and
# in the system's folders, whatever PATH the programs of the tests are
# looked up on.
HELPER_PATH = os.pathsep.join([os.environ.get("PATH", ""), "/usr/sbin", "/usr/bin", "/sbin", "/bin"])


def run(args, **kw):
    program = shutil.which(args[0], path=HELPER_PATH)
    if not program:
        fail_setup(args[0] + " is not installed")
    return subprocess.run([program] + list(args[1:]), stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, **kw)


# ---- the packages install-deps.sh names, and their closure ------------------

def listed_packages(script):
    """Words of every array assignment named *PKGS or *pkgs, and the packages
    the script installs by name outside them (libnode)."""
    with open(script, encoding="utf-8") as f:
        code = "\n".join(line.split("#", 1)[0] for line in f)
    names = set()
    for match in re.finditer(r"\b\w*(?:PKGS|pkgs)=\(([^)]*)\)", code):
        names.update(w for w in match.group(1).split() if re.fullmatch(r"[a-z0-9][a-z0-9+.-]+", w))
    if not names:
        fail_setup(f"no package list (PKGS=(...)) found in {script}")
    for word in ("libnode-dev", "libnode108"):
        if word in code:
            names.add(word)
    return names


def installed_database():
    """name -> (depends, essential, provides) for every installed package."""
    out = run(["dpkg-query", "-W", "-f",
               "${Package}\t${db:Status-Abbrev}\t${Essential}\t${Depends}\t${Pre-Depends}\t${Provides}\n"])
    if out.returncode != 0:
        fail_setup("dpkg-query failed: " + out.stderr.strip())
    packages = {}
    providers = {}
    for line in out.stdout.splitlines():
        fields = line.split("\t")
        if len(fields) < 6 or not fields[1].startswith("ii"):
            continue
        name, _, essential, depends, pre_depends, provides = fields[:6]
        groups = [g for g in (depends + "," + pre_depends).split(",") if g.strip()]
        alternatives = [[bare_name(a) for a in g.split("|")] for g in groups]
        packages[name] = (alternatives, essential.strip() == "yes")
        for p in provides.split(","):
            if p.strip():
                providers.setdefault(bare_name(p), set()).add(name)
    return packages, providers


def bare_name(relation):
    """'libc6:any (>= 2.34)' -> 'libc6'."""
    return relation.strip().split(" ", 1)[0].split("(", 1)[0].split(":", 1)[0]


def closure(roots, packages, providers):
    """Installed packages reached from the roots through Depends and
    Pre-Depends (every installed alternative, every installed provider of a
    virtual package), plus the Essential ones."""
    def resolve(name):
        found = {name} if name in packages else set()
        return found | providers.get(name, set())

    seen = set()
    todo = [p for root in roots for p in resolve(root)]
    todo += [name for name, (_, essential) in packages.items() if essential]
    while todo:
        name = todo.pop()
        if name in seen:
            continue
        seen.add(name)
        for group in packages[name][0]:
            for alternative in group:
                todo.extend(resolve(alternative) - seen)
    return seen


# ---- what the build read ------------------------------------------------------

def build_files(build):
    files = {}  # path -> where it was seen

    def note(path, origin):
        files.setdefault(path, origin)

    ninja = shutil.which("ninja", path=HELPER_PATH)
    if not ninja:
        fail_setup("ninja is not on PATH")
    deps = run([ninja, "-C", build, "-t", "deps"])
    if deps.returncode != 0:
        fail_setup("ninja -t deps failed: " + deps.stderr.strip())
    for path in parse_record(deps.stdout, build):
        note(path, "compiler dependency record")

    # Absolute paths the build files name: compilers and tools, libraries on
    # the link lines, the CMake files read at configure time.
    ninja_files = [os.path.join(build, "build.ninja"), os.path.join(build, "CMakeFiles", "rules.ninja")]
    libraries = set()
    link_dirs = set()
    for name in ninja_files:
        if not os.path.exists(name):
            fail_setup(f"{name} is missing: build first")
        with open(name, encoding="utf-8", errors="replace") as f:
            for line in f:
                for token in re.findall(r"(?<![\w.$])(/[^\s:$|\"';,]+)", line):
                    token = token.rstrip(")")
                    if os.path.isfile(token):
                        note(os.path.normpath(token), "build file " + os.path.basename(name))
                if "LINK_LIBRARIES" in line or "LINK_PATH" in line:
                    libraries.update(re.findall(r"(?:^|\s)-l([\w+.-]+)", line))
                    link_dirs.update(re.findall(r"(?:^|\s)-L(/\S+)", line))
    # Programs and files the configuration found (compilers, ccache, the
    # interpreter of the script tests) and the commands of the tests.
    with open(os.path.join(build, "CMakeCache.txt"), encoding="utf-8", errors="replace") as f:
        for line in f:
            match = re.match(r"[\w.-]+:(?:FILEPATH|INTERNAL|STRING)=(/\S+)$", line.strip())
            if match and os.path.isfile(match.group(1)):
                note(os.path.normpath(match.group(1)), "CMakeCache.txt")
    for root, dirs, names in os.walk(build):
        dirs[:] = [d for d in dirs if d != "CMakeFiles" and not d.endswith("_autogen")]
        if "CTestTestfile.cmake" in names:
            with open(os.path.join(root, "CTestTestfile.cmake"), encoding="utf-8", errors="replace") as f:
                for token in re.findall(r"\"(/[^\"]+)\"", f.read()):
                    if os.path.isfile(token):
                        note(os.path.normpath(token), "test command in " + os.path.relpath(root, build))
    for library in sorted(libraries):
        path = find_library(library, link_dirs)
        if path:
            note(path, "link line -l" + library)
        else:
            print(f"check-deps: the linker's -l{library} was not found", file=sys.stderr)
            note("-l" + library, "link line")

    # Programs and plug-ins of the build: the shared libraries they load.
    elves = []
    for root, dirs, names in os.walk(build):
        dirs[:] = [d for d in dirs if d not in ("CMakeFiles", ".cmake") and not d.endswith("_autogen")]
        for name in names:
            path = os.path.join(root, name)
            try:
                st = os.lstat(path)
            except OSError:
                continue
            if not stat.S_ISREG(st.st_mode):
                continue
            if not (st.st_mode & 0o111 or ".so" in name):
                continue
            with open(path, "rb") as f:
                if f.read(4) != b"\x7fELF":
                    continue
            elves.append(path)
    with concurrent.futures.ThreadPoolExecutor(max_workers=4) as pool:
        for path, libs in zip(elves, pool.map(loaded_libraries, elves)):
            for lib in libs:
                note(lib, "loaded by " + os.path.relpath(path, build))
    return files


_library_cache = {}


def find_library(name, link_dirs):
    """Where the linker finds -l<name>: the link line's -L folders, then the
    compiler's own search path."""
    if name in _library_cache:
        return _library_cache[name]
    found = None
    for folder in sorted(link_dirs):
        for suffix in (".so", ".a"):
            candidate = os.path.join(folder, "lib" + name + suffix)
            if os.path.exists(candidate):
                found = os.path.normpath(candidate)
                break
        if found:
            break
    if not found:
        for suffix in (".so", ".a"):
            out = run(["gcc", "-print-file-name=lib" + name + suffix])
            candidate = out.stdout.strip()
            if out.returncode == 0 and os.path.isabs(candidate) and os.path.exists(candidate):
                found = os.path.normpath(candidate)
                break
    _library_cache[name] = found
    return found


def loaded_libraries(path):
    out = run(["ldd", path])
    libs = []
    for line in out.stdout.splitlines():
        line = line.strip()
        if "=> not found" in line:
            libs.append("not found: " + line.split()[0])
            continue
        match = re.search(r"=>\s+(/\S+)", line) or re.match(r"(/\S+)\s+\(", line)
        if match:
            libs.append(os.path.normpath(match.group(1)))
    return libs


def parse_record(text, base):
    """Paths of a `ninja -t deps` record (relative ones against `base`)."""
    paths = []
    for line in text.splitlines():
        if not line.strip():
            continue
        if not line[0].isspace() and re.search(r": #deps \d+", line):
            continue  # a target line
        path = line.strip()
        if not os.path.isabs(path):
            path = os.path.join(base, path)
        paths.append(os.path.normpath(path))
    return paths


# ---- what the tests use -------------------------------------------------------

def tool_candidates(tool):
    """Every copy of the program on PATH, in PATH order."""
    found = []
    for folder in os.environ.get("PATH", "").split(os.pathsep):
        path = os.path.join(folder or ".", tool)
        if os.path.isfile(path) and os.access(path, os.X_OK):
            path = os.path.normpath(os.path.abspath(path))
            if path not in found:
                found.append(path)
    return found


def test_named_files():
    """System files the test sources name by absolute path and that exist."""
    files = {}
    for top in ("app", "reader", "engine", "tests", "tools"):
        for root, dirs, names in os.walk(os.path.join(REPO, top)):
            dirs[:] = [d for d in dirs if d != "build"]
            if "tests" not in os.path.relpath(root, REPO).split(os.sep) and top != "tests":
                continue
            for name in names:
                if not name.endswith((".cpp", ".h", ".py", ".sh", ".txt")):
                    continue
                path = os.path.join(root, name)
                with open(path, encoding="utf-8", errors="replace") as f:
                    for literal in TEST_FILE_LITERAL.findall(f.read()):
                        if os.path.isfile(literal):
                            files.setdefault(os.path.normpath(literal),
                                             "named by " + os.path.relpath(path, REPO))
    return files


# ---- files to packages --------------------------------------------------------

def merged_usr_aliases(path):
    """The other spellings of a path on a merged-/usr system (dpkg records
    some files under /lib, others under /usr/lib)."""
    aliases = [path]
    for top in ("/bin/", "/sbin/", "/lib/", "/lib32/", "/lib64/", "/libx32/"):
        if path.startswith(top):
            aliases.append("/usr" + path)
        elif path.startswith("/usr" + top):
            aliases.append(path[len("/usr"):])
    return aliases


def diversions():
    """diverted path -> diverting package, and divert-to path -> diverted path."""
    diverted_by, moved_to = {}, {}
    out = run(["dpkg-divert", "--list"])
    for line in out.stdout.splitlines():
        match = re.match(r"(?:local )?diversion of (\S+) to (\S+)(?: by (\S+))?", line)
        if match:
            diverted_by[match.group(1)] = match.group(3) or "(local)"
            moved_to[match.group(2)] = match.group(1)
    return diverted_by, moved_to


def link_chain(path):
    """The path and each name its symbolic links lead to, in order."""
    chain = [path]
    while os.path.islink(path) and len(chain) < 40:
        path = os.path.normpath(os.path.join(os.path.dirname(path), os.readlink(path)))
        chain.append(path)
    return chain


class Owners:
    """File -> packages through dpkg's database, cached per path."""

    def __init__(self):
        self.cache = {}
        self.diverted_by, self.moved_to = diversions()

    def lookup(self, paths):
        todo = sorted({p for path in paths for p in merged_usr_aliases(path) if p not in self.cache})
        for start in range(0, len(todo), 2000):
            chunk = todo[start:start + 2000]
            for p in chunk:
                self.cache[p] = set()
            out = run(["dpkg-query", "-S", "--"] + chunk)
            for line in out.stdout.splitlines():
                if line.startswith("diversion by "):
                    continue
                owners, sep, path = line.partition(": ")
                if sep and path in self.cache:
                    self.cache[path] = {bare_name(o) for o in owners.split(",")}

    def owners(self, path):
        """Packages of the file, following symbolic links that no package
        owns (alternatives); empty when none."""
        seen = set()
        while path not in seen:
            seen.add(path)
            if path in self.diverted_by:  # the diverting package's file is the one there
                return {self.diverted_by[path]}
            if path in self.moved_to:  # the diverted package's file, moved aside
                original = self.moved_to[path]
                self.lookup([original])
                return {o for a in merged_usr_aliases(original) for o in self.cache.get(a, ())} \
                    - {self.diverted_by.get(original)}
            self.lookup([path])
            found = set()
            for alias in merged_usr_aliases(path):
                found |= self.cache.get(alias, set())
            if found:
                return found
            if not os.path.islink(path):
                return set()
            path = os.path.normpath(os.path.join(os.path.dirname(path), os.readlink(path)))
        return set()


# ---- the check ------------------------------------------------------------------

def source_folder(build):
    """The checkout a build folder was configured from (its CMake cache)."""
    try:
        with open(os.path.join(build, "CMakeCache.txt"), encoding="utf-8", errors="replace") as f:
            for line in f:
                if line.startswith("CMAKE_HOME_DIRECTORY:"):
                    return line.split("=", 1)[1].strip()
    except OSError:
        pass
    return REPO


def inside(path, folder):
    return path == folder or path.startswith(folder.rstrip("/") + "/")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build", default=os.path.join(REPO, "build", "dev"))
    parser.add_argument("--record", help="a dependency record to check instead of the build")
    parser.add_argument("--install-script", default=os.path.join(REPO, "scripts", "install-deps.sh"))
    parser.add_argument("--no-tools", action="store_true", help="skip the programs the tests start")
    parser.add_argument("--tool", action="append", help="check only this program of the tests (repeatable)")
    parser.add_argument("--no-test-files", action="store_true", help="skip the files the tests name")
    parser.add_argument("--verbose", action="store_true")
    args = parser.parse_args()

    packages, providers = installed_database()
    listed = listed_packages(args.install_script)
    provided = closure(listed, packages, providers)

    if args.record:
        with open(args.record, encoding="utf-8") as f:
            files = {p: "dependency record " + args.record for p in parse_record(f.read(), os.getcwd())}
    else:
        build = os.path.abspath(args.build)
        if not os.path.isdir(build):
            fail_setup(f"{build} is not a build folder")
        files = build_files(build)
    tools = {}
    if not args.no_tools:
        tools = {tool: tool_candidates(tool) for tool in (args.tool or TEST_TOOLS + OPTIONAL_TOOLS)}
    if not args.no_test_files:
        for path, origin in test_named_files().items():
            files.setdefault(path, origin)

    build = os.path.abspath(args.build)
    own = [REPO, build, source_folder(build)]
    deps_dir = os.path.join(REPO, ".deps")
    provided_dirs = [deps_dir, os.path.realpath(deps_dir)]
    outside = {}
    problems = []
    for path, origin in files.items():
        if path.startswith("not found: ") or path.startswith("-l"):
            problems.append(f"{path} ({origin}): no file")
            continue
        real = os.path.realpath(path)
        if any(inside(path, d) or inside(real, d) for d in provided_dirs):
            continue
        if any(inside(path, d) for d in own):
            if any(inside(real, os.path.realpath(d)) for d in own):
                continue
            path = real  # a link out of the checkout: what it points at
        outside.setdefault(path, origin)

    owners = Owners()
    # One dpkg query for every name on the way: each path, the links it
    # passes through and where it ends.
    names = set()
    for path in list(outside) + [c for found in tools.values() for c in found]:
        names.update(link_chain(path))
        names.add(os.path.realpath(path))
    owners.lookup(names)

    path_folders = {os.path.normpath(os.path.abspath(d or ".")) for d in os.environ.get("PATH", "").split(os.pathsep)}

    def verdict(path, override_ok=True):
        """None when a listed package provides the file, else what is wrong.
        A program of one's own (a pyenv shim, /usr/local/bin) passes where a
        listed package has a program of that name on PATH: a new machine
        runs that one."""
        wrong = package_verdict(path)
        if wrong and override_ok and os.path.dirname(path) in path_folders:
            for other in tool_candidates(os.path.basename(path)):
                if other != path and package_verdict(other) is None:
                    return None
        return wrong

    def package_verdict(path):
        owners.lookup(link_chain(path) + [os.path.realpath(path)])
        found = owners.owners(path)
        real = os.path.realpath(path)
        found_real = owners.owners(real) if real != path else found
        if not found and not found_real:
            return "belongs to no package"
        for names, shown in ((found, path), (found_real, real)):
            if names and not names & provided:
                return (f"{'' if shown == path else 'leads to ' + shown + ', '}from package "
                        f"{', '.join(sorted(names))}, which scripts/install-deps.sh does not install")
        return None
    for path in sorted(outside):
        wrong = verdict(path)
        if wrong:
            problems.append(f"{path} ({outside[path]}): {wrong}")
    # A program the tests start: the copy a new machine has must come from
    # a listed package (a copy of one's own earlier on PATH does not count).
    for tool, found in tools.items():
        if not found:
            if tool not in OPTIONAL_TOOLS:
                problems.append(f"{tool}: a program the tests start is not installed")
            continue
        wrongs = [(path, verdict(path, override_ok=False)) for path in found]
        if all(wrong for _, wrong in wrongs):
            path, wrong = wrongs[0]
            problems.append(f"{path} (program the tests start: {tool}): {wrong}")
    packages_seen = {o for path in outside for o in owners.owners(path)}
    if args.verbose:
        print(f"check-deps: {len(listed)} listed packages, closure of {len(provided)}; "
              f"{len(files)} files, {len(outside)} outside the checkout, from {len(packages_seen)} packages; "
              f"{len(tools)} programs of the tests")
    if problems:
        for problem in sorted(set(problems)):
            print("check-deps: " + problem, file=sys.stderr)
        print(f"check-deps: {len(set(problems))} file(s) not provided by scripts/install-deps.sh", file=sys.stderr)
        return 1
    print(f"check-deps: {len(outside)} system files and {len(tools)} programs, all provided by "
          f"scripts/install-deps.sh")
    return 0


if __name__ == "__main__":
    sys.exit(main())
