#!/usr/bin/env python3
"""Fails when a module includes a header of a module it may not depend on.

Includes are written from the repository root ("core/src/util/json.h"), so the first path
components name the module. The allowed direction is
core <- l10n <- api <- data <- ui <- features/* <- app <- host; platform/* folders sit
beside them; server may use core and api; testing/ is for tests only; testing/journeys drives the whole program and testing/ledger checks every layer's balances against the server, so both may use every module. l10n sits low because the
localisation layer needs neither the database nor the network: it declares the interfaces of its
catalog sources, and api and data implement them.

Beyond the order of the layers:
- ui/ is the design system: it sees neither the network (api/) nor the local store (data/);
  the features hand it values.
- A feature includes another feature only through what that one exports: the headers in its
  folder public/ ("features/friend/public/friend_link.h"), never its src/ or tests/.
- Inside a module, the lower parts never include the higher ones (INNER_FORBIDDEN).
"""
import pathlib
import re
import sys

LAYERS = ["core", "l10n", "api", "data", "ui", "features", "app"]
PLATFORM_LOW = {"platform/providers", "platform/sqlite", "platform/channel", "platform/preferences"}
# The file helpers (dialogs, picked files, the private folder) that other adapters build on.
PLATFORM_SHARED = {"platform/files"}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)
SOURCE_SUFFIXES = {".h", ".hpp", ".cpp", ".cc", ".mm"}
# (part, part it may not include): the query cache sits under the outbox and the coordinators;
# the HTTP client under the event stream built on it.
INNER_FORBIDDEN = [
    ("data/src/db/", "data/src/query/"),
    ("data/src/db/", "data/src/outbox/"),
    ("data/src/db/", "data/src/sync/"),
    ("data/src/db/", "data/src/realtime/"),
    ("data/src/query/", "data/src/outbox/"),
    ("data/src/query/", "data/src/sync/"),
    ("data/src/query/", "data/src/realtime/"),
    ("data/src/outbox/", "data/src/sync/"),
    ("data/src/outbox/", "data/src/realtime/"),
    ("api/src/api_client", "api/src/realtime/"),
    ("api/src/dto/", "api/src/realtime/"),
]


def module_of(rel: str) -> str:
    parts = rel.split("/")
    if parts[0] in ("platform", "features") and len(parts) > 1:
        return parts[0] + "/" + parts[1]
    if parts[0] == "testing" and len(parts) > 2 and parts[1] in ("journeys", "ledger"):
        return "testing/" + parts[1]
    return parts[0]


def exported_by_feature(include: str) -> bool:
    parts = include.split("/")
    return len(parts) > 3 and parts[2] == "public"


def inner_allowed(rel: str, include: str) -> bool:
    return not any(rel.startswith(low) and include.startswith(high) for low, high in INNER_FORBIDDEN)


def allowed(src: str, dst: str, is_test: bool, include: str = "") -> bool:
    if dst == "tobrix":  # tobrix/ is the generated build header folder
        return True
    if src == dst:
        return True
    if src.startswith("features/") and dst.startswith("features/"):
        return exported_by_feature(include)
    if src == "ui" and dst in ("api", "data"):
        return False
    if src in ("testing/journeys", "testing/ledger"):
        # The journeys drive the whole program, as its host does; the ledger check reads every
        # layer's figures against the server.
        return True
    if dst == "testing/journeys":
        return is_test
    if dst == "testing":
        return is_test or src.startswith("testing")
    if dst in PLATFORM_LOW:
        return True
    top_src, top_dst = src.split("/")[0], dst.split("/")[0]
    if src == "server":
        return dst in ("core", "api")
    if src == "host":
        return dst in ("app", "core") or dst.startswith("platform/")
    if src == "testing":
        return dst in ("core", "server") or dst.startswith("platform/")
    if top_src == "platform":
        # Adapters above the low platform libraries may use the layers below the UI.
        if dst in PLATFORM_SHARED:
            return src not in PLATFORM_LOW
        return dst in ("core", "api", "data", "l10n", "ui") and src not in PLATFORM_LOW
    if top_dst == "platform":
        return LAYERS.index(top_src) >= LAYERS.index("ui") if top_src in LAYERS else False
    if top_src in LAYERS and top_dst in LAYERS:
        return LAYERS.index(top_dst) <= LAYERS.index(top_src)
    return False


def main() -> int:
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else ".").resolve()
    modules = set(LAYERS) | {"platform", "host", "server", "testing"}
    errors = []
    for path in sorted(root.rglob("*")):
        if path.suffix not in SOURCE_SUFFIXES or not path.is_file():
            continue
        rel = path.relative_to(root).as_posix()
        if rel.split("/")[0] not in modules or "/fixtures/" in rel:
            continue
        src = module_of(rel)
        is_test = "/tests/" in rel or "/benchmarks/" in rel
        for include in INCLUDE.findall(path.read_text(encoding="utf-8", errors="replace")):
            if include.split("/")[0] not in modules and include.split("/")[0] != "tobrix":
                continue
            dst = module_of(include)
            if not allowed(src, dst, is_test, include):
                errors.append(f"{rel}: {src} may not include {include}")
            elif not inner_allowed(rel, include):
                errors.append(f"{rel}: {rel.rsplit('/', 1)[0]} may not include {include}")
    for e in errors:
        print(e)
    if errors:
        print(f"{len(errors)} forbidden include(s)")
        return 1
    print("layering ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
