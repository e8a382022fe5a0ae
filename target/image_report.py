#!/usr/bin/env python3
"""Size and stack report of the flat image, printed after each target link.

Sizes come from the link map (every input section the link kept), frames
from the compiler's stack-usage output (-fcallgraph-info=su, which carries
the -fstack-usage figures under each function's assembler name), and the
call graph from the call and tail-jump instructions of the linked image
itself, so that it shows what the image really runs.
"""
import argparse
import collections
import os
import re
import subprocess
import sys

Function = collections.namedtuple("Function", "address size name")


def run(*command):
    return subprocess.run(command, check=True, capture_output=True, text=True).stdout


def input_sections(map_path):
    """(section, address, size, object) for every input section the link kept."""
    text = open(map_path, encoding="utf-8").read()
    text = text[text.index("Linker script and memory map"):]
    lines = text.splitlines()
    sections = []
    pending = None
    for line in lines:
        alone = re.match(r"^ (\.\S+|COMMON)$", line)
        if alone:
            pending = alone.group(1)
            continue
        whole = re.match(r"^ (\.\S+|COMMON)\s+0x([0-9a-f]+)\s+0x([0-9a-f]+)\s+(\S+)$", line)
        rest = re.match(r"^\s+0x([0-9a-f]+)\s+0x([0-9a-f]+)\s+(\S+)$", line)
        if whole:
            name, address, size, obj = whole.groups()
        elif pending and rest:
            name = pending
            address, size, obj = rest.groups()
        else:
            pending = None
            continue
        pending = None
        sections.append((name, int(address, 16), int(size, 16), os.path.normpath(obj)))
    return sections


def output_sections(size_tool, elf):
    sizes = {}
    for line in run(size_tool, "-A", elf).splitlines():
        parts = line.split()
        if len(parts) == 3 and parts[0].startswith("."):
            sizes[parts[0]] = int(parts[1])
    return sizes


def functions(nm, elf):
    """Function symbols of the image by address (locals of several files may share a name)."""
    result = {}
    for line in run(nm, "-S", "--defined-only", elf).splitlines():
        parts = line.split()
        if len(parts) == 4 and parts[2] in "tTwW":
            address, size = int(parts[0], 16), int(parts[1], 16)
            result[address] = Function(address, size, parts[3])
    return result


def demangled(cxxfilt, names):
    out = run(cxxfilt, *names).splitlines() if names else []
    return dict(zip(names, out))


def calls(objdump, elf, funcs):
    """Direct call targets and tail-jump targets of each function, and indirect sites."""
    edges = collections.defaultdict(set)
    tails = collections.defaultdict(set)
    indirect = []
    current = None
    for line in run(objdump, "-d", "--no-show-raw-insn", elf).splitlines():
        head = re.match(r"^([0-9a-f]+) <(.+)>:$", line)
        if head:
            current = int(head.group(1), 16)
            continue
        insn = re.match(r"^\s+[0-9a-f]+:\s+(call|jmp)\s+(.*)$", line)
        if not insn or current is None:
            continue
        kind, operand = insn.groups()
        target = re.match(r"^([0-9a-f]+) <[^>+]+>$", operand)
        if target:
            address = int(target.group(1), 16)
            if address in funcs and address != current:
                (edges if kind == "call" else tails)[current].add(address)
        elif operand.startswith("*"):
            indirect.append((current, kind, operand))
    return edges, tails, indirect


def call_traffic(objdump, elf):
    """Call sites, and the code bytes of calls, pushes, pops and stack adjusts."""
    sites = 0
    size = 0
    insn = re.compile(r"^\s+[0-9a-f]+:\t([0-9a-f ]+)\t(\S+)\s*(.*)$")
    for line in run(objdump, "-d", elf).splitlines():
        m = insn.match(line)
        if not m:
            continue
        raw, mnemonic, operands = m.groups()
        adjust = mnemonic in ("add", "sub") and operands.endswith(",%esp")
        if mnemonic in ("call", "push", "pop") or adjust:
            size += len(raw.split())
            sites += mnemonic == "call"
    return sites, size


