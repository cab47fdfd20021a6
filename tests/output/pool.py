"""The batch's pool of workers, run against the real plug-in: a worker that dies costs only its file
(named with the signal, its temporary file removed, a new worker taking over), a signal to plughost
alone reaches the workers and ends the batch with nothing written after it, the JSON lines come in
input order with file and output keys, the plug-in is loaded once per worker, and a terminal's
progress line is cleared before every worker message."""

import fcntl
import json
import os
import re
import resource
import shutil
import signal
import subprocess
import termios
import time
import zlib

from harness.files import patterned_ppm, ppm, read, run_on_terminal, write
from harness.pngwriter import CHANNELS, SIGNATURE, adam7_passes, chunk, filter_line, ihdr, pack_samples

OLD = b"the only copy of someone's picture"


def noise_ppm(w, h):
    """Noise does not compress: big enough that a batch of these is still at work when signalled."""
    return ppm(w, h, os.urandom(w * h * 3))


def json_lines(stdout):
    return [json.loads(line) for line in stdout.decode().splitlines()]


def width_of(runner, path):
    code, out, _ = runner.run(["open", path, "--json"])
    return json.loads(out)["width"] if code == 0 else None


def check_deaths(runner, checks):
    source = runner.folder("pool-source")
    inputs = []
    for i in range(5):
        inputs.append(os.path.join(source, "p%d.ppm" % i))
        write(inputs[-1], patterned_ppm(10 + i, 6))
    pngs = []
    for i in range(5):
        pngs.append(os.path.join(source, "q%d.png" % i))
        code, _, err = runner.run(["save", inputs[i], pngs[-1]])
        if code != 0:
            checks.check("the batch's inputs", ["exit %d: %s" % (code, err)])
            return
    # command, dying inputs (index: signal), workers, whether the dying file's output already exists
    table = [
        ("save", {2: "KILL"}, 3, False),
        ("save", {2: "SEGV"}, 3, True),
        ("open", {0: "KILL"}, 2, True),
        ("open", {4: "SEGV"}, 2, False),
        # One worker: each death must be followed by a new worker for the rest to be converted.
        ("save", {1: "KILL", 3: "SEGV"}, 1, False),
    ]
    for command, deaths, jobs, existing in table:
        out = runner.folder("pool-out")
        names = inputs if command == "save" else pngs
        extension = ".png" if command == "save" else ".pam"
        outputs = [os.path.join(out, os.path.splitext(os.path.basename(n))[0] + extension) for n in names]
        for i in deaths:
            if existing:
                write(outputs[i], OLD)
        hooks = []
        for i, sig in sorted(deaths.items()):
            hooks += ["--worker-dies-on", "%s:%s" % (names[i], sig)]
        code, stdout, err = runner.run([command] + names + ["-d", out, "-j", str(jobs), "--json"] + hooks)
        faults = []
        if code != 1:
            faults.append("exit %d, expected 1" % code)
        expected = sorted(os.path.basename(outputs[i]) for i in range(5) if i not in deaths or existing)
        if sorted(os.listdir(out)) != expected:
            faults.append("the folder holds %r, expected %r" % (sorted(os.listdir(out)), expected))
        for i in range(5):
            if i in deaths:
                if existing and read(outputs[i]) != OLD:
                    faults.append("the dead worker's existing target %s was changed" % outputs[i])
                words = "%s: its worker was killed by SIG%s" % (names[i], deaths[i])
                if words not in err:
                    faults.append("no message %r: %r" % (words, err[-600:]))
                if "plughost: failed: %s" % names[i] not in err:
                    faults.append("%s not listed as failed" % names[i])
            elif command == "save" and width_of(runner, outputs[i]) != 10 + i:
                faults.append("%s is not the converted picture" % outputs[i])
            elif command == "open" and not read(outputs[i]).startswith(b"P7\nWIDTH %d\n" % (10 + i)):
                faults.append("%s is not the converted picture" % outputs[i])
        summary = "plughost: %d converted, %d failed" % (5 - len(deaths), len(deaths))
        if summary not in err or "interrupted" in err:
            faults.append("no summary %r: %r" % (summary, err[-300:]))
        try:
            lines = json_lines(stdout)
            if [l["file"] for l in lines] != names:
                faults.append("JSON lines for %r" % [l["file"] for l in lines])
            for i, l in enumerate(lines):
                if i in deaths:
                    if l["output"] is not None or l["result"] is not None or "SIG" + deaths[i] not in l["error"]:
                        faults.append("the dead worker's line %r" % l)
                elif l["output"] != outputs[i] or l["result"] != 0:
                    faults.append("line %r" % l)
        except (ValueError, KeyError, TypeError) as e:
            faults.append("%s: %r" % (e, stdout[:300]))
        if runner.leftovers():
            faults.append("left in the temporary folder: %r" % runner.leftovers())
        checks.check("%s -d -j %d with workers killed by %s on %s%s" % (
            command, jobs, ", ".join("SIG" + s for s in deaths.values()),
            ", ".join(os.path.basename(names[i]) for i in sorted(deaths)),
            " (over an existing file)" if existing else ""), faults)


