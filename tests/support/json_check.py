#!/usr/bin/env python3
"""Checks of memtap --json's output, for the shell and guest tests. Each
prints one line per thing amiss and exits 1 when there was any.

  json_check.py schema SCHEMA FILE...   each file is valid by the schema
  json_check.py screen JSON SCREEN      the object says what the status
                                        screen (--print-screen, English) of
                                        the same machine shows
  json_check.py parts JSON TEXT         --json --type-of's array says what
                                        --type-of's lines say
  json_check.py machine JSON DUMP       the object says what the guest's own
                                        MSR reader ("msr CPU REGISTER VALUE")
                                        and /proc/mtrr ("mtrr LINE") saw of
                                        processor 0
"""
import json
import re
import sys

problems = []


def expect(what, expected, actual):
    if expected != actual:
        problems.append(f"{what}: expected {expected!r}, got {actual!r}")


def type_text(value):
    """A memory type as the screen writes it: a byte naming no type is ??."""
    return value if isinstance(value, str) else "??"


def runs_of(register_start, step, types):
    """Runs of neighbouring sub-ranges of one register with the same type."""
    runs, k = [], 0
    while k < len(types):
        first = k
        while k < len(types) and types[k] == types[first]:
            k += 1
        runs.append((register_start + first * step, register_start + k * step - 1, types[first]))
    return runs


def check_schema(schema_path, files):
    import jsonschema

    with open(schema_path) as f:
        schema = json.load(f)
    jsonschema.Draft202012Validator.check_schema(schema)
    validator = jsonschema.Draft202012Validator(schema)
    for path in files:
        with open(path) as f:
            value = json.load(f)
        for error in validator.iter_errors(value):
            where = "/".join(str(p) for p in error.absolute_path)
            problems.append(f"{path}: /{where}: {error.message[:300]}")


def right_field(lines, label):
    """The value after LABEL's colon in the window right of column 40."""
    for line in lines:
        m = re.match(r"\s*" + re.escape(label) + r"\s*:\s*(.*?)\s*$", line[39:])
        if m:
            return m.group(1)
    return None


def lines_after(lines, header, before=None):
    """The lines after the one that holds HEADER, up to one that holds BEFORE."""
    for i, line in enumerate(lines):
        if header in line:
            rest = lines[i + 1:]
            for j, after in enumerate(rest):
                if before is not None and before in after:
                    return rest[:j]
            return rest
    return []


def check_screen(report, lines):
    # Rows are not counted: a screen with more variable ranges than rows
    # scrolls up.
    processor = report["processor"]
    found = [re.match(r"^ (.*), Model:(\d+), Step:(\d+)\s*$", line[39:]) for line in lines]
    found = [(m.group(1), int(m.group(2)), int(m.group(3))) for m in found if m]
    expect("the processor line", [(processor["name"], processor["model"], processor["stepping"])], found)
    mtrr = report["mtrr"]
    cap = mtrr["cap"]
    expect("Write-Combining", "supported" if cap["write_combining"] else "not supported",
           right_field(lines, "Write-Combining"))
    expect("Fixed Range Registers", str(cap["fixed_ranges"]), right_field(lines, "Fixed Range Registers"))
    expect("Variable Range Registers", str(cap["variable_ranges"]),
           right_field(lines, "Variable Range Registers"))
    expect("MTRRs", "on" if mtrr["enabled"] else "off", right_field(lines, "MTRRs"))
    expect("Fix Range Register", "on" if mtrr["fixed_enabled"] else "off",
           right_field(lines, "Fix Range Register"))
    expect("Default Memory Type", type_text(mtrr["default_type"]), right_field(lines, "Default Memory Type"))
    strings = processor["fast_strings"]
    expect("Fast String Moves", "not available" if strings is None else "on" if strings else "off",
           right_field(lines, "(M) Fast String Moves"))

    # The fixed-range map: runs, or one line a register.
    map_text = "\n".join(lines_after(lines, "Memory attributes in the range", "Variable memory attributes"))
    grid = re.findall(r"([0-9A-F]{8})\s+(\d+)K:((?: \S\S){8})", map_text)
    shown = [run for start, step, types in grid for run in runs_of(int(start, 16), int(step) << 10, types.split())]
    if not grid:
        shown = [(int(a, 16), int(b, 16), t)
                 for a, b, t in re.findall(r"([0-9A-F]{8})\.\.([0-9A-F]{8}): ?(\S\S)", map_text)]
    expect("the fixed-range map", sorted((r["start"], r["end"], type_text(r["type"])) for r in mtrr["fixed"]),
           sorted(shown))

    shown = [(int(n), int(a, 16), int(b, 16), t) for line in lines_after(lines, "Variable memory attributes")
             for n, a, b, t in re.findall(r"^(\d+):([0-9A-F]+)\.\.([0-9A-F]+): (\S\S)", line)]
    expect("the variable ranges",
           [(r["index"], r["base"], r["base"] + r["size"] - 1, type_text(r["type"]))
            for r in mtrr["variable"] if r["valid"]], shown)

    chipset = report["chipset"]
    left = [line[:39].rstrip() for line in lines]
    titles = [line.strip() for line in left if re.search(r", Rev:\d+$", line) or line == "unknown PPro Chipset"]
    if chipset["name"] is not None:
        expect("the chipset's title", [f"{chipset['name']}, Rev:{chipset['revision']}"], titles)
    else:
        expect("the host bridge's line", ["unknown PPro Chipset"] if chipset["vendor_id"] == 0x8086 else [],
               titles)
    switches = []
    for line in left:
        m = re.match(r"^(\d)\) (.*?)\s*: (on|off)$", line) or re.match(r"^(\d)\) (.*?): (not available)$", line)
        if m:
            switches.append((int(m.group(1)), m.group(2), {"on": True, "off": False}.get(m.group(3))))
    expect("the switches", [(s["number"], s["label"], s["on"]) for s in chipset["switches"]], switches)

    shown = [m for line in lines for m in re.findall(r"\*\* Framebuffer Startadr : ([0-9A-F]{8})", line)]
    display = report["display"]
    frame = display and display["frame_buffer"]
    expect("the frame buffer's line", [] if display is None else ["%08X" % (frame["base"] if frame else 0)],
           shown)


