#!/usr/bin/env python3
"""Checks that every layer a library offers for installing is installed.

A lower floor that must reach a higher one declares an installer (a function
that a program calls at start-up to fill a hook table or to put its layer
in). An installer nobody calls leaves its layer empty in every program, and
nothing fails: the reader simply goes without its dialogs, timers or cipher.

The check reads the headers of reader/ and app/ (tests/ folders excluded) for
the declarations of installers:
  - free functions (declared at the start of a line) named RF_Install*,
    SG_Install*, *_Install<Something>, *SetSignatureSettingsFactory, or
    Set*Hook(s), Set*Factory, Set*Lookup and the other hook kinds (a cipher,
    device, source, activator, encoder, notifier, fetcher, opener, host,
    function, sink, dialogs or handler set for the process) with or without
    a prefix, and *_Register*;
  - members of those Set*Hook / Set*Hooks / Set*Factory / Set*Lookup kinds,
    declared anywhere in a class;
and fails when one of them is used nowhere outside tests/ folders (a call,
or its address taken) and is not in UNINSTALLED below with its reason. A
name listed there that is no longer declared, or that has a caller after
all, fails too, so the list stays true.

Usage: check_installers.py --source DIR
"""
import argparse
import os
import re
import sys

CHECKED_ROOTS = ("reader", "app")

# Installers that no program calls, each with the reason.
UNINSTALLED = {
    "SetPeerOwnerLookup":
        "a test's stand-in for the socket-table lookup; programs keep the default, which reads the "
        "kernel's socket tables",
    "SG_SetOutputPathHook":
        "where a signed file is written; null writes a new file in the private temporary folder, "
        "tests choose the path",
    "SG_SetContextMenuHook":
        "lets a test pick an entry of the signature context menu before it runs",
    "RF_SetSaveDialogHooks":
        "null entries take the reader's message box and file dialog; tests answer them",
    "GW_SetDialogHooks":
        "a null hook keeps the designer's host-aware box and file dialog; tests answer them",
    "SetWriteHook":
        "stages a fault inside the crash handler for the crash test program; null in the programs",
    "RF_SetFileWriteFunction":
        "null is write(2); tests put in a failing write to play a full disk",
    "RF_SetFingerprintDevice":
        "null takes the device library named by the setting \"fingerprint_library\"; tests "
        "install the simulated device",
    "RF_SetJbig2Encoder":
        "null is the engine's encoder; tests put a double in",
    "RF_SetKeyboardLayoutActivator":
        "null is the platform's layout switch; tests record the layouts asked for",
    "RF_SetPenNoteSource":
        "the folder source is the default; tests put a scripted pen in",
    "RF_SetRecordsLogSink":
        "null writes the records' log lines to standard error; tests collect them",
    "RF_SetSystemOpener":
        "null hands documents and links to the desktop's default application; tests record "
        "them so that nothing is started",
    "SG_SetTimestampSettingsSource":
        "null reads the time-stamp server from the application's preferences; tests give their own",
    "SetModalHook":
        "told when a modal widget begins and ends; none of the programs hosts the reader in a "
        "window that must follow it",
}

NAME = r"[A-Za-z_]\w*"
FREE_INSTALLER = re.compile(
    r"^(?:RF_Install\w+|SG_Install\w+|[A-Za-z]\w*_Install\w+|\w*SetSignatureSettingsFactory"
    r"|(?:\w+_)?Set\w*(?:Hook|Hooks|Factory|Lookup|Cipher|Device|Source|Activator|Encoder|Notifier"
    r"|Fetcher|Opener|Host|Function|Sink|Dialogs|Handler)|[A-Za-z]\w*_Register\w+)$")
MEMBER_INSTALLER = re.compile(r"^Set\w*(?:Hook|Hooks|Factory|Lookup)$")
DECLARATION = re.compile(r"^(?P<indent>[ \t]*)(?P<head>[^;{}()#/\n]*?)\b(?P<name>" + NAME + r")\s*\(", re.M)
COMMENT = re.compile(r"//[^\n]*|/\*.*?\*/", re.S)
STRING = re.compile(r'"(?:\\.|[^"\\\n])*"')
KEYWORDS_BEFORE_USE = {"return", "else", "do", "case", "co_return", "throw"}


def sources(root, suffixes):
    for top in CHECKED_ROOTS:
        base = os.path.join(root, top)
        for folder, dirs, files in os.walk(base):
            dirs[:] = sorted(d for d in dirs if d != "tests")
            for name in sorted(files):
                if name.endswith(suffixes):
                    yield os.path.join(folder, name)


