"""calvor.yaml as a host reads it.

Usage: manifest_test.py CMAKE BUILD_DIR SOURCE_DIR

Installs the build with `cmake --install` into a scratch prefix, parses the installed
share/calvor/calvor.yaml with a YAML parser and checks what a host relies on: every letter the
program reads is listed (the host drops every flag the manifest does not list), each
entry has the fields a host reads, Options send the letter or nothing, and the abbreviations
hosts already have keep their meaning. Prints "skipped: ..." and succeeds when Python has no
YAML module.
"""
import os
import re
import subprocess
import sys
import tempfile

try:
    import yaml
except ImportError:
    print("skipped: Python has no YAML module to read calvor.yaml with "
          "(apt-get install python3-yaml)")
    sys.exit(0)

FIELDS = {"name", "abbr", "type", "min", "max", "default_value", "is_flag", "flag",
          "skip_output_if_default"}
SWITCHES = "$NGTI"
HOST_ABBREVIATIONS = {"gen": "g", "bre": "B", "lpf": "H", "norm": "P"}
NEVER_SKIPPED = "BL"  # their absence is a setting of its own


def letters_in_sources(src):
    """Every letter the program reads: the rows of the flag table's readings ({'K', kInteger,
    F::kCombPercent, ...}), and any lookup of a letter elsewhere (flag_find(flags, 'K') and
    the like)."""
    patterns = [re.compile(r"\{\s*'(.)',\s*k(?:None|Integer|Real)\s*,\s*F::"),
                re.compile(r"\bflag_(?:int|real|present|find)\s*\([^,()]*,\s*'(.)'")]
    found = set()
    for folder, _, names in os.walk(src):
        for name in names:
            if name.endswith((".cpp", ".h")):
                with open(os.path.join(folder, name), encoding="utf-8") as f:
                    text = f.read()
                for pattern in patterns:
                    found.update(pattern.findall(text))
    return found


def problems(manifest, source_letters):
    out = []
    if manifest.get("expression_filter") is not True:
        out.append("expression_filter is not true")
    if "_wav.frt" not in (manifest.get("files") or []):
        out.append("files does not list _wav.frt")
    expressions = manifest.get("expressions")
    if not isinstance(expressions, dict) or not expressions:
        return out + ["no expressions"]
    letters = []
    for key, e in expressions.items():
        where = "expressions.%s" % key
        missing = FIELDS - set(e)
        if missing:
            out.append("%s lacks %s" % (where, ", ".join(sorted(missing))))
            continue
        flag = e["flag"]
        letters.append(flag)
        if e["abbr"] != key:
            out.append("%s: abbr %r differs from its key" % (where, e["abbr"]))
        if e["is_flag"] is not True or not isinstance(flag, str) or len(flag) != 1:
            out.append("%s: not a one-letter flag" % where)
        if not all(isinstance(e[k], int) and not isinstance(e[k], bool)
                   for k in ("min", "max", "default_value")):
            out.append("%s: min, max and default_value must be integers" % where)
            continue
        if not e["min"] <= e["default_value"] <= e["max"]:
            out.append("%s: default_value outside min .. max" % where)
        if not isinstance(e["skip_output_if_default"], bool):
            out.append("%s: skip_output_if_default is not true or false" % where)
        if flag in NEVER_SKIPPED and e["skip_output_if_default"]:
            out.append("%s: %s must never be skipped at its default" % (where, flag))
        if e["type"] == "Options":
            options = e.get("options")
            if not isinstance(options, list) or len(options) < 2:
                out.append("%s: Options without options" % where)
                continue
            if e["min"] != 0 or e["max"] != len(options) - 1:
                out.append("%s: min .. max is not the range of option indices" % where)
            elif options[e["default_value"]] != "":
                out.append("%s: the default option sends something" % where)
            for o in options:
                if not isinstance(o, str) or (o and not o.startswith(flag)):
                    out.append("%s: option %r is not %s with a value" % (where, o, flag))
            if flag in SWITCHES and options != ["", flag]:
                out.append("%s: the switch %s offers %r" % (where, flag, options))
        elif e["type"] == "Numerical":
            if flag in SWITCHES:
                out.append("%s: the switch %s is Numerical" % (where, flag))
        else:
            out.append("%s: type %r" % (where, e["type"]))
    for abbr, flag in HOST_ABBREVIATIONS.items():
        if expressions.get(abbr, {}).get("flag") != flag:
            out.append("%s is not the flag %s" % (abbr, flag))
    if len(set(letters)) != len(letters):
        out.append("a letter is listed twice")
    unlisted = source_letters - set(letters)
    if unlisted:
        out.append("letters the program reads but the manifest does not list: %s"
                   % "".join(sorted(unlisted)))
    unread = set(letters) - source_letters
    if unread:
        out.append("letters listed that the program does not read: %s"
                   % "".join(sorted(unread)))
    return out


def main():
    cmake, build_dir, source_dir = sys.argv[1:4]
    with tempfile.TemporaryDirectory() as prefix:
        subprocess.run([cmake, "--install", build_dir, "--prefix", prefix], check=True,
                       stdout=subprocess.DEVNULL)
        path = os.path.join(prefix, "share", "calvor", "calvor.yaml")
        if not os.path.isfile(path):
            print("cmake --install put no share/calvor/calvor.yaml")
            return 1
        with open(path, encoding="utf-8") as f:
            manifest = yaml.safe_load(f)
    found = problems(manifest, letters_in_sources(os.path.join(source_dir, "src")))
    for p in found:
        print("calvor.yaml: " + p)
    if found:
        return 1
    print("calvor.yaml lists %d flags" % len(manifest["expressions"]))
    return 0


if __name__ == "__main__":
    sys.exit(main())
