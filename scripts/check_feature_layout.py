#!/usr/bin/env python3
"""Fails when a feature folder leaves the one layout every feature shares.

features/<name>/
  CMakeLists.txt
  public/      headers other features and the app may include
  src/state/   view states, rules and data access: no widget toolkit header
  src/ui/      controllers and the thin views that paint a state
  tests/       (may hold fixture folders)
  benchmarks/

A file in src/ui/ that passes the line limit mixes more than one screen's worth of work: split it
along its state / controller / view seams instead of raising the limit.
"""
import argparse
import os
import pathlib
import re
import sys

TOP = {"CMakeLists.txt", "public", "src", "tests", "benchmarks"}
SRC = {"state", "ui"}
SYSTEM_INCLUDE = re.compile(r'^\s*#\s*include\s+<([^>]+)>', re.M)
QT_WIDGETS_DIRS = ["/usr/include/x86_64-linux-gnu/qt6/QtWidgets", "/usr/include/qt6/QtWidgets"]
# Fallback when the Qt headers are not installed where the check runs.
KNOWN_WIDGET_HEADERS = {"QWidget", "QLabel", "QPushButton", "QLineEdit", "QBoxLayout", "QVBoxLayout",
                        "QHBoxLayout", "QScrollArea", "QApplication", "QAbstractButton", "QFrame"}


def widget_headers() -> set:
    for d in QT_WIDGETS_DIRS:
        if os.path.isdir(d):
            return set(os.listdir(d))
    return KNOWN_WIDGET_HEADERS


def check(root: pathlib.Path, max_ui_lines: int) -> list:
    widgets = widget_headers()
    errors = []
    for feature in sorted(p for p in (root / "features").iterdir() if p.is_dir()):
        name = feature.name
        for entry in sorted(feature.iterdir()):
            if entry.name not in TOP:
                errors.append(f"features/{name}/{entry.name}: not part of a feature's layout")
        public = feature / "public"
        if public.is_dir():
            for entry in sorted(public.iterdir()):
                if entry.is_dir() or entry.suffix != ".h":
                    errors.append(f"features/{name}/public/{entry.name}: public/ holds headers only")
        src = feature / "src"
        if not src.is_dir():
            continue
        for entry in sorted(src.iterdir()):
            if entry.name not in SRC:
                errors.append(f"features/{name}/src/{entry.name}: src/ holds only state/ and ui/")
                continue
            for item in sorted(entry.iterdir()):
                rel = f"features/{name}/src/{entry.name}/{item.name}"
                if item.is_dir():
                    errors.append(f"{rel}: no folders below src/{entry.name}/")
                    continue
                text = item.read_text(encoding="utf-8", errors="replace")
                if entry.name == "ui":
                    lines = text.count("\n")
                    if lines > max_ui_lines:
                        errors.append(f"{rel}: {lines} lines, over {max_ui_lines}")
                else:
                    for inc in SYSTEM_INCLUDE.findall(text):
                        if inc.startswith("QtWidgets") or inc.split("/")[-1] in widgets:
                            errors.append(f"{rel}: state includes the widget header <{inc}>")
    return errors


def main() -> int:
    parser = argparse.ArgumentParser()
    parser.add_argument("root", nargs="?", default=".")
    parser.add_argument("--max-ui-lines", type=int, default=700)
    args = parser.parse_args()
    errors = check(pathlib.Path(args.root).resolve(), args.max_ui_lines)
    for e in errors:
        print(e)
    if errors:
        print(f"{len(errors)} layout fault(s)")
        return 1
    print("feature layout ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
