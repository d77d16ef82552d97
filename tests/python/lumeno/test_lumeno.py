import gc
import json
import math
import os
import pathlib
import re
import struct
import subprocess
import sys
import textwrap
import time

import numpy
import pytest

import kestro
from kestro import Lumeno
from conftest import run_python
from lumeno_app import App

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1] / "daemons"))
from daemon_support import free_port, relay, start_relay  # noqa: E402,F401

Events = Lumeno.Events


def f32(value):
    return struct.unpack("f", struct.pack("f", value))[0]


def strict(value):
    """A JSON value with the kind of each number made visible, so that 1 and 1.0 differ."""
    if isinstance(value, bool) or value is None or isinstance(value, str):
        return value
    if isinstance(value, (int, float)):
        return (type(value).__name__, value)
    if isinstance(value, list):
        return [strict(item) for item in value]
    return {key: strict(item) for key, item in value.items()}


def received(app):
    """The next message on the wire, checked to be compact JSON with sorted keys."""
    text = app.message()
    value = json.loads(text)
    assert text == json.dumps(value, separators=(",", ":"), sort_keys=True, ensure_ascii=False)
    return value


IDENTITY = [1.0, 0.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 0.0, 1.0]


@pytest.fixture
def app():
    application = App("serve")
    yield application
    application.stop()


@pytest.fixture
def lumeno(app):
    client = Lumeno(auto_connect=False)
    client.port = app.port
    assert client.reconnect()
    assert app.next("open")["path"] == "/library"
    return client


@pytest.fixture(scope="module")
def scene():
    arm = kestro.robots.UniversalUR5e()
    arm.name = "arm"
    left, right = kestro.robots.UniversalUR5e(), kestro.robots.UniversalUR5e()
    left.name, right.name = "left", "right"
    pair = kestro.robots.DualArm(left, right)
    pair.name = "pair"
    crate = kestro.Obstacle(
        "crate", kestro.Box(1.0, 2.0, 3.0), kestro.Frame.from_translation(0.5, 0.0, 0.0), "ff0000", 0.25, ["heavy"]
    )
    camera = kestro.Camera(
        "D435",
        "cam",
        kestro.Frame.from_translation(0.0, 0.0, 1.0),
        kestro.Intrinsics(600.0, 610.0, 320.5, 240.5, 640, 480),
    )
    return {"arm": arm, "pair": pair, "crate": crate, "cam": camera}


CRATE = {
    "collision": {"type": "box", "x": 1.0, "y": 2.0, "z": 3.0},
    "color": "ff0000",
    "for_collision": True,
    "for_visual": True,
    "name": "crate",
    "origin": IDENTITY[:12] + [0.5, 0.0, 0.0, 1.0],
    "robot": None,
    "safety_margin": 0.25,
    "tags": ["heavy"],
}
BALL = {
    "collision": {"type": "sphere", "radius": 0.5},
    "color": "000000",
    "for_collision": True,
    "for_visual": True,
    "name": "",
    "origin": IDENTITY,
    "robot": None,
    "safety_margin": 0.0,
    "tags": [],
}

CAM = {
    "intrinsics": {
        "focal_length_x": 600.0,
        "focal_length_y": 610.0,
        "height": 480,
        "optical_center_x": 320.5,
        "optical_center_y": 240.5,
        "width": 640,
    },
    "model": "D435",
    "name": "cam",
    "origin": IDENTITY[:12] + [0.0, 0.0, 1.0, 1.0],
    "tags": [],
}


def command(data, target=None):
    return {"data": data} if target is None else {"data": data, "target": target}


