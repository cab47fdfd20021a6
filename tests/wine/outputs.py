"""The output rules of plughost.exe under Wine: a failed or cancelled save and a failed open leave an
existing file exactly as it was and nothing else in its folder, a save onto its own input is
refused before anything is written, "-" carries the finished file to standard output (an open's
rows go to it as they come, the same bytes as to a file), and a
complete save replaces the file that was there. The Windows build writes into a temporary file of
its own and puts it in place with MoveFileEx.
"""

import json
import os
import shutil
import signal
import time

from harness.files import patterned_ppm, read, write
from wineprefix import windows_path

OLD = b"the only copy of someone's picture"


def run_outputs(tally, prefix, exe, work):
    folder = os.path.join(work, "outputs")
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    picture = os.path.join(folder, "in.ppm")
    write(picture, patterned_ppm(24, 16))
    fresh = os.path.join(folder, "fresh.png")
    done = prefix.run([exe, "save", windows_path(picture), windows_path(fresh)])
    if done.returncode != 0:
        tally.check("outputs: a plain save", ["status %d: %r" % (done.returncode, done.stderr)])
        return
    saved = read(fresh)
    os.unlink(fresh)
    target = os.path.join(folder, "out.png")

    # (label, arguments with T for the target and I for the input, status, what the target holds after)
    cases = [
        ("a cancelled save", ["save", "I", "T", "--cancel-after-rows", "5"], 1, OLD),
        ("a save whose write finish fails", ["save", "I", "T", "--fail-seek", "3"], 1, OLD),
        ("a save whose write start fails", ["save", "I", "T", "--fail-buffer", "1"], 1, OLD),
        ("a complete save", ["save", "I", "T"], 0, saved),
        ("a failed open with -o", ["open", "P", "-o", "T", "--fail-read", "1"], 1, OLD),
    ]
    source_png = os.path.join(folder, "source.png")
    write(source_png, saved)
    for label, args, status, after in cases:
        write(target, OLD)
        names = {"I": windows_path(picture), "T": windows_path(target), "P": windows_path(source_png)}
        done = prefix.run([exe] + [names.get(a, a) for a in args])
        faults = []
        if done.returncode != status:
            faults.append("status %d, expected %d: %r" % (done.returncode, status, done.stderr[-300:]))
        if read(target) != after:
            faults.append("the target holds %d bytes, expected %d" % (len(read(target)), len(after)))
        left = sorted(set(os.listdir(folder)) - {"in.ppm", "out.png", "source.png"})
        if left:
            faults.append("left in the folder: %r" % left)
        if done.stdout:
            faults.append("%d bytes on stdout" % len(done.stdout))
        tally.check("outputs under Wine: %s" % label, faults)

    write(target, OLD)
    done = prefix.run([exe, "save", windows_path(source_png), windows_path(source_png)])
    tally.check("outputs under Wine: a save onto its own input is refused",
                [] if done.returncode == 2 and read(source_png) == saved and b"is the same file as the input" in
                done.stderr else ["status %d: %r" % (done.returncode, done.stderr)])
    done = prefix.run([exe, "save", windows_path(picture), "-"])
    tally.check("outputs under Wine: - writes the finished file to stdout",
                [] if done.returncode == 0 and done.stdout == saved and
                sorted(os.listdir(folder)) == ["in.ppm", "out.png", "source.png"] else
                ["status %d, %d bytes: %r" % (done.returncode, len(done.stdout), done.stderr[-300:])])
    # A read-only file is refused, as the shell's redirection refuses it, and left as it was.
    protected = os.path.join(folder, "ro.png")
    write(protected, OLD)
    os.chmod(protected, 0o444)
    done = prefix.run([exe, "save", windows_path(picture), windows_path(protected)])
    tally.check("outputs under Wine: a read-only target is refused",
                [] if done.returncode == 3 and read(protected) == OLD and b"is write-protected; not replaced" in
                done.stderr else ["status %d: %r" % (done.returncode, done.stderr[-300:])])
    os.chmod(protected, 0o644)
    os.unlink(protected)
    # An open to standard output is written straight to it, and gives the bytes it gives to a file.
    faults = []
    for flag in ("-o", "--raw"):
        to_file = os.path.join(folder, "open.out")
        first = prefix.run([exe, "open", windows_path(source_png), flag, windows_path(to_file)])
        second = prefix.run([exe, "open", windows_path(source_png), flag, "-"])
        if first.returncode != 0 or second.returncode != 0 or second.stdout != read(to_file):
            faults.append("%s: status %d and %d, %d bytes against %d: %r" % (
                flag, first.returncode, second.returncode, len(second.stdout),
                len(read(to_file)) if os.path.exists(to_file) else -1, second.stderr[-300:]))
        if os.path.exists(to_file):
            os.unlink(to_file)
    if sorted(os.listdir(folder)) != ["in.ppm", "out.png", "source.png"]:
        faults.append("left in the folder: %r" % sorted(os.listdir(folder)))
    tally.check("outputs under Wine: open to - gives the bytes it gives to a file", faults)
    # A batch with a failing file: the workers are plughost.exe processes of their own.
    batch = os.path.join(folder, "batch")
    os.makedirs(batch)
    broken = os.path.join(folder, "broken.ppm")
    write(broken, b"P6\n4 4\n255\n\x00")
    done = prefix.run([exe, "save", windows_path(picture), windows_path(broken), "-d", windows_path(batch), "-j", "2"])
    faults = []
    if done.returncode != 1 or sorted(os.listdir(batch)) != ["in.png"] or read(os.path.join(batch, "in.png")) != saved:
        faults.append("status %d, folder %r: %r" % (done.returncode, sorted(os.listdir(batch)), done.stderr[-300:]))
    if b"plughost: 1 converted, 1 failed" not in done.stderr:
        faults.append("no summary: %r" % done.stderr[-300:])
    tally.check("outputs under Wine: a batch with a failing file", faults)
    # Names that differ only in case are one file on Windows: refused before anything is written.
    for sub, name in (("x", "A.ppm"), ("y", "a.ppm")):
        os.makedirs(os.path.join(folder, sub), exist_ok=True)
        write(os.path.join(folder, sub, name), read(picture))
    cased = os.path.join(folder, "cased")
    os.makedirs(cased)
    done = prefix.run([exe, "save", windows_path(os.path.join(folder, "x", "A.ppm")),
                       windows_path(os.path.join(folder, "y", "a.ppm")), "-d", windows_path(cased)])
    tally.check("outputs under Wine: two inputs whose outputs differ only in case are refused",
                [] if done.returncode == 2 and not os.listdir(cased) and b"two inputs would both be written to" in
                done.stderr else ["status %d, folder %r: %r" % (done.returncode, os.listdir(cased), done.stderr[-300:])])
    # A worker that crashes costs its file alone; its temporary file goes, the others are converted.
    pool = os.path.join(folder, "pool")
    os.makedirs(pool)
    names = []
    for i in range(4):
        names.append(os.path.join(folder, "w%d.ppm" % i))
        write(names[-1], read(picture))
    done = prefix.run([exe, "save"] + [windows_path(n) for n in names] +
                      ["-d", windows_path(pool), "-j", "2", "--json", "--worker-dies-on", windows_path(names[1]) + ":SEGV"])
    faults = []
    lines = [json.loads(l) for l in done.stdout.decode().splitlines()]
    if done.returncode != 1 or sorted(os.listdir(pool)) != ["w0.png", "w2.png", "w3.png"]:
        faults.append("status %d, folder %r: %r" % (done.returncode, sorted(os.listdir(pool)), done.stderr[-300:]))
    if any(read(os.path.join(pool, n)) != saved for n in ("w0.png", "w2.png", "w3.png")):
        faults.append("a converted file differs from the single save's")
    if [l.get("file") for l in lines] != [windows_path(n) for n in names] or lines[1]["output"] is not None or \
            "access violation" not in lines[1].get("error", ""):
        faults.append("JSON lines %r" % lines)
    if b"plughost: 3 converted, 1 failed" not in done.stderr:
        faults.append("no summary: %r" % done.stderr[-300:])
    tally.check("outputs under Wine: a crashed worker costs its file alone", faults)
    run_killed_worker(tally, prefix, exe, folder)
    run_batch_killed(tally, prefix, exe, folder)
    replacement = prefix.font_replacement("SimSun")
    tally.check("the prefix maps the dialogs' font to a CJK font", [] if replacement == prefix.CJK_FONT else
                ["SimSun is replaced by %r" % replacement])


