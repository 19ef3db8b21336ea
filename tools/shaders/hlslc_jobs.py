"""Runs shader compiles through a few long-lived `hlslc --jobs` processes, one per processor
this process may use, instead of one hlslc process per compile.

    with hlslc_jobs.Compilers(HLSLC) as compilers:
        status, messages = compilers.compile(["-T", "ps_4_0", "-E", "main", "-o", OUT, IN])

compile() may be called from several threads at once: each call takes an idle process for its
one job, so at most `compilers.count` compiles run at a time.
"""
import os
import queue
import subprocess


def shader_arguments(profile, source, defines, out_path, disasm_path=None):
    """hlslc's arguments for one shader: entry point main, each define NAME=VALUE,
    the blob to out_path and, when asked, its disassembly to disasm_path."""
    arguments = ["-T", profile, "-E", "main", "-o", out_path]
    if disasm_path:
        arguments += ["--disasm", disasm_path]
    for name, value in defines:
        arguments += ["-D", "%s=%s" % (name, value)]
    arguments.append(source)
    return arguments


def processor_count():
    """The processors this process may run on (its affinity, not the machine's count)."""
    try:
        return len(os.sched_getaffinity(0))
    except AttributeError:
        return os.cpu_count() or 4


class Compilers:
    def __init__(self, hlslc, count=None):
        self.hlslc = hlslc
        self.count = count or processor_count()
        self._idle = queue.Queue()
        self._processes = []
        try:
            for _ in range(self.count):
                process = subprocess.Popen([hlslc, "--jobs"], stdin=subprocess.PIPE, stdout=subprocess.PIPE)
                self._processes.append(process)
                self._idle.put(process)
        except BaseException:
            self.close()
            raise

    def compile(self, arguments):
        """(exit status, messages) of one compile given hlslc's command-line arguments; raises
        RuntimeError when the process serving it stops without an answer."""
        if any("\t" in argument or "\n" in argument or not argument for argument in arguments):
            raise ValueError("a compile argument that a job line cannot carry: %r" % (arguments,))
        process = self._idle.get()
        answered = False
        try:
            process.stdin.write(("\t".join(arguments) + "\n").encode("utf-8"))
            process.stdin.flush()
            header = process.stdout.readline().split()
            if len(header) == 2:
                status, length = int(header[0]), int(header[1])
                messages = process.stdout.read(length).decode("utf-8", "replace")
                answered = True
        except (BrokenPipeError, ValueError):
            pass
        finally:
            # A stopped process goes back too: the jobs given to it fail at once instead of
            # waiting for a process that never comes.
            self._idle.put(process)
        if not answered:
            code = process.poll()
            raise RuntimeError("hlslc stopped (exit status %s) compiling: %s" % (code, " ".join(arguments)))
        return status, messages

    def close(self):
        for process in self._processes:
            try:
                process.stdin.close()
            except OSError:
                pass
        for process in self._processes:
            process.wait()
            process.stdout.close()
        self._processes = []

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
