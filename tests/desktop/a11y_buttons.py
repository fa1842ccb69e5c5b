#!/usr/bin/env python3
"""The buttons of one program as a screen reader reaches them over AT-SPI, for a window that no
X tool can see (Wayland). Usage:
  a11y_buttons.py list PID          prints the names of the program's buttons, as a JSON list
  a11y_buttons.py press PID NAME…   presses each named button in turn (its first action);
                                    prints "ok", or "missing NAME" and stops at the first absent"""
import json
import sys

import pyatspi


def buttons(pid):
    found = []

    def walk(node):
        if node.getRole() in (pyatspi.ROLE_PUSH_BUTTON, pyatspi.ROLE_TOGGLE_BUTTON):
            found.append(node)
        for i in range(node.childCount):
            child = node.getChildAtIndex(i)
            if child is not None:
                walk(child)

    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        app = desktop.getChildAtIndex(i)
        if app is not None and app.get_process_id() == pid:
            walk(app)
    return found


def main():
    command, pid = sys.argv[1], int(sys.argv[2])
    found = buttons(pid)
    if command == "list":
        print(json.dumps([b.name or "" for b in found], ensure_ascii=False))
        return
    for name in sys.argv[3:]:
        matching = [b for b in found if b.name == name]
        if not matching:
            print("missing " + name)
            return
        matching[0].queryAction().doAction(0)
    print("ok")


if __name__ == "__main__":
    main()
