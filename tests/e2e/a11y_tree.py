#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Reads the player's accessibility tree over AT-SPI with pyatspi (the client
library screen readers use) and prints, as JSON, every push button and
slider of the application named on the command line: role, name,
description, value and range, actions.

  a11y_tree.py <application name> [press <button name>] [set <slider name> <value>]
"""
import json
import sys
import time

import pyatspi


def find_app(name, timeout=10):
    end = time.time() + timeout
    while time.time() < end:
        desktop = pyatspi.Registry.getDesktop(0)
        for app in desktop:
            if app is not None and app.name == name:
                return app
        time.sleep(0.2)
    return None


def walk(node, out, depth=0):
    if node is None or depth > 40:
        return
    role = node.getRoleName()
    if role in ("push button", "slider"):
        item = {"role": role, "name": node.name, "description": node.description}
        try:
            v = node.queryValue()
            item.update(value=v.currentValue, min=v.minimumValue, max=v.maximumValue)
        except NotImplementedError:
            pass
        try:
            a = node.queryAction()
            item["actions"] = [a.getName(i) for i in range(a.nActions)]
        except NotImplementedError:
            pass
        item["focusable"] = node.getState().contains(pyatspi.STATE_FOCUSABLE)
        out.append((item, node))
    for child in node:
        walk(child, out, depth + 1)


def main():
    app = find_app(sys.argv[1])
    if app is None:
        print(json.dumps({"error": "application not on the accessibility bus"}))
        return 1
    found = []
    walk(app, found)
    args = sys.argv[2:]
    if args[:1] == ["press"]:
        for item, node in found:
            if item["name"] == args[1]:
                a = node.queryAction()
                for i in range(a.nActions):
                    if a.getName(i) == "Press":
                        a.doAction(i)
    elif args[:1] == ["set"]:
        for item, node in found:
            if item["name"] == args[1]:
                node.queryValue().currentValue = float(args[2])
    print(json.dumps([item for item, _ in found], ensure_ascii=False))
    return 0


sys.exit(main())
