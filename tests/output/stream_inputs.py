"""Inputs that are streams, and the signals that come while plughost waits on one.

A PNG or netpbm picture given as standard input, /dev/stdin, a named pipe or a shell's process
substitution must read as the same file given by its name, for open, save and info; a stream longer
than the limit is refused in words. Wherever plughost waits (a pipe that sends nothing, a FIFO that no
writer ever opens, the options dialog at a terminal) SIGINT, SIGTERM and SIGHUP end it at once, by
the signal, with nothing written, nothing left behind and the terminal as it was.
"""

import array
import ctypes
import fcntl
import json
import os
import select
import signal
import socket
import statistics
import subprocess
import sys
import termios
import threading
import time

from harness.files import patterned_ppm, ppm, read, run_on_terminal, write

OLD_BYTES = b"the only copy of someone's rows"

# How long plughost may take from the signal to its end. It looks at the signal within 50 ms; the
# rest is room for a machine that other builds keep busy, far below the seconds a wait that is not
# cut short would last.
PROMPT = 0.5
# SIGQUIT is cleaned up after as the others are (check_outputs.py keeps core dumps out of the runs).
SIGNALS = (signal.SIGINT, signal.SIGTERM, signal.SIGHUP, signal.SIGQUIT)


def leftovers(runner):
    """What plughost left in its temporary folder, removed so that the next case starts clean."""
    left = runner.leftovers()
    for name in left:
        os.unlink(os.path.join(runner.tmp, name))
    return ["left in the temporary folder: %r" % left] if left else []


def feed_fifo(path, data):
    """Writes `data` into the FIFO once a reader has opened it, from a thread of its own."""
    def writer():
        try:
            with open(path, "wb") as f:
                f.write(data)
        except OSError:
            pass
    thread = threading.Thread(target=writer, daemon=True)
    thread.start()
    return thread


def run_input_way(runner, way, data, args, folder):
    """Runs plughost with `args`, where "IN" stands for the input given `way`:
    "-" (a pipe on standard input), "/dev/stdin" (the same pipe by that name), "fifo" (a named pipe),
    "<()" (process substitution in bash) or "/dev/stdin from a socket". Answers (status, stdout, stderr)."""
    if way == "/dev/stdin from a socket":
        # A socket as standard input (as a service manager gives one): no name opens it.
        ours, theirs = socket.socketpair()
        feeder = threading.Thread(target=lambda: (ours.sendall(data), ours.shutdown(socket.SHUT_WR)), daemon=True)
        feeder.start()
        done = subprocess.run([runner.plughost] + ["/dev/stdin" if a == "IN" else a for a in args], stdin=theirs,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=runner.env, timeout=20)
        theirs.close()
        feeder.join(10)
        ours.close()
    elif way in ("-", "/dev/stdin"):
        done = subprocess.run([runner.plughost] + [way if a == "IN" else a for a in args], input=data,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=runner.env, timeout=20)
    elif way == "fifo":
        fifo = os.path.join(folder, "in.fifo")
        os.mkfifo(fifo)
        feed_fifo(fifo, data)
        done = subprocess.run([runner.plughost] + [fifo if a == "IN" else a for a in args], stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, env=runner.env, timeout=20, stdin=subprocess.DEVNULL)
        os.unlink(fifo)
    else:
        source = os.path.join(folder, "source.bin")
        write(source, data)
        line = " ".join('<(cat "$1")' if a == "IN" else "'%s'" % a for a in args)
        done = subprocess.run(["bash", "-c", '"$0" ' + line, runner.plughost, source], stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, env=runner.env, timeout=20, stdin=subprocess.DEVNULL)
        os.unlink(source)
    return done.returncode, done.stdout, done.stderr.decode(errors="replace")