def check_parent_signal(runner, checks):
    source = runner.folder("pool-big")
    inputs = []
    for i in range(12):
        inputs.append(os.path.join(source, "b%02d.ppm" % i))
        write(inputs[-1], noise_ppm(1200, 800))
    for sig in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
        out = runner.folder("pool-signalled")
        write(os.path.join(out, "b11.png"), OLD)
        program = subprocess.Popen([runner.plughost, "save"] + inputs + ["-d", out, "-j", "3", "--filter", "adaptive",
                                                                         "--json"],
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=runner.env)
        faults = []
        limit = time.time() + 60

        def children():
            with open("/proc/%d/task/%d/children" % (program.pid, program.pid)) as f:
                return [int(p) for p in f.read().split()]
        # A save writes its temporary file as soon as the picture's header is read, which may be
        # before the last worker has started: wait for both.
        while time.time() < limit and program.poll() is None and \
                (not any(".plughost-" in n for n in os.listdir(out)) or len(children()) < 3):
            time.sleep(0.002)
        workers = children()
        before = [n for n in os.listdir(out) if ".plughost-" not in n]
        # To plughost alone, as kill(1) and service managers send it; not to its process group.
        program.send_signal(sig)
        stdout, err = program.communicate(timeout=60)
        err = err.decode(errors="replace")
        after = sorted(os.listdir(out))
        if program.returncode != -sig:
            faults.append("ended with %d, not by the signal: %s" % (program.returncode, err[-300:]))
        if len(workers) != 3:
            faults.append("%d workers were running" % len(workers))
        time.sleep(0.3)
        alive = [w for w in workers if os.path.exists("/proc/%d" % w)]
        if alive:
            faults.append("workers %r still run after plughost ended" % alive)
        if sorted(os.listdir(out)) != after:
            faults.append("written after plughost ended: %r, then %r" % (after, sorted(os.listdir(out))))
        if sorted(set(after) - set(before)):
            faults.append("written after the signal: %r" % sorted(set(after) - set(before)))
        if any(".plughost-" in n for n in after):
            faults.append("temporary files left: %r" % after)
        if read(os.path.join(out, "b11.png")) != OLD:
            faults.append("a file not yet converted was replaced")
        converted = [n for n in after if n != "b11.png"]
        if len(converted) >= 11:
            faults.append("the whole batch ran: %r" % after)
        for name in converted:
            if width_of(runner, os.path.join(out, name)) != 1200:
                faults.append("%s is not a whole picture" % name)
        if "not converted (interrupted)" not in err:
            faults.append("no summary of the interruption: %r" % err[-300:])
        lines = json_lines(stdout)
        if sorted(os.path.basename(l["output"]) for l in lines if l["output"]) != converted:
            faults.append("JSON lines %r for %r" % ([l["output"] for l in lines], converted))
        if runner.leftovers():
            faults.append("left in the temporary folder: %r" % runner.leftovers())
        checks.check("%s to a batch's plughost alone reaches its workers; nothing is written after it" %
                     signal.Signals(sig).name, faults)

    # Ctrl-C on a terminal reaches plughost and its workers at once, as the whole process group.
    out = runner.folder("pool-signalled")
    program = subprocess.Popen([runner.plughost, "save"] + inputs + ["-d", out, "-j", "3"], stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE, env=runner.env, start_new_session=True)
    limit = time.time() + 60
    while time.time() < limit and program.poll() is None and not any(".plughost-" in n for n in os.listdir(out)):
        time.sleep(0.002)
    os.killpg(program.pid, signal.SIGINT)
    _, err = program.communicate(timeout=60)
    after = sorted(os.listdir(out))
    faults = []
    if program.returncode != -signal.SIGINT:
        faults.append("ended with %d: %s" % (program.returncode, err[-300:]))
    if any(".plughost-" in n for n in after) or len(after) >= 12:
        faults.append("the folder holds %r" % after)
    for name in after:
        if width_of(runner, os.path.join(out, name)) != 1200:
            faults.append("%s is not a whole picture" % name)
    checks.check("SIGINT to the batch's whole process group ends it, nothing left half-done", faults)

    # A signal to one worker alone (someone's kill of the wrong process) costs its file, not the batch.
    out = runner.folder("pool-signalled")
    program = subprocess.Popen([runner.plughost, "save"] + inputs[:6] + ["-d", out, "-j", "2"],
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=runner.env)
    limit = time.time() + 60
    while time.time() < limit and program.poll() is None and not any(".plughost-" in n for n in os.listdir(out)):
        time.sleep(0.002)
    # The worker that holds the temporary file open is the one at work on a file; the other may
    # still be starting, before its handlers are in place.
    with open("/proc/%d/task/%d/children" % (program.pid, program.pid)) as f:
        workers = [int(p) for p in f.read().split()]
    temporaries = [os.path.realpath(os.path.join(out, n)) for n in os.listdir(out) if ".plughost-" in n]
    busy = [w for w in workers if holds_open(w, temporaries)]
    os.kill((busy or workers)[0], signal.SIGTERM)
    _, err = program.communicate(timeout=60)
    err = err.decode(errors="replace")
    after = sorted(os.listdir(out))
    faults = []
    if program.returncode != 1 or "plughost: 5 converted, 1 failed" not in err or "interrupted" not in err:
        faults.append("ended with %d: %s" % (program.returncode, err[-400:]))
    if len(after) != 5 or any(".plughost-" in n for n in after):
        faults.append("the folder holds %r" % after)
    checks.check("SIGTERM to one worker alone costs its file; a new worker converts the rest", faults)


