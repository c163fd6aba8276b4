# "Shred with Quarn" in GNOME Files (Nautilus 43 and later, through
# python3-nautilus 4): adds the selected files and folders to Quarn's list,
# and in the Trash's own background menu, "Shred the Trash" lists everything
# in it. Nothing is wiped before WIPE OUT is clicked in Quarn's window.
#
# Quarn is started without a shell, each item by its URI (`quarn --uris --
# URI...`), so that a name reaches it by its exact bytes whatever it holds.
# Items that are neither local files nor in the Trash are not offered, and
# nothing is offered when quarn is not installed.
import gi

gi.require_version("Nautilus", "4.0")
from gi.repository import GLib, GObject, Nautilus  # noqa: E402

PROGRAM = "quarn"
SCHEMES = ("file", "trash")


def quarn_path():
    return GLib.find_program_in_path(PROGRAM)


def start(arguments):
    """Starts quarn with ARGUMENTS, detached; false when it cannot start."""
    program = quarn_path()
    if program is None:
        return False
    try:
        GLib.spawn_async(
            [program] + arguments,
            flags=GLib.SpawnFlags.STDOUT_TO_DEV_NULL | GLib.SpawnFlags.STDERR_TO_DEV_NULL,
        )
    except GLib.Error:
        return False
    return True


class QuarnMenu(GObject.GObject, Nautilus.MenuProvider):
    def get_file_items(self, files):
        if not files or quarn_path() is None:
            return []
        if any(item.get_uri_scheme() not in SCHEMES for item in files):
            return []
        uris = [item.get_uri() for item in files]
        entry = Nautilus.MenuItem(
            name="Quarn::ShredWithQuarn",
            label="Shred with Quarn",
            tip="Adds the selected files and folders to Quarn's list",
            icon="org.drevanok.Quarn",
        )
        entry.connect("activate", lambda _entry: start(["--uris", "--"] + uris))
        return [entry]

    def get_background_items(self, folder):
        if folder is None or quarn_path() is None:
            return []
        if folder.get_uri_scheme() != "trash" or folder.get_uri().rstrip("/") != "trash:":
            return []
        entry = Nautilus.MenuItem(
            name="Quarn::ShredTheTrash",
            label="Shred the Trash",
            tip="Lists everything in the Trash in Quarn's window",
            icon="org.drevanok.Quarn",
        )
        entry.connect("activate", lambda _entry: start(["--trash"]))
        return [entry]