def run_with_input(runner, way, data, args, folder):
    """As run_input_way, with a run that does not end in 20 s as a failure of its own: an input
    opened twice (a FIFO whose one writer is gone) would wait for ever."""
    try:
        return run_input_way(runner, way, data, args, folder)
    except subprocess.TimeoutExpired:
        for name in ("in.fifo", "source.bin"):
            if os.path.exists(os.path.join(folder, name)):
                os.unlink(os.path.join(folder, name))
        return None, b"", "still running after 20 s"


def info_line(stdout):
    """info --json's line without the keys that name the file, which differ by way of giving it."""
    line = json.loads(stdout.decode().splitlines()[0])
    line.pop("file", None)
    return line


def check_stream_inputs(runner, checks):
    source = runner.folder("streams-source")
    picture = patterned_ppm(40, 30)
    write(os.path.join(source, "in.ppm"), picture)
    png_path = os.path.join(source, "in.png")
    code, _, err = runner.run(["save", os.path.join(source, "in.ppm"), png_path, "--filter", "paeth"])
    if code != 0:
        checks.check("the source PNG", ["exit %d: %s" % (code, err)])
        return
    png = read(png_path)
    # What each command makes of the same bytes given as a regular file: the expected results.
    references = {}
    for label, data, args in (("open", png, ["open", "IN", "-o", "OUT"]), ("save PNG", png, ["save", "IN", "OUT"]),
                              ("save netpbm", picture, ["save", "IN", "OUT"]), ("info", png, ["info", "IN", "--json"])):
        folder = runner.folder("streams-reference")
        given = os.path.join(folder, "given")
        write(given, data)
        out = os.path.join(folder, "out")
        code, stdout, err = runner.run([given if a == "IN" else out if a == "OUT" else a for a in args])
        if code != 0:
            checks.check("the reference %s of a regular file" % label, ["exit %d: %s" % (code, err)])
            return
        references[label] = (data, args, info_line(stdout) if label == "info" else read(out))

    for way in ("-", "/dev/stdin", "fifo", "<()", "/dev/stdin from a socket"):
        for label, (data, args, expected) in references.items():
            folder = runner.folder("streams")
            out = os.path.join(folder, "out")
            code, stdout, err = run_with_input(runner, way, data, [out if a == "OUT" else a for a in args], folder)
            faults = [] if code == 0 else ["exit %s: %s" % (code, err.strip()[-300:])]
            if code == 0 and label == "info":
                have = info_line(stdout)
                if have != expected:
                    faults.append("info differs: %r, not %r" % (have, expected))
            elif code == 0 and read(out) != expected:
                faults.append("the output differs from the one made from a regular file")
            faults += leftovers(runner)
            checks.check("a PNG or netpbm picture as %s: %s" % (way, label), faults)

    # The bound: a stream of exactly the limit is read, one byte more is refused in words, and an
    # endless one (as from `yes`) is refused as soon as it passes the limit. The host's own limit is
    # 2 GiB, too much to send in a test: these runs lower it with the test-only --input-limit.
    for way, args in (("-", ["open", "IN", "-o", "OUT"]), ("fifo", ["info", "IN"]), ("/dev/stdin", ["save", "IN", "OUT"])):
        for limit, ok in ((len(png), True), (len(png) - 1, False)):
            folder = runner.folder("streams")
            out = os.path.join(folder, "out")
            code, _, err = run_with_input(runner, way, png, [out if a == "OUT" else a for a in args] +
                                          ["--input-limit", str(limit)], folder)
            faults = []
            if ok and code != 0:
                faults.append("exit %s: %s" % (code, err.strip()[-300:]))
            if not ok:
                if code != 3:
                    faults.append("exit %s, not 3" % code)
                if "is longer than the %d bytes allowed" % limit not in err:
                    faults.append("stderr does not say why: %r" % err)
                if os.path.exists(out):
                    faults.append("an output was written")
            faults += leftovers(runner)
            checks.check("%s with %s a stream of %d bytes under a limit of %d" % (args[0], way, len(png), limit), faults)

    # An endless stream: one that starts as a PNG is read up to the limit and refused there; one
    # that starts as no picture (as `yes` gives) is refused at its first bytes, before anything of
    # it is kept, whatever the limit.
    limit = 1000000
    png_lead = png[:8] + b"\x00\x00\x00\x0dIHDR"
    for lead, words, status in ((png_lead, "standard input is longer than the %d bytes allowed; it was not read "
                                           "further" % limit, 3),
                                (b"", "not a PNG file: it does not start with the PNG signature; it was not read "
                                      "further", 1)):
        for args in (["open", "-", "-o", "OUT"], ["save", "-", "OUT"], ["info", "-"]):
            folder = runner.folder("streams")
            out = os.path.join(folder, "out")
            program = subprocess.Popen([runner.plughost] + [out if a == "OUT" else a for a in args] +
                                       ["--input-limit", str(limit)], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                       stderr=subprocess.PIPE, env=runner.env)
            endless = b"y\n" * 32768
            started = time.time()
            sent = 0
            try:
                program.stdin.write(lead)
                sent += len(lead)
                while time.time() - started < 30:
                    program.stdin.write(endless)
                    sent += len(endless)
            except (BrokenPipeError, OSError):
                pass
            out_bytes, err = program.communicate(timeout=60)
            err = err.decode(errors="replace")
            expected = words if lead or args[0] != "save" else \
                "neither a PNG file nor a netpbm picture: it starts with neither signature; it was not read further"
            faults = [] if program.returncode == status else ["exit %d, not %d" % (program.returncode, status)]
            if expected not in err:
                faults.append("stderr does not say why: %r" % err)
            if not lead and sent >= limit // 2:
                # Only what a pipe holds is sent before plughost is gone: it read its first bytes only.
                faults.append("%d bytes were taken before plughost refused the stream" % sent)
            if os.path.exists(out) or out_bytes:
                faults.append("an output was written")
            faults += leftovers(runner)
            checks.check("%s of an endless standard input that starts as %s %s" % (
                args[0], "a PNG" if lead else "no picture",
                "stops at the limit and says so" if lead else "is refused at its first bytes"), faults)
    check_kernel_files(runner, checks, png, png_path, runner.folder("kernel-files"))
    check_terminals(runner, checks, png_path, runner.folder("terminals"))