# name, arguments (scene names in braces are replaced by the scene's objects), action type, commands
COMMANDS = [
    ("set_joint_position", ([1, 2],), "set-joint-position", [command([1.0, 2.0])]),
    ("set_joint_position", ([], None), "set-joint-position", [command([])]),
    ("set_joint_position", ([0.5] * 6, "{arm}"), "set-joint-position", [command([0.5] * 6, "arm")]),
    (
        "set_joint_position",
        (list(map(float, range(13))), "{pair}"),
        "set-joint-position",
        [command([0.0, 1.0, 2.0, 3.0, 4.0, 5.0], "left"), command([6.0, 7.0, 8.0, 9.0, 10.0, 11.0], "right")],
    ),
    ("set_end_effector", (None,), "set-end-effector", [command(None)]),
    ("set_end_effector", ("{crate}", "{arm}"), "set-end-effector", [command(CRATE, "arm")]),
    ("set_item", ("{crate}",), "set-item", [command(CRATE)]),
    ("set_item", (None, "{arm}"), "set-item", [command(None, "arm")]),
    ("set_material", ("Red",), "set-material", [command("RedMaterial")]),
    ("set_material", ("", "{arm}"), "set-material", [command("material", "arm")]),
    (
        "add_robot_path",
        ([[0, 1], [2]],),
        "add-robot-path",
        [command({"arrow_size": 1.0, "points": [[0.0, 1.0], [2.0]]})],
    ),
    (
        "add_robot_path",
        ([[0]], "{arm}", "p", "00ff00", 0.1, 2.5),
        "add-robot-path",
        [command({"arrow_size": 2.5, "color": "00ff00", "name": "p", "points": [[0.0]], "stroke": f32(0.1)}, "arm")],
    ),
    ("add_robot_path", ([], None, "", "", 0.0, -2.0), "add-robot-path", [command({"arrow_size": 0.0, "points": []})]),
    (
        "add_robot_path",
        ([], None, "", "", math.nan, math.nan),
        "add-robot-path",
        [command({"arrow_size": 0.0, "points": []})],
    ),
    ("remove_robot_path", (None, "p"), "remove-robot-path", [command("p")]),
    ("remove_robot_path", ("{arm}", "p"), "remove-robot-path", [command("p", "arm")]),
    ("add_obstacle", ("{crate}",), "add-obstacle", [command(CRATE)]),
    ("add_obstacle", (kestro.Sphere(0.5),), "add-obstacle", [command(BALL)]),
    ("update_obstacle", ("{crate}",), "update-obstacle", [command(CRATE)]),
    ("remove_obstacle", ("{crate}",), "remove-obstacle", [command("crate")]),
    ("add_waypoint", ([1, 2],), "add-waypoint", [command({"position": [1.0, 2.0], "type": "joint-position"})]),
    (
        "add_waypoint",
        (kestro.Region([0], [1]),),
        "add-waypoint",
        [
            command(
                {
                    "type": "region",
                    "name": "",
                    "origin": IDENTITY,
                    "tags": [],
                    "min_position": [0.0],
                    "max_position": [1.0],
                    "min_velocity": [0.0],
                    "max_velocity": [0.0],
                    "min_acceleration": [0.0],
                    "max_acceleration": [0.0],
                }
            )
        ],
    ),
    ("remove_by_name", ("x",), "remove-by-name", [command("x")]),
    ("remove_by_tag", ("t",), "remove-by-tag", [command("t")]),
    ("set_io_signal", ("door", 1), "set-io-signal", [command({"name": "door", "value": 1})]),
    ("set_io_signal", ("door", 1.0), "set-io-signal", [command({"name": "door", "value": 1.0})]),
    ("set_io_signal", ("door", 2**40), "set-io-signal", [command({"name": "door", "value": float(2**40)})]),
    ("set_io_signal", ("door", 0.1, "{arm}"), "set-io-signal", [command({"name": "door", "value": f32(0.1)}, "arm")]),
    ("set_camera_image_encoded", ("aGk=", None), "set-camera-image", [command("aGk=")]),
    ("set_camera_image_encoded", ("", "{cam}"), "set-camera-image", [command("", "cam")]),
    (
        "set_camera_depth_map",
        ([[1, 2], [3]], 0.1, 2),
        "set-camera-depth-map",
        [command({"depths": [[1.0, 2.0], [3.0]], "x": f32(0.1), "y": 2.0})],
    ),
    (
        "set_camera_depth_map",
        ([], 0, 0, "{cam}"),
        "set-camera-depth-map",
        [command({"depths": [], "x": 0.0, "y": 0.0}, "cam")],
    ),
    ("add_camera", ("{cam}",), "add-camera", [command(CAM)]),
    ("update_camera", ("{cam}",), "update-camera", [command(CAM, "cam")]),
    ("remove_camera", ("{cam}",), "remove-camera", [command(CAM, "cam")]),
]


def resolve(arguments, scene):
    return [scene[a[1:-1]] if isinstance(a, str) and a.startswith("{") and a.endswith("}") else a for a in arguments]


@pytest.mark.parametrize(
    "name, arguments, action_type, commands", COMMANDS, ids=[f"{c[0]}-{i}" for i, c in enumerate(COMMANDS)]
)
def test_each_command_and_its_events_twin_put_the_same_action_on_the_wire(
    app, lumeno, scene, name, arguments, action_type, commands
):
    arguments = resolve(arguments, scene)
    expected = {"commands": commands, "type": action_type}
    assert getattr(lumeno, name)(*arguments) is True
    assert strict(received(app)) == strict(expected)
    action = getattr(Events, name)(*arguments)
    assert type(action) is Lumeno.Action
    assert lumeno.run_action(action) is True
    assert strict(received(app)) == strict(expected)