def part_tuple(part):
    ranges = part.get("variable_ranges", [])
    return (part["start"], part["end"], "??" if part["type"] is None else type_text(part["type"]),
            part["decided_by"], part.get("fixed_register"), ranges)


def parse_part_line(line):
    m = re.match(r"^([0-9A-F]+)\.\.([0-9A-F]+): (\S\S)  (.*)$", line)
    if not m:
        return line
    start, end, kind = int(m.group(1), 16), int(m.group(2), 16), m.group(3)
    decided = m.group(4)
    fixed, ranges = None, []
    if decided == "MTRRs off":
        rule = "mtrrs_off"
    elif decided == "default type":
        rule = "default_type"
    elif decided.startswith("fixed "):
        rule, fixed = "fixed", int(decided[6:].rstrip("h"), 16)
    else:
        rule = "variable"
        ranges = [int(n) for n in re.findall(r"(\d+)(?![^(]*\))", re.sub(r"^variables? ", "", decided))]
    return (start, end, kind, rule, fixed, ranges)


def check_parts(parts, text):
    lines = [line for line in text.splitlines()
             if re.match(r"^[0-9A-F]+\.\.", line)]  # not the closing note on page attributes
    expect("the parts", [parse_part_line(line) for line in lines], [part_tuple(p) for p in parts])


PROC_TYPES = {"uncachable": "UC", "write-combining": "WC", "write-through": "WT",
              "write-protect": "WP", "write-back": "WB"}


def check_machine(report, dump):
    msrs = {}
    proc_mtrr = []
    for line in dump.splitlines():
        words = line.split()
        if len(words) == 4 and words[0] == "msr" and words[1] == "0" and words[3] != "fault":
            msrs[int(words[2], 16)] = int(words[3], 16)
        elif line.startswith("mtrr "):
            proc_mtrr.append(line[5:])

    def name(byte):
        return {0: "UC", 1: "WC", 4: "WT", 5: "WP", 6: "WB"}.get(byte, byte)

    mtrr = report["mtrr"]
    cap = msrs[0xFE]
    expect("MTRRcap's count", cap & 0x0F, mtrr["cap"]["variable_ranges"])
    expect("MTRRcap's fixed ranges", 88 if cap & 0x100 else 0, mtrr["cap"]["fixed_ranges"])
    expect("MTRRcap's write-combining", bool(cap & 0x400), mtrr["cap"]["write_combining"])
    default = msrs[0x2FF]
    expect("MTRRdefType E", bool(default & 0x800), mtrr["enabled"])
    expect("MTRRdefType FE", bool(default & 0x400) and bool(cap & 0x100), mtrr["fixed_enabled"])
    expect("the default type", name(default & 0xFF), mtrr["default_type"])
    fixed = []
    if cap & 0x100:
        layout = [(0x250, 0, 0x10000), (0x258, 0x80000, 0x4000), (0x259, 0xA0000, 0x4000)]
        layout += [(0x268 + i, 0xC0000 + i * 0x8000, 0x1000) for i in range(8)]
        for reg, start, step in layout:
            fixed += runs_of(start, step, [name(msrs[reg] >> (8 * k) & 0xFF) for k in range(8)])
    expect("the fixed ranges", fixed, [(r["start"], r["end"], r["type"]) for r in mtrr["fixed"]])
    variable = []
    for n in range(cap & 0x0F):
        base, mask = msrs[0x200 + 2 * n], msrs[0x201 + 2 * n]
        if mask & 0x800:
            address_mask = mask & ~0xFFF
            variable.append((n, base & ~0xFFF & address_mask, address_mask & -address_mask, name(base & 0xFF)))
    expect("the variable ranges (MSRs)", variable,
           [(r["index"], r["base"], r["size"], r["type"]) for r in mtrr["variable"] if r["valid"]])
    listed = []
    for line in proc_mtrr:
        m = re.match(r"^reg(\d+): base=0x([0-9a-f]+) .*size=\s*(\d+)([MKG])B, count=\d+: (\S+)$", line)
        if m:
            size = int(m.group(3)) << {"K": 10, "M": 20, "G": 30}[m.group(4)]
            listed.append((int(m.group(1)), int(m.group(2), 16), size, PROC_TYPES.get(m.group(5), m.group(5))))
    expect("the variable ranges (/proc/mtrr)", listed,
           [(r["index"], r["base"], r["size"], r["type"]) for r in mtrr["variable"] if r["valid"]])


def main(argv):
    what = argv[1] if len(argv) > 1 else ""
    if what == "schema" and len(argv) >= 4:
        check_schema(argv[2], argv[3:])
    elif what in ("screen", "parts", "machine") and len(argv) == 4:
        with open(argv[2]) as f:
            value = json.load(f)
        with open(argv[3]) as f:
            text = f.read()
        if what == "screen":
            check_screen(value, text.splitlines())
        elif what == "parts":
            check_parts(value, text)
        else:
            check_machine(value, text)
    else:
        sys.exit(__doc__)
    for problem in problems:
        print(problem)
    sys.exit(1 if problems else 0)


if __name__ == "__main__":
    main(sys.argv)