def prefix_worker(prefix, exe):
    """The Linux process id of a batch worker of `exe` running in this test's prefix, or None."""
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/cmdline" % entry, "rb") as f:
                command = f.read().split(b"\0")
            with open("/proc/%s/environ" % entry, "rb") as f:
                environment = f.read().split(b"\0")
        except OSError:
            continue
        ours = ("WINEPREFIX=" + prefix.env["WINEPREFIX"]).encode() in environment
        if ours and b"worker" in command and any(os.path.basename(exe).encode() in c for c in command):
            return int(entry)
    return None


def run_killed_worker(tally, prefix, exe, folder):
    """A worker that SIGKILL ends while it converts a file is reported as killed (Wine gives it status
    0), its file counts as failed with an existing target left as it was, and the next file is
    converted by a new worker."""
    out = os.path.join(folder, "killed")
    os.makedirs(out)
    names = []
    for i in range(2):
        names.append(os.path.join(folder, "k%d.ppm" % i))
        write(names[-1], b"P6\n4000 3000\n255\n" + os.urandom(4000 * 3000 * 3))  # slow to deflate
    write(os.path.join(out, "k0.png"), OLD)
    child = prefix.start([exe, "save"] + [windows_path(n) for n in names] +
                         ["-d", windows_path(out), "-j", "1", "--interlace", "adam7", "--filter", "paeth"])
    worker, deadline = None, time.time() + 60
    while worker is None and time.time() < deadline and child.poll() is None:
        time.sleep(0.05)
        worker = prefix_worker(prefix, exe)
    faults = []
    if worker is None:
        faults.append("no worker was found running")
    else:
        time.sleep(0.3)
        os.kill(worker, signal.SIGKILL)
    _, err = child.communicate(timeout=300)
    if worker is not None:
        if child.returncode != 1 or b"k0.ppm: its worker was killed by a signal" not in err:
            faults.append("status %d: %r" % (child.returncode, err[-400:]))
        if read(os.path.join(out, "k0.png")) != OLD or sorted(os.listdir(out)) != ["k0.png", "k1.png"]:
            faults.append("the folder holds %r, k0.png %s" % (sorted(os.listdir(out)), "kept" if
                                                              read(os.path.join(out, "k0.png")) == OLD else "changed"))
    tally.check("outputs under Wine: a worker killed by SIGKILL is reported as killed", faults)


