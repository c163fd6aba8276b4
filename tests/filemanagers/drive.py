#!/usr/bin/env python3
"""Right-clicks "Shred with Quarn" in a real file manager, through AT-SPI.

    drive.py ROW FOLDER EXPECTED...

The file manager's window shows FOLDER, which holds exactly the items to
pick. Everything in it is selected (Ctrl+A), the context menu opened (the
Menu key), and the entry "Shred with Quarn" found by its text and
activated (under "Send To" for Thunar, "Caja-Actions actions" for Caja).
Qt's popup menus (PCManFM-Qt, Dolphin) are not in the accessibility tree:
they are walked by the Down key, the focused entry read from the focus
events, until it is "Shred with Quarn", chosen by Return. Then Quarn's list must hold
exactly the lines EXPECTED, in any order: the list shows a long line with
its middle elided ("…"), and such a line stands for the name that starts
and ends as it does. Exit 0 when it does, 1 with what was seen when not.
"""
import subprocess
import sys
import time

import pyatspi
from gi.repository import GLib

row, folder, expected = sys.argv[1], sys.argv[2], sys.argv[3:]
LABEL = "Shred with Quarn"
# The entry that holds it, where it is not in the menu itself.
SUBMENU = {"thunar": "Send To", "caja": "Caja-Actions actions"}
# Those whose menus are walked by key, the focused entry read.
KEY_WALKED = {"pcmanfm-qt", "dolphin"}


def log(*what):
    print(f"[{time.monotonic():8.2f}] {row}:", *what, file=sys.stderr, flush=True)


def fail(what):
    log("FAIL:", what)
    for app in apps():
        for node in walk(app, limit=25):
            try:
                if "quarn" in app.name.lower() or (
                        node.getRole() in (pyatspi.ROLE_MENU_ITEM, pyatspi.ROLE_MENU) and showing(node)):
                    log(f"  {app.name}:", node.getRoleName(), repr(node.name))
            except Exception:
                pass
    sys.exit(1)


def walk(node, depth=0, limit=40):
    if node is None or depth > limit:
        return
    yield node
    try:
        children = list(node)
    except Exception:
        return
    for child in children:
        yield from walk(child, depth + 1, limit)


def apps():
    return [app for app in pyatspi.Registry.getDesktop(0) if app is not None]


def app_named(names):
    for app in apps():
        if app.name.lower() in names:
            return app
    return None


def wait_for(what, find, seconds=30):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        found = find()
        if found:
            return found
        time.sleep(0.3)
    fail(f"no {what} within {seconds} s; applications: {[app.name for app in apps()]}")


def showing(node):
    try:
        states = node.getState()
        # GTK 4 (GNOME Files) sets no "showing" on the entries of an open
        # menu; its closed menus are not in the tree at all.
        return states.contains(pyatspi.STATE_SHOWING) or (
            row == "nautilus" and states.contains(pyatspi.STATE_VISIBLE))
    except Exception:
        return False


def menu_item(app, name):
    for node in walk(app):
        try:
            role = node.getRole()
        except Exception:
            continue
        if role in (pyatspi.ROLE_MENU_ITEM, pyatspi.ROLE_MENU) and node.name == name and showing(node):
            return node
    return None


def key(*keys):
    subprocess.run(["xdotool", "key", "--clearmodifiers", *keys], check=True)


def activate(node):
    action = node.queryAction()
    for i in range(action.nActions):
        if action.getName(i) in ("click", "activate", "press"):
            action.doAction(i)
            return
    action.doAction(0)


def pump(seconds):
    """Lets the accessibility events of the next SECONDS arrive."""
    context = GLib.MainContext.default()
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        while context.iteration(False):
            pass
        time.sleep(0.05)


def focused_name(focused):
    for node in reversed(focused):
        try:
            if node.getState().contains(pyatspi.STATE_FOCUSED):
                return node.name
        except Exception:
            continue
    return None


def walk_by_keys(focused):
    """Moves down the open menu (into the submenu named in SUBMENU) until
    the focused entry is LABEL, and chooses it."""
    pump(1)
    seen = []
    for _ in range(40):
        key("Down")
        pump(0.4)
        name = focused_name(focused)
        if name is not None and name == SUBMENU.get(row):
            key("Right")  # its first entry takes the focus
            pump(0.4)
            name = focused_name(focused)
        seen.append(name)
        if name == LABEL:
            log(f'"{LABEL}" has the focus; choosing it')
            key("Return")
            return
    fail(f'"{LABEL}" never had the focus; the keys went through {seen}')


def quarn_lines():
    app = next((app for app in apps() if "quarn" in app.name.lower()), None)
    if app is None:
        return None
    for node in walk(app):
        try:
            if node.getRole() == pyatspi.ROLE_TEXT and node.name == "Files to wipe out":
                text = node.queryText()
                return [line for line in text.getText(0, -1).splitlines() if line]
        except Exception:
            continue
    return None


names = {"pcmanfm": {"pcmanfm"}, "thunar": {"thunar"}, "caja": {"caja"},
         "nautilus": {"nautilus", "org.gnome.nautilus", "files"}, "nemo": {"nemo"},
         "pcmanfm-qt": {"pcmanfm-qt"}, "dolphin": {"dolphin"}}[row]
start = time.monotonic()
app = wait_for("file manager on the accessibility bus", lambda: app_named(names))
wait_for("Quarn window on the accessibility bus", lambda: quarn_lines() is not None)
log("both programs are on the accessibility bus")
time.sleep(1)
focused = []
if row in KEY_WALKED:
    # Qt's popup menus are not in the accessibility tree, but the entry
    # the keys move to says so on the bus: listen before the menu opens.
    pyatspi.Registry.registerEventListener(
        lambda event: focused.append(event.source), "object:state-changed:focused")
key("ctrl+a")
time.sleep(0.5)
key("Menu")
if row in KEY_WALKED:
    walk_by_keys(focused)
else:
    if row in SUBMENU:
        holder = wait_for(f'"{SUBMENU[row]}" in the context menu', lambda: menu_item(app, SUBMENU[row]), 10)
        activate(holder)
    item = wait_for(f'"{LABEL}" in the context menu', lambda: menu_item(app, LABEL), 10)
    log(f'found "{LABEL}"; activating it')
    activate(item)


def shows(line, name):
    head, elided, tail = line.partition("\u2026")
    return line == name or (elided and len(head) + len(tail) < len(name) and
                            name.startswith(head) and name.endswith(tail))


def listed_exactly(lines, names):
    if lines is None or len(lines) != len(names):
        return False
    left = list(lines)
    for name in names:
        match = next((line for line in left if shows(line, name)), None)
        if match is None:
            return False
        left.remove(match)
    return True


want = sorted(expected)
seen = None
end = time.monotonic() + 20
while time.monotonic() < end:
    seen = quarn_lines()
    if listed_exactly(seen, want):
        log(f"PASS: Quarn lists exactly {want} ({time.monotonic() - start:.1f} s)")
        sys.exit(0)
    time.sleep(0.3)
fail(f"Quarn lists {seen!r}, not {want!r}")
