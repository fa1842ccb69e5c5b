#!/usr/bin/env python3
"""Prints what a screen reader sees of one program: every node of its accessibility tree, as a
JSON list of {"role", "name", "description", "states", "depth"}; "role" is the name of the node's
AT-SPI role constant ("ROLE_PUSH_BUTTON"), which stays where the display names change between
releases (at-spi2-core 2.56 calls a push button "button"); "states" are the node's AT-SPI
states in lower case ("focusable", "focused", "showing", …), sorted. Usage: a11y_tree.py PID"""
import json
import sys

import pyatspi


# Role values to their constants' names.
ROLES = {int(v): k for k, v in vars(pyatspi).items()
         if k.startswith("ROLE_") and isinstance(v, int) and k != "ROLE_LAST_DEFINED"}


def states(node):
    return sorted(pyatspi.stateToString(s).lower() for s in node.getState().getStates())


def walk(node, depth, out):
    out.append({"role": ROLES.get(int(node.getRole()), "ROLE_UNKNOWN"), "name": node.name or "",
                "description": node.description or "", "states": states(node), "depth": depth})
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