def kernel_file_holding(data):
    """A file of the kernel's that gives back `data` and a NUL, as /proc/PID/environ gives a
    process's environment: a sleep started with `data`, cut at its NUL bytes, as its environment
    strings. Answers (its name, the sleeping process's id)."""
    pieces = data.split(b"\x00")
    if pieces[-1] == b"":
        pieces.pop()
    libc = ctypes.CDLL(None, use_errno=True)
    argv = (ctypes.c_char_p * 3)(b"sleep", b"60", None)
    envp = (ctypes.c_char_p * (len(pieces) + 1))(*pieces, None)
    pid = os.fork()
    if pid == 0:
        libc.execve(b"/bin/sleep", argv, envp)
        os._exit(127)
    name = "/proc/%d/environ" % pid
    limit = time.time() + 10
    while time.time() < limit:
        try:
            if read(name) == data + b"\x00" or (data.endswith(b"\x00") and read(name) == data):
                break
        except OSError:
            pass
        time.sleep(0.01)
    return name, pid


def check_kernel_files(runner, checks, png, png_path, folder):
    """Files of the kernel's (/proc, /sys) report a size of 0 and are made as they are read: they
    are read as streams, to their end, not taken as empty."""
    name, pid = kernel_file_holding(png)
    faults = []
    try:
        if os.stat(name).st_size != 0 or not read(name).startswith(png):
            faults.append("%s is not a PNG of size 0: %r" % (name, read(name)[:20]))
        for command, flag in (("open", "-o"), ("open", "--raw"), ("save", None)):
            reference, out = os.path.join(folder, "reference"), os.path.join(folder, "out")
            runner.run([command, png_path] + ([flag] if flag else []) + [reference])
            code, _, err = runner.run([command, name] + ([flag] if flag else []) + [out])
            if code != 0 or read(out) != read(reference):
                faults.append("%s %s %s: exit %d: %s" % (command, name, flag or "", code, err.strip()[-300:]))
        code, stdout, err = runner.run(["info", name, "--json"])
        _, expected, _ = runner.run(["info", png_path, "--json"])
        have, want = info_line(stdout) if code == 0 else {}, info_line(expected)
        # One NUL after IEND is the only difference: in the size, and in the word on what follows.
        for line in (have, want):
            line.pop("size", None)
        if code != 0 or have != want:
            faults.append("info: exit %d: %r against %r (%s)" % (code, have, want, err.strip()))
    finally:
        os.kill(pid, signal.SIGKILL)
        os.waitpid(pid, 0)
    faults += leftovers(runner)
    checks.check("a PNG in a file of the kernel's that reports size 0 (/proc/PID/environ) is read to its end",
                 faults)
    # One that is no PNG is refused at its first bytes, in the words for a file that is none.
    code, _, err = runner.run(["info", "/proc/self/status"])
    checks.check("info /proc/self/status says it is no PNG, not that it is empty",
                 [] if code == 1 and "/proc/self/status: not a PNG file: it does not start with the PNG signature" in err
                 else ["exit %d: %r" % (code, err)])