def on_terminal(runner, args):
    """Starts plughost with a pseudo-terminal as its controlling terminal and standard input, its
    standard output and error on pipes; answers (program, the terminal's side to type on)."""
    master, slave = os.openpty()
    program = subprocess.Popen([runner.plughost] + args, stdin=slave, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                               env=runner.env, start_new_session=True,
                               preexec_fn=lambda: fcntl.ioctl(0, termios.TIOCSCTTY, 0))
    os.close(slave)
    return program, master


def running(pid):
    """True while the process runs: a zombie that no one reaped (an orphan's reaper may never) has ended."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(")", 1)[1].split()[0] not in ("Z", "X")
    except (OSError, IndexError):
        return False


def children_of(pid):
    try:
        with open("/proc/%d/task/%d/children" % (pid, pid)) as f:
            return [int(p) for p in f.read().split()]
    except OSError:
        return []


def wait_for_workers(program, out, count, seconds=60):
    """Waits until a temporary file shows in `out` and `count` workers run."""
    limit = time.time() + seconds
    while time.time() < limit and program.poll() is None:
        if any(".plughost-" in n for n in os.listdir(out)) and len(children_of(program.pid)) >= count:
            return children_of(program.pid)
        time.sleep(0.002)
    return children_of(program.pid)


def check_batch_ends(runner, checks):
    """However plughost ends, its workers end with it and nothing is renamed into the folder after
    its end; one Ctrl-C at a terminal is one interruption, said once."""
    source = runner.folder("pool-ends")
    inputs = []
    for i in range(10):
        inputs.append(os.path.join(source, "e%02d.ppm" % i))
        write(inputs[-1], noise_ppm(1200, 800))
    batch = ["save"] + inputs + ["-j", "3", "--filter", "adaptive"]

    def after_end(program, out, workers, faults):
        """What the folder holds when plughost has ended, and again once any worker could have acted.
        A worker removes its temporary file a moment after plughost's end; no other name may come."""
        def finished():
            return sorted(n for n in os.listdir(out) if ".plughost-" not in n)
        at_end = finished()
        time.sleep(1.0)
        alive = [w for w in workers if running(w)]
        if alive:
            faults.append("workers %r still run after plughost ended" % alive)
        if finished() != at_end:
            faults.append("written after plughost ended: %r, then %r" % (at_end, finished()))
        if any(".plughost-" in n for n in os.listdir(out)):
            faults.append("temporary files left: %r" % os.listdir(out))
        for name in os.listdir(out):
            if name != "e09.png" and width_of(runner, os.path.join(out, name)) != 1200:
                faults.append("%s is not a whole picture" % name)
        if read(os.path.join(out, "e09.png")) != OLD:
            faults.append("a file not yet converted was replaced")
        if runner.leftovers():
            faults.append("left in the temporary folder: %r" % runner.leftovers())

    # SIGKILL, which plughost cannot act on: the kernel tells the workers.
    out = runner.folder("pool-ends-out")
    write(os.path.join(out, "e09.png"), OLD)
    program = subprocess.Popen([runner.plughost] + batch + ["-d", out], stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE, env=runner.env)
    workers = wait_for_workers(program, out, 3)
    faults = [] if len(workers) == 3 else ["%d workers were running" % len(workers)]
    program.kill()
    program.communicate(timeout=60)
    after_end(program, out, workers, faults)
    checks.check("a batch's plughost killed by SIGKILL: its workers end with it, their temporary files "
                 "removed", faults)

    # The reader of standard output and error goes away (`2>&1 | head -1`): SIGPIPE, quietly, and
    # the workers with it.
    out = runner.folder("pool-ends-out")
    write(os.path.join(out, "e09.png"), OLD)
    program = subprocess.Popen([runner.plughost] + batch + ["-d", out], stdout=subprocess.PIPE,
                               stderr=subprocess.STDOUT, env=runner.env)
    workers = wait_for_workers(program, out, 3)
    first = program.stdout.readline()
    program.stdout.close()
    program.wait(timeout=60)
    faults = [] if program.returncode == -signal.SIGPIPE else ["ended with %d, not by SIGPIPE" % program.returncode]
    if not first.startswith(b"plughost: saved "):
        faults.append("the first line was %r" % first)
    after_end(program, out, workers, faults)
    checks.check("a batch whose reader goes away (2>&1 | head -1) ends by SIGPIPE, and its workers with it", faults)

    # Two signals to plughost alone, one right after the other: the second ends it at once, before
    # it could pass the first on, and says so once; the workers end with it all the same.
    out = runner.folder("pool-ends-out")
    write(os.path.join(out, "e09.png"), OLD)
    program = subprocess.Popen([runner.plughost] + batch + ["-d", out], stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE, env=runner.env)
    workers = wait_for_workers(program, out, 3)
    faults = [] if len(workers) == 3 else ["%d workers were running" % len(workers)]
    program.send_signal(signal.SIGSTOP)
    time.sleep(0.05)
    program.send_signal(signal.SIGINT)
    program.send_signal(signal.SIGTERM)
    program.send_signal(signal.SIGCONT)
    _, err = program.communicate(timeout=60)
    err = err.decode(errors="replace")
    if -program.returncode not in (signal.SIGINT, signal.SIGTERM):
        faults.append("ended with %d: %r" % (program.returncode, err[-300:]))
    if err.count("interrupted again: stopped at once") != 1:
        faults.append("the second signal was said %d times: %r" % (err.count("interrupted again"), err[-400:]))
    after_end(program, out, workers, faults)
    checks.check("two signals at once to a batch's plughost: it ends at once, said once, and its workers with it",
                 faults)

    # One Ctrl-C (or Ctrl-\) typed at the terminal reaches plughost and every worker: one
    # interruption, said once. (No core dumps here: the checks run with a core limit of 0.)
    for key, sig in ((b"\x03", signal.SIGINT), (b"\x1c", signal.SIGQUIT)):
        out = runner.folder("pool-ends-out")
        write(os.path.join(out, "e09.png"), OLD)
        program, master = on_terminal(runner, batch + ["-d", out])
        workers = wait_for_workers(program, out, 3)
        faults = [] if len(workers) == 3 else ["%d workers were running" % len(workers)]
        os.write(master, key)
        _, err = program.communicate(timeout=60)
        os.close(master)
        err = err.decode(errors="replace")
        if program.returncode != -sig:
            faults.append("ended with %d: %r" % (program.returncode, err[-300:]))
        said = [line for line in err.splitlines() if "interrupted" in line]
        if len(said) != 1 or "not converted (interrupted)" not in said[0]:
            faults.append("the interruption was said %d times: %r" % (len(said), said))
        after_end(program, out, workers, faults)
        checks.check("one %s at a terminal stops a batch of 3 workers and is said once" %
                     ("Ctrl-C" if sig == signal.SIGINT else "Ctrl-\\"), faults)


