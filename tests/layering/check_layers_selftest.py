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


REPO = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
# A small table in the form of the root CMakeLists.txt.
SMALL = """reel_library(base Threads::Threads)
reel_library(low base)
reel_library(mid low Qt6::Gui)
reel_library(top mid Qt6::Widgets)
"""


class LayeringCheck(unittest.TestCase):
    def faults(self, files):
        # The repository's own table, so these cases follow the layers as they are declared.
        return check_layers.check(tree(files), check_layers.read_table(REPO))

    def test_cases(self):
        cases = [
            ({"playback/A.h": '#include "storage/model/Bank.h"\n'}, 0),
            ({"storage/model/Bank.h": '#include "storage/banks/BankReader.h"\n'}, 1),
            ({"storage/host/PFile.h": '#include "storage/host/PFileCursor.h"\n'}, 0),
            ({"foundation/A.h": '#include "playback/Player.h"\n'}, 1),
            ({"media/picture/A.h": "#include <QImage>\n"}, 1),
            ({"media/picture/A.h": '#include "media/audio/SoundOutput.h"\n'}, 1),
            ({"media/model/A.h": '#include "media/codecs/DrVideoDecoder.h"\n'}, 0),
            ({"media/Loose.h": "\n"}, 1),
            ({"display/A.h": "#include <QImage>\n#include <QtGui/QPainter>\n"}, 0),
            ({"display/A.h": "#include <QWidget>\n"}, 1),
            ({"display/A.h": "#include <QtWidgets/QLabel>\n"}, 1),
            ({"app/A.h": '#include <QWidget>\n#include "display/X.h"\n'}, 0),
            ({"ClipExtractor/A.h": '#include "videoexport/B.h"\n'}, 1),
            ({"videoexport/A.h": '#include "display/B.h"\n'}, 0),
            ({"media/model/A.cpp": '#include "tests/media/support/X.h"\n'}, 1),
            ({"storage/Loose.h": "\n"}, 1),
            ({"platform/A.h": "#include <SDL2/SDL.h>\n#include <vector>\n"}, 0),
        ]
        for files, expected in cases:
            with self.subTest(files=files):
                self.assertEqual(len(self.faults(files)), expected, self.faults(files))


    def test_table_is_read_from_the_reel_library_lines(self):
        table = check_layers.read_table(tree({"CMakeLists.txt": SMALL}))
        self.assertEqual(table, {"base": ["Threads::Threads"], "low": ["base"], "mid": ["low", "Qt6::Gui"],
                                 "top": ["mid", "Qt6::Widgets"]})
        repo = check_layers.read_table(REPO)
        self.assertIn("app", repo)
        self.assertIn("foundation", repo["storage"])

    def test_links_decide_what_may_be_included(self):
        cases = [
            # Reached through a declared link, directly or further down.
            ({"low/A.h": '#include "base/B.h"\n', "base/B.h": ""}, 0),
            ({"top/A.h": '#include "low/B.h"\n#include "mid/C.h"\n', "low/B.h": "", "mid/C.h": '#include "low/B.h"\n'},
             0),
            # A link the table does not declare: low does not link mid.
            ({"low/A.h": '#include "mid/B.h"\n#include "base/C.h"\n', "mid/B.h": '#include "low/A.h"\n',
              "base/C.h": ""}, 1),
            # A declared link that no source uses: mid links low, but includes only base.
            ({"mid/A.h": '#include "base/B.h"\n', "low/C.h": '#include "base/B.h"\n', "base/B.h": ""}, 1),
            # Qt follows the links too: Gui from mid up, Widgets only in top.
            ({"low/A.h": "#include <QImage>\n"}, 1),
            ({"mid/A.h": "#include <QImage>\n"}, 0),
            ({"mid/A.h": "#include <QtWidgets/QLabel>\n"}, 1),
            ({"top/A.h": "#include <QWidget>\n"}, 0),
            # The test kit is no library code.
            ({"base/A.cpp": '#include "testkit/VectorHost.h"\n'}, 1),
        ]
        for files, expected in cases:
            with self.subTest(files=files):
                files = dict(files, **{"CMakeLists.txt": SMALL})
                faults = check_layers.check(tree(files))
                self.assertEqual(len(faults), expected, faults)


if __name__ == "__main__":
    unittest.main()