def test_add_robot_sends_the_robots_description_untargeted(app, lumeno, scene):
    assert lumeno.add_robot(scene["arm"])
    message = received(app)
    assert message["type"] == "add-robot" and len(message["commands"]) == 1
    assert "target" not in message["commands"][0]
    description = message["commands"][0]["data"]
    assert description["name"] == "arm" and description["degrees_of_freedom"] == 6


def test_point_cloud_is_a_client_command_only(app, lumeno, scene):
    assert lumeno.set_camera_point_cloud([1, 2.5, 3]) is True
    assert strict(received(app)) == strict(
        {"commands": [command({"points": [1.0, 2.5, 3.0]})], "type": "set-camera-point-cloud"}
    )
    assert lumeno.set_camera_point_cloud([], scene["cam"]) is True
    assert received(app)["commands"] == [command({"points": []}, "cam")]


def test_reset_sends_one_untargeted_command_with_the_empty_string(app, lumeno):
    assert lumeno.reset() is True
    assert received(app) == {"commands": [{"data": ""}], "type": "reset"}


def test_short_joint_position_for_a_robot_is_refused_before_anything_is_sent(app, lumeno, scene):
    with pytest.raises(ValueError, match="12 degrees of freedom"):
        lumeno.set_joint_position([0.0] * 11, scene["pair"])
    with pytest.raises(ValueError, match="6 degrees of freedom"):
        Events.set_joint_position([0.0] * 5, scene["arm"])
    assert lumeno.remove_by_name("marker")
    assert received(app)["commands"] == [{"data": "marker"}]


@pytest.mark.parametrize(
    "call",
    [
        lambda target: target.add_robot(None),
        lambda target: target.add_camera(None),
        lambda target: target.update_camera(None),
        lambda target: target.remove_camera(None),
        lambda target: target.add_obstacle(None),
        lambda target: target.update_obstacle(None),
        lambda target: target.remove_obstacle(None),
        lambda target: target.add_waypoint(None),
        lambda target: target.set_io_signal("door", "1"),
        lambda target: target.set_joint_position([1.0], "arm"),
    ],
)
def test_arguments_that_fit_no_signature_raise_type_error(app, lumeno, call):
    for target in (lumeno, Events):
        with pytest.raises(TypeError):
            call(target)
    assert app.nothing_more()


def test_events_keep_time_order_and_insertion_order_within_a_time(app, lumeno):
    events = Events()
    a, b, c, d = (Events.remove_by_name(name) for name in "abcd")
    events[1.0] = a
    events[1.0] = b
    events[3] = c
    events[0.5] = d
    with pytest.raises(ValueError, match="NaN"):
        events[math.nan] = Events.remove_by_name("nan")
    with pytest.raises(TypeError):
        events[2.0] = None
    with pytest.raises(TypeError):
        events["2"] = a
    lumeno.speedup = 2
    assert lumeno.speedup == 2.0
    assert lumeno.run_events(events)
    message = strict(received(app))
    assert message["type"] == "run-events" and message["speedup"] == ("float", 2.0)
    assert [(event["time"], event["action"]["commands"][0]["data"]) for event in message["events"]] == [
        (("float", 0.5), "d"),
        (("float", 1.0), "a"),
        (("float", 1.0), "b"),
        (("float", 3.0), "c"),
    ]


@pytest.fixture
def trajectory():
    return kestro.Trajectory.from_json(
        json.dumps(
            {
                "id": "t",
                "motion": "m",
                "degrees_of_freedom": 1,
                "duration": 1.0,
                "times": [0.0, 0.5, 1.0],
                "positions": [[0.0], [0.5], [2.0]],
                "velocities": [[0.0], [0.0], [0.0]],
                "accelerations": [[0.0], [0.0], [0.0]],
            }
        )
    )


