#!/usr/bin/env python3
"""Prints what a screen reader sees of one program: every node of its accessibility tree, as a
JSON list of {"role", "name", "description", "depth"}. Usage: a11y_tree.py PID"""
import json
import sys

import pyatspi


def walk(node, depth, out):
    out.append({"role": node.getRoleName(), "name": node.name or "",
                "description": node.description or "", "depth": depth})
    for i in range(node.childCount):
        child = node.getChildAtIndex(i)
        if child is not None:
            walk(child, depth + 1, out)


def main():
    pid = int(sys.argv[1])
    desktop = pyatspi.Registry.getDesktop(0)
    out = []
    for i in range(desktop.childCount):
        app = desktop.getChildAtIndex(i)
        if app is not None and app.get_process_id() == pid:
            walk(app, 0, out)
    print(json.dumps(out, ensure_ascii=False))


if __name__ == "__main__":
    main()
