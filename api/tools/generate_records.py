#!/usr/bin/env python3
"""Generates the C++ value records of one schema file (see api/src/dto/README.md).

usage: generate_records.py --root <source root> --out <generated root> <schema.records>

Writes <out>/<dir>/<stem>_records.h and .cpp, where <dir> is the schema's folder relative to the
source root, so the header is included as "<dir>/<stem>_records.h". Files are only rewritten when
their text changes.
"""
import argparse
import pathlib
import re
import sys

IDENT = re.compile(r"^[A-Za-z_][A-Za-z0-9_]*$")
SCALARS = {"text": "QString", "int": "qint64", "bool": "bool"}
BY_VALUE = {"qint64", "bool"}
RECORD_FLAGS = {"copy", "write-only"}
CPP_KEYWORDS = set(
    """alignas alignof and and_eq asm auto bitand bitor bool break case catch char char8_t char16_t
    char32_t class compl concept const consteval constexpr constinit const_cast continue co_await
    co_return co_yield decltype default delete do double dynamic_cast else enum explicit export extern
    false float for friend goto if inline int long mutable namespace new noexcept not not_eq nullptr
    operator or or_eq private protected public register reinterpret_cast requires return short signed
    sizeof static static_assert static_cast struct switch template this thread_local throw true try
    typedef typeid typename union unsigned using virtual void volatile wchar_t while xor xor_eq""".split()
)
RESERVED_FIELDS = {"fromJson", "toJson", "toString", "json", "other", "record", "copy", "fields"}
# Names the union class itself uses, so a union kind cannot have a field of that name.
RESERVED_KIND_FIELDS = {"value", "Kinds"}


class SchemaError(Exception):
    pass


# ----------------------------------------------------------------------------------------------
# Model


class Type:
    """text, int, bool, a named record/union/external, [element] or {value}."""

    def __init__(self, kind, inner=None, name=None):
        self.kind = kind  # "scalar", "named", "list", "map"
        self.inner = inner
        self.name = name

    def cpp(self):
        if self.kind == "scalar":
            return SCALARS[self.name]
        if self.kind == "named":
            return self.name
        if self.kind == "list":
            return f"QList<{self.inner.cpp()}>"
        return f"OrderedMap<{self.inner.cpp()}>"

    def named(self):
        if self.kind == "named":
            return [self.name]
        return self.inner.named() if self.inner else []

    def __eq__(self, other):
        return isinstance(other, Type) and self.cpp() == other.cpp()


class Field:
    def __init__(self, name, type_, optional, line):
        self.name = name
        self.type = type_
        self.optional = optional
        self.key = name
        self.omit_absent = False
        self.no_write = False
        self.default = None  # C++ literal
        self.missing_has = None  # key whose presence is the value when this one is missing
        self.any = False
        self.patch = False  # a Patch<T>: left out when absent, written (null included) when set
        self.whole = False  # integers only: a number with a fraction fails the reading
        self.write_as = None  # C++ literal always written in place of the value
        self.kept_kind = None  # wire name, for the kind name a union kind keeps
        self.doc = []
        self.line = line

    def value_type(self):
        t = self.type.cpp()
        if self.patch:
            return f"Patch<{t}>"
        return f"std::optional<{t}>" if self.optional else t

    def by_value(self):
        return not self.patch and self.type.cpp() in BY_VALUE


class Record:
    def __init__(self, name, flags, doc, line):
        self.name = name
        self.copy = "copy" in flags
        self.write_only = "write-only" in flags
        self.doc = doc
        self.fields = []
        self.union = None  # (union, wire name) for a union kind
        self.line = line

    def text_name(self):
        return f"{self.union[0].name}.{self.union[1]}" if self.union else self.name

    def compared(self):
        return [f for f in self.fields if f.kept_kind is None]


class Union:
    def __init__(self, name, key, doc, line):
        self.name = name
        self.key = key
        self.doc = doc
        self.kinds = []  # (wire, record name)
        self.line = line


