"""The releases the package tests make: scripts/package.sh run into a Release build folder of
their own (build/package/release), the archives of its runs, and what other tests and the
benchmarks do with them (unpack one, sign with the release key, make a Debian package)."""

import os
import re
import subprocess
import tempfile

from processes import BUILD_DIR, next_patch

SOURCE_DIR = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
PACKAGE_DIR = os.path.join(BUILD_DIR, "package")
RELEASE_BUILD = os.path.join(PACKAGE_DIR, "release")
KEY = os.path.join(PACKAGE_DIR, "key", "minisign.key")
DEVELOPMENT_KEY = os.path.join(RELEASE_BUILD, "development-key", "minisign.key")
BASE_URL = "https://solvane.exemple.org/api/bureau/telechargements"


def project_version():
    """The version a release states when package.sh is not given one: the build's, or, while the
    build is first configured (when its test cases are listed), the project's declaration."""
    try:
        with open(os.path.join(BUILD_DIR, "CMakeCache.txt")) as f:
            return re.search(r"^CMAKE_PROJECT_VERSION:STATIC=(.*)$", f.read(), re.M).group(1)
    except FileNotFoundError:
        with open(os.path.join(SOURCE_DIR, "CMakeLists.txt")) as f:
            return re.search(r"^project\(\S+ VERSION (\S+)", f.read(), re.M).group(1)


# The version the second run states: above the project's own, whatever that is.
OTHER_VERSION = next_patch(project_version())

# The runs: output folder, then what package.sh is given besides --base-url and the folders.
# "a" and "c" are the same release made twice, with a version change in between, so the
# comparison covers what the change and its undoing rebuild.
RUNS = {
    "a": ["--base-url", BASE_URL, "--key", KEY],
    "b": ["--base-url", BASE_URL + "/", "--development-key", "--version", OTHER_VERSION],
    "c": ["--base-url", BASE_URL, "--key", KEY],
}


def commit_time():
    return int(subprocess.run(["git", "-C", SOURCE_DIR, "log", "-1", "--format=%ct"], capture_output=True,
                              text=True, check=True).stdout)


def version_of(run):
    return OTHER_VERSION if run == "b" else project_version()


def archive_of(run):
    return os.path.join(PACKAGE_DIR, run, f"solvane-{version_of(run)}-linux-x86_64.tar.gz")


def package(output, *arguments):
    return subprocess.run([os.path.join(SOURCE_DIR, "scripts", "package.sh"), "--build-dir", RELEASE_BUILD,
                           "--output", output, *arguments], capture_output=True, text=True)


def unpack(run, into):
    os.makedirs(into, exist_ok=True)
    subprocess.run(["tar", "-xzf", archive_of(run), "-C", into], check=True)
    return os.path.join(into, "solvane")


def validate_desktop_entry(path):
    """desktop-file-validate's verdict. Debian 12's knows the format up to 1.4, in which
    SingleMainWindow (1.5) is an unknown key: when so, the entry is checked in its 1.4 form,
    that key renamed as an extension, and its presence checked apart."""
    with open(path) as f:
        text = f.read()
    assert re.search(r"^SingleMainWindow=true$", text, re.M), "SingleMainWindow=true"
    known = subprocess.run(["desktop-file-validate", "--help"], capture_output=True, text=True).stdout
    if "specification 1.4" in known:
        text = re.sub(r"^Version=1\.5$", "Version=1.4", text, flags=re.M)
        text = re.sub(r"^SingleMainWindow=", "X-SingleMainWindow=", text, flags=re.M)
        folder = tempfile.mkdtemp()
        path = os.path.join(folder, os.path.basename(path))
        with open(path, "w") as f:
            f.write(text)
    result = subprocess.run(["desktop-file-validate", path], capture_output=True, text=True)
    problems = [line for line in result.stdout.splitlines() if ": error:" in line or ": warning:" in line]
    return result.returncode, problems
