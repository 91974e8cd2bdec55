#!/usr/bin/env python3
"""Fails when a source includes a folder above its own, or Qt where its layer may not use it.

Layers, lowest first (a folder may include its own and every folder below it):
  foundation; storage/host, storage/records, storage/image, storage/model, storage/banks,
  storage/reelcast; playback; platform; media; display; ClipExtractor and videoexport (side by side:
  neither includes the other); app.
Qt headers are allowed from display/ up; Qt Widgets headers only in app/.
Tests, benchmarks, fuzz targets and tools sit above every layer and are not checked.
"""
import os
import re
import sys

RANKS = {
    "foundation": 0,
    "storage/host": 1,
    "storage/records": 2,
    "storage/image": 3,
    "storage/model": 4,
    "storage/banks": 5,
    "storage/reelcast": 6,
    "playback": 7,
    "platform": 8,
    "media": 9,
    "display": 10,
    "ClipExtractor": 11,
    "videoexport": 11,
    "app": 12,
}
QT_FROM = RANKS["display"]
WIDGETS_FROM = RANKS["app"]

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


def widgets_headers():
    names = set(KNOWN_WIDGETS)
    for base in QT_INCLUDE_DIRS:
        for module in ("QtWidgets", "QtPrintSupport"):
            d = os.path.join(base, module)
            if os.path.isdir(d):
                names.update(f for f in os.listdir(d) if f.startswith("Q") and "." not in f)
    return names


def layer_of(path):
    """The layer of a repository-relative path, or None when it is not in a layer."""
    parts = path.split("/")
    if parts[0] == "storage":
        return "/".join(parts[:2]) if len(parts) > 2 else "storage"
    return parts[0] if parts[0] in RANKS else None


def check(root):
    widgets = widgets_headers()
    faults = []
    for folder in sorted(set(k.split("/")[0] for k in RANKS)):
        top = os.path.join(root, folder)
        for dirpath, _, files in os.walk(top):
            for name in sorted(files):
                if not name.endswith((".h", ".hpp", ".cpp", ".c")):
                    continue
                full = os.path.join(dirpath, name)
                rel = os.path.relpath(full, root).replace(os.sep, "/")
                own = layer_of(rel)
                if own not in RANKS:
                    faults.append(f"{rel}: not inside a layer folder")
                    continue
                rank = RANKS[own]
                text = open(full, encoding="utf-8", errors="replace").read()
                for kind, target in INCLUDE.findall(text):
                    if kind == '"':
                        other = layer_of(target)
                        if other is None:
                            if target.split("/")[0] in ("tests", "bench", "fuzz", "tools"):
                                faults.append(f"{rel}: includes {target}, which is not library code")
                            continue
                        if other not in RANKS:
                            faults.append(f"{rel}: includes {target}, outside the layer folders")
                        elif other != own and RANKS[other] >= rank:
                            faults.append(f"{rel} ({own}): includes {target} ({other}), not below it")
                    else:
                        head = target.split("/")[0]
                        is_qt = head.startswith("Qt") or re.match(r"^Q[A-Z]\w*$", head) is not None
                        if not is_qt:
                            continue
                        if rank < QT_FROM:
                            faults.append(f"{rel} ({own}): includes <{target}>; Qt starts at display/")
                        elif rank < WIDGETS_FROM and (head in ("QtWidgets", "QtPrintSupport")
                                                      or target.split("/")[-1] in widgets):
                            faults.append(f"{rel} ({own}): includes <{target}>; Qt Widgets only in app/")
    return faults


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "..")
    faults = check(os.path.abspath(root))
    for f in faults:
        print(f)
    if faults:
        print(f"layering: {len(faults)} include(s) break the layers")
        return 1
    print("layering: every include points downwards")
    return 0


if __name__ == "__main__":
    sys.exit(main())