def code_of(path):
    with open(path, encoding="utf-8", errors="replace") as f:
        text = f.read()
    # Comments and string texts name functions without using them.
    text = COMMENT.sub(lambda m: "\n" * m.group(0).count("\n"), text)
    return STRING.sub('""', text)


def declared_installers(root):
    """name -> the header (repository-relative) that declares it."""
    found = {}
    for path in sources(root, (".h", ".hpp")):
        for m in DECLARATION.finditer(code_of(path)):
            name, head, indent = m.group("name"), m.group("head").strip(), m.group("indent")
            # A declaration has a return type before the name.
            if not head or head.endswith(("=", ",", "(", "return", "->", ".")):
                continue
            if head.split()[-1] in KEYWORDS_BEFORE_USE:
                continue
            if (not indent and FREE_INSTALLER.match(name)) or MEMBER_INSTALLER.match(name):
                found.setdefault(name, os.path.relpath(path, root))
    return found


def is_use(text, start):
    """True when the name at `start` is called or its address taken, not
    declared or defined: what stands before it (a qualifier skipped) is not
    a type."""
    i = start
    # Skip a qualifier: Class::Name, ns::Class::Name.
    while True:
        j = i
        while j > 0 and text[j - 1] in " \t":
            j -= 1
        if text[j - 2:j] == "::":
            k = j - 2
            while k > 0 and (text[k - 1].isalnum() or text[k - 1] == "_" or text[k - 1] in "<>"):
                k -= 1
            i = k
            continue
        break
    j = i
    while j > 0 and text[j - 1] in " \t\r\n":
        j -= 1
    if j == 0:
        return False
    before = text[j - 1]
    if text[max(0, j - 2):j] == "->" or before in ".(),=!?:{};[+-|":
        return True
    if before == "&":
        # &Name is an address taken; Type& Name( a declaration.
        k = j - 1
        while k > 0 and text[k - 1] in " \t":
            k -= 1
        return k == 0 or not (text[k - 1].isalnum() or text[k - 1] in "_>*&")
    if before.isalnum() or before == "_":
        k = j
        while k > 0 and (text[k - 1].isalnum() or text[k - 1] == "_"):
            k -= 1
        return text[k:j] in KEYWORDS_BEFORE_USE
    return False


def used_outside_tests(root, names):
    """name -> one place (file:line) that uses it outside tests/ folders."""
    pattern = re.compile(r"\b(" + "|".join(map(re.escape, sorted(names))) + r")\b(?=\s*[\(\)\),;])") if names else None
    uses = {}
    if not pattern:
        return uses
    for path in sources(root, (".cpp", ".cc", ".h", ".hpp")):
        text = code_of(path)
        for m in pattern.finditer(text):
            name = m.group(1)
            if name in uses:
                continue
            # A use: a call, or the address handed on (no call parentheses).
            after = text[m.end():].lstrip()
            if not after.startswith("(") and text[m.start() - 1:m.start()] != "&":
                continue
            if is_use(text, m.start()):
                uses[name] = f"{os.path.relpath(path, root)}:{text.count(chr(10), 0, m.start()) + 1}"
    return uses


def check(root):
    declared = declared_installers(root)
    uses = used_outside_tests(root, set(declared))
    problems = []
    for name, header in sorted(declared.items()):
        if name in uses:
            if name in UNINSTALLED:
                problems.append(f"{name} ({header}) is listed as uncalled but {uses[name]} calls it: "
                                "take it off the list")
            continue
        if name not in UNINSTALLED:
            problems.append(f"{name} ({header}) is called by no program: install it at start-up, "
                            "or list it in UNINSTALLED with the reason")
    for name in sorted(set(UNINSTALLED) - set(declared)):
        problems.append(f"{name} is listed as uncalled but no header declares it: take it off the list")
    return declared, problems


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--source", required=True)
    parser.add_argument("--list", action="store_true", help="print each installer and where it is used")
    args = parser.parse_args(argv)
    declared, problems = check(args.source)
    if args.list:
        uses = used_outside_tests(args.source, set(declared))
        for name, header in sorted(declared.items()):
            print(f"{name:45} {header:60} {uses.get(name, '-')}")
    for problem in problems:
        print("check_installers:", problem, file=sys.stderr)
    print(f"check_installers: {len(declared)} installers, {len(problems)} problems")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
