"""The arguments every whole-command benchmark takes from bench/tool_benches.sh, parsed once:
--bin DIR (plughost and its plug-in), --corpus DIR, --work DIR and --quick."""

import argparse


def tool_arguments():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bin", required=True)
    parser.add_argument("--corpus", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--quick", action="store_true")
    return parser.parse_args()
