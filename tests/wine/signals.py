"""plughost.exe under Wine and the Linux signals that end it: Wine hands SIGTERM and SIGHUP to no
Windows handler and leaves them at their default action, which ended plughost.exe at once with its
temporary file left beside the target. plughost.exe installs a Linux handler for them, so that it
stops in order as for Ctrl-C (the target as it was, nothing left) and ends by the signal, also when
it waits for input that does not come. A temporary file left by a plughost.exe killed outright
(SIGKILL) is removed by the next plughost.exe that writes the same target, never one whose writer
lives.
"""

import os
import shutil
import signal
import subprocess
import time

from harness.files import read, write
from wineprefix import windows_path

OLD = b"the only copy of someone's picture"
W, H = 200, 200


def temporaries(folder):
    return sorted(n for n in os.listdir(folder) if ".plughost-" in n)


def ended(process, timeout=60):
    """The status and standard error of a started program, once it has ended."""
    if process.stdin is not None and process.stdin.closed:
        process.stdin = None
    try:
        _, err = process.communicate(timeout=timeout)
    except subprocess.TimeoutExpired:
        process.kill()
        _, err = process.communicate()
        return None, err.decode(errors="replace")
    return process.returncode, err.decode(errors="replace")


def half_save(prefix, exe, folder, target):
    """plughost.exe saving half a PPM from a pipe into `target`: it has made its temporary file and
    waits for the rest of the rows. Answers the process and that file's name."""
    before = set(temporaries(folder))
    process = subprocess.Popen(["wine", exe, "save", "-", windows_path(target)], env=prefix.environment(),
                               stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    process.stdin.write(b"P6\n%d %d\n255\n" % (W, H) + os.urandom(W * 3 * (H // 2)))
    process.stdin.flush()
    deadline = time.time() + 60
    while time.time() < deadline:
        new = set(temporaries(folder)) - before
        if new:
            return process, new.pop()
        time.sleep(0.05)
    return process, None


O_ACCMODE, O_NONBLOCK, O_CLOEXEC = 0o3, 0o4000, 0o2000000


def own_pipe_faults(pid):
    """What is wrong with the Linux pipes of which the process `pid` holds both ends, such as the
    one from plughost.exe's signal handler to its watcher thread: each end must be close-on-exec,
    so that no program Wine starts from it inherits one, and plughost.exe's own pipe (the one
    whose ends are both non-blocking, so that a handler never waits) must be there."""
    ends = {}
    try:
        for name in os.listdir("/proc/%d/fd" % pid):
            try:
                link = os.readlink("/proc/%d/fd/%s" % (pid, name))
                with open("/proc/%d/fdinfo/%s" % (pid, name)) as f:
                    flags = next(int(line.split()[1], 8) for line in f if line.startswith("flags:"))
            except (OSError, StopIteration):
                continue  # closed meanwhile
            if link.startswith("pipe:"):
                ends.setdefault(link, []).append((int(name), flags))
    except OSError as e:
        return ["its descriptors cannot be read: %s" % e]
    both = {link: held for link, held in ends.items()
            if {flags & O_ACCMODE for _, flags in held} >= {0, 1}}
    faults = ["descriptor %d (%s, flags %o) is inherited by what Wine starts" % (fd, link, flags)
              for link, held in sorted(both.items()) for fd, flags in held if not flags & O_CLOEXEC]
    if not any(all(flags & O_NONBLOCK for _, flags in held) for held in both.values()):
        faults.append("no pipe with both ends non-blocking among %r" % sorted(both.items()))
    return faults


def run_signals(tally, prefix, exe, work):
    folder = os.path.join(work, "signals")
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    picture = os.path.join(folder, "in.ppm")
    # Noise that an adaptive save takes about a second over: long enough to be signalled in the middle.
    write(picture, b"P6\n3000 3000\n255\n" + os.urandom(3000 * 3000 * 3))
    target = os.path.join(folder, "out.png")

    for name, number in (("SIGTERM", signal.SIGTERM), ("SIGHUP", signal.SIGHUP)):
        faults = []
        for delay in (0.1, 0.3):
            write(target, OLD)
            process = prefix.start([exe, "save", windows_path(picture), windows_path(target),
                                    "--filter", "adaptive"])
            deadline = time.time() + 60
            while not temporaries(folder) and time.time() < deadline and process.poll() is None:
                time.sleep(0.02)
            time.sleep(delay)
            process.send_signal(number)
            status, err = ended(process)
            finished = status == 0 and read(target).startswith(b"\x89PNG")
            if not finished:
                if status != -number:
                    faults.append("after %.1f s: status %r, not ended by %s: %r" % (delay, status, name, err[-300:]))
                if read(target) != OLD:
                    faults.append("after %.1f s: the target was changed" % delay)
            if temporaries(folder):
                faults.append("after %.1f s: left %r" % (delay, temporaries(folder)))
                for left in temporaries(folder):
                    os.unlink(os.path.join(folder, left))
        tally.check("signals under Wine: %s during a save stops it in order, nothing left" % name, faults)

    # Waiting for input on a pipe, which no Windows read gives up: stopped at once after a moment.
    write(target, OLD)
    process, temporary = half_save(prefix, exe, folder, target)
    faults = [] if temporary else ["no temporary file was seen"]
    # By now it has taken the rows there are and waits in a read for the next ones.
    time.sleep(1.0)
    tally.check("signals under Wine: the handler's pipe to its watcher is close-on-exec and never blocks",
                own_pipe_faults(process.pid))
    began = time.time()
    process.send_signal(signal.SIGTERM)
    status, err = ended(process)
    # A read that returned just before the signal lets it stop in order instead.
    if status != -signal.SIGTERM or ("stopped at once, its temporary files removed" not in err and
                                     "interrupted; nothing was written" not in err):
        faults.append("status %r: %r" % (status, err[-300:]))
    if time.time() - began > 20:
        faults.append("it took %.1f s to stop" % (time.time() - began))
    if read(target) != OLD or temporaries(folder):
        faults.append("the target %s, left %r" % ("kept" if read(target) == OLD else "changed", temporaries(folder)))
    tally.check("signals under Wine: SIGTERM while a save waits for input stops it at once, nothing left", faults)

    # SIGKILL cannot be heard: the next writer of the target removes what it left, never a living one's.
    write(target, OLD)
    killed, killed_file = half_save(prefix, exe, folder, target)
    faults = [] if killed_file else ["no temporary file was seen"]
    killed.kill()
    ended(killed)
    living, living_file = half_save(prefix, exe, folder, target)
    if killed_file in temporaries(folder):
        faults.append("the killed writer's file is still there")
    small = os.path.join(folder, "small.ppm")
    write(small, b"P6\n2 2\n255\n" + bytes(12))
    third = prefix.run([exe, "save", windows_path(small), windows_path(target)])
    if third.returncode != 0 or living_file not in temporaries(folder) or b"removed" in third.stderr:
        faults.append("a third save beside a living writer: status %d, left %r: %r" % (
            third.returncode, temporaries(folder), third.stderr[-300:]))
    living.stdin.write(os.urandom(W * 3 * (H - H // 2)))
    living.stdin.close()
    status, err = ended(living)
    if status != 0 or "a temporary file that an earlier plughost left behind" not in err or \
            (killed_file or "?") not in err:
        faults.append("the living writer: status %r: %r" % (status, err[-300:]))
    if temporaries(folder):
        faults.append("left %r" % temporaries(folder))
    tally.check("signals under Wine: a killed writer's temporary file goes with the next save, a living one's stays",
                faults)