def check_terminals(runner, checks, png_path, folder):
    """A picture is not written to a terminal nor read from one, as gzip refuses, unless --force is
    given; text (info, the JSON lines, the pieces) goes to a terminal as ever."""
    existing = os.path.join(folder, "existing.raw")
    # (arguments, status, words on the terminal); EXISTING must keep its bytes whatever happens
    cases = [
        (["open", png_path, "-o", "-"], 2, "standard output is a terminal: a PAM picture is not written to a terminal"),
        (["open", png_path, "--raw", existing, "-o", "-"], 2, "standard output is a terminal"),
        (["open", png_path, "--raw", "-"], 2, "standard output is a terminal: the rows are not written"),
        (["open", png_path, "--palette", "/dev/tty"], 2, "/dev/tty is a terminal: the colour tables are not written"),
        (["open", png_path, "-o", "/dev/stdout"], 2, "/dev/stdout is a terminal: a PAM picture is not written"),
        (["save", png_path, "-"], 2, "standard output is a terminal: a PNG file is not written to a terminal"),
        (["open", "-", "-o", existing], 2, "standard input is a terminal: a picture is not read from a terminal"),
        (["save", "-", existing], 2, "standard input is a terminal: a picture is not read from a terminal"),
        (["info", "-"], 2, "standard input is a terminal"),
        (["info", png_path, "/dev/stdin"], 2, "/dev/stdin is a terminal"),
        (["open", png_path, "-o", "-", "--force"], 0, "P7"),
        (["open", png_path, "--pieces", "-"], 0, '{"call":'),
        (["info", png_path], 0, "IHDR"),
    ]
    for args, status, words in cases:
        write(existing, OLD_BYTES)
        started = time.time()
        seen, wait = run_on_terminal([runner.plughost] + args, runner.env)
        took = time.time() - started
        text = seen.decode(errors="replace")
        code = os.waitstatus_to_exitcode(wait)
        faults = [] if code == status else ["exit %d, not %d" % (code, status)]
        if words not in text:
            faults.append("the terminal shows %r" % text[:300])
        if status == 2 and (took > 5 or "(redirect it, give a FILE, or --force" not in text and
                            "(give a FILE or a pipe, or --force" not in text):
            faults.append("refused after %.1f s: %r" % (took, text[:300]))
        if read(existing) != OLD_BYTES:
            faults.append("the existing file was changed")
        faults += leftovers(runner)
        checks.check("at a terminal: plughost %s" % " ".join(a.replace(png_path, "F").replace(existing, "EXISTING")
                                                              for a in args), faults)


# ---------------------------------------------------------------------------------------------------
# signals while plughost waits

