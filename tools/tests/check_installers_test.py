#!/usr/bin/env python3
"""The installer check over small made-up trees: what it finds declared,
what counts as a call, and that it fails on an installer nobody calls."""
import contextlib
import io
import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import check_installers  # noqa: E402

# The made-up trees' own list of installers left uncalled on purpose.
FAKE_UNINSTALLED = {"SetModalHook": "a host hook no program needs"}


def make_tree(root, files):
    for path, text in files.items():
        full = os.path.join(root, path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "w") as f:
            f.write(text)


def run(files, uninstalled=None):
    """The check's exit code and its output over a tree of these files."""
    saved = check_installers.UNINSTALLED
    check_installers.UNINSTALLED = uninstalled if uninstalled is not None else {}
    out = io.StringIO()
    try:
        with tempfile.TemporaryDirectory() as root:
            make_tree(root, files)
            with contextlib.redirect_stdout(out), contextlib.redirect_stderr(out):
                code = check_installers.main(["--source", root])
    finally:
        check_installers.UNINSTALLED = saved
    return code, out.getvalue()


HEADER = {
    "reader/layer/layer.h": "#pragma once\n// RF_InstallWidgetLayer() fills the widget table.\nvoid RF_InstallWidgetLayer();\n",
    "reader/layer/layer.cpp": '#include "reader/layer/layer.h"\nvoid RF_InstallWidgetLayer() {}\n',
}


