"""How long an update takes as the user sees it, with the real client: from the server
receiving the update request to the offer on screen, and from "Installer maintenant" to
the new version's window showing the server's page again. Median of 5 runs in one go.

  python3 framework/testing/gui/virtual_display.py dbus-run-session -- python3 bench/mise_a_jour_bench.py [BUILD_DIR] [RUNS]

Uses the releases the package tests made in BUILD_DIR/package (run `ctest -R package_release`
first): the current version signed with the release key, and the next one. "On screen" is
read from the accessibility tree every 10 ms, from outside the client. Figures only.
"""

import os
import statistics
import sys
import time

build_dir = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build")
runs = int(sys.argv[2]) if len(sys.argv) > 2 else 5
os.environ["SOLVANE_BUILD_DIR"] = build_dir
source_dir = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
sys.path[:0] = [os.path.join(source_dir, "tests", "gui"), os.path.join(source_dir, "framework", "testing", "gui")]

import mises_a_jour  # noqa: E402
import navigateur  # noqa: E402
import releases  # noqa: E402
import support  # noqa: E402


def poll(condition, timeout=60.0):
    deadline = time.monotonic() + timeout
    while not condition():
        if time.monotonic() > deadline:
            raise AssertionError("timed out")
        time.sleep(0.01)
    return time.monotonic()


def shows(text):
    return lambda: any(text in t for t in support.accessible_texts())


def one_run():
    user = support.Home()
    try:
        authority = mises_a_jour.Authority(user.root)
        with open(releases.archive_of("b"), "rb") as f:
            archive = f.read()
        bundle = releases.unpack("a", os.path.join(user.home, ".local", "opt"))
        server = mises_a_jour.UpdateServer(authority, {}, archive)
        signature = mises_a_jour.sign(archive, releases.KEY, f"version:{releases.OTHER_VERSION}", user.root)
        server.manifest = mises_a_jour.manifest(releases.OTHER_VERSION, server.url, signature)
        support.write_personal_choice(user, server.url)
        client = support.Program(mises_a_jour.trusting(authority, [os.path.join(bundle, "bin", "solvane")]),
                                 user.env())
        try:
            offer = "de Solvane est disponible"
            shown = poll(shows(offer))
            asked = next(t for t, path in server.arrivals if path.startswith("/api/bureau/mise-a-jour/"))
            button = support.dialog_button("Installer maintenant")
            clicked = time.monotonic()
            navigateur.activate(button)
            agent = f"Solvane-Bureau/{releases.OTHER_VERSION}"
            poll(lambda: agent in [a for p, a in list(server.requests) if p == "/api/bureau"])
            back = poll(shows("Serveur de mises à jour"))
            return shown - asked, back - clicked
        finally:
            client.stop()
            server.stop()
            support.wait_for_name_released()
    finally:
        user.cleanup()


checks, installs = [], []
for n in range(runs):
    check, install = one_run()
    checks.append(check * 1000)
    installs.append(install * 1000)
    print(f"run {n + 1}: check → offer shown {checks[-1]:.0f} ms, Installer maintenant → new version shown "
          f"{installs[-1]:.0f} ms", flush=True)
print(f"median of {runs}: check → offer shown {statistics.median(checks):.0f} ms "
      f"({min(checks):.0f}–{max(checks):.0f}); Installer maintenant → new version's page shown "
      f"{statistics.median(installs):.0f} ms ({min(installs):.0f}–{max(installs):.0f})")
