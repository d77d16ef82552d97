"""The README's Python examples run as written and print what it says they print."""

import asyncio
import contextlib
import io
import json
import pickle
import pathlib
import re
import sys

import pytest

import kestro

README = pathlib.Path(__file__).resolve().parents[3] / "README.md"
sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1] / "lumeno"))
from lumeno_app import App  # noqa: E402


def python_blocks():
    """(section heading, first line number, code) of every ```python block, in order."""
    blocks, section, code, start = [], None, None, 0
    for number, line in enumerate(README.read_text().splitlines(), 1):
        if code is not None:
            if line.startswith("```"):
                blocks.append((section, start, "\n".join(code)))
                code = None
            else:
                code.append(line)
        elif line.startswith("## "):
            section = line[3:].strip()
        elif line.strip() == "```python":
            code, start = [], number + 1
    return blocks


class Reader:
    """Runs the README's blocks in order in one namespace, as a reader would, each block once."""

    def __init__(self):
        self.namespace = {"__name__": "readme"}
        self.blocks = iter(python_blocks())
        self.outputs = {}

    def until(self, section):
        """Runs the blocks up to the first one of `section`; returns the namespace and what that
        block printed."""
        while section not in self.outputs:
            block = next(self.blocks, None)
            if block is None:
                pytest.fail(f"the README has no Python block under '## {section}'")
            name, start, code = block
            out = io.StringIO()
            with contextlib.redirect_stdout(out):
                # Blank lines keep the README's line numbers in tracebacks.
                exec(compile("\n" * (start - 1) + code, str(README), "exec"), self.namespace)
            self.outputs.setdefault(name, out.getvalue())
        return self.namespace, self.outputs[section]


@pytest.fixture(scope="module")
def readme():
    return Reader()


def test_every_block_sits_under_a_section_that_a_test_runs():
    sections = {section for section, _, _ in python_blocks()}
    assert sections == {
        "Quickstart",
        "Futures and asyncio",
        "Planning many problems at once",
        "Linear motions ignore collisions",
        "Linear retraction and approach",
        "The live link and the relay daemon",
    }


def test_quickstart_plans_around_the_wall_and_prints_what_the_readme_shows(readme):
    ns, out = readme.until("Quickstart")
    trajectory, start, goal = ns["trajectory"], ns["start"], ns["goal"]
    assert isinstance(trajectory, kestro.Trajectory)
    assert trajectory.positions[0] == start and trajectory.positions[-1] == goal
    # The straight joint-space motion collides: a plan that went straight would be no example.
    robot, environment = ns["robot"], ns["environment"]
    # The arm stands on a table: a box whose top face is the base plane.
    tops = [o.origin.translation[2] + o.collision.z / 2 for o in environment.get_obstacles()]
    assert any(abs(top) < 1e-9 for top in tops)
    straight = [[a + (b - a) * k / 50 for a, b in zip(start, goal)] for k in range(51)]
    assert any(environment.check_collision(robot, q) for q in straight)
    # Each commented print shows its real output.
    code = next(code for section, _, code in python_blocks() if section == "Quickstart")
    shown = [m.group(1) for m in re.finditer(r"^print\(.*\)\s+# (.*)$", code, re.M)]
    assert shown and out.splitlines() == shown


def test_futures_workarounds_give_each_call_its_own_trajectory(readme):
    ns, _ = readme.until("Futures and asyncio")
    start, goal = ns["start"], ns["goal"]
    for trajectory, ends in ((ns["there"], (start, goal)), (ns["back"], (goal, start)), (ns["again"], (start, goal))):
        assert isinstance(trajectory, kestro.Trajectory)
        assert (trajectory.positions[0], trajectory.positions[-1]) == ends