def test_run_members_carry_trajectories_path_commands_events_and_playback_settings(app, lumeno, scene, trajectory):
    trajectory_json = json.loads(trajectory.to_json())
    events = Events()
    events[0.25] = Events.remove_by_tag("t")
    timed = [{"action": {"commands": [{"data": "t"}], "type": "remove-by-tag"}, "time": 0.25}]

    assert lumeno.run_trajectory(trajectory)
    assert received(app) == {
        "events": [],
        "loop_forever": False,
        "robot": None,
        "speedup": 1.0,
        "trajectory": trajectory_json,
        "type": "run-trajectory",
    }
    assert lumeno.run_trajectory(trajectory, events, True, scene["arm"])
    assert received(app) == {
        "events": timed,
        "loop_forever": True,
        "robot": "arm",
        "speedup": 1.0,
        "trajectory": trajectory_json,
        "type": "run-trajectory",
    }
    # The default container stays empty whatever the calls before did.
    assert lumeno.run_trajectory(trajectory, loop_forever=numpy.bool_(True))
    assert received(app)["events"] == []

    path_command = kestro.PathCommand.from_trajectory(trajectory, [0.01])
    assert lumeno.run_path_command(path_command, 1.5, robot=scene["arm"])
    assert received(app) == {
        "duration": 1.5,
        "events": [],
        "loop_forever": False,
        "robot": "arm",
        "speedup": 1.0,
        "type": "run-path-command",
        "path_command": {
            "start": [0.0],
            "segments": [{"blending": 0.0, "goal": [2.0], "is_cartesian_linear": False, "max_speed": 1.0}],
        },
    }

    assert lumeno.run_trajectories([])
    assert received(app) == {
        "events": [],
        "loop_forever": False,
        "speedup": 1.0,
        "trajectories": [],
        "type": "run-trajectories",
    }
    assert lumeno.run_trajectories([(trajectory, None), [trajectory, scene["arm"]]], events, True)
    assert received(app) == {
        "events": timed,
        "loop_forever": True,
        "speedup": 1.0,
        "type": "run-trajectories",
        "trajectories": [
            {"robot": None, "trajectory": trajectory_json},
            {"robot": "arm", "trajectory": trajectory_json},
        ],
    }

    for bad in ([(trajectory,)], [trajectory], "ab", [(None, scene["arm"])], None):
        with pytest.raises(TypeError):
            lumeno.run_trajectories(bad)
    for call in (
        lambda: lumeno.run_action(None),
        lambda: lumeno.run_events(None),
        lambda: lumeno.run_trajectory(None),
        lambda: lumeno.run_path_command(None, 1.0),
    ):
        with pytest.raises(TypeError):
            call()
    assert app.nothing_more()


JOINT_REPLIES = [
    ({"value": []}, []),
    ({"value": [1, 2.5, -3]}, [1.0, 2.5, -3.0]),
    ({"value": [True]}, "[json.exception.type_error.302] type must be number, but is boolean"),
    ({"value": "x"}, "[json.exception.type_error.302] type must be array, but is string"),
    (None, "[json.exception.type_error.305] cannot use operator[] with a string argument with null"),
    ([1], "[json.exception.type_error.305] cannot use operator[] with a string argument with array"),
    ({}, "[json.exception.out_of_range.403] key 'value' not found"),
]


@pytest.mark.parametrize("reply, result", JOINT_REPLIES)
def test_joint_position_request_and_reply_decoding(app, lumeno, reply, result):
    app.answer(reply=reply)
    if isinstance(result, str):
        with pytest.raises(RuntimeError) as error:
            lumeno.get_joint_position()
        assert str(error.value) == result
    else:
        value = lumeno.get_joint_position()
        assert value == result and all(type(item) is float for item in value)
    assert received(app) == {"commands": [{"data": ""}], "reply_key": "joint-position", "type": "get-joint-position"}


def test_requests_target_the_robot_itself_and_skip_messages_that_answer_something_else(app, lumeno, scene):
    app.answer(
        before=["not json", "[1]", '{"reply":{"value":[9]},"reply_key":"other"}', '{"reply_key":5}'],
        reply={"value": [4]},
    )
    assert lumeno.get_joint_position(scene["pair"]) == [4.0]
    assert received(app)["commands"] == [{"data": "", "target": "pair"}]


@pytest.mark.parametrize(
    "stream, request_type",
    [
        (kestro.Color, "get-camera-color-image"),
        (kestro.CameraStream.Depth, "get-camera-depth-image"),
        (kestro.CameraStream(7), "get-camera-depth-image"),
    ],
)
def test_camera_image_request_follows_the_stream(app, lumeno, stream, request_type):
    app.answer(reply={"value": ""})
    assert lumeno.get_camera_image_encoded(stream) == ""
    assert received(app) == {"commands": [{"data": ""}], "reply_key": request_type[4:], "type": request_type}