def worker_processes(prefix):
    """The Linux processes of plughost.exe workers running in this test's prefix (their command
    lines name the worker mode), zombies left out."""
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/cmdline" % entry, "rb") as f:
                words = f.read().split(b"\x00")
            with open("/proc/%s/environ" % entry, "rb") as f:
                environment = f.read().split(b"\x00")
            with open("/proc/%s/stat" % entry) as f:
                state = f.read().rsplit(")", 1)[1].split()[0]
        except OSError:
            continue
        ours = ("WINEPREFIX=" + prefix.env["WINEPREFIX"]).encode() in environment
        if ours and state not in ("Z", "X") and any(w.endswith(b"plughost.exe") for w in words) and \
                b"worker" in words:
            found.append(int(entry))
    return found


def run_batch_killed(tally, prefix, exe, folder):
    """plughost.exe killed outright (SIGKILL to its Linux process, as a crash or the task manager
    ends it): the job object that holds its workers kills them as its handle closes, so that no
    file is renamed into the folder after plughost's end. Their temporary files stay, as after any
    such end."""
    out = os.path.join(folder, "batch-killed")
    os.makedirs(out)
    names = []
    # Noise saved interlaced with the adaptive filter: each file keeps its worker busy for a while.
    noise = b"P6\n2500 1600\n255\n" + os.urandom(2500 * 1600 * 3)
    for i in range(6):
        names.append(os.path.join(folder, "bk%d.ppm" % i))
        write(names[-1], noise)
    program = prefix.start([exe, "save"] + [windows_path(n) for n in names] +
                           ["-d", windows_path(out), "-j", "2", "--filter", "adaptive", "--interlace", "adam7"])
    limit = time.time() + 120
    while time.time() < limit and program.poll() is None and \
            (not any(".plughost-" in n for n in os.listdir(out)) or len(worker_processes(prefix)) < 2):
        time.sleep(0.01)
    workers = worker_processes(prefix)
    faults = [] if len(workers) == 2 else ["%d workers were running" % len(workers)]
    os.kill(program.pid, signal.SIGKILL)
    # Its end, not the end of its output pipes: a worker that outlived it may hold those open.
    program.wait(timeout=60)
    at_end = sorted(n for n in os.listdir(out) if ".plughost-" not in n)
    limit = time.time() + 10
    while time.time() < limit and any(w in worker_processes(prefix) for w in workers):
        time.sleep(0.05)
    alive = [w for w in workers if w in worker_processes(prefix)]
    if alive:
        faults.append("workers %r still run 10 s after plughost.exe was killed" % alive)
    time.sleep(1)
    later = sorted(n for n in os.listdir(out) if ".plughost-" not in n)
    if later != at_end:
        faults.append("renamed into the folder after plughost.exe ended: %r, then %r" % (at_end, later))
    if len(later) >= len(names):
        faults.append("the whole batch ran: %r" % later)
    program.communicate(timeout=60)
    tally.check("outputs under Wine: plughost.exe killed, its workers end with it (a job that kills on close)",
                faults)