def check_low_descriptor_limit(runner, checks):
    """Under a low `ulimit -n` only the workers that can have their pipes are started; the batch
    says so and converts every file with them."""
    source = runner.folder("pool-fds")
    inputs = []
    for i in range(40):
        inputs.append(os.path.join(source, "f%02d.ppm" % i))
        write(inputs[-1], patterned_ppm(5 + i % 7, 4))
    for limit, jobs in ((48, 16), (16, 8)):
        out = runner.folder("pool-fds-out")
        done = subprocess.run([runner.plughost, "save"] + inputs + ["-d", out, "-j", str(jobs)],
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=runner.env, timeout=120,
                              preexec_fn=lambda: resource.setrlimit(resource.RLIMIT_NOFILE, (limit, limit)))
        err = done.stderr.decode(errors="replace")
        faults = [] if done.returncode == 0 else ["exit %d: %s" % (done.returncode, err[-400:])]
        started = re.findall(r"plughost: (\d+) of %d workers could be started \(cannot make a pipe for a worker: "
                             r"[^)]*\); the batch goes on with (?:it|them)" % jobs, err)
        if len(started) != 1 or not 0 < int(started[0]) < jobs:
            faults.append("the batch does not say once how many workers it started: %r" % err[:400])
        if "plughost: 40 converted, 0 failed" not in err or len(os.listdir(out)) != 40:
            faults.append("%d files in the folder: %r" % (len(os.listdir(out)), err[-300:]))
        checks.check("with ulimit -n %d and -j %d the batch starts %s workers and converts all 40 files" % (
            limit, jobs, started[0] if len(started) == 1 else "some"), faults)