class Schema:
    def __init__(self, path):
        self.path = path
        self.uses = []
        self.externals = {}  # name -> header
        self.items = []  # Records and Unions in file order

    def names(self):
        return {item.name for item in self.items}


# ----------------------------------------------------------------------------------------------
# Parsing


def parse_type(text, line):
    optional = text.endswith("?")
    if optional:
        text = text[:-1]

    def base(s):
        if s.startswith("[") and s.endswith("]"):
            return Type("list", inner=base(s[1:-1]))
        if s.startswith("{") and s.endswith("}"):
            return Type("map", inner=base(s[1:-1]))
        if s in SCALARS:
            return Type("scalar", name=s)
        if IDENT.match(s) and s[0].isupper():
            return Type("named", name=s)
        raise SchemaError(f"line {line}: unknown type '{s}'")

    return base(text), optional


def literal(value, field, line):
    cpp = field.type.cpp()
    if cpp == "bool" and value in ("true", "false"):
        return value
    if cpp == "qint64" and re.fullmatch(r"-?[0-9]+", value):
        return value
    if cpp == "QString" and len(value) >= 2 and value[0] == value[-1] == '"':
        return f"QStringLiteral({value})"
    raise SchemaError(f"line {line}: default '{value}' does not fit the type of '{field.name}'")


def parse_field(tokens, doc, line):
    if len(tokens) < 2:
        raise SchemaError(f"line {line}: a field needs a name and a type")
    name = tokens[0]
    if not IDENT.match(name) or name in CPP_KEYWORDS or name in RESERVED_FIELDS:
        raise SchemaError(f"line {line}: '{name}' cannot be a field name (give another name and key=...)")
    type_, optional = parse_type(tokens[1], line)
    field = Field(name, type_, optional, line)
    field.doc = doc
    for flag in tokens[2:]:
        if flag.startswith("key="):
            field.key = flag[4:]
        elif flag == "omit-absent":
            field.omit_absent = True
        elif flag == "no-write":
            field.no_write = True
        elif flag == "any":
            field.any = True
        elif flag == "patch":
            field.patch = True
        elif flag == "whole":
            field.whole = True
        elif flag.startswith("write-as="):
            field.write_as = literal(flag[9:], field, line)
        elif flag.startswith("default="):
            field.default = literal(flag[8:], field, line)
        elif flag.startswith("missing=has:"):
            field.missing_has = flag[12:]
        else:
            raise SchemaError(f"line {line}: unknown field flag '{flag}'")
    if field.omit_absent and not optional:
        raise SchemaError(f"line {line}: omit-absent needs an optional field ('{name}')")
    if (field.default or field.missing_has) and optional:
        raise SchemaError(f"line {line}: a field with a default is never absent; drop the '?' ('{name}')")
    if field.missing_has and not field.default:
        raise SchemaError(f"line {line}: missing=has:... needs a default for the constructor ('{name}')")
    if field.missing_has and type_.cpp() != "bool":
        raise SchemaError(f"line {line}: missing=has:... needs a bool field ('{name}')")
    if field.patch and (optional or field.default or field.omit_absent):
        raise SchemaError(f"line {line}: a patch field is never optional, defaulted or omit-absent ('{name}')")
    if field.whole and "qint64" not in type_.cpp():
        raise SchemaError(f"line {line}: 'whole' is for integer fields ('{name}')")
    if field.write_as and (optional or field.patch or field.no_write):
        raise SchemaError(f"line {line}: write-as needs a required field that is written ('{name}')")
    if field.any and (optional or type_.kind != "named"):
        raise SchemaError(f"line {line}: 'any' is for a required field of an external type ('{name}')")
    return field


def split_comment(raw):
    if "#" in raw:
        code, comment = raw.split("#", 1)
        return code.rstrip(), comment.strip()
    return raw.rstrip(), ""