def test_camera_image_request_targets_the_camera(app, lumeno, scene):
    app.answer(reply={"value": "img"})
    assert lumeno.get_camera_image_encoded(kestro.CameraStream.Depth, scene["cam"]) == "img"
    assert received(app)["commands"] == [{"data": "", "target": "cam"}]


def test_camera_image_reply_must_hold_a_string(app, lumeno):
    app.answer(reply={"value": "aGVsbG8="})
    assert lumeno.get_camera_image_encoded(kestro.Color) == "aGVsbG8="
    app.answer(reply={"value": 5})
    with pytest.raises(RuntimeError, match=r"^\[json.exception.type_error.302\] type must be string, but is number$"):
        lumeno.get_camera_image_encoded(kestro.Color)
    for stream in (0, None):
        with pytest.raises(TypeError):
            lumeno.get_camera_image_encoded(stream)


def test_camera_stream_enumeration():
    assert (kestro.CameraStream.Color == 0) is False
    assert int(kestro.CameraStream.Depth) == 1
    assert kestro.Color is kestro.CameraStream.Color and kestro.Depth is kestro.CameraStream.Depth
    assert kestro.CameraStream(7).name == "???"


def test_request_without_reply_times_out_and_reply_to_another_key_does_not_count(app, monkeypatch):
    monkeypatch.setenv("KESTRO_LUMENO_PORT", str(app.port))
    client = Lumeno(timeout=0.5)
    assert client.is_connected
    for instruction in ({"silent": True}, {"key": "camera-color-image", "reply": {"value": [1]}}):
        app.answer(**instruction)
        start = time.monotonic()
        with pytest.raises(
            kestro.KestroError,
            match=r"lumeno\][\s\S]*get_joint_position: no reply to the request \"get-joint-position\"",
        ):
            client.get_joint_position()
        assert time.monotonic() - start > 0.4  # it waited for the reply; a wait forever meets the time limit
    assert client.is_connected


@pytest.mark.parametrize(
    "text, port", [(None, 8768), ("9000", 9000), (" +9000x", 9000), ("abc", 8768), ("-1", -1), ("2147483648", 8768)]
)
def test_port_starts_from_the_environment_as_the_relay_reads_it(monkeypatch, text, port):
    if text is None:
        monkeypatch.delenv("KESTRO_LUMENO_PORT", raising=False)
    else:
        monkeypatch.setenv("KESTRO_LUMENO_PORT", text)
    assert Lumeno(auto_connect=False).port == port


def test_port_and_speedup_properties():
    client = Lumeno(auto_connect=numpy.bool_(False))
    assert client.speedup == 1.0 and client.is_connected is False
    client.port = -1
    for bad in (2**31, 5.0, "1"):
        with pytest.raises(TypeError):
            client.port = bad
    assert client.port == -1
    with pytest.raises(TypeError):
        client.speedup = "fast"
    with pytest.raises(AttributeError):
        client.is_connected = True
    with pytest.raises(TypeError, match="No constructor defined"):
        Lumeno.Action()


def test_without_connection_runs_answer_false_and_requests_raise(monkeypatch):
    monkeypatch.setenv("KESTRO_LUMENO_PORT", str(free_port()))  # nobody listens there
    # A refused connection on loopback must not wait for the time-out, which would outlast the
    # test's own time limit.
    client = Lumeno(timeout=3600.0)
    assert client.is_connected is False
    assert client.reset() is False and client.run_events(Events()) is False
    assert client.set_joint_position([1.0]) is False
    assert client.reconnect(0.5) is False
    with pytest.raises(
        kestro.KestroError, match=r"\[kestro.exception.lumeno\]\n\tget_joint_position: not connected to Lumeno Live"
    ):
        client.get_joint_position()


def test_a_large_message_leaves_as_one_frame(app, lumeno):
    image = "a" * (1 << 20)
    assert lumeno.set_camera_image_encoded(image, None)
    assert received(app)["commands"] == [{"data": image}]
    assert app.frames == 1


IDLE_CLIENT = """
import sys, kestro

def peak():
    for line in open("/proc/self/status"):
        if line.startswith("VmHWM:"):
            return int(line.split()[1]) // 1024

client = kestro.Lumeno(timeout=10.0)
before = peak()
print("connected" if client.is_connected else "refused", flush=True)
sys.stdin.readline()
# The reply comes after everything pushed before it, so all of it has been read by now.
client.get_joint_position()
print(peak() - before, flush=True)
"""


