#!/usr/bin/env python3
"""The editors' files for the MLT tests, read and written with Python's XML and YAML libraries.

  editor_files.py kdenlive-filter EFFECT_XML [NAME=VALUE ...]
      prints the <filter> element Kdenlive writes into a project for the effect, with the
      effect description's defaults and the given values (animated parameters as one
      keyframe at the clip's start, as Kdenlive writes them)
  editor_files.py kdenlive-check EFFECT_XML DESCRIPTION_YAML_TEXT [SHIPPED_EFFECTS_DIR]
      checks the effect description against the structure of the effects Kdenlive ships
      and against the filter's own description (melt -query filter=zelquin)
  editor_files.py fill TEMPLATE OUT KEY=FILE|KEY=TEXT ...
      replaces @KEY@ in TEMPLATE with a file's text (or the text itself)
"""
import os
import sys
import xml.etree.ElementTree as ET

import yaml

# The parameter types of Kdenlive's own video effects (its effects folder, 22.12) whose
# values a number or a list entry carries.
KDENLIVE_TYPES = {"animated", "constant", "double", "list", "bool", "switch", "fixed"}


def fail(message):
    sys.exit("FAIL: " + message)


def kdenlive_filter(effect_path, values):
    effect = ET.parse(effect_path).getroot()
    filt = ET.Element("filter", id="filter0")
    ET.SubElement(filt, "property", name="mlt_service").text = effect.get("tag")
    ET.SubElement(filt, "property", name="kdenlive_id").text = effect.get("id")
    for parameter in effect.findall("parameter"):
        name = parameter.get("name")
        value = values.get(name, parameter.get("default"))
        if parameter.get("type") == "animated":
            value = "00:00:00.000=" + value
        ET.SubElement(filt, "property", name=name).text = value
    ET.SubElement(filt, "property", name="kdenlive:collapsed").text = "0"
    return ET.tostring(filt, encoding="unicode")


def yaml_parameters(text):
    """identifier -> its entry, from a metaschema description as `melt -query` prints it."""
    description = yaml.safe_load(text)
    return {p["identifier"]: p for p in description.get("parameters", [])}


def kdenlive_check(effect_path, yaml_text, shipped_dir):
    types = set(KDENLIVE_TYPES)
    if shipped_dir and os.path.isdir(shipped_dir):
        # Where Kdenlive is installed: the types its own effects use, read from them.
        types = set()
        for name in os.listdir(shipped_dir):
            if name.endswith(".xml"):
                root = ET.parse(os.path.join(shipped_dir, name)).getroot()
                types.update(p.get("type") for p in root.iter("parameter"))
    effect = ET.parse(effect_path).getroot()
    if effect.tag != "effect" or effect.get("tag") != "zelquin" or not effect.get("id"):
        fail("the root is not <effect tag=\"zelquin\" id=...>")
    for child in ("name", "description", "author"):
        if not (effect.findtext(child) or "").strip():
            fail("the effect has no <%s>" % child)
    described = yaml_parameters(yaml_text)
    seen = set()
    for parameter in effect.findall("parameter"):
        name, kind = parameter.get("name"), parameter.get("type")
        seen.add(name)
        if kind not in types:
            fail("%s: type %r is not one Kdenlive's effects use" % (name, kind))
        if not (parameter.findtext("name") or "").strip():
            fail("%s has no <name>" % name)
        if name not in described:
            fail("%s is not a parameter of the filter" % name)
        own = described[name]
        default = parameter.get("default")
        if kind == "list":
            entries = parameter.get("paramlist", "").split(";")
            shown = (parameter.findtext("paramlistdisplay") or "").split(",")
            if len(entries) != len(shown):
                fail("%s lists %d values but shows %d" % (name, len(entries), len(shown)))
            if entries != [str(v) for v in own.get("values", [])]:
                fail("%s lists %s, the filter takes %s" % (name, entries, own["values"]))
            if default not in entries:
                fail("%s: the default %r is not in its list" % (name, default))
        elif kind == "bool":
            if own.get("type") != "boolean":
                fail("%s is a switch in Kdenlive, a %s in the filter" % (name, own.get("type")))
            if default not in ("0", "1"):
                fail("%s: the default %r is not 0 or 1" % (name, default))
        else:
            low, high = float(parameter.get("min")), float(parameter.get("max"))
            if not low <= float(default) <= high:
                fail("%s: the default %s lies outside %s..%s" % (name, default, low, high))
        if float_or_text(default) != float_or_text(own.get("default")):
            fail("%s: default %s, the filter's is %s" % (name, default, own.get("default")))
    missing = set(described) - seen
    if missing:
        fail("the effect lacks %s" % sorted(missing))


def float_or_text(value):
    try:
        return float(value)
    except (TypeError, ValueError):
        return value


def fill(template, out, pairs):
    with open(template) as f:
        text = f.read()
    for pair in pairs:
        key, value = pair.split("=", 1)
        if os.path.isfile(value):
            with open(value) as f:
                value = f.read()
        text = text.replace("@%s@" % key, value)
    with open(out, "w") as f:
        f.write(text)


def main(argv):
    command = argv[1]
    if command == "kdenlive-filter":
        values = dict(a.split("=", 1) for a in argv[3:])
        print(kdenlive_filter(argv[2], values))
    elif command == "kdenlive-check":
        with open(argv[3]) as f:
            yaml_text = f.read()
        kdenlive_check(argv[2], yaml_text, argv[4] if len(argv) > 4 else None)
    elif command == "fill":
        fill(argv[2], argv[3], argv[4:])
    else:
        fail("no command " + command)


if __name__ == "__main__":
    main(sys.argv)
