#!/usr/bin/env python3
"""The dependency check as a process: dependency records and package lists
of its own, against this machine's dpkg database. The owners expected here
were looked up by hand with dpkg -S and apt-cache."""

import os
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.realpath(os.path.join(HERE, "..", ".."))
CHECK = os.path.join(REPO, "scripts", "check-deps.py")

# Installed on this kind of machine but depended on by no package that
# install-deps.sh names (the base image brings them): a file of each.
OUTSIDE_THE_LIST = [("/usr/bin/apt-get", "apt"), ("/usr/bin/less", "less"), ("/usr/bin/wget", "wget")]
# libxml2-dev is listed; libxml2 only through its dependencies.
LISTED_HEADER = "/usr/include/libxml2/libxml/parser.h"
DEPENDENCY_LIBRARY = "/usr/lib/x86_64-linux-gnu/libxml2.so.2"


def owner(path):
    out = subprocess.run(["dpkg-query", "-S", path], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    lines = [l for l in out.stdout.splitlines() if not l.startswith("diversion by ")]
    return lines[0].split(":", 1)[0] if lines else None


def outside_file():
    for path, package in OUTSIDE_THE_LIST:
        if os.path.isfile(path) and owner(path) == package:
            return path, package
    return None, None


class CheckDeps(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.addCleanup(self.tmp.cleanup)

    def record(self, *paths, bare=False):
        name = os.path.join(self.tmp.name, "record.txt")
        with open(name, "w") as f:
            if not bare:
                f.write(f"engine/x.cpp.o: #deps {len(paths)}, deps mtime 1 (VALID)\n")
            for p in paths:
                f.write(("" if bare else "    ") + p + "\n")
        return name

    def script(self, packages):
        """An install script of its own; a comment with brackets first, as
        the real one has."""
        name = os.path.join(self.tmp.name, "install-deps.sh")
        with open(name, "w") as f:
            f.write("PKGS=(\n  # a comment (with brackets)\n  " + " ".join(packages) + "\n)\n")
        return name

    def check(self, *paths, script=None, extra=(), env=None, bare=False):
        args = [sys.executable, CHECK, "--record", self.record(*paths, bare=bare), "--no-test-files"]
        if "--tool" not in extra:
            args.append("--no-tools")
        if script:
            args += ["--install-script", script]
        out = subprocess.run(args + list(extra), stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                             env=env, timeout=120)
        return out.returncode, out.stderr

    def test_a_file_of_a_package_outside_the_list_fails_naming_file_and_package(self):
        path, package = outside_file()
        self.assertIsNotNone(path, "no installed file of a package outside the list: " + repr(OUTSIDE_THE_LIST))
        code, err = self.check(LISTED_HEADER, path)
        self.assertEqual(code, 1, err)
        self.assertIn(path, err)
        self.assertIn("from package " + package + ",", err)
        self.assertNotIn(LISTED_HEADER, err)
        # The same file passes once a list names its package.
        code, err = self.check(path, script=self.script(["libxml2-dev", package]))
        self.assertEqual(code, 0, err)

    def test_files_of_listed_packages_and_their_dependencies_pass(self):
        for records in ((LISTED_HEADER,), (LISTED_HEADER, DEPENDENCY_LIBRARY)):
            code, err = self.check(*records)
            self.assertEqual(code, 0, err)
        # Bare paths, one a line, are a record too.
        code, err = self.check(LISTED_HEADER, DEPENDENCY_LIBRARY, bare=True)
        self.assertEqual(code, 0, err)

    def test_the_closure_follows_dependencies_and_stops_at_the_list(self):
        # qpdf alone: its library libqpdf29 comes along, libxml2 does not.
        script = self.script(["qpdf"])
        code, err = self.check("/usr/bin/qpdf", "/usr/lib/x86_64-linux-gnu/libqpdf.so.29", script=script)
        self.assertEqual(code, 0, err)
        code, err = self.check("/usr/bin/qpdf", DEPENDENCY_LIBRARY, script=script)
        self.assertEqual(code, 1, err)
        self.assertIn(DEPENDENCY_LIBRARY, err)
        self.assertIn("libxml2", err)
        # Essential packages are on every Debian system: sed passes any list.
        code, err = self.check("/usr/bin/qpdf", "/bin/sed", script=script)
        self.assertEqual(code, 0, err)

    def test_merged_usr_spellings_links_and_diversions_find_their_package(self):
        # dpkg records libc under /lib and sed under /bin; both spellings pass.
        for path in ("/lib/x86_64-linux-gnu/libc.so.6", "/usr/lib/x86_64-linux-gnu/libc.so.6",
                     "/bin/sed", "/usr/bin/sed"):
            code, err = self.check(path)
            self.assertEqual(code, 0, path + ": " + err)
        # c++ is an alternatives link that no package owns, ending at g++;
        # /bin/sh is diverted by dash.
        code, err = self.check("/usr/bin/c++", "/bin/sh")
        self.assertEqual(code, 0, err)
        # A link of one's own leads to the package of what it points at.
        path, package = outside_file()
        self.assertIsNotNone(path)
        link = os.path.join(self.tmp.name, "tool")
        os.symlink(path, link)
        code, err = self.check(link)
        self.assertEqual(code, 1, err)
        self.assertIn("from package " + package + ",", err)

    def test_a_diverted_file_is_the_diverting_packages_and_the_moved_one_the_originals(self):
        listed = subprocess.run(["dpkg-divert", "--list", "/usr/bin/pg_config"], stdout=subprocess.PIPE,
                                text=True).stdout
        if "to /usr/bin/pg_config.libpq-dev by postgresql-common" not in listed:
            self.skipTest("this machine has no diversion of pg_config")
        diverted, moved = "/usr/bin/pg_config", "/usr/bin/pg_config.libpq-dev"
        code, err = self.check(diverted, moved, script=self.script(["libpq-dev"]))
        self.assertEqual(code, 1, err)
        self.assertIn(diverted + " (dependency record", err)
        self.assertIn("from package postgresql-common,", err)
        self.assertNotIn(moved, err)
        code, err = self.check(diverted, moved, script=self.script(["postgresql-common"]))
        self.assertEqual(code, 1, err)
        self.assertIn(moved + " (dependency record", err)
        self.assertIn("from package libpq-dev,", err)
        self.assertNotIn(diverted + " (", err)

    def test_files_of_no_package_fail_and_the_checkout_and_its_deps_pass(self):
        stray = os.path.join(self.tmp.name, "stray.h")
        open(stray, "w").close()
        code, err = self.check(LISTED_HEADER, stray)
        self.assertEqual(code, 1, err)
        self.assertIn(stray + " (dependency record", err)
        self.assertIn("belongs to no package", err)
        own = [os.path.join(REPO, "scripts", "install-deps.sh"), os.path.join(REPO, "engine")]
        deps = os.path.join(REPO, ".deps")
        if os.path.isdir(deps):
            own.append(os.path.join(deps, "x.h"))
        code, err = self.check(*own)
        self.assertEqual(code, 0, err)

    def test_a_program_of_the_tests_needs_a_listed_copy_on_path(self):
        own_bin = os.path.join(self.tmp.name, "bin")
        os.mkdir(own_bin)
        fake = os.path.join(own_bin, "qpdf")
        with open(fake, "w") as f:
            f.write("#!/bin/sh\n")
        os.chmod(fake, 0o755)
        base = dict(os.environ)
        # One's own qpdf first on PATH, the listed one after it: a new
        # machine runs the listed one.
        env = dict(base, PATH=own_bin + os.pathsep + "/usr/bin:/bin")
        code, err = self.check(LISTED_HEADER, extra=["--tool", "qpdf"], env=env)
        self.assertEqual(code, 0, err)
        # Only one's own: it belongs to no package.
        env = dict(base, PATH=own_bin)
        code, err = self.check(LISTED_HEADER, extra=["--tool", "qpdf"], env=env)
        self.assertEqual(code, 1, err)
        self.assertIn(fake + " (program the tests start: qpdf): belongs to no package", err)
        # Not there at all.
        env = dict(base, PATH=self.tmp.name)
        code, err = self.check(LISTED_HEADER, extra=["--tool", "qpdf"], env=env)
        self.assertEqual(code, 1, err)
        self.assertIn("qpdf: a program the tests start is not installed", err)

    def test_the_package_list_is_read_from_the_install_script(self):
        code, err = self.check(LISTED_HEADER, script=self.script(["qpdf"]))
        self.assertEqual(code, 1, err)
        self.assertIn("from package libxml2-dev,", err)
        empty = os.path.join(self.tmp.name, "empty.sh")
        open(empty, "w").close()
        code, err = self.check(LISTED_HEADER, script=empty)
        self.assertEqual(code, 2, err)
        self.assertIn("no package list", err)


if __name__ == "__main__":
    unittest.main()
