#!/usr/bin/python3
"""Times searches through the real program, from outside, as a user meets them: the browser of all tasks
is opened through the accessibility bus, each word is pasted into its search field at once, and the time
is taken until the list first shows a different answer and until it stays the same for half a second.
Beside each, in the same run, the same search as a plain scan of the same file with the sqlite3 module
(LIKE over the three columns), which is what every search cost before the index.

Needs a display, a session bus and the accessibility bus (Debian: python3-pyatspi, at-spi2-core,
dbus-x11), and a data folder whose database.db (and search-index.db, if the index is to answer) are
already in place:

  xvfb-run -a dbus-run-session -- sh -c '/usr/libexec/at-spi-bus-launcher --launch-immediately & sleep 1;
      python3 bench/outside_search.py --appdata /path/to/appdata ./build-run/program/vantorel'
"""
import argparse
import os
import sqlite3
import subprocess
import sys
import time
import unicodedata

import pyatspi

WORDS = ["زنبورک", "4567", "پیشفاکتور", "شعبه ۱۲", "مرخصی"]
SEARCH_FIELD = "جستجو در عنوان، شخص یا توضیحات"
BROWSER_BUTTON = "همه کارها"


def plain(text):
    return " ".join("".join(c for c in (text or "") if unicodedata.category(c) != "So" and c != "\ufe0f").split())


def find(root, test, depth=0):
    if root is None or depth > 12:
        return None
    try:
        if test(root):
            return root
        for i in range(root.childCount):
            found = find(root.getChildAtIndex(i), test, depth + 1)
            if found is not None:
                return found
    except Exception:
        return None
    return None


def wait_for(get, timeout=60.0):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        value = get()
        if value is not None:
            return value
        time.sleep(0.05)
    sys.exit("timed out waiting for the program")


def count_of(view):
    try:
        return view.childCount
    except Exception:
        return -1


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--appdata", required=True)
    parser.add_argument("program")
    args = parser.parse_args()
    database = os.path.join(args.appdata, "Vantorel", "database.db")
    env = dict(os.environ, APPDATA=args.appdata, QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1")
    program = subprocess.Popen([os.path.abspath(args.program)], env=env,
                               cwd=os.path.dirname(os.path.abspath(__file__)) + "/..")
    try:
        desktop = pyatspi.Registry.getDesktop(0)
        app = wait_for(lambda: find(desktop, lambda a: a.getRoleName() == "application"
                                    and "vantorel" in (a.name or "").lower(), 0))
        button = wait_for(lambda: find(app, lambda a: a.getRoleName() == "push button"
                                       and plain(a.name) == BROWSER_BUTTON))
        button.queryAction().doAction(0)
        field = wait_for(lambda: find(app, lambda a: a.getRoleName() == "text" and plain(a.name) == SEARCH_FIELD))
        window = field
        while window.parent is not None and window.getRoleName() not in ("frame", "window", "dialog"):
            window = window.parent
        # The list of tasks, not the status filter's drop-down list inside its combo box.
        view = wait_for(lambda: find(window, lambda a: a.getRoleName() in ("list", "table", "tree table")
                                     and a.parent is not None and a.parent.getRoleName() != "combo box"
                                     and a.childCount > 4))
        # The whole list first: the count stays put once it is read.
        time.sleep(3)
        scan = sqlite3.connect(f"file:{database}?mode=ro", uri=True)
        print(f"{'word':<12} {'first answer':>13} {'settled':>9} {'rows':>7}   {'plain scan':>10} {'rows':>7}")
        for word in WORDS:
            editable = field.queryEditableText()
            editable.setTextContents("")
            time.sleep(2.0)
            before = count_of(view)
            started = time.monotonic()
            editable.setTextContents(word)
            first = None
            last_change = started
            last = before
            while time.monotonic() - last_change < 0.5 and time.monotonic() - started < 60:
                now = count_of(view)
                if now != last:
                    last = now
                    last_change = time.monotonic()
                    if first is None:
                        first = last_change - started
                time.sleep(0.002)
            settled = last_change - started
            pattern = f"%{word}%"
            scan_started = time.monotonic()
            found = scan.execute("SELECT count(*) FROM tasks WHERE title LIKE ? OR sender LIKE ? OR description LIKE ?",
                                 (pattern, pattern, pattern)).fetchone()[0]
            scanned = time.monotonic() - scan_started
            first_text = f"{first * 1000:.0f} ms" if first is not None else "unchanged"
            print(f"{word:<12} {first_text:>13} {settled * 1000:>6.0f} ms {last:>7}   {scanned * 1000:>7.0f} ms "
                  f"{found:>7}")
    finally:
        program.terminate()
        program.wait(30)


if __name__ == "__main__":
    main()