def test_unread_incoming_messages_are_bounded_by_total_size(app):
    """A peer that keeps talking to a client that asks nothing must not grow it without limit."""
    if "libasan" in os.environ.get("LD_PRELOAD", ""):
        pytest.skip("the address sanitizer keeps freed memory in quarantine: peak memory tells nothing")
    client = subprocess.Popen(
        [sys.executable, "-c", IDLE_CLIENT],
        stdin=subprocess.PIPE,
        stdout=subprocess.PIPE,
        text=True,
        env={**os.environ, "KESTRO_LUMENO_PORT": str(app.port)},
    )
    try:
        assert client.stdout.readline().strip() == "connected"
        app.next("open")
        count, size = 16, 24 << 20  # 384 MiB in all, against a limit of 64 MiB
        app.answer(push={"count": count, "size": size})
        app.next("pushed", timeout=60)
        app.answer(reply={"value": []})
        client.stdin.write("go\n")
        client.stdin.flush()
        growth = int(client.stdout.readline())
        assert growth < 200, f"the client's peak memory grew by {growth} MiB"
    finally:
        client.kill()
        client.wait()


# Standard output is the logger's alone: a line of ours could land inside one of its lines.
CONNECT_TWICE = """
import sys, kestro
client = kestro.Lumeno(timeout=1.0)
print("connected" if client.is_connected else "refused", file=sys.stderr)
client.reconnect(0.5)
"""


@pytest.mark.parametrize("level, warned", [(None, True), ("debug", True), ("error", False)])
def test_a_failed_connection_logs_one_warning_per_attempt_naming_host_and_port(level, warned):
    port = free_port()  # nobody listens there
    env = {"KESTRO_LUMENO_PORT": str(port)}
    if level is not None:
        env["KESTRO_LOG_LEVEL"] = level
    process = run_python(CONNECT_TWICE, env=env)
    assert process.returncode == 0, process.stderr.decode()
    assert process.stderr.decode().split() == ["refused"]
    warnings = process.stdout.decode().splitlines()
    if warned:
        assert len(warnings) == 2, warnings
        assert all(f"[kestro.lumeno] Could not connect to Lumeno Live at 127.0.0.1:{port}" in line for line in warnings)
    else:
        assert warnings == []


def test_a_successful_connection_logs_nothing(app):
    process = run_python(CONNECT_TWICE, env={"KESTRO_LUMENO_PORT": str(app.port), "KESTRO_LOG_LEVEL": "debug"})
    assert process.returncode == 0, process.stderr.decode()
    assert process.stderr.decode().split() == ["connected"] and process.stdout == b""


def test_connection_lifecycle_close_on_release_reconnect_and_loss(app, monkeypatch):
    monkeypatch.setenv("KESTRO_LUMENO_PORT", str(app.port))
    # A long timeout: connecting to a busy machine may be slow, and releasing the client must
    # not wait for it (a wait would outlast the test's own time limit).
    client = Lumeno(timeout=3600.0)
    assert client.is_connected
    assert app.next("open")["path"] == "/library"
    # reconnect closes the connection it has and opens a new one. The application serves each
    # connection on a thread of its own, so the old one's close and the new one's opening may
    # be reported in either order.
    assert client.reconnect(10.0)
    records = sorted((app.records.get(timeout=10) for _ in range(2)), key=lambda record: record["event"])
    assert [(record["event"], record.get("code"), record.get("path")) for record in records] == [
        ("close", 1000, None),
        ("open", None, "/library"),
    ]
    # Releasing the client sends a close frame and ends its thread without waiting for the
    # time-out: it waits 0.25 s at most for the answer to the close, and 1 s more only should its
    # I/O thread stall.
    del client
    gc.collect()
    assert app.next("close", timeout=30)["code"] == 1000

    client = Lumeno(timeout=10.0)
    app.next("open")
    app.stop()  # the application goes away: the client notices without being asked
    deadline = time.monotonic() + 60  # only against a loss never noticed
    while client.is_connected and time.monotonic() < deadline:
        time.sleep(0.02)
    assert client.is_connected is False
    assert client.reset() is False
    with pytest.raises(kestro.KestroError, match="lumeno"):
        client.get_joint_position()


def test_environment_holds_the_client_it_is_given(scene):
    environment = kestro.Environment(scene["arm"])
    assert environment.lumeno is None
    client = Lumeno(auto_connect=False)
    environment.lumeno = client
    assert environment.lumeno is client
    other = kestro.Environment(scene["arm"])
    other.lumeno = environment.lumeno
    del client
    gc.collect()
    assert environment.lumeno is other.lumeno  # the environments keep the one client alive
    environment.lumeno = None
    assert environment.lumeno is None and isinstance(other.lumeno, Lumeno)
    with pytest.raises(TypeError):
        environment.lumeno = "client"
    assert list(vars(kestro.Environment)).index("lumeno") < list(vars(kestro.Environment)).index("safety_margin")