def parse(path):
    schema = Schema(path)
    current = None
    doc = []
    for number, raw in enumerate(path.read_text(encoding="utf-8").splitlines(), start=1):
        code, comment = split_comment(raw)
        if not code.strip():
            # Comment lines right above a record, union or field document it.
            if comment:
                doc.append(comment)
            else:
                doc = []
            continue
        tokens = code.split()
        if raw.startswith((" ", "\t")):
            if current is None:
                raise SchemaError(f"line {number}: indented line outside a record or union")
            if isinstance(current, Record):
                current.fields.append(parse_field(tokens, doc + ([comment] if comment else []), number))
                doc = []
            else:
                if len(tokens) != 2 or not IDENT.match(tokens[1]):
                    raise SchemaError(f"line {number}: a union kind is '<wire name> <Record>'")
                current.kinds.append((tokens[0], tokens[1]))
                doc = []
            continue
        head = tokens[0]
        if head == "use" and len(tokens) == 2:
            schema.uses.append(tokens[1])
            current = None
        elif head == "external" and len(tokens) == 3 and tokens[2].startswith('"'):
            schema.externals[tokens[1]] = tokens[2].strip('"')
            current = None
        elif head == "record" and len(tokens) >= 2 and IDENT.match(tokens[1]):
            unknown = set(tokens[2:]) - RECORD_FLAGS
            if unknown:
                raise SchemaError(f"line {number}: unknown record flag(s) {sorted(unknown)}")
            current = Record(tokens[1], tokens[2:], doc, number)
            schema.items.append(current)
        elif head == "union" and len(tokens) == 3 and tokens[2].startswith("key="):
            current = Union(tokens[1], tokens[2][4:], doc, number)
            schema.items.append(current)
        else:
            raise SchemaError(f"line {number}: cannot read '{code.strip()}'")
        doc = []
    return schema


# ----------------------------------------------------------------------------------------------
# Checks


def resolve(schema):
    by_name = {}
    for item in schema.items:
        if item.name in by_name:
            raise SchemaError(f"line {item.line}: '{item.name}' is declared twice")
        by_name[item.name] = item
    known = set(by_name) | set(schema.externals)
    for family in schema.uses:
        used = schema.path.parent / f"{family}.records"
        if not used.exists():
            raise SchemaError(f"use {family}: {used} does not exist")
        other = parse(used)
        known |= other.names() | set(other.externals)

    for item in schema.items:
        if isinstance(item, Union):
            if not IDENT.match(item.key):
                raise SchemaError(f"line {item.line}: the discriminator must be a plain name")
            if not item.kinds:
                raise SchemaError(f"line {item.line}: union {item.name} has no kinds")
            for wire, record_name in item.kinds:
                record = by_name.get(record_name)
                if not isinstance(record, Record):
                    raise SchemaError(f"line {item.line}: kind {record_name} is not a record of this file")
                if record.union:
                    raise SchemaError(f"line {item.line}: {record_name} is already a kind of {record.union[0].name}")
                if record.write_only:
                    raise SchemaError(f"line {item.line}: a union kind needs a reader ({record_name})")
                clash = [f.name for f in record.fields if f.name in RESERVED_KIND_FIELDS]
                if clash:
                    raise SchemaError(f"line {item.line}: a union kind cannot have a field named '{clash[0]}' ({record_name})")
                record.union = (item, wire)
                kept = Field(item.key, Type("scalar", name="text"), False, item.line)
                kept.kept_kind = wire
                kept.default = f'QStringLiteral("{wire}")'
                record.fields.append(kept)

    for item in schema.items:
        if not isinstance(item, Record):
            continue
        names, keys = set(), set()
        for field in item.fields:
            if field.name in names:
                raise SchemaError(f"line {field.line}: field '{field.name}' is declared twice in {item.name}")
            if field.key in keys:
                raise SchemaError(f"line {field.line}: key '{field.key}' is used twice in {item.name}")
            names.add(field.name)
            keys.add(field.key)
            for name in field.type.named():
                if name not in known:
                    raise SchemaError(f"line {field.line}: unknown type '{name}'")
            if field.any and field.type.name not in schema.externals:
                raise SchemaError(f"line {field.line}: 'any' is for external types ('{field.name}')")
        for field in item.fields:
            if field.missing_has and field.missing_has not in keys:
                raise SchemaError(f"line {field.line}: missing=has:{field.missing_has} names no key of {item.name}")
    return by_name


