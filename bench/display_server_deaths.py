#!/usr/bin/env python3
"""The X server killed at random moments of window runs.

    bench/display_server_deaths.py [--runs N] [--program PATH] [--seed S]

Each run: a fresh Xvfb, the program in a window on it, started on a
pseudo-terminal of its own with a paced walk (2 s) and a hold (3 s); the
server is killed (SIGKILL) at a random moment in the first 5.5 s, from the
connection on through the walk and the hold. Counted: runs that did not end
within 10 s of the kill (a hang or a spin), the time from the kill to the
end and the CPU time the run took, the exit statuses, the runs that left a
process (any process with the run's mark in its environment) and those whose
terminal modes differ afterwards. Exit status 1 when any run went wrong.
"""
import argparse, os, pty, random, resource, select, shutil, signal, subprocess, sys, tempfile, termios, time

here = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
parser = argparse.ArgumentParser()
parser.add_argument("--runs", type=int, default=50)
parser.add_argument("--program", default=os.path.join(here, "build/release/app/mirquand"))
parser.add_argument("--seed", type=int, default=None)
args = parser.parse_args()
rng = random.Random(args.seed)


def start_server(folder):
    read_end, write_end = os.pipe()
    server = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1920x1200x24", "-nolisten", "tcp"],
                              pass_fds=[write_end], stderr=open(os.path.join(folder, "xvfb.log"), "w"))
    os.close(write_end)
    number = b""
    deadline = time.monotonic() + 30
    while not number.endswith(b"\n") and time.monotonic() < deadline:
        if select.select([read_end], [], [], 0.1)[0]:
            chunk = os.read(read_end, 16)
            if not chunk:
                break
            number += chunk
    os.close(read_end)
    return server, ":" + number.decode().strip()


def processes_with(mark):
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/environ" % entry, "rb") as f:
                if mark.encode() in f.read().split(b"\0"):
                    found.append(int(entry))
        except OSError:
            pass
    return found


hung = left_behind = terminal_changed = 0
latencies, cpu_times, statuses = [], [], {}
for run in range(1, args.runs + 1):
    folder = tempfile.mkdtemp(prefix="mirquand-deaths-")
    server, display = start_server(folder)
    mark = "MIRQUAND_TEST_RUN=" + folder
    env = {"PATH": "/usr/bin:/bin", "HOME": folder, "TERM": "xterm", "DISPLAY": display, "MIRQUAND_DISPLAY": "window",
           "MIRQUAND_PACE": "2", "MIRQUAND_HOLD": "3", "MIRQUAND_SNAPSHOT": os.path.join(folder, "s.png"),
           "MIRQUAND_TEST_RUN": folder}
    pid, master = pty.fork()
    if pid == 0:
        os.execve(args.program, [args.program], env)
    before = termios.tcgetattr(master)
    moment = rng.uniform(0.0, 5.5)
    started = time.monotonic()
    ended = None
    while time.monotonic() < started + moment:
        if select.select([master], [], [], 0.01)[0]:
            try:
                os.read(master, 4096)
            except OSError:
                pass
        done, status, usage = os.wait4(pid, os.WNOHANG)
        if done == pid:
            ended = (status, usage)
            break
    server.kill()
    server.wait()
    killed = time.monotonic()
    while ended is None and time.monotonic() < killed + 10:
        if select.select([master], [], [], 0.01)[0]:
            try:
                os.read(master, 4096)
            except OSError:
                pass
        done, status, usage = os.wait4(pid, os.WNOHANG)
        if done == pid:
            ended = (status, usage)
    latency = time.monotonic() - killed
    if ended is None:
        hung += 1
        os.kill(pid, signal.SIGKILL)
        _, status, usage = os.wait4(pid, 0)
        verdict = "HUNG"
    else:
        status, usage = ended
        verdict = "exit %d" % os.waitstatus_to_exitcode(status)
        latencies.append(latency if latency > 0.0005 else 0.0)
    cpu = usage.ru_utime + usage.ru_stime
    cpu_times.append(cpu)
    statuses[verdict] = statuses.get(verdict, 0) + 1
    after = termios.tcgetattr(master)
    changed = after != before
    terminal_changed += changed
    os.close(master)
    left = processes_with(mark)
    left_behind += bool(left)
    for stray in left:
        os.kill(stray, signal.SIGKILL)
    print("run %2d: killed at %.2f s, %s %.3f s later, %.2f s of CPU%s%s" %
          (run, moment, verdict, latency if ended else float("nan"), cpu, ", terminal changed" if changed else "",
           ", %d processes left" % len(left) if left else ""))
    shutil.rmtree(folder, ignore_errors=True)

print("%d runs: %s; hung %d, processes left %d, terminal changed %d" %
      (args.runs, ", ".join("%s: %d" % item for item in sorted(statuses.items())), hung, left_behind, terminal_changed))
if latencies:
    print("kill to end: at most %.3f s (median %.3f s); CPU a run at most %.2f s" %
          (max(latencies), sorted(latencies)[len(latencies) // 2], max(cpu_times)))
sys.exit(1 if hung or left_behind or terminal_changed else 0)
