#!/usr/bin/env python3
"""The layering check catches what it must, on small trees made here."""
import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import check_layers  # noqa: E402


def tree(files):
    root = tempfile.mkdtemp()
    for path, text in files.items():
        full = os.path.join(root, path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "w") as f:
            f.write(text)
    return root


class LayeringCheck(unittest.TestCase):
    def faults(self, files):
        return check_layers.check(tree(files))

    def test_cases(self):
        cases = [
            ({"playback/A.h": '#include "storage/model/Bank.h"\n'}, 0),
            ({"storage/model/Bank.h": '#include "storage/banks/BankReader.h"\n'}, 1),
            ({"storage/host/PFile.h": '#include "storage/host/PFileCursor.h"\n'}, 0),
            ({"foundation/A.h": '#include "playback/Player.h"\n'}, 1),
            ({"media/A.h": "#include <QImage>\n"}, 1),
            ({"display/A.h": "#include <QImage>\n#include <QtGui/QPainter>\n"}, 0),
            ({"display/A.h": "#include <QWidget>\n"}, 1),
            ({"display/A.h": "#include <QtWidgets/QLabel>\n"}, 1),
            ({"app/A.h": '#include <QWidget>\n#include "display/X.h"\n'}, 0),
            ({"ClipExtractor/A.h": '#include "videoexport/B.h"\n'}, 1),
            ({"videoexport/A.h": '#include "display/B.h"\n'}, 0),
            ({"media/A.cpp": '#include "tests/media/support/X.h"\n'}, 1),
            ({"storage/Loose.h": "\n"}, 1),
            ({"platform/A.h": "#include <SDL2/SDL.h>\n#include <vector>\n"}, 0),
        ]
        for files, expected in cases:
            with self.subTest(files=files):
                self.assertEqual(len(self.faults(files)), expected, self.faults(files))


if __name__ == "__main__":
    unittest.main()