def holds_open(pid, paths):
    """True when the process has one of `paths` open."""
    try:
        fds = os.listdir("/proc/%d/fd" % pid)
    except OSError:
        return False
    for fd in fds:
        try:
            if os.readlink("/proc/%d/fd/%s" % (pid, fd)) in paths:
                return True
        except OSError:
            pass
    return False


def check_order_and_loading(runner, checks):
    source = runner.folder("pool-order")
    # The first input takes far longer than the others: they finish first, yet come after it.
    inputs = [os.path.join(source, "a-big.ppm")]
    write(inputs[0], noise_ppm(1500, 1000))
    for i in range(11):
        inputs.append(os.path.join(source, "s%02d.ppm" % i))
        write(inputs[-1], patterned_ppm(3 + i, 2) if i != 5 else b"P6\n4 4\n255\n\x00")
    out = runner.folder("pool-order-out")
    env = dict(runner.env, LD_DEBUG="files")
    done = subprocess.run([runner.plughost, "save"] + inputs + ["-d", out, "-j", "2", "--json"],
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env, timeout=120)
    err = done.stderr.decode(errors="replace")
    faults = []
    lines = json_lines(done.stdout)
    expected = [n for i, n in enumerate(inputs) if i != 6]  # the broken picture never reaches the plug-in
    if [l["file"] for l in lines] != expected:
        faults.append("the JSON lines name %r" % [l["file"] for l in lines])
    for l in lines:
        name = os.path.splitext(os.path.basename(l["file"]))[0] + ".png"
        if list(l)[:2] != ["file", "output"] or l["output"] != os.path.join(out, name) or l["result"] != 0:
            faults.append("line %r" % l)
    if done.returncode != 1:
        faults.append("exit %d" % done.returncode)
    checks.check("batch JSON lines come in input order, with file and output first", faults)
    # The dynamic loader names every module it loads: one plug-in per worker, not one per file.
    loads = [l for l in err.splitlines() if "pngformat" in l and "dynamically loaded by" in l]
    checks.check("the plug-in is loaded once per worker", [] if len(loads) == 2 else
                 ["%d loads for 12 files and 2 workers: %r" % (len(loads), loads[:4])])


