"""Prints a .reg file of an equipment list, as the program reads it from the registry on Windows:
--ini FILE takes the generator's list, --jsonl FILE the equipments of an Access log's rows."""

import configparser
import json
import sys

KEY = "HKEY_CURRENT_USER\\Software\\Veltor System\\Norvane\\Folder"


def quoted(text):
    return '"%s"' % text.replace("\\", "\\\\").replace('"', '\\"')


def main():
    kind, path = sys.argv[1:3]
    if kind == "--ini":
        ini = configparser.ConfigParser(interpolation=None)
        ini.optionxform = str
        ini.read(path, encoding="utf-8")
        sections = [(s.split("/")[-1], list(ini[s].items())) for s in ini.sections()]
    else:
        with open(path, encoding="utf-8") as f:
            equipments = sorted({json.loads(line)[6] for line in f if line.strip()} - {None, ""})
        sections = [("Equipment%d" % (i + 1), [("EquipID", e)]) for i, e in enumerate(equipments)]
    # The list before is removed whole: a shorter list must not keep the last keys of a longer one.
    out = ["Windows Registry Editor Version 5.00", "", "[-%s]" % KEY, ""]
    for name, values in sections:
        out.append("[%s\\%s]" % (KEY, name))
        out += ["%s=%s" % (quoted(k), quoted(v)) for k, v in values]
        out.append("")
    sys.stdout.write("\r\n".join(out) + "\r\n")


if __name__ == "__main__":
    main()
