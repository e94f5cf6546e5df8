#!/usr/bin/env python3
"""scripts/check_layers.py against a tree with planted faults: each one is
reported in the check's own words, and the check fails."""
import pathlib
import subprocess
import sys
import unittest

ROOT = pathlib.Path(__file__).resolve().parents[2]
CHECK = ROOT / "scripts" / "check_layers.py"
FAULTY = ROOT / "tests" / "fixtures" / "layers" / "src"


class CheckLayers(unittest.TestCase):
    def test_every_planted_fault_is_reported(self):
        result = subprocess.run(
            [sys.executable, str(CHECK), str(FAULTY)], capture_output=True, text=True
        )
        self.assertEqual(result.returncode, 1, result.stderr)
        self.assertEqual(
            result.stdout.splitlines(),
            [
                "src/CMakeLists.txt: rpc uses cmd, which is not a layer declared before it",
                "rpc/x.cpp includes storage/y.h, which rpc may not use",
                "src/CMakeLists.txt: rpc names cmd under USES but includes none of its headers",
                "src/CMakeLists.txt: rpc includes headers of korvane_dep_fmt, which its LIBS do not name",
                "src/CMakeLists.txt: rpc names nlohmann_json::nlohmann_json under LIBS but includes "
                "none of its headers",
                "main.cpp includes storage/y.h, which main may not use",
                "src/CMakeLists.txt: main links base but includes none of its headers",
            ],
        )
        self.assertEqual(result.stderr, "")


if __name__ == "__main__":
    unittest.main()
