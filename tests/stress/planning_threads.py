"""Plans on several threads while another thread changes the robots and the scene under them.

Run under the sanitizers by scripts/run-sanitized-tests.sh: a plan that read a robot field while
Python replaced it, or a scene that changed under a running query, shows up there as a memory
error. Plain runs check that every plan ends with a result and that nothing stalls.

    python tests/stress/planning_threads.py [seconds]
"""

import random
import sys
import threading
import time

import kestro
from kestro import Box, CartesianWaypoint, Environment, Frame, Motion, Planner, Sphere, Trajectory
from kestro.robots import UniversalUR5e

HOME = [0.0, -1.57, 1.57, -1.57, -1.57, 0.0]
GOAL = [0.5, -1.3, 1.4, -1.67, -1.57, 0.2]


def main(seconds):
    robot = UniversalUR5e()
    other = UniversalUR5e()
    other.name = "other"
    other.base = Frame.from_translation(-1.5, 0.0, 0.0)
    env = Environment({robot, other})
    lower, upper = list(robot.min_position), list(robot.max_position)
    cartesian_goal = CartesianWaypoint(robot.calculate_tcp(GOAL))
    stop = threading.Event()
    results = {"plans": 0, "trajectories": 0, "changes": 0, "dropped": 0}
    errors = []

    def changer():
        rng = random.Random(1)
        boxes = []
        while not stop.is_set():
            step = rng.randrange(6)
            if step == 0:
                width = rng.uniform(0.0, 0.2)
                robot.min_position = [v - width for v in lower]
                robot.max_position = [v + width for v in upper]
            elif step == 1:
                robot.base = Frame.from_translation(rng.uniform(-0.01, 0.01), 0.0, 0.0)
                env.update_robot(robot)
            elif step == 2:
                robot.flange_to_tcp = Frame.from_translation(0.0, 0.0, rng.uniform(0.0, 0.1))
                robot.end_effector = kestro.Obstacle(Sphere(rng.uniform(0.01, 0.03))) if rng.random() < 0.5 else None
                robot.name = "ur%d" % rng.randrange(1000)
            elif step == 3:
                boxes.append(env.add_obstacle(Box(0.05, 0.05, 0.05), Frame.from_translation(rng.uniform(1, 2), 0, 0)))
            elif step == 4 and boxes:
                env.remove_obstacle(boxes.pop(rng.randrange(len(boxes))))
            else:
                robot.max_velocity = [rng.uniform(1.0, 3.0)] * 6
                env.safety_margin = rng.choice([0.0, 0.001])
            results["changes"] += 1
            time.sleep(0.0005)

    def planner_thread(index):
        planner = Planner(env, 0.01)
        planner.set_seed(index)
        rng = random.Random(index)
        while not stop.is_set():
            try:
                kind = rng.randrange(4)
                if kind == 0:
                    result = planner.plan(Motion(robot, HOME, GOAL))
                elif kind == 1:
                    result = planner.plan(Motion(robot, HOME, cartesian_goal))
                elif kind == 2:
                    result = planner.plan(kestro.LinearMotion("", robot, HOME, cartesian_goal))
                else:
                    planner.plan_async(Motion(robot, HOME, GOAL))  # dropped while pending
                    results["dropped"] += 1
                    continue
                results["plans"] += 1
                results["trajectories"] += isinstance(result, Trajectory)
            except kestro.KestroError:
                # A robot changed to limits that do not fit its joints is refused; that is fine.
                results["plans"] += 1
            except Exception as error:  # anything else is a fault
                errors.append(repr(error))
                stop.set()

    threads = [threading.Thread(target=changer)] + [
        threading.Thread(target=planner_thread, args=(i,)) for i in range(4)
    ]
    for thread in threads:
        thread.start()
    time.sleep(seconds)
    stop.set()
    for thread in threads:
        thread.join(timeout=120)
        if thread.is_alive():
            errors.append("a thread did not end")
    # Dropped plans run on detached threads: give them time to end before the interpreter does.
    time.sleep(2.0)
    print(results)
    if errors or results["plans"] == 0 or results["changes"] == 0:
        print("\n".join(errors) or "nothing ran", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(float(sys.argv[1]) if len(sys.argv) > 1 else 20.0))
