"""The Python test library: what the tests, the fuzz seeds, the benchmarks and the sample share.

The package's parent folder (testing/) is on PYTHONPATH for every script CTest or the Makefile
runs; a script also run by hand (the Wine and DLL checks, the benchmarks, the fuzz seeds, the
sample) puts it on sys.path itself. A script imports what it needs:

  harness.pngwriter  PNG files written in small steps: chunk framing, IHDR, sample packing, the five
                     filter types, the colour types' channels and the Adam7 passes
  harness.pngchunks  PNG files read back chunk by chunk, and the header's fields
  harness.runner     plughost and the other programs run with their outputs captured, in a scratch
                     folder of a run's own, and the JSON line a command ends with
  harness.files      netpbm pictures (PGM, PPM, PAM, PBM, a patterned PPM), whole-file writes and
                     reads, a run on a pseudo-terminal
  harness.tally      a check script's tally: one line per check, and the one way a script ends
                     (Tally.end: the closing count, and exit status 77 when a check could not run);
                     run_groups, the main of a script of groups, and run_entries, a table of
                     entries checked side by side
  harness.suite      the verdicts of `make test` (run as a script by the Makefile)
"""
