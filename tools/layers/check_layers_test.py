#!/usr/bin/env python3
"""The layer check on small trees made in a temporary folder: a clean tree passes, and each kind
of wrong-way include is reported with its file and line (the real tree is checked by its own
ctest case)."""

import os
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import check_layers  # noqa: E402


def make_tree(root, files):
    for path, includes in files.items():
        full = os.path.join(root, path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "w", encoding="utf-8") as out:
            out.write("// fixture\n#include <string>\n")
            for included in includes:
                out.write(f'#include "{included}"\n')


# Every include here goes the right way.
CLEAN = {
    "platform/drive_list.h": [],
    "client/base/messages.h": [],
    "client/base/ui/testing/test_main.cpp": ["client/base/messages.h"],
    "client/data/tdm.h": ["client/base/messages.h", "platform/drive_list.h"],
    "client/data/ui/grid_view.h": ["client/data/tdm.h", "client/base/messages.h"],
    "client/formulas/ui/window.h": ["client/data/ui/grid_view.h", "client/formulas/infix.h"],
    "client/formulas/infix.h": ["client/data/tdm.h"],
    "client/exchange/media.h": ["client/data/tdm.h", "client/base/messages.h"],
    "client/exchange/tests/support.h": ["archiver/archive/tests/archive_writer.h", "tools/zvitdb/demo.h"],
    "client/exchange/ui/tests/widgets_test.cpp": ["client/base/ui/testing/test_main.h"],
    "client/shell/ui/tmain_form.cpp": ["client/formulas/ui/window.h", "client/exchange/media.h"],
    "client/main.cpp": ["client/shell/ui/tmain_form.h"],
    "archiver/engine/pack.h": [],
    "archiver/archive/archive.h": ["archiver/engine/pack.h"],
    "archiver/archive/tests/archive_writer.h": ["archiver/archive/archive.h"],
    "archiver/command/kelpak.h": ["archiver/archive/archive.h", "archiver/formats/module.h"],
    "archiver/gui/progress.h": ["archiver/command/kelpak.h", "archiver/engine/pack.h"],
    "archiver/testing/seeded_bytes.h": ["archiver/engine/pack.h"],
    "archiver/engine/tests/pack_test.cpp": ["archiver/testing/seeded_bytes.h"],
}


class LayerCheck(unittest.TestCase):
    def findings(self, extra):
        with tempfile.TemporaryDirectory() as root:
            make_tree(root, {**CLEAN, **extra})
            return check_layers.check(root)

    def test_clean_tree_passes(self):
        self.assertEqual(self.findings({}), [])

    def test_each_wrong_include_is_reported_with_file_and_line(self):
        cases = [
            ("client/data/ui/tinput.h", "client/shell/messages.h", "below"),
            ("client/base/settings.h", "client/data/tdm.h", "below"),
            ("client/formulas/report.h", "client/exchange/media.h", "beside"),
            ("client/exchange/ftp.h", "client/formulas/infix.h", "beside"),
            ("client/data/grid_model.h", "client/data/ui/grid_view.h", "not a ui/ folder"),
            ("client/formulas/check.h", "client/base/ui/dialog.h", "not a ui/ folder"),
            ("client/exchange/ui/tdrive_form.h", "client/formulas/ui/window.h", "beside"),
            ("archiver/engine/unpack.h", "archiver/archive/archive.h", "below"),
            ("archiver/archive/extract.h", "archiver/command/kelpak.h", "below"),
            ("archiver/command/dispatch.h", "archiver/gui/progress.h", "below"),
            ("archiver/formats/module.h", "archiver/command/kelpak.h", "below"),
            ("archiver/archive/create.cpp", "client/base/messages.h", "may not include client"),
            ("client/exchange/invoke.cpp", "archiver/command/kelpak.h", "may not include archiver"),
            ("platform/drive_list.cpp", "client/data/tdm.h", "may not include client"),
            ("client/data/tdm.cpp", "client/data/tests/demo_copy.h", "ships includes test code"),
            ("archiver/engine/pack.cpp", "archiver/testing/seeded_bytes.h", "ships includes test code"),
            ("client/data/tdm.cpp", "tdm.h", "repository root"),
            ("client/reports/report.h", "client/data/tdm.h", "not a layer"),
            ("client/data/sql/dialect.h", "client/base/messages.h", "not a layer"),
        ]
        for source, included, reason in cases:
            with self.subTest(source=source, included=included):
                found = self.findings({source: [included]})
                self.assertEqual(len(found), 1, found)
                self.assertTrue(found[0].startswith(f'{source}:3: "{included}"'), found[0])
                self.assertIn(reason, found[0])

    def test_the_command_fails_on_a_wrong_include_and_passes_without_it(self):
        script = os.path.join(HERE, "check_layers.py")
        with tempfile.TemporaryDirectory() as root:
            make_tree(root, CLEAN)
            clean = subprocess.run([sys.executable, script, root], capture_output=True, text=True)
            self.assertEqual(clean.returncode, 0, clean.stdout + clean.stderr)
            make_tree(root, {"client/data/ui/tinput.h": ["client/shell/messages.h"]})
            wrong = subprocess.run([sys.executable, script, root], capture_output=True, text=True)
            self.assertEqual(wrong.returncode, 1)
            self.assertIn("client/data/ui/tinput.h:3:", wrong.stdout)


if __name__ == "__main__":
    unittest.main()