def check_terminal(runner, checks):
    source = runner.folder("pool-terminal")
    inputs = []
    for i in range(6):
        inputs.append(os.path.join(source, "t%d.ppm" % i))
        write(inputs[-1], patterned_ppm(5, 5) if i % 2 == 0 else b"P6\n4 4\n255\n\x00")
    out = runner.folder("pool-terminal-out")
    seen, _ = run_on_terminal([runner.plughost, "save"] + inputs + ["-d", out, "-j", "2"], runner.env)
    text = seen.decode(errors="replace")
    faults = []
    for i in (1, 3, 5):
        words = "plughost: %s: not a usable netpbm picture" % inputs[i]
        at = text.find(words)
        if at < 0:
            faults.append("no message for %s: %r" % (inputs[i], text[-400:]))
        elif text[at - 4:at] != "\r\x1b[K":
            faults.append("the progress line was not cleared before %r: %r" % (words, text[max(0, at - 60):at]))
    checks.check("a terminal's progress line is cleared before each worker's message", faults)


def check_durability(runner, checks):
    """Counts the flushes to the disk with strace: none for new files, one per replaced file, and
    each folder flushed once per worker rather than once per file."""
    label = "a batch flushes each replaced file once and its folder once per worker, and new files not at all"
    if shutil.which("strace") is None:
        checks.skip(label, "strace is not installed")
        return
    source = runner.folder("pool-durable")
    inputs = []
    for i in range(6):
        inputs.append(os.path.join(source, "d%d.ppm" % i))
        write(inputs[-1], patterned_ppm(4 + i, 3))
    out = runner.folder("pool-durable-out")
    log = os.path.join(runner.root, "fsync.log")
    counts = []
    for round in ("new", "replaced"):
        done = subprocess.run(["strace", "-f", "-qq", "-e", "trace=fsync,fdatasync,sync_file_range", "-o", log,
                               runner.plughost, "save"] + inputs + ["-d", out, "-j", "2"],
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=runner.env, timeout=120)
        if done.returncode != 0 or not os.path.exists(log):
            checks.skip(label, "strace could not trace plughost here: %r" % done.stderr[-200:])
            return
        with open(log) as f:
            counts.append(len(re.findall(r"\b(?:fsync|fdatasync|sync_file_range)\(", f.read())))
    # Two workers: each flushes the output folder once at its end, after the files it replaced.
    checks.check(label, [] if counts == [0, 6 + 2] else ["flushes: %d for new files, %d for replaced ones" %
                                                          tuple(counts)])


