#!/usr/bin/env python3
"""Fails when a source includes what its library does not link, or a library links what it never uses.

The `reel_library(name deps...)` lines of the root CMakeLists.txt are the one statement of who links whom:
a folder may include its own headers and those of every library it reaches through those links. Qt Gui
headers need a link that reaches Qt6::Gui, Qt Widgets and print-support headers one that reaches
Qt6::Widgets. A library's direct link to another of our libraries must be used: some source includes that folder.
Inside one library, subfolders named in SUBLAYERS keep their own order (lowest first): a subfolder
includes its own and the ones before it.
Tests, benchmarks, fuzz targets, tools and the test kit sit above every library and are not checked.
"""
import os
import re
import sys

# Subfolders of one library, lowest first.
SUBLAYERS = {
    "storage": ["host", "records", "image", "model", "banks", "reelcast"],
    "media": ["base", "picture", "frame", "h263", "codecs", "audio", "model"],
}
NOT_LIBRARY = ("tests", "bench", "fuzz", "tools", "testkit")

# Widgets and print-support class headers, used when the Qt include folder is not there to ask.
KNOWN_WIDGETS = {
    "QApplication", "QWidget", "QDialog", "QMainWindow", "QPushButton", "QLabel", "QLineEdit",
    "QSlider", "QMenu", "QAction", "QMessageBox", "QFileDialog", "QComboBox", "QCheckBox",
    "QSpinBox", "QToolBar", "QLayout", "QVBoxLayout", "QHBoxLayout", "QGridLayout", "QPrinter",
    "QPrintDialog", "QTextEdit", "QPlainTextEdit", "QListWidget", "QTreeWidget", "QScrollBar",
    "QGroupBox", "QRadioButton", "QDateTimeEdit", "QProgressBar", "QStyle", "QFrame",
}
QT_INCLUDE_DIRS = ["/usr/include/x86_64-linux-gnu/qt6", "/usr/include/qt6", "/usr/include/aarch64-linux-gnu/qt6"]

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]', re.M)
LIBRARY_LINE = re.compile(r"^\s*reel_library\(\s*([\w/]+)((?:\s+[^\s)]+)*)\s*\)", re.M)


def read_table(root):
    """{library: [direct links]} from the reel_library lines of root/CMakeLists.txt."""
    path = os.path.join(root, "CMakeLists.txt")
    text = ""
    if os.path.exists(path):
        with open(path, encoding="utf-8") as f:
            text = f.read()
    return {m.group(1): m.group(2).split() for m in LIBRARY_LINE.finditer(text)}


def reach(table, name):
    """Every link a library reaches, itself included."""
    seen, todo = set(), [name]
    while todo:
        n = todo.pop()
        if n in seen:
            continue
        seen.add(n)
        todo.extend(table.get(n, []))
    return seen


def widgets_headers():
    names = set(KNOWN_WIDGETS)
    for base in QT_INCLUDE_DIRS:
        for module in ("QtWidgets", "QtPrintSupport"):
            d = os.path.join(base, module)
            if os.path.isdir(d):
                names.update(f for f in os.listdir(d) if f.startswith("Q") and "." not in f)
    return names


def sublayer_of(parts):
    """The library and the subfolder index of a repository-relative path's parts (None: no sublayer)."""
    order = SUBLAYERS.get(parts[0])
    if order is None:
        return None
    return order.index(parts[1]) if len(parts) > 2 and parts[1] in order else -1


def check(root, table=None):
    if table is None:
        table = read_table(root)
    widgets = widgets_headers()
    faults = []
    used = {name: set() for name in table}
    for folder in sorted(table):
        top = os.path.join(root, folder)
        reached = reach(table, folder)
        gui = "Qt6::Gui" in reached or "Qt6::Widgets" in reached
        widget_ok = "Qt6::Widgets" in reached
        for dirpath, _, files in os.walk(top):
            for name in sorted(files):
                if not name.endswith((".h", ".hpp", ".cpp", ".c")):
                    continue
                full = os.path.join(dirpath, name)
                rel = os.path.relpath(full, root).replace(os.sep, "/")
                parts = rel.split("/")
                own_sub = sublayer_of(parts)
                if own_sub == -1:
                    faults.append(f"{rel}: not inside a layer folder of {folder}/")
                    continue
                with open(full, encoding="utf-8", errors="replace") as f:
                    text = f.read()
                for kind, target in INCLUDE.findall(text):
                    head = target.split("/")[0]
                    if kind == '"':
                        if head in NOT_LIBRARY:
                            faults.append(f"{rel}: includes {target}, which is not library code")
                            continue
                        if "/" not in target:
                            continue
                        if head not in table:
                            faults.append(f"{rel}: includes {target}, outside the library folders")
                            continue
                        if head == folder:
                            other_sub = sublayer_of(target.split("/"))
                            if own_sub is not None and other_sub is not None and other_sub > own_sub:
                                faults.append(f"{rel}: includes {target}, a later layer of {folder}/")
                            continue
                        if head not in reached:
                            faults.append(f"{rel} ({folder}): includes {target}, but {folder} does not link {head}")
                            continue
                        used[folder].add(head)
                    else:
                        is_qt = head.startswith("Qt") or re.match(r"^Q[A-Z]\w*$", head) is not None
                        if not is_qt:
                            continue
                        is_widget = head in ("QtWidgets", "QtPrintSupport") or target.split("/")[-1] in widgets
                        if not gui:
                            faults.append(f"{rel} ({folder}): includes <{target}>, but {folder} does not link Qt")
                        elif is_widget and not widget_ok:
                            faults.append(f"{rel} ({folder}): includes <{target}>; Qt Widgets need Qt6::Widgets")
    for folder, links in sorted(table.items()):
        if not os.path.isdir(os.path.join(root, folder)):
            continue
        for direct in links:
            if direct in table and os.path.isdir(os.path.join(root, direct)) and direct not in used[folder]:
                faults.append(f"CMakeLists.txt: {folder} links {direct}, but no source of {folder} includes it")
    return faults


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "..")
    root = os.path.abspath(root)
    table = read_table(root)
    if not table:
        print("layering: no reel_library lines in CMakeLists.txt")
        return 1
    faults = check(root, table)
    for f in faults:
        print(f)
    if faults:
        print(f"layering: {len(faults)} fault(s) against the reel_library table")
        return 1
    print("layering: every include is covered by a declared link, and every link is used")
    return 0


if __name__ == "__main__":
    sys.exit(main())
