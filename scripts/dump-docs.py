"""Writes every doc text and signature of the installed kestro module to stdout, in a stable order.

Run it before and after a change that should leave the doc texts alone, and diff the two outputs:
.venv/bin/python scripts/dump-docs.py > before.txt
"""

import inspect
import sys
import types

import kestro

seen = set()


def ours(member):
    if isinstance(member, types.ModuleType):
        return member.__name__.startswith("kestro")
    if inspect.isclass(member):
        return (member.__module__ or "").startswith("kestro")
    return True


def dump(prefix, obj, depth=0):
    if id(obj) in seen or depth > 6:
        return
    seen.add(id(obj))
    print(f"=== {prefix}\n{getattr(obj, '__doc__', None)!r}")
    if not (isinstance(obj, types.ModuleType) or inspect.isclass(obj)):
        return
    for name in sorted(vars(obj)):
        if name in ("__doc__", "__module__", "__dict__", "__weakref__"):
            continue
        member = vars(obj)[name]
        if isinstance(member, property):
            print(f"=== {prefix}.{name} (property)\n{member.__doc__!r}")
            for part in ("fget", "fset"):
                accessor = getattr(member, part)
                if accessor is not None:
                    print(f"--- {part} {getattr(accessor, '__doc__', None)!r}")
        elif ours(member) and (callable(member) or isinstance(member, types.ModuleType)):
            dump(f"{prefix}.{name}", member, depth + 1)


dump("kestro", kestro)
for name in sorted(sys.modules):
    if name.startswith("kestro"):
        dump(name, sys.modules[name])
