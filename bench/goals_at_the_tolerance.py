"""Joint goals around the tolerance that makes a goal the start: do Motion and LinearMotion agree?

    .venv/bin/python bench/goals_at_the_tolerance.py [OTHER_PYTHON ...]

From each catalogue arm's default position (GP12, UR5e, Panda), one joint of the goal is moved by
0.5e-9, 1e-9 (and up to four ulps either side of it) and 2e-9 rad. A goal counts when both
motions plan, start at the start, end exactly on the goal and stay within the joint limits. Each
OTHER_PYTHON runs the same sweep with its own module, for a side-by-side count.
"""

import math
import subprocess
import sys

MODELS = ["YaskawaGP12", "UniversalUR5e", "FrankaPanda"]


def offsets():
    values = {0.5e-9, 1e-9, 2e-9}
    up = down = 1e-9
    for _ in range(4):
        up, down = math.nextafter(up, 1.0), math.nextafter(down, 0.0)
        values |= {up, down}
    return sorted(values)


def sweep():
    import kestro.robots
    from kestro import Environment, LinearMotion, Motion, Planner, Trajectory

    def fits(trajectory, robot, start, goal):
        return (
            isinstance(trajectory, Trajectory)
            and trajectory.positions[0] == start
            and trajectory.positions[-1] == goal
            and all(
                lo <= v <= hi
                for q in trajectory.positions
                for v, lo, hi in zip(q, robot.min_position, robot.max_position)
            )
        )

    agree = total = 0
    refusals = []
    for model in MODELS:
        robot = getattr(kestro.robots, model)()
        planner = Planner(Environment(robot), 0.004)
        q = robot.default_position
        for joint in range(len(q)):
            for offset in offsets():
                goal = list(q)
                goal[joint] += offset
                plans = [planner.plan(kind(robot, q, goal)) for kind in (Motion, LinearMotion)]
                total += 1
                if all(fits(p, robot, q, goal) for p in plans):
                    agree += 1
                else:
                    refusals.append(f"{model} joint {joint} +{offset!r}: " + str(plans[1]).strip().split("\n")[0][:100])
    print(f"{sys.executable}: {agree} of {total} goals agree")
    for line in refusals:
        print("   ", line)


if __name__ == "__main__":
    sweep()
    for other in sys.argv[1:]:
        subprocess.run([other, __file__], check=True)
