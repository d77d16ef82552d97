import textwrap

from conftest import run_python

SHARED = ("Action", "ControllerStatus", "FutureResult", "Result", "Trigger")
REPORT = textwrap.dedent("""
    import sys, kestro
    assert sys.exc_info() == (None, None, None)
    names = sorted(n for n in vars(kestro.drivers) if not n.startswith('__'))
    print(';'.join(f"{n}={getattr(getattr(kestro.drivers, n), 'origin', '?')}" for n in names))
    print(','.join(sorted(m for m in sys.modules if m.startswith('kestro_driver_'))))
""")


def make_package(root, package, driver, *, omit=(), raises=False):
    lines = ["raise RuntimeError('broken driver')"] if raises else []
    for name in (*SHARED, driver):
        if name not in omit:
            lines.append(f"class {name}:\n    origin = {package!r}")
    folder = root / package
    folder.mkdir()
    (folder / "__init__.py").write_text("\n".join(lines) + "\n")


def drivers_seen(tmp_path):
    result = run_python(REPORT, path=[tmp_path])
    assert result.returncode == 0, result.stderr.decode()
    assert result.stderr == b""
    copied, imported = result.stdout.decode().splitlines()
    return dict(item.split("=") for item in copied.split(";") if item), imported


def test_no_driver_installed(tmp_path):
    assert drivers_seen(tmp_path) == ({}, "")


def test_one_complete_package(tmp_path):
    make_package(tmp_path, "kestro_driver_simulated", "SimulatedDriver")
    copied, _ = drivers_seen(tmp_path)
    assert copied == {name: "kestro_driver_simulated" for name in (*SHARED, "SimulatedDriver")}


def test_objects_are_the_packages_own(tmp_path):
    make_package(tmp_path, "kestro_driver_franka", "FrankaDriver")
    code = REPORT + (
        "import kestro_driver_franka as p; "
        "print(kestro.drivers.FrankaDriver is p.FrankaDriver, kestro.drivers.Trigger is p.Trigger)"
    )
    result = run_python(code, path=[tmp_path])
    assert result.stdout.decode().splitlines()[-1] == "True True"


def test_later_package_wins_shared_names(tmp_path):
    make_package(tmp_path, "kestro_driver_abb", "ABBDriver")
    make_package(tmp_path, "kestro_driver_yaskawa", "YaskawaDriver")
    copied, _ = drivers_seen(tmp_path)
    assert copied == {
        **{name: "kestro_driver_yaskawa" for name in SHARED},
        "ABBDriver": "kestro_driver_abb",
        "YaskawaDriver": "kestro_driver_yaskawa",
    }


def test_copying_stops_at_first_missing_name(tmp_path):
    make_package(tmp_path, "kestro_driver_abb", "ABBDriver")
    make_package(tmp_path, "kestro_driver_kuka", "KukaDriver", omit=("FutureResult",))
    copied, imported = drivers_seen(tmp_path)
    assert copied == {
        "Action": "kestro_driver_kuka",
        "ControllerStatus": "kestro_driver_kuka",
        "FutureResult": "kestro_driver_abb",
        "Result": "kestro_driver_abb",
        "Trigger": "kestro_driver_abb",
        "ABBDriver": "kestro_driver_abb",
    }
    assert imported == "kestro_driver_abb,kestro_driver_kuka"


def test_package_raising_on_import_is_passed_over(tmp_path):
    make_package(tmp_path, "kestro_driver_doosan", "DoosanDriver", raises=True)
    make_package(tmp_path, "kestro_driver_universal", "UniversalDriver")
    copied, imported = drivers_seen(tmp_path)
    assert copied == {name: "kestro_driver_universal" for name in (*SHARED, "UniversalDriver")}
    assert imported == "kestro_driver_universal"