def ordered(schema, by_name):
    """Items in file order, each after the items of this file that it holds by value."""
    result, state = [], {}

    def visit(item, chain):
        if state.get(item.name) == "done":
            return
        if state.get(item.name) == "visiting":
            raise SchemaError(f"records hold each other: {' -> '.join(chain + [item.name])}")
        state[item.name] = "visiting"
        if isinstance(item, Record):
            needs = [n for f in item.fields for n in f.type.named()]
        else:
            needs = [record for _, record in item.kinds]
        for name in needs:
            if name in by_name:
                visit(by_name[name], chain + [item.name])
        state[item.name] = "done"
        result.append(item)

    for item in schema.items:
        visit(item, [])
    return result


# ----------------------------------------------------------------------------------------------
# C++ output


def upper_first(name):
    return name[0].upper() + name[1:]


def camel(wire):
    parts = [p for p in re.split(r"[^A-Za-z0-9]+", wire) if p]
    return "".join(upper_first(p) for p in parts)


def doc_lines(lines, indent=""):
    return [f"{indent}// {line}" for line in lines]


def record_header(record):
    n = record.name
    out = doc_lines(record.doc)
    out.append(f"class {n} {{")
    out.append("public:")
    out.append("    struct Fields {")
    for f in record.fields:
        if f.default:
            out.append(f"        {f.value_type()} {f.name} = {f.default};")
        elif f.optional or f.patch:
            out.append(f"        {f.value_type()} {f.name};")
        else:
            out.append(f"        Required<{f.value_type()}> {f.name};")
    out.append("    };")
    out.append("")
    out.append(f"    explicit {n}(Fields fields);")
    out.append("")
    if not record.write_only:
        out.append(f"    static {n} fromJson(const core::Json& json);")
    out.append("    core::Json toJson() const;")
    out.append("    QString toString() const;")
    out.append(f"    bool operator==(const {n}& other) const;")
    out.append("")
    for f in record.fields:
        if f.doc:
            out += doc_lines(f.doc, "    ")
        elif f.kept_kind:
            out.append(f'    // The kind name this value was read with ("{f.kept_kind}" unless the JSON said otherwise).')
        t = f.value_type()
        ret = t if f.by_value() else f"const {t}&"
        out.append(f"    {ret} {f.name}() const {{ return {f.name}_; }}")
    if record.copy:
        out.append("")
        out.append("    // Copies with one field replaced; an optional field can be set back to absent.")
        for f in record.fields:
            out.append(f"    {n} with{upper_first(f.name)}({f.value_type()} {f.name}) const;")
    out.append("")
    out.append("private:")
    for f in record.fields:
        out.append(f"    {f.value_type()} {f.name}_;")
    out.append("};")
    out.append("")
    out.append(f"size_t qHash(const {n}& record, size_t seed = 0);")
    return out


def reader_expression(f):
    t = f.type.cpp()
    rule = ", NumberRule::whole" if f.whole else ""
    if f.patch:
        return f'in.patch<{t}>("{f.key}"{rule})'
    if f.any:
        return f'{t}::fromJson(in.any("{f.key}"))'
    if f.missing_has:
        return f'in.optional<{t}>("{f.key}").value_or(in.hasKey("{f.missing_has}"))'
    if f.default:
        return f'in.optional<{t}>("{f.key}"{rule}).value_or({f.default})'
    if f.optional:
        return f'in.optional<{t}>("{f.key}"{rule})'
    return f'in.required<{t}>("{f.key}"{rule})'