@pytest.mark.parametrize(
    "use",
    [
        lambda future: asyncio.gather(future),
        lambda future: asyncio.wait_for(future, 5),
        lambda future: asyncio.ensure_future(future),
    ],
    ids=["gather", "wait_for", "ensure_future"],
)
def test_a_bare_future_is_refused_where_the_readme_says_so(readme, use):
    ns, _ = readme.until("Quickstart")
    future = ns["planner"].plan_async(ns["start"], ns["goal"])

    async def main():
        return await use(future)

    with pytest.raises(TypeError, match="not iterable"):
        asyncio.run(main())
    future.wait()


def test_threads_with_planners_of_their_own_solve_every_problem(readme):
    ns, _ = readme.until("Planning many problems at once")
    results, problems = ns["results"], ns["problems"]
    assert len(results) == len(problems) == 4
    for result, (start, goal) in zip(results, problems):
        assert isinstance(result, kestro.Trajectory), result
        assert (result.positions[0], result.positions[-1]) == (start, goal)


def test_pickling_is_as_the_readme_says(readme):
    ns, _ = readme.until("Quickstart")
    for unpicklable in (ns["robot"], ns["environment"], ns["planner"], kestro.PlanningError.Collision):
        with pytest.raises(TypeError, match="pickle"):
            pickle.dumps(unpicklable)
    trajectory = pickle.loads(pickle.dumps(ns["trajectory"]))
    assert trajectory.positions == ns["trajectory"].positions


def test_linear_motion_goes_through_an_obstacle_until_told_not_to(readme):
    ns, _ = readme.until("Linear motions ignore collisions")
    line, planner = ns["line"], ns["planner"]
    assert kestro.LinearMotion("fresh", ns["robot"], ns["start"], ns["start"]).ignore_collisions
    assert not line.ignore_collisions
    assert planner.plan(line) == kestro.PlanningError.Collision


def test_the_slow_approach_starts_at_rest_and_lasts_ten_times_as_long(readme):
    ns, _ = readme.until("Linear retraction and approach")
    trajectory, robot, planner, motion = ns["trajectory"], ns["robot"], ns["planner"], ns["motion"]
    assert isinstance(trajectory, kestro.Trajectory)
    approach_start = robot.calculate_tcp(ns["goal"]) * ns["back"]
    distances = [robot.calculate_tcp(q).translational_distance(approach_start) for q in trajectory.positions]
    k = min(range(len(distances)), key=distances.__getitem__)
    assert distances[k] < 1e-9 and not any(trajectory.velocities[k])
    slow = trajectory.duration - trajectory.times[k]
    motion.linear_approach = kestro.LinearSection(ns["back"])
    fast = planner.plan(motion)
    distances = [robot.calculate_tcp(q).translational_distance(approach_start) for q in fast.positions]
    k = min(range(len(distances)), key=distances.__getitem__)
    assert slow == pytest.approx(10 * (fast.duration - fast.times[k]), rel=0.1)


def test_a_client_attached_to_the_environment_shows_what_it_holds_only_when_told(readme, monkeypatch):
    application = App("serve")
    monkeypatch.setenv("KESTRO_LUMENO_PORT", str(application.port))
    ns = readme.namespace
    try:
        readme.until("The live link and the relay daemon")
        environment = ns["environment"]
        robots, obstacles = environment.get_robots(), environment.get_obstacles()
        assert robots and obstacles
        # Attaching sent nothing: the first messages are the block's own, in its order.
        messages = [json.loads(application.message()) for _ in range(len(robots) + len(obstacles))]
        assert [(message["type"], message["commands"][0]["data"]["name"]) for message in messages] == [
            ("add-robot", robot.name) for robot in robots
        ] + [("add-obstacle", obstacle.name) for obstacle in obstacles]
        environment.remove_obstacle(obstacles[0])  # from now on changes are mirrored
        assert json.loads(application.message())["type"] == "remove-obstacle"
        environment.add_obstacle(obstacles[0])
        assert json.loads(application.message())["type"] == "add-obstacle"
        assert application.nothing_more()
    finally:
        # The client goes before the application: a client released closes politely, one left
        # behind would report the connection lost.
        if "lumeno" in ns:
            ns["environment"].lumeno = None
            del ns["lumeno"]
        application.stop()
