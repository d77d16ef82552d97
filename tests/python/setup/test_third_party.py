"""The Ruckig patch: applied where missing, and a second run touches no file (a new timestamp
would recompile Ruckig and everything that includes it)."""

import os
import pathlib
import re
import shutil
import subprocess
import sys

ROOT = pathlib.Path(__file__).resolve().parents[3]
# The build the tests run against (see scripts/run-tests.sh).
PROBE_DIR = pathlib.Path(os.environ.get("KESTRO_PROBE_DIR", ROOT / "build" / "cmake"))
CMAKE = shutil.which("cmake", path=str(pathlib.Path(sys.executable).parent)) or shutil.which("cmake")
SCRIPT = ROOT / "cmake" / "patch-ruckig.cmake"

VELOCITY = """class VelocityThirdOrderStep1 {
    using ProfileIter = std::array<Profile, 3>::iterator;
    std::array<Profile, 3> valid_profiles;
};
"""
POSITION = """class PositionThirdOrderStep1 {
    std::array<Profile, 6> valid_profiles;
};
class PositionSecondOrderStep1 {
    std::array<Profile, 3> valid_profiles;
};
"""


def patch(tree):
    subprocess.run([CMAKE, f"-DKESTRO_RUCKIG_DIR={tree}", "-P", str(SCRIPT)], check=True, capture_output=True)


def test_patch_widens_only_the_three_profile_arrays_and_leaves_a_patched_tree_alone(tmp_path):
    headers = tmp_path / "include" / "ruckig"
    headers.mkdir(parents=True)
    (headers / "velocity.hpp").write_text(VELOCITY)
    (headers / "position.hpp").write_text(POSITION)

    patch(tmp_path)
    assert (headers / "velocity.hpp").read_text() == VELOCITY.replace("Profile, 3>", "Profile, 7>")
    assert (headers / "position.hpp").read_text() == POSITION.replace("Profile, 3>", "Profile, 7>")

    past = 1_000_000_000
    for header in headers.iterdir():
        os.utime(header, (past, past))
    patch(tmp_path)
    assert all(header.stat().st_mtime == past for header in headers.iterdir())


def test_the_build_compiles_the_patched_tree():
    cache = (PROBE_DIR / "CMakeCache.txt").read_text()
    tree = pathlib.Path(re.search(r"^KESTRO_RUCKIG_DIR:PATH=(.*)$", cache, re.M).group(1))
    for header in ("velocity.hpp", "position.hpp"):
        text = (tree / "include" / "ruckig" / header).read_text()
        assert "std::array<Profile, 7>" in text and "std::array<Profile, 3>" not in text
