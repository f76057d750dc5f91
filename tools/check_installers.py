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
    function, sink, dialogs or handler set for the process), and
    *_Register*;
  - free functions Set<Kind> whatever their kind's name, when what they take
    is the kind they set: a function, or a type named after the kind
    (VellumSetMailer(std::unique_ptr<IVellumMailer>)) or after a hook kind
    (MW_SetClock(MW_DateSource, MW_TimeSource));
  - members of those Set*Hook / Set*Hooks / Set*Factory / Set*Lookup kinds,
    declared anywhere in a class;
each with any prefix: none, one ending in an underscore (RF_, CMW_) or a
program's name (VellumSet..., QuillpadSet...);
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
    "CJS_SetAFFormAccess":
        "null is the built-in access to the document's own fields; tests put a recording one in",
    "CJS_SetDelayedChangeApplier":
        "null applies each delayed change through the Field object's operations; tests record them",
    "CJS_SetFileChooser":
        "null is the application's open-file dialog; a headless test answers with a file of its own",
    "CMW_SetHostWindows":
        "null is the default host-window layer; tests watch which windows a box disables",
    "MW_SetClock":
        "null takes today and now from the local clock; tests fix the date and time",
    "QuillpadSetCaptureDialogFactory":
        "null is the client's photo dialog; tests give a capture double",
    "QuillpadSetScreenSource":
        "null is the primary screen; tests give a screen of a chosen size",
    "RF_SetAutoSaveClock":
        "null stamps auto-saved copies by the local time; tests fix the time",
    "RF_SetModRecordsLimits":
        "the audit trail's limits stay at their defaults in the programs; tests lower them",
    "RF_SetPkiLimits":
        "the certificate fetches' limits stay at their defaults in the programs; tests shorten them",
    "SG_SetRegionWriter":
        "null writes the signature's regions with pwrite(2); tests put in a failing write",
    "VellumSetAttachmentDocumentOpener":
        "null asks the reader's attachment slot (CRF_Reader::OpenAttachment), as the window's opener "
        "would; tests record what is opened",
    "VellumSetAutoSaveCopy":
        "null is the real copy of an auto-saved file; tests put in a failing one",
    "VellumSetHandwritingPad":
        "null is the handwriting dialog; tests hand in a written bitmap",
    "VellumSetMailer":
        "the xdg-email mailer stays in the programs; tests record the message instead of mailing it",
    "VellumSetModuleCalls":
        "null entries take the built-in calls into the signature and form-filler modules; tests "
        "record the calls",
    "VellumSetOfficeConverter":
        "the LibreOffice converter stays in the programs; tests put in a converter double",
    "VellumSetRightPanelFactory":
        "the dictionary and terms panels are built in; tests give panel doubles",
    "SetModalHook":
        "told when a modal widget begins and ends; none of the programs hosts the reader in a "
        "window that must follow it",
}

NAME = r"[A-Za-z_]\w*"
# What may stand before "Set": nothing, a prefix ending in an underscore, or a
# program's CamelCase name.
PREFIX = r"(?:\w+_|[A-Z][A-Za-z0-9]*)?"
HOOK_KINDS = (r"(?:Hook|Hooks|Factory|Lookup|Cipher|Device|Source|Activator|Encoder|Notifier"
              r"|Fetcher|Opener|Host|Function|Sink|Dialogs|Handler)")
FREE_INSTALLER = re.compile(
    r"^(?:RF_Install\w+|SG_Install\w+|[A-Za-z]\w*_Install\w+|\w*SetSignatureSettingsFactory"
    r"|" + PREFIX + r"Set\w*" + HOOK_KINDS + r"|[A-Za-z]\w*_Register\w+)$")
SETTER = re.compile(r"^" + PREFIX + r"Set(?P<kind>[A-Z]\w*)$")
MEMBER_INSTALLER = re.compile(r"^" + PREFIX + r"Set\w*(?:Hook|Hooks|Factory|Lookup)$")
TYPE_WORDS = re.compile(r"\b(?:const|volatile|struct|class|enum|typename|unsigned|signed)\b")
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
        text = code_of(path)
        for m in DECLARATION.finditer(text):
            name, head, indent = m.group("name"), m.group("head").strip(), m.group("indent")
            # A declaration has a return type before the name.
            if not head or head.endswith(("=", ",", "(", "return", "->", ".")):
                continue
            if head.split()[-1] in KEYWORDS_BEFORE_USE:
                continue
            free = not indent
            if ((free and (FREE_INSTALLER.match(name) or sets_its_kind(name, parameters_at(text, m.end()))))
                    or MEMBER_INSTALLER.match(name)):
                found.setdefault(name, os.path.relpath(path, root))
    return found


def parameters_at(text, start):
    """The parameter texts of the declaration whose list opens before `start`."""
    depth, i = 1, start
    while i < len(text) and depth:
        depth += {"(": 1, ")": -1}.get(text[i], 0)
        i += 1
    inner, params, angle, paren, begin = text[start:i - 1], [], 0, 0, 0
    for k, c in enumerate(inner):
        angle += {"<": 1, ">": -1}.get(c, 0)
        paren += {"(": 1, ")": -1}.get(c, 0)
        if c == "," and angle == 0 and paren == 0:
            params.append(inner[begin:k])
            begin = k + 1
    params.append(inner[begin:])
    return [p.split("=")[0].strip() for p in params if p.strip() and p.strip() != "void"]


def sets_its_kind(name, params):
    """A Set<Kind> that takes the kind it sets: a function, a std::function, or
    a type named after the kind or after a hook kind."""
    setter = SETTER.match(name)
    if not setter or not params:
        return False
    kind = setter.group("kind")
    for param in params:
        if re.search(r"\(\s*\*", param) or "std::function" in param:
            return True
        words = re.findall(NAME, TYPE_WORDS.sub(" ", param.replace("::", " ")))
        # The last word is the parameter's name where it has one.
        types = words[:-1] if len(words) > 1 else words
        if any(t.endswith(kind) or re.search(HOOK_KINDS + r"$", t) for t in types):
            return True
    return False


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