def record_source(record):
    n = record.name
    out = []
    inits = []
    for f in record.fields:
        source = f"fields.{f.name}" if (f.optional or f.default or f.patch) else f"fields.{f.name}.value"
        inits.append(f"{f.name}_({source})" if f.by_value() else f"{f.name}_(std::move({source}))")
    if inits:
        out.append(f"{n}::{n}(Fields fields)")
        out.append("    : " + ",\n      ".join(inits) + " {}")
    else:
        out.append(f"{n}::{n}(Fields /*fields*/) {{}}")
    out.append("")

    if not record.write_only:
        out.append(f"{n} {n}::fromJson(const core::Json& json) {{")
        out.append(f'    ObjectReader in(json, "{n}");')
        out.append(f"    return {n}({{")
        for f in record.fields:
            out.append(f"        .{f.name} = {reader_expression(f)},")
        out.append("    });")
        out.append("}")
        out.append("")

    written = [f for f in record.fields if not f.no_write]
    # A union kind writes its kept kind name last.
    written = [f for f in written if not f.kept_kind] + [f for f in written if f.kept_kind]
    out.append(f"core::Json {n}::toJson() const {{")
    out.append(f"    ObjectWriter out({len(written)});")
    for f in written:
        if f.write_as:
            out.append(f'    out.write<{f.type.cpp()}>("{f.key}", {f.write_as});')
            continue
        call = "writeIfPresent" if f.omit_absent else "writePatch" if f.patch else "write"
        out.append(f'    out.{call}("{f.key}", {f.name}_);')
    out.append("    return out.finish();")
    out.append("}")
    out.append("")

    out.append(f"QString {n}::toString() const {{")
    out.append(f'    TextForm text("{record.text_name()}");')
    for f in record.compared():
        # The field's own (wire) name, also where C++ needs another one ("friend").
        out.append(f'    text.field("{f.key}", {f.name}_);')
    out.append("    return text.finish();")
    out.append("}")
    out.append("")

    compared = record.compared()
    out.append(f"bool {n}::operator==(const {n}& other) const {{")
    if compared:
        terms = [f"{f.name}_ == other.{f.name}_" for f in compared]
        out.append("    return " + " &&\n           ".join(terms) + ";")
    else:
        out.append("    (void)other;")
        out.append("    return true;")
    out.append("}")
    out.append("")

    if record.copy:
        for f in record.fields:
            out.append(f"{n} {n}::with{upper_first(f.name)}({f.value_type()} {f.name}) const {{")
            out.append(f"    {n} copy = *this;")
            out.append(f"    copy.{f.name}_ = {f.name};" if f.by_value() else f"    copy.{f.name}_ = std::move({f.name});")
            out.append("    return copy;")
            out.append("}")
            out.append("")

    out.append(f"size_t qHash(const {n}& record, size_t seed) {{")
    out.append(f'    RecordHash hash(seed, "{n}");')
    for f in compared:
        out.append(f"    hash.add(record.{f.name}());")
    out.append("    return hash.value();")
    out.append("}")
    return out


def common_fields(union, by_name):
    kinds = [by_name[record] for _, record in union.kinds]
    first = kinds[0]
    result = []
    for f in first.fields:
        if all(any(g.name == f.name and g.value_type() == f.value_type() for g in k.fields) for k in kinds[1:]):
            result.append(f)
    return result


def union_header(union, by_name):
    n = union.name
    kinds = [(wire, record) for wire, record in union.kinds]
    variant = f"std::variant<{', '.join(r for _, r in kinds)}>"
    out = doc_lines(union.doc)
    out.append(f"class {n} {{")
    out.append("public:")
    out.append(f"    using Kinds = {variant};")
    out.append("")
    for _, record in kinds:
        out.append(f"    {n}({record} kind) : value_(std::move(kind)) {{}}")
    out.append("")
    out.append(f"    // Reads the kind that \"{union.key}\" names; fails for any other value.")
    out.append(f"    static {n} fromJson(const core::Json& json);")
    out.append("    core::Json toJson() const;")
    out.append("    QString toString() const;")
    out.append(f"    bool operator==(const {n}& other) const {{ return value_ == other.value_; }}")
    out.append("")
    out.append("    const Kinds& value() const { return value_; }")
    for wire, record in kinds:
        out.append(f"    const {record}* as{camel(wire)}() const {{ return std::get_if<{record}>(&value_); }}")
    shared = common_fields(union, by_name)
    if shared:
        out.append("")
        out.append("    // Fields that every kind has.")
        for f in shared:
            t = f.value_type()
            ret = t if f.by_value() else f"const {t}&"
            out.append(f"    {ret} {f.name}() const;")
    out.append("")
    out.append("private:")
    out.append("    Kinds value_;")
    out.append("};")
    out.append("")
    out.append(f"size_t qHash(const {n}& value, size_t seed = 0);")
    return out


