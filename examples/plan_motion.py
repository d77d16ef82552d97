"""The main job: a robot arm planned around an obstacle, from a small project file."""

import pathlib

import kestro

PROJECT = pathlib.Path(__file__).resolve().parent / "cell" / "project.json"


def main():
    print(f"kestro {kestro.__version__}")
    planner = kestro.Planner.load_from_project_file(PROJECT)
    environment = planner.environment
    robot = environment.get_robot("arm")
    print(f"{robot.model} among {[o.name for o in environment.get_obstacles()]}, time step {planner.delta_time} s")

    # The straight joint-space motion would sweep the arm through the wall: the planner goes around it.
    result = planner.plan("pick-to-place")
    if isinstance(result, kestro.PlanningError):
        raise SystemExit(f"planning failed: {result}")
    trajectory = result
    print(trajectory)
    print(
        f"motion {trajectory.motion!r}: {len(trajectory)} steps, duration {trajectory.duration:.3f} s, "
        f"planned in {planner.last_calculation_duration * 1e3:.1f} ms through "
        f"{len(planner.last_intermediate_positions)} vertices"
    )
    print("first:", trajectory.front())
    print("last: ", trajectory.back())

    # The limits it keeps, joint by joint: the largest magnitude reached next to the robot's limit.
    peak_v = [max(abs(a), abs(b)) for a, b in zip(trajectory.min_velocity, trajectory.max_velocity)]
    peak_a = [max(abs(a), abs(b)) for a, b in zip(trajectory.min_acceleration, trajectory.max_acceleration)]
    dt = planner.delta_time
    peak_j = [0.0] * robot.degrees_of_freedom
    for before, after in zip(trajectory.accelerations, trajectory.accelerations[1:]):
        peak_j = [max(p, abs(b - a) / dt) for p, a, b in zip(peak_j, before, after)]
    print("joint  |v| / v_max       |a| / a_max       |j| / j_max")
    for j in range(robot.degrees_of_freedom):
        print(
            f"{j:5d}  {peak_v[j]:5.2f} / {robot.max_velocity[j]:5.2f}   {peak_a[j]:6.2f} / {robot.max_acceleration[j]:6.2f}"
            f"   {peak_j[j]:7.1f} / {robot.max_jerk[j]:7.1f}"
        )
    colliding = sum(environment.check_collision(robot, q) for q in trajectory.positions)
    print(f"samples in collision: {colliding} of {len(trajectory)}")
    print(kestro.PathCommand.from_trajectory(trajectory, [0.01] * robot.degrees_of_freedom))


if __name__ == "__main__":
    main()
