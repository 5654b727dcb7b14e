#!/usr/bin/env python3
"""The layer check against this build's own link graph, as configured and with one wall broken.

scripts/check-layers.py reads <build>/layers.txt. Each case writes a copy of this build's file into a
folder of its own with one fault planted, runs the check on it, and expects a refusal naming the fault;
the file as configured must pass. Nothing outside the repository and the build folder is read.

Usage: tst_layer_check.py <build folder>
"""
import pathlib
import subprocess
import sys
import tempfile
import unittest

ROOT = pathlib.Path(__file__).resolve().parent.parent
CHECK = ROOT / "scripts" / "check-layers.py"
BUILD = pathlib.Path(sys.argv.pop(1) if len(sys.argv) > 1 else ROOT / "build").resolve()


def lines():
    return (BUILD / "layers.txt").read_text(encoding="utf-8").splitlines()


def run_check(layer_lines):
    with tempfile.TemporaryDirectory() as folder:
        (pathlib.Path(folder) / "layers.txt").write_text("\n".join(layer_lines) + "\n", encoding="utf-8")
        return subprocess.run([sys.executable, str(CHECK), folder], capture_output=True, text=True, check=False)


def with_link(source, target):
    return lambda given: given + [f"link\t{source}\t{target}"]


def without(line):
    return lambda given: [each for each in given if each != line]


def floor_removed(target):
    return lambda given: [each for each in given if not each.startswith(f"floor\t{target}\t")]


def source_given_to(source_owner, new_owner):
    # A source of one library listed under a lower one: its includes of its own library now reach up.
    def plant(given):
        prefix = f"source\t{source_owner}\t"
        first = next(each for each in given if each.startswith(prefix) and each.endswith(".cpp"))
        return [f"source\t{new_owner}\t{first[len(prefix):]}" if each == first else each for each in given]

    return plant


# What is planted, and what the refusal must say.
PLANTED = {
    "the store links the windows": (with_link("vantorel_store", "vantorel_windows"), "of the higher floor"),
    "the program's start-up linked from the forms": (
        with_link("vantorel_forms", "vantorel_program"),
        "of the higher floor",
    ),
    "two libraries of one floor link each other": (
        lambda given: with_link("vantorel_runtime", "vantorel_calendar")(
            with_link("vantorel_calendar", "vantorel_runtime")(given)
        ),
        "in a circle",
    ),
    "a library links itself": (with_link("vantorel_export", "vantorel_export"), "in a circle"),
    "the backups include the store without linking it": (
        without("link\tvantorel_backups\tvantorel_store"),
        "which it does not link",
    ),
    "a window's source in the store": (source_given_to("vantorel_windows", "vantorel_store"), "up from app to windows"),
    "a library on no floor": (floor_removed("vantorel_export"), "stands on no floor"),
}


class LayerCheck(unittest.TestCase):
    def test_the_build_as_configured_passes(self):
        result = run_check(lines())
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)

    def test_a_planted_fault_is_refused(self):
        given = lines()
        for name, (plant, said) in PLANTED.items():
            with self.subTest(name):
                planted = plant(list(given))
                self.assertNotEqual(planted, given, "nothing was planted")
                result = run_check(planted)
                self.assertEqual(result.returncode, 1, result.stdout + result.stderr)
                self.assertIn(said, result.stdout)


if __name__ == "__main__":
    unittest.main()