def varied_png(index, colour_type, depth, interlace, w, h):
    """A PNG of the given kind with samples that change from pixel to pixel and file to file."""
    channels = CHANNELS[colour_type]
    top = (1 << depth) - 1
    if colour_type == 3:
        top = min(top, 5)  # indices within the six-entry palette

    def sample(x, y, c):
        return (x * 31 + y * 17 + c * 7 + index * 13) % (top + 1)

    bpp = max(1, channels * depth // 8)
    raw = b""
    if interlace:
        for _, cols, rows in adam7_passes(w, h):
            for y in rows:
                raw += b"\x00" + pack_samples([sample(x, y, c) for x in cols for c in range(channels)], depth)
    else:
        prev = None
        for y in range(h):
            line = pack_samples([sample(x, y, c) for x in range(w) for c in range(channels)], depth)
            ftype = (y + index) % 5
            raw += bytes([ftype]) + filter_line(ftype, line, prev or bytes(len(line)), bpp)
            prev = line
    extra = chunk(b"PLTE", bytes(range(0, 18 * 7, 7))) if colour_type == 3 else b""
    return (SIGNATURE + chunk(b"IHDR", ihdr(w, h, depth, colour_type, interlace=interlace)) + extra +
            chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))


def check_same_as_single(runner, checks):
    """One worker converts every file with the plug-in it loaded once: each output must be the very
    bytes a single run makes of that file, whatever the worker converted before it."""
    source = runner.folder("pool-kinds")
    kinds = [(0, 1, 0), (0, 8, 1), (0, 16, 0), (2, 8, 0), (2, 16, 1), (3, 2, 0), (3, 8, 1), (4, 8, 0),
             (6, 8, 1), (6, 16, 0), (3, 4, 0), (0, 4, 1)]
    inputs = []
    for i, (colour_type, depth, interlace) in enumerate(kinds):
        inputs.append(os.path.join(source, "k%02d.png" % i))
        write(inputs[-1], varied_png(i, colour_type, depth, interlace, 5 + 3 * i, 4 + (i % 5)))
    for command, extension, options in (("open", ".pam", []), ("save", ".png", ["--filter", "paeth"])):
        single = runner.folder("pool-single")
        faults = []
        refused = []  # a bitmap cannot be saved: the batch must refuse the same files
        for path in inputs:
            target = os.path.join(single, os.path.splitext(os.path.basename(path))[0] + extension)
            args = [command, path, "-o", target] if command == "open" else [command, path, target] + options
            code, _, err = runner.run(args)
            if code != 0:
                refused.append(path)
        if command == "open" and refused:
            faults.append("single opens failed: %r" % refused)
        batch = runner.folder("pool-batched")
        code, _, err = runner.run([command] + inputs + ["-d", batch, "-j", "1"] + options)
        if code != (1 if refused else 0) or sorted(os.listdir(batch)) != sorted(os.listdir(single)):
            faults.append("the batch: exit %d, %r: %s" % (code, sorted(os.listdir(batch)), err[-300:]))
        for path in refused:
            if "plughost: failed: %s" % path not in err:
                faults.append("the batch did not fail %s" % path)
        for name in sorted(os.listdir(single)):
            there = os.path.join(batch, name)
            if not os.path.exists(there) or read(there) != read(os.path.join(single, name)):
                faults.append("%s differs from the single run's" % name)
        checks.check("%s -d -j 1 writes what single runs write, file after file in one worker (%d kinds)" %
                     (command, len(kinds)), faults)


def check_by_hand(runner, checks):
    """The worker mode is the batch's own: by hand it refuses at once instead of waiting for items."""
    code, _, err = runner.run(["worker"], stdin=b"", timeout=20)
    checks.check("plughost worker by hand is refused", [] if code == 2 and "started by a batch" in err else
                 ["exit %d: %r" % (code, err)])


def check_pool(runner, checks):
    check_deaths(runner, checks)
    check_parent_signal(runner, checks)
    check_batch_ends(runner, checks)
    check_low_descriptor_limit(runner, checks)
    check_order_and_loading(runner, checks)
    check_terminal(runner, checks)
    check_durability(runner, checks)
    check_by_hand(runner, checks)
    check_same_as_single(runner, checks)
