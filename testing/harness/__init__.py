"""The Python test library: what the tests, the fuzz seeds, the benchmarks and the sample share.

A script puts this package's parent folder (testing/) on sys.path once and imports what it needs:

  harness.pngwriter  PNG files written in small steps: chunk framing, IHDR, sample packing, the five
                     filter types, the colour types' channels and the Adam7 passes
  harness.pngchunks  PNG files read back chunk by chunk, and the header's fields
  harness.runner     plughost and the other programs run with their outputs captured, in a scratch
                     folder of a run's own, and the JSON line a command ends with
  harness.files      netpbm pictures, whole-file writes and reads, a run on a pseudo-terminal
  harness.tally      a check script's tally: one line per check and the closing count
  harness.suite      the verdicts of `make test` (run as a script by the Makefile)
"""