def union_source(union, by_name):
    n = union.name
    out = [f"{n} {n}::fromJson(const core::Json& json) {{"]
    out.append(f'    ObjectReader in(json, "{n}");')
    out.append(f'    const core::Json& kind = in.any("{union.key}");')
    for wire, record in union.kinds:
        out.append(f'    if (kind == "{wire}") {{')
        out.append(f"        return {record}::fromJson(json);")
        out.append("    }")
    out.append(f'    in.failUnionKind("{union.key}", kind);')
    out.append("}")
    out.append("")
    out.append(f"core::Json {n}::toJson() const {{")
    out.append("    return std::visit([](const auto& kind) { return kind.toJson(); }, value_);")
    out.append("}")
    out.append("")
    out.append(f"QString {n}::toString() const {{")
    out.append("    return std::visit([](const auto& kind) { return kind.toString(); }, value_);")
    out.append("}")
    out.append("")
    for f in common_fields(union, by_name):
        t = f.value_type()
        ret = t if f.by_value() else f"const {t}&"
        out.append(f"{ret} {n}::{f.name}() const {{")
        out.append(f"    return std::visit([](const auto& kind) -> {ret} {{ return kind.{f.name}(); }}, value_);")
        out.append("}")
        out.append("")
    out.append(f"size_t qHash(const {n}& value, size_t seed) {{")
    out.append("    return std::visit([seed](const auto& kind) { return qHash(kind, seed); }, value.value());")
    out.append("}")
    return out


def generate(schema_path, root, out_root):
    schema = parse(schema_path)
    by_name = resolve(schema)
    items = ordered(schema, by_name)
    rel_dir = schema_path.parent.resolve().relative_to(root.resolve()).as_posix()
    stem = schema_path.stem
    header_include = f"{rel_dir}/{stem}_records.h"
    banner = (
        f"// Generated by api/tools/generate_records.py from {rel_dir}/{schema_path.name}; "
        "edit the schema, not this file."
    )

    h = [banner, "#pragma once", ""]
    std_includes = ["<QList>", "<QString>", "<optional>"]
    if any(isinstance(i, Union) for i in items):
        std_includes.append("<variant>")
    h += [f"#include {i}" for i in std_includes]
    h.append("")
    project = ['"api/src/dto/record_support.h"']
    project += [f'"{rel_dir}/{family}_records.h"' for family in schema.uses]
    project += [f'"{header}"' for header in schema.externals.values()]
    h += [f"#include {i}" for i in sorted(set(project))]
    h += ["", "namespace tobrix::api {", ""]
    for item in items:
        h += record_header(item) if isinstance(item, Record) else union_header(item, by_name)
        h.append("")
    h += ["}  // namespace tobrix::api", ""]

    c = [banner, f'#include "{header_include}"', "", "namespace tobrix::api {", ""]
    for item in items:
        c += record_source(item) if isinstance(item, Record) else union_source(item, by_name)
        c.append("")
    c += ["}  // namespace tobrix::api", ""]

    target = out_root / rel_dir
    target.mkdir(parents=True, exist_ok=True)
    for name, lines in ((f"{stem}_records.h", h), (f"{stem}_records.cpp", c)):
        path = target / name
        text = "\n".join(lines)
        if not path.exists() or path.read_text(encoding="utf-8") != text:
            path.write_text(text, encoding="utf-8")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--root", required=True, type=pathlib.Path)
    parser.add_argument("--out", required=True, type=pathlib.Path)
    parser.add_argument("schemas", nargs="+", type=pathlib.Path)
    args = parser.parse_args()
    for schema in args.schemas:
        try:
            generate(schema, args.root, args.out)
        except SchemaError as error:
            print(f"{schema}: {error}", file=sys.stderr)
            return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
