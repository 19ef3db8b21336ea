#!/usr/bin/env python3
"""Runs a link that the mingw-w64 g++ driver would make with LLVM's lld instead of the GNU linker:

    python3 tools/link-with-lld.py LD_LLD G++ ARGS...

The cross compiler of Debian is built with the GNU linker's path, which -fuse-ld=lld does not
change; so the driver is asked for its linker command (-###) and that command runs with lld,
without the options of the LTO plugin (nothing of this project is built with LTO). lld links the
same programs in about a quarter of the GNU linker's processor time. CMakeLists.txt sets this as
the linker launcher when ld.lld is installed (tools/setup.sh installs it).
"""
import shlex
import subprocess
import sys


def linker_command(lld, driver_command):
    probe = subprocess.run(driver_command + ["-###"], stderr=subprocess.PIPE, text=True)
    if probe.returncode != 0:
        sys.stderr.write(probe.stderr)
        sys.exit(probe.returncode)
    lines = [line for line in probe.stderr.splitlines() if line.startswith(" ") and "collect2" in line]
    if len(lines) != 1:
        sys.stderr.write(probe.stderr)
        sys.exit("link-with-lld: no single linker command in the driver's plan")
    arguments = shlex.split(lines[0])[1:]
    command = [lld]
    skip = False
    for argument in arguments:
        if skip:
            skip = False
        elif argument == "-plugin":
            skip = True
        elif not argument.startswith("-plugin-opt="):
            command.append(argument)
    return command


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    return subprocess.run(linker_command(sys.argv[1], sys.argv[2:])).returncode


if __name__ == "__main__":
    sys.exit(main())
