#!/usr/bin/env python3
"""The "Shred with Quarn" files of the file managers, read as each reads them.

- every desktop-style file parses (groups, keys once each) and starts
  `quarn --uris -- %U`, so that names reach Quarn by their exact bytes
  (the FileManager-Actions file `%F`: libfm-qt quotes paths, not URIs);
- the FileManager-Actions file (Caja, PCManFM) has the profile group that
  libfm needs, for every item, one selected or more;
- Thunar's Send To file has no MimeType line (one with it is shown only
  for files of exactly those types);
- the GNOME Files extension, run against a stand-in of the Nautilus
  module: offered for local and Trash items only, never when quarn is not
  installed, "Shred the Trash" only in the Trash's background, and
  starting quarn without a shell with each item's URI.

    filemanager_actions.py RESOURCES_DIR
"""
import importlib.util
import sys
import types

folder = sys.argv[1]
failures = []


def check(condition, what):
    if not condition:
        failures.append(what)


def groups_of(name):
    """The groups of a desktop-style file: {group: {key: value}}."""
    groups, group = {}, None
    with open(f"{folder}/{name}", encoding="utf-8") as text:
        for line in text.read().splitlines():
            if not line.strip() or line.startswith("#"):
                continue
            if line.startswith("["):
                check(line.endswith("]") and line[1:-1] not in groups, f"{name}: group {line}")
                group = groups.setdefault(line[1:-1], {})
                continue
            key, sep, value = line.partition("=")
            check(sep and group is not None and key not in group, f"{name}: line {line!r}")
            if group is not None:
                group[key] = value
    return groups


EXEC = "quarn --uris -- %U"

actions = groups_of("org.drevanok.Quarn.actions.desktop")
entry = actions.get("Desktop Entry", {})
check(entry.get("Type") == "Action", "actions: Type is not Action")
check(entry.get("Name") == "Shred with Quarn", "actions: Name")
check("Tooltip" not in entry, "actions: PCManFM shows a Tooltip as the entry's text")
profiles = [p for p in entry.get("Profiles", "").split(";") if p]
check(profiles, "actions: no profile: libfm offers nothing without one")
for profile in profiles:
    group = actions.get(f"X-Action-Profile {profile}", {})
    check(group.get("Exec") == "quarn --uris -- %F", f"actions: profile {profile}: Exec {group.get('Exec')!r}")
    # PCManFM 1.3 crashes matching a Schemes key; without one, local files only.
    check("Schemes" not in group, "actions: a Schemes key")
    check(group.get("MimeTypes") == "all/all;", "actions: MimeTypes")
    check(group.get("SelectionCount") == ">0", "actions: SelectionCount")

sendto = groups_of("org.drevanok.Quarn.sendto.desktop").get("Desktop Entry", {})
check(sendto.get("Exec") == EXEC, "sendto: Exec")
check("MimeType" not in sendto, "sendto: a MimeType line hides it from other files")

nemo = groups_of("org.drevanok.Quarn.nemo_action").get("Nemo Action", {})
check(nemo.get("Exec") == EXEC and nemo.get("Name") == "Shred with Quarn", "nemo: Exec or Name")
check(nemo.get("Selection") == "notnone" and nemo.get("Extensions") == "any;", "nemo: selection")

dolphin = groups_of("org.drevanok.Quarn.servicemenu.desktop")
check(dolphin.get("Desktop Action shredWithQuarn", {}).get("Exec") == EXEC, "dolphin: Exec")

# --- GNOME Files: the extension against a stand-in of gi.
spawned, installed = [], ["/usr/bin/quarn"]


class SpawnError(Exception):
    pass


class MenuItem:
    def __init__(self, **given):
        self.given, self.handler = given, None

    def connect(self, signal, handler):
        check(signal == "activate", "nautilus: a signal other than activate")
        self.handler = handler


def spawn_async(argv, flags=0):
    spawned.append(argv)


glib = types.SimpleNamespace(
    find_program_in_path=lambda name: installed[0] if name == "quarn" else None,
    spawn_async=spawn_async,
    SpawnFlags=types.SimpleNamespace(STDOUT_TO_DEV_NULL=1, STDERR_TO_DEV_NULL=2),
    Error=SpawnError,
)
nautilus = types.SimpleNamespace(MenuProvider=type("MenuProvider", (), {}), MenuItem=MenuItem)
gobject = types.SimpleNamespace(GObject=type("GObject", (), {}))
gi = types.ModuleType("gi")
gi.require_version = lambda name, version: check((name, version) == ("Nautilus", "4.0"), "version")
repository = types.ModuleType("gi.repository")
repository.GLib, repository.GObject, repository.Nautilus = glib, gobject, nautilus
sys.modules.update({"gi": gi, "gi.repository": repository})
found = importlib.util.spec_from_file_location("quarn_nautilus", f"{folder}/quarn_nautilus.py")
extension = importlib.util.module_from_spec(found)
found.loader.exec_module(extension)


class Item:
    def __init__(self, uri):
        self.uri = uri

    def get_uri(self):
        return self.uri

    def get_uri_scheme(self):
        return self.uri.partition(":")[0]


menu = extension.QuarnMenu()
hostile = "file:///home/u/it's%20%22$x%22%5C%0A-rf%FF"
items = menu.get_file_items([Item(hostile), Item("file:///home/u/dir"), Item("trash:///a")])
check(len(items) == 1 and items[0].given.get("label") == "Shred with Quarn", "nautilus: no item")
if items:
    items[0].handler(items[0])
    check(spawned == [["/usr/bin/quarn", "--uris", "--", hostile, "file:///home/u/dir",
                       "trash:///a"]], f"nautilus: started {spawned}")
check(menu.get_file_items([Item("file:///a"), Item("sftp://h/b")]) == [], "nautilus: sftp offered")
check(menu.get_file_items([]) == [], "nautilus: offered for nothing")
check(menu.get_background_items(Item("file:///home/u")) == [], "nautilus: background of a folder")
background = menu.get_background_items(Item("trash:///"))
check(len(background) == 1 and background[0].given.get("label") == "Shred the Trash",
      "nautilus: no Shred the Trash")
spawned.clear()
if background:
    background[0].handler(background[0])
    check(spawned == [["/usr/bin/quarn", "--trash"]], f"nautilus: the Trash started {spawned}")
installed[0] = None
check(menu.get_file_items([Item("file:///a")]) == [], "nautilus: offered without quarn")
check(menu.get_background_items(Item("trash:///")) == [], "nautilus: Trash without quarn")
check(extension.start(["--trash"]) is False, "nautilus: started without quarn")

for failure in failures:
    print("FAIL:", failure, file=sys.stderr)
print(f"{len(failures)} failed" if failures else "the file managers' actions are as expected")
sys.exit(1 if failures else 0)
