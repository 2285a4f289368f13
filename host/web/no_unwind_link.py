#!/usr/bin/env python3
"""Links the page, holding the no-unwind list to what the program is.

    no_unwind_link.py LIST [--advise] -- LINK COMMAND...

The functions in LIST are left out of the unwinding's bookkeeping, so one of
them that waits would corrupt the wasm stack without a word. The link fails
when LIST names a function the program does not have (a renamed function
would otherwise fall off the list, or a pattern sweep in a new one). With
--advise the program is linked a second time without the list, as the
unwinding pass sees it, and the link fails when a listed function reaches a
waiting import through direct calls. Calls through the table (function
pointers, the exception trampolines invoke_*) cannot be followed here: a
build with -sASSERTIONS=2 stops on such a wait at run time instead.
"""
import os
import re
import subprocess
import sys
import tempfile

ID_CHARS = set("!#$%&'*+-./:<=>?@\\^_`|~")


def escaped(name):
    """A C++ name as the wasm tools spell it: other characters as \\hh."""
    return "".join(c if c.isalnum() or c in ID_CHARS else "\\%02x" % ord(c) for c in name)


def readable(name):
    return re.sub(r"\\([0-9a-f]{2})", lambda m: chr(int(m.group(1), 16)), name)


def run(command):
    done = subprocess.run(command, stderr=subprocess.PIPE, text=True)
    sys.stderr.write(done.stderr)
    return done.returncode, done.stderr


def output_of(command):
    return command[command.index("-o") + 1]


def remove_outputs(command):
    out = output_of(command)
    for path in (out, os.path.splitext(out)[0] + ".wasm"):
        if os.path.exists(path):
            os.remove(path)


def listed(path):
    with open(path, encoding="utf-8") as f:
        return [line.strip() for line in f if line.strip() and not line.startswith("#")]


def waits_reached(command, names):
    """Links without the list, with the advice and names, and follows each
    listed function's direct calls to an import that can wait."""
    with tempfile.TemporaryDirectory() as work:
        again = [a for a in command if not a.startswith("-sASYNCIFY_REMOVE=")]
        again[again.index("-o") + 1] = os.path.join(work, "advised.js")
        again += ["-sASYNCIFY_ADVISE", "--profiling-funcs"]
        done = subprocess.run(again, capture_output=True, text=True)
        if done.returncode != 0:
            sys.stderr.write(done.stderr)
            return ["the link for the advice failed"]
        advice = done.stdout + done.stderr
        waiting = set(re.findall(r"^\[asyncify\] (\S+) is an import that can change the state$", advice, re.M))
        # The exception trampolines call back into the table; see above.
        waiting = {w for w in waiting if not re.match(r"^(legalimport\$)?invoke_", w)}
        graph = subprocess.run(["wasm-opt", os.path.join(work, "advised.wasm"), "--print-call-graph", "-o", os.devnull],
                               capture_output=True, text=True, check=True).stdout
    calls = {}
    for caller, callee in re.findall(r'^\s*"(.+?)" -> "(.+?)"; // call$', graph, re.M):
        calls.setdefault(caller, set()).add(callee)
    problems = []
    for name in names:
        start = escaped(name)
        seen, path, stack = {start}, {start: None}, [start]
        while stack:
            f = stack.pop()
            if f in waiting:
                chain = []
                while f is not None:
                    chain.append(readable(f))
                    f = path[f]
                problems.append(" -> ".join(reversed(chain)))
                break
            for g in calls.get(f, ()):
                if g not in seen:
                    seen.add(g)
                    path[g] = f
                    stack.append(g)
    return problems


def main(argv):
    split = argv.index("--")
    options, command = argv[1:split], argv[split + 1:]
    names = listed(options[0])
    # A '*' is a wildcard to the pass; in a whole name it only marks a pointer.
    patterns = [n for n in names if "?" in n or re.search(r"(^|[^\w>*])\*|\*($|[^,)&* ])", n)]
    if patterns:
        sys.stderr.write("error: %s takes exact names, not patterns:\n  %s\n" % (options[0], "\n  ".join(patterns)))
        return 1
    rc, errors = run(command)
    unknown = re.findall(r"^warning: Asyncify removelist contained a non-\S+ (?:pattern|function name): (.*?) \(", errors, re.M)
    if rc == 0 and unknown:
        remove_outputs(command)
        sys.stderr.write("error: %s names what the program does not have:\n  %s\n" % (options[0], "\n  ".join(unknown)))
        return 1
    if rc == 0 and "--advise" in options:
        problems = waits_reached(command, names)
        if problems:
            remove_outputs(command)
            sys.stderr.write("error: listed in %s but can wait:\n  %s\n" % (options[0], "\n  ".join(problems)))
            return 1
    return rc


if __name__ == "__main__":
    sys.exit(main(sys.argv))