def synced_scene(lumeno):
    """A dual arm in an environment whose client is `lumeno`."""
    left, right = kestro.robots.UniversalUR5e(), kestro.robots.UniversalUR5e()
    left.name, right.name = "left", "right"
    pair = kestro.robots.DualArm(left, right)
    pair.name = "pair"
    environment = kestro.Environment(pair)
    environment.lumeno = lumeno
    return environment, pair, left


BOX = kestro.Obstacle(
    "box", kestro.Box(1.0, 2.0, 3.0), kestro.Frame.from_translation(0.5, 0.0, 0.0), "ff0000", 0.25, ["heavy"]
)
BOX_JSON = dict(CRATE, name="box")


def test_auto_sync_mirrors_environment_and_arm_changes_as_visual_commands(app, lumeno):
    environment, pair, left = synced_scene(lumeno)
    obstacle = environment.add_obstacle(BOX)
    assert received(app) == {"commands": [command(BOX_JSON)], "type": "add-obstacle"}
    environment.add_obstacle(obstacle)  # held already: Lumeno updates it rather than adding a twin
    assert received(app) == {"commands": [command(BOX_JSON)], "type": "update-obstacle"}
    environment.update_joint_position(pair, [0.5] * 12)
    assert received(app) == {
        "type": "set-joint-position",
        "commands": [command([0.5] * 6, "left"), command([0.5] * 6, "right")],
    }
    carried = dict(BOX_JSON, robot="left")  # the arm hands its tools out as carried by it
    left.end_effector = BOX
    assert received(app) == {"commands": [command(carried, "left")], "type": "set-end-effector"}
    left.item = BOX
    assert received(app) == {"commands": [command(carried, "left")], "type": "set-item"}
    left.item = None
    assert received(app) == {"commands": [command(None, "left")], "type": "set-item"}
    environment.remove_obstacle(obstacle)
    assert received(app) == {"commands": [command("box")], "type": "remove-obstacle"}
    environment.remove_obstacle(obstacle)  # no longer held: nothing changed, nothing to mirror
    for name in ("a", "b"):
        environment.add_obstacle(name, kestro.Sphere(0.1))
        assert received(app)["type"] == "add-obstacle"
    environment.remove_obstacle("a")
    assert received(app) == {"commands": [command("a")], "type": "remove-obstacle"}
    assert app.nothing_more()


def test_an_obstacle_an_arm_handed_out_stands_alone_once_added_to_the_environment(app, lumeno):
    environment, pair, left = synced_scene(lumeno)
    left.end_effector = BOX
    assert received(app)["type"] == "set-end-effector"
    tool = left.end_effector
    assert tool.robot is left
    left.end_effector = None
    assert received(app)["type"] == "set-end-effector"
    assert environment.add_obstacle(tool) is tool
    assert received(app) == {"commands": [command(BOX_JSON)], "type": "add-obstacle"}  # "robot": null
    assert tool.robot is None and environment.get_obstacle("box").robot is None
    # A copy of what the arm still carries: the arm's own keeps naming it.
    left.item = BOX
    assert received(app)["type"] == "set-item"
    held = environment.add_obstacle(left.item.with_name("held"))
    assert received(app) == {"commands": [command(dict(BOX_JSON, name="held"))], "type": "add-obstacle"}
    assert held.robot is None and left.item.robot is left
    assert app.nothing_more()


def test_auto_sync_sends_a_change_again_that_sets_what_was_set(app, lumeno):
    """Lumeno may show something else meanwhile (a trajectory played), so nothing is skipped."""
    environment, pair, left = synced_scene(lumeno)
    for _ in range(3):
        environment.update_joint_position(pair, [0.5] * 12)
        assert received(app)["type"] == "set-joint-position"
    for _ in range(2):
        left.end_effector = None
        assert received(app) == {"commands": [command(None, "left")], "type": "set-end-effector"}
    assert app.nothing_more()


def test_without_auto_sync_or_once_detached_nothing_is_mirrored(app, lumeno):
    quiet = Lumeno(auto_sync=False, auto_connect=False)
    quiet.port = app.port
    assert quiet.reconnect()
    app.next("open")
    environment, pair, left = synced_scene(quiet)
    environment.add_obstacle(BOX)
    environment.update_joint_position(pair, [0.0] * 12)
    left.end_effector = BOX
    environment.lumeno = lumeno
    environment.lumeno = None
    left.item = BOX
    environment.remove_obstacle(BOX)
    assert app.nothing_more()