def frames_of(ci_path):
    """Assembler name -> (bytes, qualifier, printable name, place) from one .ci file."""
    frames = {}
    node = re.compile(r'^node: \{ title: "([^"]+)" label: "([^"]*)"')
    for line in open(ci_path, encoding="utf-8"):
        m = node.match(line)
        if not m:
            continue
        title, label = m.groups()
        parts = label.split("\\n")
        usage = re.match(r"^(\d+) bytes \(([^)]*)\)$", parts[-1]) if len(parts) >= 3 else None
        if not usage:
            continue  # declared here, defined elsewhere
        mangled = title.rsplit(":", 1)[-1]  # locals carry their file in front
        frames[mangled] = (int(usage.group(1)), usage.group(2), parts[0], parts[1])
    return frames


def main():
    ap = argparse.ArgumentParser(description=__doc__)
    ap.add_argument("--elf", required=True)
    ap.add_argument("--bin", required=True)
    ap.add_argument("--map", required=True)
    ap.add_argument("--objects", required=True, action="append",
                    help="directory of the objects and their .ci files (link-time ones included)")
    ap.add_argument("--entry", default="LinkInitEntry")
    ap.add_argument("--image-target", type=int, default=10240)
    ap.add_argument("--image-aim", type=int, default=8192)
    ap.add_argument("--stack-target", type=int, default=256)
    ap.add_argument("--top", type=int, default=8, help="frames listed")
    ap.add_argument("--large", type=int, default=300, help="functions over this size are listed")
    ap.add_argument("--nm", default="nm")
    ap.add_argument("--objdump", default="objdump")
    ap.add_argument("--size", default="size")
    ap.add_argument("--cxxfilt", default="c++filt")
    ap.add_argument("--source-root", default="")
    args = ap.parse_args()

    image = os.path.getsize(args.bin)
    sections = input_sections(args.map)
    out = output_sections(args.size, args.elf)
    bss = sum(s[2] for s in sections if s[0].startswith(".bss") or s[0] == "COMMON")
    initialised = sum(s[2] for s in sections if s[0].startswith(".data"))
    code = out.get(".text", 0)
    data = image - code - bss
    closing = out.get(".data", 0) - bss - initialised  # the word that ends the image

    print(f"linkinit.bin: {image} bytes; target {args.image_target}: "
          + (f"met, {args.image_target - image} to spare" if image <= args.image_target
             else f"MISSED by {image - args.image_target}")
          + f"; aim {args.image_aim}: " + ("met" if image <= args.image_aim else "not yet"))
    print(f"  code {code:6}  .text")
    rodata, got = out.get(".rodata", 0), out.get(".got", 0)
    print(f"  data {data:6}  .rodata {rodata}, .got {got}, .data {initialised}, closing word "
          f"{closing}, alignment {data - rodata - got - initialised - closing}")
    print(f"  bss  {bss:6}  zero-initialised, laid into the image")

    funcs = functions(args.nm, args.elf)
    names = demangled(args.cxxfilt, sorted({f.name for f in funcs.values()}))

    def shown(f):
        return names.get(f.name, f.name)

    sites, traffic = call_traffic(args.objdump, args.elf)
    print(f"  of the code: {sites} call sites; calls, argument pushes, pops and stack adjusts "
          f"take {traffic} bytes ({100 * traffic // max(code, 1)}%)")
    large = [f for f in sorted(funcs.values(), key=lambda f: -f.size) if f.size > args.large]
    print(f"functions over {args.large} code bytes ({len(large)} of {len(funcs)}):")
    for f in large:
        print(f"  {f.size:6}  {shown(f)}")

    # Each function's frame, from the .ci of the object whose copy the link kept.
    owner = {}
    for name, address, size, obj in sections:
        if name.startswith(".text"):
            for a in funcs:
                if address <= a < address + size:
                    owner[a] = obj
    ci_cache = {}
    # Link-time optimisation compiles in a temporary object: its figures are
    # looked up by name in every .ci file under the given directories.
    pooled = {}
    for directory in args.objects:
        for where, _, files in os.walk(directory):
            for name in sorted(files):
                if name.endswith(".ci"):
                    pooled.update(frames_of(os.path.join(where, name)))
    frame = {}
    unknown = []
    root = args.source_root.rstrip("/") + "/" if args.source_root else ""
    for a, f in funcs.items():
        obj = owner.get(a)
        ci = os.path.splitext(obj)[0] + ".ci" if obj else None
        if ci and ci not in ci_cache:
            ci_cache[ci] = frames_of(ci) if os.path.exists(ci) else {}
        found = ci_cache.get(ci, {}).get(f.name) if ci else None
        found = found or pooled.get(f.name)
        if found:
            size, qualifier, printable, place = found
            frame[a] = (size, qualifier, printable, place.replace(root, ""))
        elif f.name.startswith("__x86.get_pc_thunk."):
            frame[a] = (4, "static", f.name, "compiler thunk: its return address only")
        else:
            frame[a] = (0, "unknown", shown(f), "no stack-usage figure")
            unknown.append(shown(f))

    print("largest frames (bytes, -fstack-usage):")
    for a in sorted(frame, key=lambda a: -frame[a][0])[:args.top]:
        size, qualifier, printable, place = frame[a]
        print(f"  {size:6}  {qualifier:16} {printable}  {place}")

    edges, tails, indirect = calls(args.objdump, args.elf, funcs)
    entry = next((a for a, f in funcs.items() if f.name == args.entry), None)
    if entry is None:
        sys.exit(f"image_report: no {args.entry} in {args.elf}")

    # Deepest chain: the largest sum of frames on any path from the entry. A
    # tail jump leaves after the caller has given back its frame, so the
    # callee's chain counts from the caller's entry, not on top of its frame.
    best = {}
    on_path = set()
    recursion = []

    def deepest(a):
        if a in best:
            return best[a]
        if a in on_path:
            recursion.append(a)
            return (0, [])
        on_path.add(a)
        below = max((deepest(b) for b in edges.get(a, ())), key=lambda r: r[0], default=(0, []))
        result = (frame[a][0] + below[0], [(a, False)] + below[1])
        for b in tails.get(a, ()):
            via = deepest(b)
            if via[0] > result[0]:
                result = (via[0], [(a, True)] + via[1])
        on_path.discard(a)
        best[a] = result
        return result

    total, chain = deepest(entry)
    reached = len(best)
    pairs = sum(len(v) for v in edges.values()) + sum(len(v) for v in tails.values())
    print(f"deepest call chain from {args.entry}: {total} bytes of stack (the caller's argument "
          f"word not counted); target {args.stack_target}: "
          + (f"met, {args.stack_target - total} to spare" if total <= args.stack_target
             else f"MISSED by {total - args.stack_target}"))
    depth = 0
    for a, tail in chain:
        size, qualifier, printable, _ = frame[a]
        if tail:
            print(f"  {'':6}  {'  ' * depth}{printable}  ({size}, left by a tail jump)")
        else:
            print(f"  {size:6}  {'  ' * depth}{printable}")
            depth += 1
    print(f"call graph: {reached} functions reached from the entry, {pairs} caller-callee pairs, "
          + (f"{len(indirect)} indirect call(s)" if indirect else "no indirect call")
          + (", recursion through " + ", ".join(shown(funcs[a]) for a in recursion)
             if recursion else ", no recursion"))
    unbounded = [frame[a][2] for a in best if frame[a][1] == "dynamic"]
    if unbounded:
        print("  unbounded frames: " + ", ".join(unbounded))
    if unknown:
        print("  no frame figure for: " + ", ".join(unknown))


if __name__ == "__main__":
    # --out FILE keeps a copy of the report (the install ships it).
    first = argparse.ArgumentParser(add_help=False)
    first.add_argument("--out")
    known, sys.argv[1:] = first.parse_known_args()
    if known.out:
        import contextlib
        import io
        text = io.StringIO()
        try:
            with contextlib.redirect_stdout(text):
                main()
        finally:
            sys.stdout.write(text.getvalue())
        with open(known.out, "w", encoding="utf-8") as out:
            out.write(text.getvalue())
    else:
        main()
