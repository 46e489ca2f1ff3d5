#!/usr/bin/env python3
"""Checks the accessor generator: the naming rule and the manifest errors it must refuse."""
import pathlib
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, str(pathlib.Path(__file__).parent))
import generate_strings as gen  # noqa: E402


class GeneratorTest(unittest.TestCase):
    def manifest(self, text):
        folder = tempfile.TemporaryDirectory()
        self.addCleanup(folder.cleanup)
        path = pathlib.Path(folder.name) / "keys.txt"
        path.write_text(text, encoding="utf-8")
        return path

    def test_accessor_names(self):
        cases = {
            "common.close": "commonClose",
            "groups.type.trip": "groupsTypeTrip",
            "l10n.okButtonLabel": "l10nOkButtonLabel",
            "setup.stepOf": "setupStepOf",
            "nav.short.superadmin": "navShortSuperadmin",
            "wallet.range.days30": "walletRangeDays30",
            "assistant.example1": "assistantExample1",
        }
        for key, name in cases.items():
            self.assertEqual(gen.accessor_name(key), name, key)

    def test_methods_take_placeholders_in_order(self):
        entries = gen.read_manifest(self.manifest("[setup]\nsetup.stepOf current:int total:int\n"))
        self.assertEqual(entries, [("setup.stepOf", "setupStepOf", [("current", "int"), ("total", "int")])])
        self.assertEqual(gen.parameter_list(entries[0][2]), "qint64 current, qint64 total")

    def test_refused_manifests(self):
        bad = {
            "repeated key": "[a]\na.b\na.b\n",
            "same accessor": "[a]\na.bC\na.b.c\n",
            "unsorted": "[a]\na.b z:text a:text\n",
            "bad type": "[a]\na.b n:number\n",
            "wrong namespace": "[a]\nb.c\n",
            "no namespace": "a.b\n",
            "not a key": "[a]\na\n",
            "four segments": "[a]\na.b.c.d\n",
        }
        for why, text in bad.items():
            with self.assertRaises(gen.ManifestError, msg=why):
                gen.read_manifest(self.manifest(text))

    def test_the_real_manifest_generates(self):
        root = pathlib.Path(__file__).resolve().parents[1]
        with tempfile.TemporaryDirectory() as out:
            result = subprocess.run([sys.executable, str(root / "tools/generate_strings.py"), "--out", out,
                                     str(root / "src/generated/message_keys.txt")], capture_output=True, text=True)
            self.assertEqual(result.returncode, 0, result.stderr)
            header = (pathlib.Path(out) / "strings.h").read_text(encoding="utf-8")
            self.assertIn("QString setupStepOf(qint64 current, qint64 total) const;", header)
            self.assertIn("QString expensesSharesLeft(const QString& left, const QString& sum, const QString& total) const;",
                          header)
            self.assertIn("QString commonClose() const;", header)


if __name__ == "__main__":
    unittest.main()