def test_an_arm_in_two_environments_sharing_a_client_mirrors_once(app, lumeno):
    environment, pair, left = synced_scene(lumeno)
    other = kestro.Environment(left)
    other.lumeno = lumeno
    left.end_effector = None
    assert received(app) == {"commands": [command(None, "left")], "type": "set-end-effector"}
    del environment
    gc.collect()
    left.end_effector = None  # the other environment still mirrors it
    assert received(app)["type"] == "set-end-effector"
    assert app.nothing_more()


def test_through_the_relay_daemon(relay, monkeypatch):  # noqa: F811
    application = App("connect", relay.url("/"))
    try:
        monkeypatch.setenv("KESTRO_LUMENO_PORT", str(relay.port))
        client = Lumeno()
        assert client.is_connected
        assert client.set_joint_position([0.25, 0.5]) is True
        assert received(application) == {"commands": [{"data": [0.25, 0.5]}], "type": "set-joint-position"}
        application.answer(reply={"value": [0.25, 0.5]})
        assert client.get_joint_position() == [0.25, 0.5]
        assert received(application)["reply_key"] == "joint-position"
    finally:
        application.stop()


EVENT_BUILDERS = [
    "set_joint_position",
    "set_end_effector",
    "set_item",
    "set_material",
    "add_robot",
    "add_robot_path",
    "remove_robot_path",
    "add_obstacle",
    "add_waypoint",
    "update_obstacle",
    "remove_obstacle",
    "remove_by_name",
    "remove_by_tag",
    "set_io_signal",
    "set_camera_image_encoded",
    "set_camera_depth_map",
    "add_camera",
    "update_camera",
    "remove_camera",
]
LUMENO_MEMBERS = (
    ["reconnect", "port", "speedup", "is_connected"]
    + EVENT_BUILDERS[:16]
    + ["set_camera_point_cloud"]
    + EVENT_BUILDERS[16:]
    + [
        "run_action",
        "run_trajectory",
        "run_path_command",
        "run_trajectories",
        "run_events",
        "get_joint_position",
        "get_camera_image_encoded",
        "reset",
    ]
)


def test_members_in_registration_order():
    assert [
        name for name in vars(Lumeno) if not name.startswith("_") and name not in ("Action", "Events")
    ] == LUMENO_MEMBERS
    assert [name for name in vars(Events) if not name.startswith("_")] == EVENT_BUILDERS
    assert not hasattr(Events, "set_camera_point_cloud")
    assert list(vars(kestro.CameraStream).keys()).index("Color") < list(vars(kestro.CameraStream)).index("Depth")


def documented_members():
    for owner in (Lumeno, Events):
        for name, member in vars(owner).items():
            if (name == "__init__" or not name.startswith("_")) and not isinstance(member, (type, property)):
                yield f"{owner.__name__}.{name}", getattr(owner, name)


@pytest.mark.parametrize("name, member", list(documented_members()), ids=[name for name, _ in documented_members()])
def test_doc_texts_have_the_module_form(name, member):
    signature, _, doc = member.__doc__.partition("\n\n")
    assert "kestro::" not in signature, "a class registered too late shows its C++ name"
    arguments = [argument for argument in re.findall(r"(?:\(|, )(\w+): ", signature) if argument != "self"]
    blocks = doc.rstrip("\n").split("\n\n")
    assert [block.split("``")[1] for block in blocks if block.startswith("Parameter ``")] == arguments
    if name.startswith("Events.") and name != "Events.__init__":
        assert blocks[-1].startswith("Returns:\n    The action to ")
    for block in blocks:
        head, _, body = block.partition("\n")
        if head.startswith("Parameter ``") or head == "Returns:":
            assert body == textwrap.fill(" ".join(body.split()), 70, initial_indent="    ", subsequent_indent="    ")
        else:
            assert block == textwrap.fill(" ".join(block.split()), 70), "paragraphs are filled to 70 columns"


def test_class_doc_texts_have_a_summary_and_a_filled_paragraph():
    assert Lumeno.__doc__ == ""
    for cls in (Lumeno.Action, Events, kestro.CameraStream):
        summary, paragraph = cls.__doc__.split("\n\nMembers:")[0].split("\n\n")
        assert "\n" not in summary and paragraph == textwrap.fill(" ".join(paragraph.split()), 70)
    assert Events.__init__.__doc__.partition("\n\n")[2].rstrip("\n") == Events.__doc__