def wait_for_input_file(runner, program, seconds=30):
    """plughost makes the file it keeps a stream in (in its temporary folder, which holds nothing
    else) before its first read: then it waits."""
    limit = time.time() + seconds
    while time.time() < limit and program.poll() is None:
        if os.listdir(runner.tmp):
            return True
        time.sleep(0.002)
    return False


def start_waiting(runner, stall, args, folder, png):
    """Starts plughost on an input that stalls as `stall` says; answers (program, what to close after)."""
    keep = []
    if stall in ("pipe", "half-sent pipe"):
        reader, writer = os.pipe()
        if stall == "half-sent pipe":
            os.write(writer, png[:len(png) // 2])
        program = subprocess.Popen([runner.plughost] + args, stdin=reader, stdout=subprocess.PIPE,
                                   stderr=subprocess.PIPE, env=runner.env)
        os.close(reader)
        keep.append(writer)
    else:
        fifo = os.path.join(folder, "in.fifo")
        os.mkfifo(fifo)
        program = subprocess.Popen([runner.plughost] + [fifo if a == "IN" else a for a in args],
                                   stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                   env=runner.env)
    waiting = wait_for_input_file(runner, program)
    if waiting and stall == "stalled FIFO writer":
        # plughost has the FIFO open for reading, so a writer opens at once; it sends half and stalls.
        writer = os.open(os.path.join(folder, "in.fifo"), os.O_WRONLY)
        os.write(writer, png[:len(png) // 2])
        keep.append(writer)
        time.sleep(0.05)
    return program, waiting, keep


WAITS = [
    # (what stalls, the command; "IN" is the FIFO's name)
    ("pipe", ["open", "-", "-o", "OUT"]),
    ("pipe", ["save", "/dev/stdin", "OUT"]),
    ("half-sent pipe", ["info", "-"]),
    ("FIFO with no writer", ["open", "IN", "-o", "OUT"]),
    ("FIFO with no writer", ["info", "IN"]),
    ("stalled FIFO writer", ["save", "IN", "OUT"]),
]


def check_signal_waits(runner, checks):
    source = runner.folder("waits-source")
    write(os.path.join(source, "in.ppm"), patterned_ppm(40, 30))
    png_path = os.path.join(source, "in.png")
    code, _, err = runner.run(["save", os.path.join(source, "in.ppm"), png_path])
    if code != 0:
        checks.check("the source PNG", ["exit %d: %s" % (code, err)])
        return
    png = read(png_path)
    times = []
    for stall, args in WAITS:
        for sig in SIGNALS:
            folder = runner.folder("waits")
            out = os.path.join(folder, "out")
            program, waiting, keep = start_waiting(runner, stall, [out if a == "OUT" else a for a in args], folder,
                                                   png)
            faults = [] if waiting else ["plughost never began to wait"]
            sent = time.time()
            program.send_signal(sig)
            try:
                stdout, err = program.communicate(timeout=10)
            except subprocess.TimeoutExpired:
                program.kill()
                stdout, err = program.communicate()
                faults.append("still waiting 10 s after the signal")
            took = time.time() - sent
            times.append(took)
            for fd in keep:
                os.close(fd)
            err = err.decode(errors="replace")
            if program.returncode != -sig:
                faults.append("ended with %d, not by the signal: %r" % (program.returncode, err[-200:]))
            if took > PROMPT:
                faults.append("ended %.0f ms after the signal" % (took * 1000))
            if "interrupted" not in err:
                faults.append("stderr does not say it was interrupted: %r" % err)
            if stdout:
                faults.append("%d bytes on stdout" % len(stdout))
            if os.path.exists(out):
                faults.append("an output was written")
            if sorted(os.listdir(folder)) not in ([], ["in.fifo"]):
                faults.append("the folder holds %r" % sorted(os.listdir(folder)))
            faults += leftovers(runner)
            checks.check("%s while %s waits on a %s" % (signal.Signals(sig).name, " ".join(args[:2]).replace("IN", "FIFO"), stall),
                         faults)
    # The other side: a reader of standard output that stops reading, so that plughost waits in a
    # write once the pipe is full. The picture is larger than the pipe holds, which plughost may
    # have grown to a megabyte.
    big = os.path.join(source, "big.png")
    write(os.path.join(source, "big.ppm"), patterned_ppm(800, 600))
    runner.run(["save", os.path.join(source, "big.ppm"), big])
    for sig in SIGNALS:
        reader, writer = os.pipe()
        program = subprocess.Popen([runner.plughost, "open", big, "-o", "-"], stdin=subprocess.DEVNULL, stdout=writer,
                                   stderr=subprocess.PIPE, env=runner.env)
        os.close(writer)
        limit = time.time() + 30
        held = array.array("i", [0])
        room = 65536
        while time.time() < limit and program.poll() is None:
            fcntl.ioctl(reader, termios.FIONREAD, held)
            room = fcntl.fcntl(reader, getattr(fcntl, "F_GETPIPE_SZ", 1032))
            if held[0] >= room:
                break
            time.sleep(0.002)
        faults = [] if held[0] >= room else ["the pipe never filled (%d of %d bytes)" % (held[0], room)]
        time.sleep(0.05)
        sent = time.time()
        program.send_signal(sig)
        try:
            _, err = program.communicate(timeout=10)
        except subprocess.TimeoutExpired:
            program.kill()
            _, err = program.communicate()
            faults.append("still waiting 10 s after the signal")
        took = time.time() - sent
        times.append(took)
        os.close(reader)
        if program.returncode != -sig:
            faults.append("ended with %d, not by the signal: %r" % (program.returncode, err[-200:]))
        if took > PROMPT:
            faults.append("ended %.0f ms after the signal" % (took * 1000))
        if b"interrupted" not in err:
            faults.append("stderr does not say it was interrupted: %r" % err)
        faults += leftovers(runner)
        checks.check("%s while open -o - waits on a reader of standard output that stalls" % signal.Signals(sig).name,
                     faults)
    print("     the waits ended %.1f ms after the signal (median), %.1f ms at most" %
          (statistics.median(times) * 1000, max(times) * 1000))
    check_dialog_signals(runner, checks, png_path)
    check_second_signal(runner, checks, source)


def check_second_signal(runner, checks, source):
    """Two signals one right after the other to a running save: the second does not wait for the
    first's clean-up, yet nothing is left and the target stays."""
    big = os.path.join(source, "noise.ppm")
    write(big, ppm(2000, 1500, os.urandom(2000 * 1500 * 3)))
    folder = runner.folder("second-signal")
    target = os.path.join(folder, "out")
    write(target, b"the only copy")
    program = subprocess.Popen([runner.plughost, "save", big, target, "--filter", "adaptive"], stdin=subprocess.DEVNULL,
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=runner.env)
    limit = time.time() + 60
    while time.time() < limit and program.poll() is None and len(os.listdir(folder)) < 2:
        time.sleep(0.002)
    faults = [] if len(os.listdir(folder)) == 2 else ["the write never began"]
    program.send_signal(signal.SIGSTOP)
    time.sleep(0.05)
    program.send_signal(signal.SIGINT)
    program.send_signal(signal.SIGTERM)
    program.send_signal(signal.SIGCONT)
    _, err = program.communicate(timeout=60)
    err = err.decode(errors="replace")
    if -program.returncode not in (signal.SIGINT, signal.SIGTERM):
        faults.append("ended with %d, not by a signal: %r" % (program.returncode, err[-200:]))
    if "interrupted again: stopped at once, its temporary files removed" not in err:
        faults.append("stderr does not say that the second signal stopped it: %r" % err)
    if read(target) != b"the only copy" or os.listdir(folder) != ["out"]:
        faults.append("the folder holds %r" % os.listdir(folder))
    faults += leftovers(runner)
    checks.check("SIGINT and SIGTERM together to a running save: stopped at once, nothing left", faults)


def run_dialog(runner, args, action):
    """Runs plughost with a pseudo-terminal as its standard input and error and as its controlling
    terminal, waits for the options dialog's screen and then does `action(program, master)`.
    Answers (status, what the terminal showed, the terminal's settings afterwards, seconds from the
    action to the end)."""
    master, slave = os.openpty()
    fcntl.ioctl(slave, termios.TIOCSWINSZ, b"\x18\x00\x50\x00\x00\x00\x00\x00")
    program = subprocess.Popen([runner.plughost] + args, stdin=slave, stdout=subprocess.PIPE, stderr=slave,
                               env=runner.env, start_new_session=True,
                               preexec_fn=lambda: fcntl.ioctl(0, termios.TIOCSCTTY, 0))
    seen = b""

    def read_for(seconds, until=None):
        nonlocal seen
        limit = time.time() + seconds
        while time.time() < limit:
            ready, _, _ = select.select([master], [], [], 0.02)
            if ready:
                try:
                    seen += os.read(master, 4096)
                except OSError:
                    return
                if until is not None and until in seen:
                    return
            elif until is None and program.poll() is not None:
                return

    read_for(10, until=b"Cancel >")
    sent = time.time()
    action(program, master)
    try:
        program.wait(timeout=10)
    except subprocess.TimeoutExpired:
        program.kill()
        program.wait()
    took = time.time() - sent
    read_for(0.2)
    settings = termios.tcgetattr(slave)
    program.stdout.close()
    os.close(master)
    os.close(slave)
    return program.returncode, seen.decode(errors="replace"), settings, took


def check_dialog_signals(runner, checks, png_path):
    def typed(keys):
        return lambda program, master: os.write(master, keys)

    def sent(sig):
        return lambda program, master: program.send_signal(sig)

    def both(program, master):
        # Stopped, the two signals wait side by side and come one right after the other when it
        # goes on: the second finds the first not yet acted on, with the terminal still held.
        program.send_signal(signal.SIGSTOP)
        time.sleep(0.05)
        program.send_signal(signal.SIGINT)
        program.send_signal(signal.SIGHUP)
        program.send_signal(signal.SIGCONT)

    cases = [
        ("one Ctrl-C", typed(b"\x03"), (signal.SIGINT,)),
        ("one Ctrl-\\", typed(b"\x1c"), (signal.SIGQUIT,)),
        ("two Ctrl-C at once", typed(b"\x03\x03"), (signal.SIGINT,)),
        ("SIGTERM", sent(signal.SIGTERM), (signal.SIGTERM,)),
        ("SIGHUP", sent(signal.SIGHUP), (signal.SIGHUP,)),
        ("SIGINT and SIGHUP together", both, (signal.SIGINT, signal.SIGHUP)),
    ]
    for label, action, sigs in cases:
        folder = runner.folder("dialog-signals")
        out = os.path.join(folder, "out.png")
        status, seen, settings, took = run_dialog(runner, ["save", png_path, out, "--dialog"], action)
        faults = [] if "Cancel >" in seen else ["the dialog never came up: %r" % seen[-300:]]
        if -status not in sigs:
            faults.append("ended with %d, not by %s: %r" % (status, signal.Signals(sigs[0]).name, seen[-300:]))
        if len(sigs) > 1 and "interrupted again" not in seen:
            faults.append("the second signal was not acted on as one: %r" % seen[-300:])
        if took > PROMPT:
            faults.append("ended %.0f ms after the signal" % (took * 1000))
        if "interrupted" not in seen[seen.rfind("Cancel >"):]:
            faults.append("the terminal does not say it was interrupted: %r" % seen[-300:])
        lflag = settings[3]
        if not lflag & termios.ECHO or not lflag & termios.ICANON:
            faults.append("the terminal was left without %s" % ("echo" if not lflag & termios.ECHO else "lines"))
        if os.path.exists(out) or os.listdir(folder):
            faults.append("the folder holds %r" % os.listdir(folder))
        faults += leftovers(runner)
        checks.check("the options dialog at a terminal, %s: cancelled at once, the terminal as it was" % label,
                     faults)