class InstallerCheckTest(unittest.TestCase):
    def test_an_installer_nobody_calls_fails(self):
        code, out = run(HEADER)
        self.assertEqual(code, 1, out)
        self.assertIn("RF_InstallWidgetLayer", out)
        self.assertIn("1 installers, 1 problems", out)

    def test_a_program_call_passes(self):
        files = dict(HEADER)
        files["app/program/main.cpp"] = ('#include "reader/layer/layer.h"\n'
                                        "int main() {\n  RF_InstallWidgetLayer();\n  return 0;\n}\n")
        code, out = run(files)
        self.assertEqual(code, 0, out)
        self.assertIn("1 installers, 0 problems", out)

    def test_a_call_only_in_a_tests_folder_or_in_text_does_not_count(self):
        for where, text in [
            ("app/program/tests/main_test.cpp", "void T() { RF_InstallWidgetLayer(); }\n"),
            ("app/program/main.cpp", "// RF_InstallWidgetLayer();\nconst char* t = \"RF_InstallWidgetLayer()\";\n"),
            ("app/program/main.cpp", "/* RF_InstallWidgetLayer();\n */ int main() { return 0; }\n"),
            # A second declaration, not a call.
            ("app/program/other.h", "void RF_InstallWidgetLayer();\n"),
        ]:
            with self.subTest(where=where, text=text):
                files = dict(HEADER)
                files[where] = text
                code, out = run(files)
                self.assertEqual(code, 1, out)

    def test_calls_through_members_qualifiers_and_returns_count(self):
        for text in ["void A() { ns::RF_InstallWidgetLayer(); }\n",
                     "int A() { return RF_InstallWidgetLayer(), 0; }\n",
                     "void A() { if (true) RF_InstallWidgetLayer(); }\n"]:
            with self.subTest(text=text):
                files = dict(HEADER)
                files["app/program/main.cpp"] = text
                code, out = run(files)
                self.assertEqual(code, 0, out)

    def test_member_hooks_are_found_free_other_functions_are_not(self):
        files = {
            "reader/mod/mod.h": ("class M {\n public:\n  void SetPanelLookup(int lookup) { v = lookup; }\n"
                                 "  void Install();\n  int v = 0;\n};\n"
                                 "void RF_DrawWidget();\nint* SG_SetVerifyHook(int hook);\n"),
        }
        code, out = run(files)
        self.assertEqual(code, 1, out)
        self.assertIn("SetPanelLookup", out)
        self.assertIn("SG_SetVerifyHook", out)
        self.assertNotIn("RF_DrawWidget", out)
        self.assertNotIn(" Install ", out)
        self.assertIn("2 installers, 2 problems", out)
        files["app/program/frame.cpp"] = "void F(M* m) {\n  m->SetPanelLookup(1);\n  SG_SetVerifyHook(0);\n}\n"
        code, out = run(files)
        self.assertEqual(code, 0, out)

    def test_installers_of_every_naming_are_found_and_fail_uncalled(self):
        installers = {
            "XX_SetBazHook": "void XX_SetBazHook(int (*hook)());\n",
            "SetQuxHook": "void SetQuxHook(int hook);\n",
            "VellumSetFooFactory": "void VellumSetFooFactory(FooFactory factory);\n",
            "QuillpadSetBarHook": "void QuillpadSetBarHook(BarHook hook);\n",
            # Kinds without a hook word in the name: known by what they take.
            "VellumSetMailer": "void VellumSetMailer(std::unique_ptr<IVellumMailer> mailer);\n",
            "CJS_SetFileChooser": "void CJS_SetFileChooser(CJS_FileChooser chooser);\n",
            "CMW_SetHostWindows": "void CMW_SetHostWindows(IMW_HostWindows* layer);\n",
            "MW_SetClock": "void MW_SetClock(MW_DateSource date, MW_TimeSource time);\n",
            "RF_SetAutoSaveClock": "void RF_SetAutoSaveClock(QDateTime (*now)());\n",
            "VellumSetAutoSaveCopy": "VellumAutoSaveCopy VellumSetAutoSaveCopy(VellumAutoSaveCopy copy);\n",
        }
        members = {
            "SetPanelFactory": "class A {\n public:\n  void SetPanelFactory(int f);\n};\n",
            "VellumSetViewHook": "class B {\n public:\n  void VellumSetViewHook(int h);\n};\n",
        }
        # Setters of a value, not of a layer: never installers.
        others = ("void VellumSetTitle(const QString& title);\nvoid FT_SetFont(CRF_Annot* annot, int font);\n"
                  "void RF_SetProjectSubmitFormats(bool on);\nvoid SetScreenFactor(CRF_App* app, double f);\n"
                  "QByteArray ZOR_SetSubjectsVisit(const QByteArray& s, const QVariantMap& item);\n")
        for name, text in list(installers.items()) + list(members.items()):
            with self.subTest(name=name):
                files = {"app/lib/lib.h": "#pragma once\n" + text + others}
                code, out = run(files)
                self.assertEqual(code, 1, out)
                self.assertIn(name + " (app/lib/lib.h) is called by no program", out)
                self.assertIn("1 installers, 1 problems", out)
                call = (f"void F(A* a) {{ a->{name}(0); }}\n" if name in members
                        else f"void F() {{ {name}(nullptr); }}\n")
                files["app/program/main.cpp"] = call
                code, out = run(files)
                self.assertEqual(code, 0, out)

    def test_the_reason_list_must_stay_true(self):
        # "SetModalHook" is on the list: declared and uncalled it passes;
        # called, or no longer declared, it fails.
        modal = {"reader/app/app.h": "class A {\n  void SetModalHook(int hook) { h = hook; }\n  int h;\n};\n"}
        code, out = run(modal, FAKE_UNINSTALLED)
        self.assertEqual(code, 0, out)
        code, out = run(modal)
        self.assertEqual(code, 1, out)
        self.assertIn("SetModalHook (reader/app/app.h) is called by no program", out)
        called = dict(modal)
        called["app/program/host.cpp"] = "void H(A* a) { a->SetModalHook(1); }\n"
        code, out = run(called, FAKE_UNINSTALLED)
        self.assertEqual(code, 1, out)
        self.assertIn("SetModalHook (reader/app/app.h) is listed as uncalled but app/program/host.cpp:1", out)
        code, out = run({"reader/app/app.h": "class A {};\n"}, FAKE_UNINSTALLED)
        self.assertEqual(code, 1, out)
        self.assertIn("SetModalHook is listed as uncalled but no header declares it", out)


if __name__ == "__main__":
    unittest.main()
