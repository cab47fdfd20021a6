"""plughost.exe under Wine and the user's file-size limit (ulimit -f): under Wine on Linux the
Windows program is a Linux process that inherits the limit, and SIGXFSZ at its default would end it
at the first write past the limit, its temporary file left in the target's folder. plughost ignores
the signal there as on Linux, so the write fails, is reported, and the file that was there stays.

Wine's own server and its service programs write the prefix's registry and more, past the limit
used here: a Windows program started outside the limit (cmd.exe, waiting on a pipe) keeps them
running meanwhile, so that the limit holds for plughost.exe alone.
"""

import os
import resource
import select
import shutil
import signal
import subprocess
import time

from harness.files import read, write
from wineprefix import windows_path

OLD = b"the only copy of someone's picture"
LIMIT = 1024  # bytes; the picture's PNG and PAM are both larger


def run_filesize_limit(tally, prefix, exe, work):
    folder = os.path.join(work, "filesize")
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    picture = os.path.join(folder, "in.ppm")
    # Noise, so that the PNG too is larger than the limit.
    write(picture, b"P6\n64 48\n255\n" + os.urandom(64 * 48 * 3))
    source = os.path.join(folder, "in.png")
    done = prefix.run([exe, "save", windows_path(picture), windows_path(source)])
    if done.returncode != 0 or len(read(source)) <= LIMIT:
        tally.check("file-size limit under Wine: the source PNG", ["status %d: %r" % (done.returncode, done.stderr)])
        return

    def limited():
        resource.setrlimit(resource.RLIMIT_FSIZE, (LIMIT, resource.getrlimit(resource.RLIMIT_FSIZE)[1]))
        signal.signal(signal.SIGXFSZ, signal.SIG_DFL)

    target = os.path.join(folder, "out")
    # The first program of a server starts its services, which then hold that program's output
    # open as long as the server lives: the keeper's output is read only up to its prompt, and the
    # runs below are no server's first program.
    prefix.settle()
    keeper = subprocess.Popen(["wine", "cmd"], env=prefix.environment(), stdin=subprocess.PIPE,
                              stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    try:
        seen, limit = b"", time.time() + 120
        while b">" not in seen and time.time() < limit:
            ready, _, _ = select.select([keeper.stdout], [], [], 1)
            if ready:
                piece = os.read(keeper.stdout.fileno(), 4096)
                if not piece:
                    break
                seen += piece
        if b">" not in seen:
            tally.check("file-size limit under Wine: cmd.exe keeps the server", ["no prompt: %r" % seen])
            return
        check_under_limit(tally, exe, folder, picture, source, target, limited, prefix.environment())
    finally:
        keeper.stdin.close()
        keeper.wait(timeout=60)
        keeper.stdout.close()
    prefix.settle()


def check_under_limit(tally, exe, folder, picture, source, target, limited, env):
    # The save's writes are the plug-in's, the open's plughost's own: an output that cannot be
    # written is status 3 for both.
    for label, args, status in (("save", ["save", windows_path(picture), windows_path(target)], 3),
                                ("open -o", ["open", windows_path(source), "-o", windows_path(target)], 3)):
        write(target, OLD)
        done = subprocess.run(["wine", exe] + args, env=env, stdin=subprocess.DEVNULL,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, preexec_fn=limited, timeout=120)
        faults = []
        if done.returncode != status:
            faults.append("status %d, expected %d%s: %r" % (
                done.returncode, status, " (ended by SIGXFSZ)" if done.returncode in (-25, 153) else "",
                done.stderr[-300:]))
        if read(target) != OLD:
            faults.append("the file that was there was changed")
        left = sorted(set(os.listdir(folder)) - {"in.ppm", "in.png", "out"})
        if left:
            faults.append("left in the folder: %r" % left)
        tally.check("file-size limit under Wine: %s fails, is reported and leaves the file that was there" % label,
                    faults)
