#!/usr/bin/python3
"""Instructions per bar inside the plug-in's Step, split into the plug-in's
own work and the host's, from a callgrind profile collected only inside Step
(--toggle-collect). Self costs are summed by object: the host's functions live
in the bench program; everything else that runs inside Step (the plug-in and
the C and C++ runtime it calls) is the plug-in's own work. Also lists the
plug-in's top functions by self cost.

Usage: callgrind_own.py CALLGRIND_OUT BARS HOST_OBJECT_SUBSTRING [TOP]
Prints: own_ir_per_bar host_ir_per_bar, then the top functions (ir per bar).
callgrind_annotate does not total by object, hence this small reader.
"""
import collections
import re
import sys


def main():
    path, bars, host = sys.argv[1], int(sys.argv[2]), sys.argv[3]
    top = int(sys.argv[4]) if len(sys.argv) > 4 else 0
    names = {"ob": {}, "fn": {}}
    by_object = collections.Counter()
    by_function = collections.Counter()
    ob = fn = ""
    skip_next_cost = False  # the cost line after calls= is inclusive

    def name(kind, value):
        m = re.match(r"\((\d+)\)(?: (.*))?", value)
        if not m:
            return value
        if m.group(2) is not None:
            names[kind][m.group(1)] = m.group(2)
        return names[kind].get(m.group(1), value)

    with open(path, encoding="utf-8", errors="replace") as f:
        for line in f:
            line = line.rstrip("\n")
            if not line:
                continue
            head = line[0]
            if head.isdigit() or head in "+-*":
                if skip_next_cost:
                    skip_next_cost = False
                    continue
                parts = line.split()
                if len(parts) >= 2:
                    ir = int(parts[1])
                    by_object[ob] += ir
                    by_function[(ob, fn)] += ir
            elif line.startswith("ob="):
                ob = name("ob", line[3:])
            elif line.startswith("fn="):
                fn = name("fn", line[3:])
            elif line.startswith("cob="):
                name("ob", line[4:])
            elif line.startswith("cfn="):
                name("fn", line[4:])
            elif line.startswith("calls="):
                skip_next_cost = True

    host_ir = sum(v for k, v in by_object.items() if host in k)
    own_ir = sum(v for k, v in by_object.items() if host not in k)
    print(f"{own_ir / bars:.0f}\t{host_ir / bars:.0f}")
    own_functions = [(v, f) for (o, f), v in by_function.items() if host not in o]
    for v, f in sorted(own_functions, reverse=True)[:top]:
        print(f"{v / bars:8.1f}  {f}")


if __name__ == "__main__":
    main()
