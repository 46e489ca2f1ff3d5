#!/usr/bin/env python3
"""Generates the typed colour table of the design system from its schema (see tokens.colors).

Output: <stem>_generated.h/.cpp with the palette constants, the `TokenColors` struct with one
QColor per role, the authored light and dark sets and a table of the roles for iteration.
"""
import argparse
import pathlib
import re
import sys

HEX = re.compile(r"^#([0-9A-Fa-f]{6})$")
NAME = re.compile(r"^[a-z][A-Za-z0-9]*$")


class SchemaError(Exception):
    pass


def parse(path: pathlib.Path):
    palette, roles = {}, []
    for number, raw in enumerate(path.read_text(encoding="utf-8").splitlines(), 1):
        line = raw.strip()
        if not line or line.startswith("#"):
            continue
        where = f"{path.name}:{number}"
        if line.startswith("palette "):
            parts = line.split()
            if len(parts) != 3 or not NAME.match(parts[1]) or not HEX.match(parts[2]):
                raise SchemaError(f"{where}: expected 'palette <name> <#RRGGBB>'")
            if parts[1] in palette:
                raise SchemaError(f"{where}: palette colour {parts[1]} defined twice")
            palette[parts[1]] = parts[2][1:].upper()
        elif line.startswith("role "):
            head, _, usage = line.partition("|")
            parts = head.split()
            if len(parts) != 4 or not NAME.match(parts[1]):
                raise SchemaError(f"{where}: expected 'role <name> <light> <dark> | <usage>'")
            if any(r["name"] == parts[1] for r in roles):
                raise SchemaError(f"{where}: role {parts[1]} defined twice")
            roles.append({"name": parts[1], "light": value(parts[2], palette, where),
                          "dark": value(parts[3], palette, where), "usage": usage.strip()})
        else:
            raise SchemaError(f"{where}: unknown line")
    if not roles:
        raise SchemaError(f"{path.name}: no roles")
    return palette, roles


def value(text: str, palette: dict, where: str):
    if text == "transparent":
        return ("000000", 0.0)
    colour, _, alpha = text.partition("@")
    if HEX.match(colour):
        rgb = colour[1:].upper()
    elif colour in palette:
        rgb = palette[colour]
    else:
        raise SchemaError(f"{where}: unknown colour {colour}")
    a = 1.0
    if alpha:
        try:
            a = float(alpha)
        except ValueError:
            raise SchemaError(f"{where}: bad alpha {alpha}") from None
        if not 0.0 <= a <= 1.0:
            raise SchemaError(f"{where}: alpha {alpha} outside 0..1")
    return (rgb, a)


def colour_expr(v):
    rgb, a = v
    r, g, b = (int(rgb[i:i + 2], 16) for i in (0, 2, 4))
    if a == 1.0:
        return f"QColor({r}, {g}, {b})"
    return f"withAlpha({r}, {g}, {b}, {a!r})"


def main() -> int:
    ap = argparse.ArgumentParser()
    ap.add_argument("--root", required=True)
    ap.add_argument("--out", required=True)
    ap.add_argument("schema")
    args = ap.parse_args()
    schema = pathlib.Path(args.schema).resolve()
    try:
        palette, roles = parse(schema)
    except SchemaError as e:
        print(f"error: {e}", file=sys.stderr)
        return 1
    rel = schema.parent.relative_to(pathlib.Path(args.root).resolve())
    stem = schema.stem
    out_dir = pathlib.Path(args.out) / rel
    out_dir.mkdir(parents=True, exist_ok=True)
    header = f"{rel.as_posix()}/{stem}_generated.h"

    h = ["// Generated from " + f"{rel.as_posix()}/{schema.name}" + " by ui/tools/generate_tokens.py. Do not edit.",
         "#pragma once", "", "#include <QColor>", "#include <array>", "", "namespace tobrix::ui {", "",
         "// Raw palette: the first tier. Screens never use it; roles refer to it.",
         "namespace palette {"]
    for name, rgb in palette.items():
        h.append(f"inline constexpr QRgb {name} = 0xFF{rgb};")
    h += ["}  // namespace palette", "",
          "// One colour per semantic role: the second tier.",
          "struct TokenColors {"]
    for r in roles:
        h.append(f"    QColor {r['name']};  // {r['usage']}")
    h += ["", "    bool operator==(const TokenColors&) const = default;", "};", "",
          f"inline constexpr int kTokenRoleCount = {len(roles)};", "",
          "struct TokenRole {",
          "    const char* name;",
          "    QColor TokenColors::*member;",
          "    const char* usage;",
          "};", "",
          "// The roles in field order.",
          "const std::array<TokenRole, kTokenRoleCount>& tokenRoles();",
          "const TokenColors& authoredLightColors();",
          "const TokenColors& authoredDarkColors();", "",
          "}  // namespace tobrix::ui", ""]

    c = [f"// Generated from {rel.as_posix()}/{schema.name} by ui/tools/generate_tokens.py. Do not edit.",
         f'#include "{header}"', "", "namespace tobrix::ui {", "", "namespace {", "",
         "QColor withAlpha(int r, int g, int b, double alpha) {",
         "    QColor c(r, g, b);",
         "    c.setAlphaF(static_cast<float>(alpha));",
         "    return c;",
         "}", "",
         "TokenColors makeLight() {", "    TokenColors t;"]
    for r in roles:
        c.append(f"    t.{r['name']} = {colour_expr(r['light'])};")
    c += ["    return t;", "}", "", "TokenColors makeDark() {", "    TokenColors t;"]
    for r in roles:
        c.append(f"    t.{r['name']} = {colour_expr(r['dark'])};")
    c += ["    return t;", "}", "", "}  // namespace", "",
          "const std::array<TokenRole, kTokenRoleCount>& tokenRoles() {",
          "    static const std::array<TokenRole, kTokenRoleCount> roles{{"]
    for r in roles:
        usage = r["usage"].replace("\\", "\\\\").replace('"', '\\"')
        c.append(f'        {{"{r["name"]}", &TokenColors::{r["name"]}, "{usage}"}},')
    c += ["    }};", "    return roles;", "}", "",
          "const TokenColors& authoredLightColors() {",
          "    static const TokenColors colors = makeLight();",
          "    return colors;", "}", "",
          "const TokenColors& authoredDarkColors() {",
          "    static const TokenColors colors = makeDark();",
          "    return colors;", "}", "",
          "}  // namespace tobrix::ui", ""]

    write(out_dir / f"{stem}_generated.h", "\n".join(h))
    write(out_dir / f"{stem}_generated.cpp", "\n".join(c))
    return 0


def write(path: pathlib.Path, text: str):
    if path.exists() and path.read_text(encoding="utf-8") == text:
        return
    path.write_text(text, encoding="utf-8")


if __name__ == "__main__":
    sys.exit(main())
