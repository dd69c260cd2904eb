#!/usr/bin/env python3
"""Deterministic generator of a synthetic home folder for benchmarking and
checking a leftovers scanner.

    python3 make_tree.py OUT [--scale small|medium|large|N] [--seed S] [--jobs J]

OUT becomes the home folder.  Next to it, OUT.manifest.json lists the tree's
totals and, for two reference rule sets defined below ("basic" and
"idle90"), the expected findings with their logical sizes, plus each rule set
in the project's rules.json form.

Sizes are logical: the sum of st_size of every non-directory entry below a
finding (symbolic links by their own size, never followed; directories 0; a
hard-linked file once per name).  Filler files are sparse (ftruncate), so a
1.5M-entry tree with hundreds of GB of logical size costs only inodes and
directory blocks on disk.

The same seed and scale give the same tree (names, sizes, links, contents);
only time stamps are relative to the moment of generation ("now" in the
manifest).  Units of work are seeded independently, so --jobs does not change
the result.

Findings are derived twice: the unit generators record what they planted for
the "basic" rule set, and an independent reference walk over the finished tree
finds them again; the script fails if the two disagree.  The walk is fd-based
(openat), so it also reaches the deep oddity whose path is longer than
PATH_MAX.
"""

import argparse
import base64
import fnmatch
import hashlib
import math
import json
import multiprocessing
import os
import random
import stat
import sys
import time

DAY = 86400.0
SCALES = {"small": 20_000, "medium": 300_000, "large": 1_500_000}

# ---------------------------------------------------------------------------
# Reference rule sets (the project's rules.json form) and safety list
# ---------------------------------------------------------------------------


def _rule(rid, cat, mtype, value, desc, risk="safe", markers=None, idle=None):
    r = {"id": rid, "category": cat, "match": {"type": mtype, "value": value},
         "enabled": True}
    if idle is not None:
        r["requireProjectIdleDays"] = idle
    if markers is not None:
        r["projectMarkers"] = markers
    r["description"] = desc
    r["riskLevel"] = risk
    return r


def rule_set(idle=None):
    return [
        _rule("ai.ollama", "aiTool", "structure", "ollamaStore", "Ollama model"),
        _rule("ai.diffusion", "modelCache", "structure", "diffusionModels", "Diffusion model file"),
        _rule("ai.huggingface", "modelCache", "structure", "huggingFaceRepo", "Hugging Face cache repository"),
        _rule("cache.pip", "devLeftover", "path", "~/.cache/pip", "pip download cache"),
        _rule("cache.npm", "devLeftover", "path", "~/.npm/_cacache", "npm content cache"),
        _rule("dev.node_modules", "devLeftover", "dirName", "node_modules", "Node.js dependencies",
              markers=["package.json"], idle=idle),
        _rule("dev.rust_target", "devLeftover", "dirName", "target", "Rust build output",
              markers=["Cargo.toml"], idle=idle),
        _rule("dev.venv", "devLeftover", "dirName", ".venv", "Python virtual environment", idle=idle),
        _rule("dev.pycache", "devLeftover", "dirName", "__pycache__", "Python bytecode cache"),
    ]


RULE_SETS = {"basic": rule_set(None), "idle90": rule_set(90)}

# The safety list: home-relative protected paths, one prefix, and every ".git".
PROTECTED_PATHS = [
    "Library/Keychains", "Library/Mail", "Library/Photos", "Library/Messages",
    "Library/Mobile Documents", "Library/CloudStorage", "Library/Group Containers",
    "Library/Application Support/MobileSync", ".ssh", ".gnupg", "Desktop", "Music",
    "Pictures", "Movies", "Public", "Library/Accounts",
    "Library/Application Support/AddressBook", "Library/Application Support/CallHistoryDB",
    "Library/Application Support/CloudDocs", "Library/Application Support/FileProvider",
    "Library/Application Support/Knowledge", "Library/Assistant",
    "Library/Autosave Information", "Library/Biome", "Library/Calendars",
    "Library/ContainerManager", "Library/Cookies", "Library/Daemon Containers",
    "Library/DoNotDisturb", "Library/HomeKit", "Library/IdentityServices",
    "Library/Metadata", "Library/PersonalizationPortrait", "Library/Reminders",
    "Library/Safari", "Library/Sharing", "Library/Shortcuts", "Library/StickerKit",
    "Library/Suggestions", "Library/Trial", "Library/Weather",
]
PROTECTED_PREFIX = "Library/Containers/com.apple."
NON_PROJECT_FOLDERS = {
    ".vscode", ".vscode-insiders", ".cursor", ".windsurf", ".nvm", ".fnm", ".volta", ".bun",
    ".npm", ".pnpm", ".yarn", ".deno", ".pyenv", ".rye", ".local", ".cargo", ".rustup",
    ".gradle", ".m2", ".sdkman", ".asdf", ".rbenv", ".gem", ".conda", "anaconda3",
    "miniconda3", "miniforge3", ".oh-my-zsh", ".config", "Library", "Applications",
}
MODEL_EXTS = {"safetensors", "ckpt", "pt", "pth", "gguf", "bin", "onnx", "sft"}
HF_PREFIXES = ("models--", "datasets--", "spaces--")
OLLAMA_DEFAULT_REGISTRY = "registry.ollama.ai"
DIGEST_OK = set("0123456789abcdef")

# ---------------------------------------------------------------------------
# Builder: creates entries below the home folder and counts them
# ---------------------------------------------------------------------------

FILE_FLAGS = os.O_WRONLY | os.O_CREAT | os.O_EXCL | os.O_CLOEXEC


def enc(p):
    return p if isinstance(p, bytes) else os.fsencode(p)


def names_at(fd):
    """Entry names of an open folder, as bytes (os.scandir(fd) gives str)."""
    with os.scandir(fd) as it:
        return [os.fsencode(e.name) for e in it]


class Builder:
    def __init__(self, home):
        self.home = enc(home)
        self.n = 0
        self.planted = []     # (rule id, rel path bytes) for the basic rule set

    def ab(self, rel):
        return self.home + b"/" + enc(rel)

    def d(self, rel):
        os.mkdir(self.ab(rel))
        self.n += 1
        return rel

    def f(self, rel, size=0, data=None):
        fd = os.open(self.ab(rel), FILE_FLAGS, 0o644)
        try:
            if data is not None:
                os.write(fd, enc(data))
            elif size:
                os.ftruncate(fd, size)   # sparse: logical size, no blocks
        finally:
            os.close(fd)
        self.n += 1

    def ln(self, rel, target):
        os.symlink(enc(target), self.ab(rel))
        self.n += 1

    def hl(self, rel, src_rel):
        os.link(self.ab(src_rel), self.ab(rel))
        self.n += 1

    def fifo(self, rel):
        os.mkfifo(self.ab(rel))
        self.n += 1

    def age(self, rel, days):
        t = NOW - days * DAY
        os.utime(self.ab(rel), (t, t), follow_symlinks=False)

    def plant(self, rule, rel):
        self.planted.append((rule, enc(rel)))


NOW = time.time()  # replaced by the value passed to workers

# ---------------------------------------------------------------------------
# Names and sizes
# ---------------------------------------------------------------------------

SYL = ["ba", "co", "da", "fe", "gi", "ho", "ju", "ka", "li", "mo", "nu", "pa", "qui", "ro",
       "sa", "te", "vi", "wo", "xa", "ze", "lo", "ri", "tu", "ne", "mi", "po", "se", "ta",
       "ly", "ex", "or", "an", "el", "um", "ion", "ark", "zen", "dex", "pix", "net"]
EXT_SRC = {"js": [".js", ".mjs", ".ts", ".tsx", ".css", ".json", ".md"],
           "py": [".py", ".py", ".py", ".txt", ".cfg", ".json"],
           "rs": [".rs", ".rs", ".rs", ".toml", ".md"],
           "java": [".java", ".java", ".xml", ".properties"],
           "go": [".go", ".go", ".go", ".mod", ".md"]}
DOC_EXT = [".pdf", ".docx", ".xlsx", ".md", ".txt", ".pptx", ".csv", ".odt", ".png", ".jpg",
           ".zip", ".html", ".json", ".tex", ".bib"]


def word(rng, a=2, b=3):
    return "".join(rng.choice(SYL) for _ in range(rng.randint(a, b)))


def uniq(rng, used, fn):
    for _ in range(1000):
        w = fn()
        if w not in used:
            used.add(w)
            return w
    w = fn() + "-" + str(len(used))
    used.add(w)
    return w


def small(rng, median=1500, cap=400_000):
    return int(min(rng.lognormvariate(math.log(median), 1.3), cap))


def hexs(rng, n):
    return "%0*x" % (n, rng.getrandbits(4 * n))


# ---------------------------------------------------------------------------
# Building blocks
# ---------------------------------------------------------------------------

def src_tree(b, rel, rng, budget, lang, depth=0):
    """Ordinary source files and folders; matches nothing by itself."""
    used = set()
    n = 0
    while n < budget:
        if depth < 4 and rng.random() < 0.18 and budget - n > 6:
            sub = uniq(rng, used, lambda: word(rng, 1, 2))
            b.d(f"{rel}/{sub}")
            take = rng.randint(3, max(3, (budget - n) // 2))
            n += 1 + src_tree(b, f"{rel}/{sub}", rng, take, lang, depth + 1)
        else:
            name = uniq(rng, used, lambda: word(rng) + rng.choice(EXT_SRC[lang]))
            b.f(f"{rel}/{name}", small(rng, 3000))
            n += 1
    return n


def git_dir(b, rel, rng, budget, mtime_days=None):
    """A .git folder (protected: the engine never enters it)."""
    g = f"{rel}/.git"
    b.d(g)
    b.f(f"{g}/HEAD", data="ref: refs/heads/main\n")
    b.f(f"{g}/config", data="[core]\n\trepositoryformatversion = 0\n\tbare = false\n")
    b.f(f"{g}/description", data="Unnamed repository\n")
    b.f(f"{g}/index", small(rng, 20_000))
    for d in ("hooks", "info", "logs", "logs/refs", "logs/refs/heads", "objects", "objects/pack",
              "objects/info", "refs", "refs/heads", "refs/tags"):
        b.d(f"{g}/{d}")
    for h in ("applypatch-msg", "commit-msg", "fsmonitor-watchman", "post-update", "pre-applypatch",
              "pre-commit", "pre-merge-commit", "pre-push", "pre-rebase", "pre-receive",
              "prepare-commit-msg", "push-to-checkout", "update"):
        b.f(f"{g}/hooks/{h}.sample", small(rng, 1500, 5000))
    b.f(f"{g}/info/exclude", data="# git ls-files --others --exclude-from=.git/info/exclude\n")
    b.f(f"{g}/logs/HEAD", small(rng, 2000))
    b.f(f"{g}/logs/refs/heads/main", small(rng, 2000))
    b.f(f"{g}/refs/heads/main", data=hexs(rng, 40) + "\n")
    n = 40
    if rng.random() < 0.5:
        p = hexs(rng, 40)
        b.f(f"{g}/objects/pack/pack-{p}.pack", small(rng, 2_000_000, 300_000_000))
        b.f(f"{g}/objects/pack/pack-{p}.idx", small(rng, 50_000))
        n += 2
    fan = set()
    while n < budget:
        xx = "%02x" % rng.randrange(256)
        if xx not in fan:
            fan.add(xx)
            b.d(f"{g}/objects/{xx}")
            n += 1
        b.f(f"{g}/objects/{xx}/{hexs(rng, 38)}", small(rng, 400, 100_000))
        n += 1
    return n


def package(b, rel, rng, budget, name, depth, pycache_pkg=False):
    """One npm package folder (inside node_modules)."""
    b.d(rel)
    b.f(f"{rel}/package.json", data=json.dumps(
        {"name": name, "version": f"{rng.randint(0, 9)}.{rng.randint(0, 30)}.{rng.randint(0, 20)}",
         "main": "index.js", "license": "MIT"}, indent=2) + "\n")
    n = 2
    for extra in ("README.md", "LICENSE", "index.js"):
        if rng.random() < 0.85:
            b.f(f"{rel}/{extra}", small(rng, 2500))
            n += 1
    if rng.random() < 0.3:
        b.f(f"{rel}/CHANGELOG.md", small(rng, 8000))
        n += 1
    bins = []
    if rng.random() < 0.15:
        b.d(f"{rel}/bin")
        b.f(f"{rel}/bin/cli.js", small(rng, 2000))
        bins.append("bin/cli.js")
        n += 2
    if pycache_pkg:  # node-gyp style: python inside a package
        b.d(f"{rel}/gyp")
        for m in ("__init__", "common", "input", "generator"):
            b.f(f"{rel}/gyp/{m}.py", small(rng, 9000))
        b.d(f"{rel}/gyp/__pycache__")
        for m in ("__init__", "common", "input"):
            b.f(f"{rel}/gyp/__pycache__/{m}.cpython-311.pyc", small(rng, 12000))
        n += 9
    dirs = rng.sample(["lib", "dist", "esm", "cjs", "types", "src", "build"], rng.randint(1, 3))
    left = max(0, budget - n)
    for i, dname in enumerate(dirs):
        share = left // (len(dirs) - i)
        left -= share
        if share <= 0:
            continue
        b.d(f"{rel}/{dname}")
        n += 1 + src_tree(b, f"{rel}/{dname}", rng, max(1, share - 1), "js", 2)
    # occasional huge file (bundled compiler, native binary): sparse
    if rng.random() < 0.01:
        b.f(f"{rel}/{word(rng)}.node", rng.randint(5_000_000, 60_000_000))
        n += 1
    return n, bins


def node_modules(b, rel, rng, budget, depth=0, store=None, dangling_bin=False):
    """A node_modules folder with nested packages, .bin symlinks, a lock file.
    store: list of pnpm-store files to hard-link a few files from."""
    b.d(rel)
    b.f(f"{rel}/.package-lock.json", small(rng, 30_000, 2_000_000))
    b.d(f"{rel}/.bin")
    n = 3
    used = set()
    scopes = {}
    gyp_done = False
    while n < budget:
        if rng.random() < 0.12:
            scope = "@" + word(rng, 1, 2)
            if scope not in scopes:
                if scope in used:
                    continue
                used.add(scope)
                b.d(f"{rel}/{scope}")
                scopes[scope] = set()
                n += 1
            pname = uniq(rng, scopes[scope], lambda: word(rng))
            full = f"{scope}/{pname}"
        else:
            pname = uniq(rng, used, lambda: word(rng) + rng.choice(["", "", "-js", "-core", "-utils"]))
            full = pname
        size = min(budget - n, max(4, int(rng.lognormvariate(2.6, 1.0))))
        gyp = (not gyp_done and depth == 0 and budget > 400 and rng.random() < 0.05)
        gyp_done = gyp_done or gyp
        k, bins = package(b, f"{rel}/{full}", rng, size, full, depth, pycache_pkg=gyp)
        n += k
        for bn in bins:
            cmd = uniq(rng, used, lambda: word(rng, 1, 2))
            b.ln(f"{rel}/.bin/{cmd}", f"../{full}/{bn}")
            n += 1
        if depth < 2 and rng.random() < 0.08 and budget - n > 20:
            nb = min(budget - n, rng.randint(8, 80))
            n += node_modules(b, f"{rel}/{full}/node_modules", rng, nb, depth + 1)
        if store and rng.random() < 0.3:
            src = rng.choice(store)
            b.hl(f"{rel}/{full}/{word(rng)}.store.js", src)
            n += 1
    if dangling_bin:
        b.ln(f"{rel}/.bin/{word(rng)}-gone", "../missing-package/bin/cli.js")
        n += 1
    return n


def pycache(b, rel, rng, mods, plant):
    b.d(f"{rel}/__pycache__")
    for m in mods:
        b.f(f"{rel}/__pycache__/{m}.cpython-311.pyc", small(rng, 6000))
    if plant:
        b.plant("dev.pycache", f"{rel}/__pycache__")
    return 1 + len(mods)


def py_pkgs(b, rel, rng, budget, plant_pycache):
    """site-packages style tree: packages with modules, __pycache__, dist-info."""
    used = set()
    n = 0
    while n < budget:
        name = uniq(rng, used, lambda: word(rng))
        b.d(f"{rel}/{name}")
        mods = ["__init__"] + [word(rng) for _ in range(rng.randint(1, 12))]
        mods = list(dict.fromkeys(mods))
        for m in mods:
            b.f(f"{rel}/{name}/{m}.py", small(rng, 5000))
        n += 1 + len(mods)
        n += pycache(b, f"{rel}/{name}", rng, mods, plant_pycache)
        if rng.random() < 0.3:
            sub = name + "_" + word(rng, 1, 1)
            b.d(f"{rel}/{name}/{sub}")
            smods = list(dict.fromkeys(["__init__"] + [word(rng) for _ in range(rng.randint(1, 8))]))
            for m in smods:
                b.f(f"{rel}/{name}/{sub}/{m}.py", small(rng, 5000))
            n += 1 + len(smods)
            n += pycache(b, f"{rel}/{name}/{sub}", rng, smods, plant_pycache)
        if rng.random() < 0.05:
            b.f(f"{rel}/{name}/_native.cpython-311-x86_64-linux-gnu.so", rng.randint(1_000_000, 80_000_000))
            n += 1
        di = f"{rel}/{name}-{rng.randint(0, 5)}.{rng.randint(0, 30)}.{rng.randint(0, 9)}.dist-info"
        b.d(di)
        for fn in ("METADATA", "RECORD", "WHEEL", "INSTALLER", "top_level.txt"):
            b.f(f"{di}/{fn}", small(rng, 2000))
        n += 6
    return n


def venv(b, rel, rng, budget, plant_pycache=False):
    b.d(rel)
    b.f(f"{rel}/pyvenv.cfg", data="home = /usr/bin\ninclude-system-site-packages = false\nversion = 3.11.2\n")
    for d in ("bin", "include", "lib", "lib/python3.11", "lib/python3.11/site-packages"):
        b.d(f"{rel}/{d}")
    b.ln(f"{rel}/bin/python", "/usr/bin/python3.11")
    b.ln(f"{rel}/bin/python3", "python")
    b.ln(f"{rel}/lib64", "lib")
    for s in ("activate", "activate.fish", "activate.csh", "pip", "pip3"):
        b.f(f"{rel}/bin/{s}", small(rng, 2000))
    n = 15
    n += py_pkgs(b, f"{rel}/lib/python3.11/site-packages", rng, max(1, budget - n), plant_pycache)
    return n


def rust_target(b, rel, rng, budget):
    b.d(rel)
    b.f(f"{rel}/CACHEDIR.TAG", data="Signature: 8a477f597d28d172789f06886806bc55\n")
    b.f(f"{rel}/.rustc_info.json", small(rng, 1500))
    n = 3
    profiles = ["debug"] + (["release"] if rng.random() < 0.5 else [])
    for p in profiles:
        for d in ("", "/build", "/deps", "/.fingerprint", "/incremental", "/examples"):
            b.d(f"{rel}/{p}{d}")
        b.f(f"{rel}/{p}/.cargo-lock", 0)
        b.f(f"{rel}/{p}/{word(rng)}", rng.randint(2_000_000, 150_000_000))
        n += 8
    used = set()
    while n < budget:
        p = rng.choice(profiles)
        crate = uniq(rng, used, lambda: word(rng) + "-" + hexs(rng, 16))
        cname = crate.split("-")[0]
        b.f(f"{rel}/{p}/deps/lib{crate}.rlib", small(rng, 900_000, 200_000_000))
        b.f(f"{rel}/{p}/deps/lib{crate}.rmeta", small(rng, 200_000, 50_000_000))
        b.f(f"{rel}/{p}/deps/{crate}.d", small(rng, 2000))
        fp = f"{rel}/{p}/.fingerprint/{crate}"
        b.d(fp)
        for fn in ("invoked.timestamp", f"lib-{cname}", f"lib-{cname}.json", "dep-lib-" + cname):
            b.f(f"{fp}/{fn}", small(rng, 300, 5000))
        n += 8
        if rng.random() < 0.2:
            bd = f"{rel}/{p}/build/{crate}"
            b.d(bd)
            b.d(f"{bd}/out")
            for fn in ("output", "root-output", "stderr", "invoked.timestamp"):
                b.f(f"{bd}/{fn}", small(rng, 300))
            for k in range(rng.randint(1, 20)):
                b.f(f"{bd}/out/{word(rng)}{k}.o", small(rng, 30_000))
                n += 1
            n += 6
        if p == "debug" and rng.random() < 0.1:
            inc = f"{rel}/debug/incremental/{crate}"
            b.d(inc)
            sd = f"{inc}/s-{hexs(rng, 10)}-{hexs(rng, 8)}"
            b.d(sd)
            b.f(f"{sd}/dep-graph.bin", small(rng, 500_000))
            b.f(f"{sd}/query-cache.bin", small(rng, 500_000))
            n += 4
            for k in range(rng.randint(5, 60)):
                b.f(f"{sd}/{hexs(rng, 8)}-cgu.{k}.o", small(rng, 40_000))
                n += 1
    return n


# ---------------------------------------------------------------------------
# Units (each runs in a worker process, seeded by its own sub-seed)
# ---------------------------------------------------------------------------

def project_common(b, rel, rng, lang, src_budget, git_budget):
    n = (src_tree(b, f"{rel}/src", rng, src_budget, lang) + 1) if src_budget else 0
    b.f(f"{rel}/README.md", small(rng, 4000))
    b.f(f"{rel}/.gitignore", data="node_modules/\ntarget/\n.venv/\n__pycache__/\n")
    n += 2
    if git_budget:
        n += git_dir(b, rel, rng, git_budget)
    return n


def u_js_project(b, rng, p):
    rel, nm_budget, age = p["rel"], p["nm"], p["age"]
    b.d(rel)
    b.d(f"{rel}/src")
    n = 1 + project_common(b, rel, rng, "js", p["src"], p["git"])
    b.f(f"{rel}/package.json", data=json.dumps(
        {"name": rel.rsplit("/", 1)[-1] if isinstance(rel, str) else "proj", "private": True,
         "scripts": {"build": "vite build"}}, indent=2) + "\n")
    b.f(f"{rel}/package-lock.json", small(rng, 200_000, 3_000_000))
    n += 2
    if p.get("monorepo"):
        b.d(f"{rel}/packages")
        k = rng.randint(2, 5)
        for i in range(k):
            pk = f"{rel}/packages/{word(rng)}{i}"
            b.d(pk)
            b.f(f"{pk}/package.json", data='{"name": "pkg%d"}\n' % i)
            n += 2 + src_tree(b, pk + "", rng, 10, "js", 3)
            if rng.random() < 0.7:
                n += node_modules(b, f"{pk}/node_modules", rng, max(5, nm_budget // (6 * k)))
                b.plant("dev.node_modules", f"{pk}/node_modules")
                b.age(f"{pk}/node_modules", age)
            b.age(f"{pk}/package.json", age)
            b.age(pk, age)
    if rng.random() < 0.25:   # build output that no rule takes
        b.d(f"{rel}/dist")
        n += 1 + src_tree(b, f"{rel}/dist", rng, rng.randint(5, 60), "js", 3)
    n += node_modules(b, f"{rel}/node_modules", rng, nm_budget, store=p.get("store"),
                      dangling_bin=p.get("dangling_bin", False))
    b.plant("dev.node_modules", f"{rel}/node_modules")
    b.age(f"{rel}/node_modules", age)
    b.age(f"{rel}/package.json", age)
    b.age(rel, age)
    return n


def u_py_project(b, rng, p):
    rel, age = p["rel"], p["age"]
    b.d(rel)
    b.d(f"{rel}/src")
    n = 1 + project_common(b, rel, rng, "py", 0, p["git"])
    b.f(f"{rel}/pyproject.toml", data='[project]\nname = "%s"\nversion = "0.1.0"\n' % word(rng))
    n += 1
    pkg = f"{rel}/src/{word(rng)}"
    b.d(pkg)
    mods = list(dict.fromkeys(["__init__"] + [word(rng) for _ in range(rng.randint(3, 25))]))
    for m in mods:
        b.f(f"{pkg}/{m}.py", small(rng, 6000))
    n += 1 + len(mods)
    n += pycache(b, pkg, rng, mods, True)
    b.d(f"{pkg}/models")   # a folder called "models" that is no model store
    b.f(f"{pkg}/models/__init__.py", 0)
    b.f(f"{pkg}/models/user.py", small(rng, 4000))
    b.d(f"{rel}/tests")
    tmods = ["test_" + m for m in mods[1:4]]
    for m in tmods:
        b.f(f"{rel}/tests/{m}.py", small(rng, 4000))
    n += 4 + len(tmods) + pycache(b, f"{rel}/tests", rng, tmods, True)
    for c in (".pytest_cache", ".mypy_cache"):
        if rng.random() < 0.5:
            b.d(f"{rel}/{c}")
            b.f(f"{rel}/{c}/CACHEDIR.TAG", 43)
            n += 2
    vname = p.get("venv_name", ".venv")
    if p["venv"]:
        plant_inner = vname != ".venv"   # inside a taken .venv they are skipped
        n += venv(b, f"{rel}/{vname}", rng, p["venv"], plant_pycache=plant_inner)
        if vname == ".venv":
            b.plant("dev.venv", f"{rel}/.venv")
            b.age(f"{rel}/.venv", age)
    b.age(f"{rel}/pyproject.toml", age)
    b.age(rel, age)
    return n


def u_rust_project(b, rng, p):
    rel, age = p["rel"], p["age"]
    b.d(rel)
    b.d(f"{rel}/src")
    n = 1 + project_common(b, rel, rng, "rs", p["src"], p["git"])
    b.f(f"{rel}/Cargo.toml", data='[package]\nname = "%s"\nversion = "0.1.0"\nedition = "2021"\n' % word(rng))
    b.f(f"{rel}/Cargo.lock", small(rng, 40_000))
    n += 2
    if p.get("workspace"):
        b.d(f"{rel}/crates")
        for i in range(rng.randint(2, 4)):
            c = f"{rel}/crates/{word(rng)}{i}"
            b.d(c)
            b.f(f"{c}/Cargo.toml", data='[package]\nname = "c%d"\n' % i)
            b.d(f"{c}/src")
            n += 3 + src_tree(b, f"{c}/src", rng, 8, "rs", 2)
    n += rust_target(b, f"{rel}/target", rng, p["target"])
    b.plant("dev.rust_target", f"{rel}/target")
    b.age(f"{rel}/target", age)
    b.age(f"{rel}/Cargo.toml", age)
    b.age(rel, age)
    return n


def u_java_project(b, rng, p):
    """Maven project: its target/ has no Cargo.toml next to it, so no finding."""
    rel = p["rel"]
    b.d(rel)
    b.d(f"{rel}/src")
    n = 1 + project_common(b, rel, rng, "java", p["src"], p["git"])
    b.f(f"{rel}/pom.xml", small(rng, 6000))
    b.d(f"{rel}/target")
    b.d(f"{rel}/target/classes")
    n += 3 + src_tree(b, f"{rel}/target/classes", rng, p["target"], "java", 1)
    b.f(f"{rel}/target/{word(rng)}-1.0.jar", rng.randint(1_000_000, 90_000_000))
    n += 1
    b.age(rel, p["age"])
    return n


def u_go_project(b, rng, p):
    rel = p["rel"]
    b.d(rel)
    b.d(f"{rel}/src")
    n = 1 + project_common(b, rel, rng, "go", p["src"], p["git"])
    b.f(f"{rel}/go.mod", data="module example.com/%s\n\ngo 1.22\n" % word(rng))
    b.d(f"{rel}/vendor")
    n += 2 + src_tree(b, f"{rel}/vendor", rng, p["vendor"], "go", 1)
    b.age(rel, p["age"])
    return n


def u_docs(b, rng, p):
    """Documents, Downloads and the like: the bulk that matches nothing."""
    rel, budget, median, cap = p["rel"], p["n"], p.get("median", 60_000), p.get("cap", 80_000_000)
    b.d(rel)
    n = 1
    used = set()
    stack = [(rel, 0)]
    while n < budget:
        cur, depth = stack[-1]
        r = rng.random()
        if r < 0.06 and depth < 6:
            sub = uniq(rng, used, lambda: word(rng, 1, 3).capitalize() + rng.choice(["", " 2023", " notes", "_old", " (1)"]))
            b.d(f"{cur}/{sub}")
            n += 1
            stack.append((f"{cur}/{sub}", depth + 1))
        elif r < 0.09 and len(stack) > 1:
            stack.pop()
        else:
            name = uniq(rng, used, lambda: word(rng, 1, 4) + rng.choice(p.get("ext", DOC_EXT)))
            b.f(f"{cur}/{name}", small(rng, median, cap))
            n += 1
    return n


def u_photos(b, rng, p):
    rel = p["rel"]
    b.d(rel)
    n = 1
    k = 0
    while n < p["n"]:
        y = f"{rel}/{2014 + k // 12}"
        if k % 12 == 0:
            b.d(y)
            n += 1
        m = f"{y}/{k % 12 + 1:02d}"
        b.d(m)
        n += 1
        for i in range(rng.randint(20, 200)):
            b.f(f"{m}/IMG_{k:03d}{i:04d}.{p.get('ext', 'jpg')}", rng.randint(*p.get("size", (1_500_000, 9_000_000))))
            n += 1
        k += 1
    return n


def u_pip_cache(b, rng, p):
    rel = ".cache/pip"
    b.d(rel)
    b.d(f"{rel}/http-v2")
    b.d(f"{rel}/wheels")
    b.d(f"{rel}/selfcheck")
    b.f(f"{rel}/selfcheck/{hexs(rng, 56)}", 150)
    n = 5
    seen = set()
    while n < p["n"]:
        h = hexs(rng, 56)
        parts = [h[0], h[1], h[2], h[3], h[4]]
        cur = f"{rel}/http-v2"
        for part in parts:
            cur = f"{cur}/{part}"
            if cur not in seen:
                seen.add(cur)
                b.d(cur)
                n += 1
        b.f(f"{cur}/{h}", small(rng, 300, 2000))
        b.f(f"{cur}/{h}.body", small(rng, 200_000, 300_000_000))
        n += 2
        if rng.random() < 0.1:
            w = f"{rel}/wheels/{h[:2]}/{h[2:4]}/{h[4:6]}/{h[6:]}"
            cur = f"{rel}/wheels"
            for part in w[len(cur) + 1:].split("/"):
                cur = f"{cur}/{part}"
                if cur not in seen:
                    seen.add(cur)
                    b.d(cur)
                    n += 1
            b.f(f"{w}/{word(rng)}-1.0-cp311-cp311-linux_x86_64.whl", small(rng, 300_000))
            n += 1
    b.plant("cache.pip", rel)
    return n


def u_npm_cache(b, rng, p):
    rel = ".npm/_cacache"
    b.d(rel)
    for d in ("content-v2", "content-v2/sha512", "index-v5", "tmp"):
        b.d(f"{rel}/{d}")
    n = 5
    seen = set()
    while n < p["n"]:
        h = hexs(rng, 128)
        for base, leaf, size in ((f"{rel}/content-v2/sha512", h[4:], small(rng, 20_000, 20_000_000)),
                                 (f"{rel}/index-v5", hexs(rng, 60), small(rng, 600, 3000))):
            a = f"{base}/{h[:2]}"
            bb = f"{a}/{h[2:4]}"
            for dd in (a, bb):
                if dd not in seen:
                    seen.add(dd)
                    b.d(dd)
                    n += 1
            b.f(f"{bb}/{leaf}", size)
            n += 1
    b.plant("cache.npm", rel)
    return n


def u_misc_cache(b, rng, p):
    """Caches and tool folders that no reference rule takes (visited by the engine)."""
    rel, kind = p["rel"], p["kind"]
    b.d(rel)
    n = 1
    if kind == "hexfan":   # go-build / firefox cache2 / thumbnails style
        seen = set()
        while n < p["n"]:
            h = hexs(rng, 40)
            dd = f"{rel}/{h[:2]}"
            if dd not in seen:
                seen.add(dd)
                b.d(dd)
                n += 1
            b.f(f"{dd}/{h}-{rng.choice('ad')}", small(rng, 8000, 5_000_000))
            n += 1
    elif kind == "cargo_src":   # ~/.cargo/registry/src/<index>/<crate>-<ver>/...
        used = set()
        while n < p["n"]:
            c = uniq(rng, used, lambda: f"{word(rng)}-{rng.randint(0, 3)}.{rng.randint(0, 40)}.{rng.randint(0, 9)}")
            b.d(f"{rel}/{c}")
            b.f(f"{rel}/{c}/Cargo.toml", small(rng, 2000))
            b.f(f"{rel}/{c}/Cargo.toml.orig", small(rng, 2000))
            b.f(f"{rel}/{c}/.cargo_vcs_info.json", 90)
            b.d(f"{rel}/{c}/src")
            n += 5 + src_tree(b, f"{rel}/{c}/src", rng, rng.randint(3, 60), "rs", 2)
    elif kind == "site":   # ~/.local/lib/python3.11/site-packages: its __pycache__ are findings
        n += py_pkgs(b, rel, rng, p["n"], True) - 0
    elif kind == "tree":
        n += src_tree(b, rel, rng, p["n"], p.get("lang", "js"))
    return n


def u_vscode_ext(b, rng, p):
    """~/.vscode/extensions/<ext>: node_modules with package.json next to it.
    Taken by the basic set; the idle90 set excludes .vscode locations."""
    rel = p["rel"]
    b.d(rel)
    b.f(f"{rel}/package.json", data='{"name": "ext", "engines": {"vscode": "^1.80.0"}}\n')
    b.d(f"{rel}/out")
    n = 3 + src_tree(b, f"{rel}/out", rng, p["src"], "js", 1)
    n += node_modules(b, f"{rel}/node_modules", rng, p["nm"])
    b.plant("dev.node_modules", f"{rel}/node_modules")
    b.age(f"{rel}/node_modules", 300)
    b.age(f"{rel}/package.json", 300)
    b.age(rel, 300)
    return n


def u_pnpm_store(b, rng, p):
    rel = ".local/share/pnpm/store/v3/files"
    for d in (".local/share/pnpm", ".local/share/pnpm/store", ".local/share/pnpm/store/v3", rel):
        b.d(d)
    n = 4
    files = []
    for i in range(p["n"]):
        dd = f"{rel}/{i % 256:02x}"
        if i < 256:
            b.d(dd)
            n += 1
        fr = f"{dd}/{hexs(rng, 126)}"
        b.f(fr, small(rng, 4000))
        files.append(fr)
        n += 1
    return n


def u_hf(b, rng, p):
    """One repository folder of ~/.cache/huggingface/hub."""
    rel = f".cache/huggingface/hub/{p['name']}"
    b.d(rel)
    b.d(f"{rel}/blobs")
    n = 2
    commits = [hexs(rng, 40) for _ in range(p["revisions"])]
    if p.get("refs", True):
        b.d(f"{rel}/refs")
        b.f(f"{rel}/refs/main", data=commits[-1])
        n += 2
    files = [("config.json", 800), ("tokenizer.json", 2_100_000), ("tokenizer_config.json", 1200),
             ("generation_config.json", 180), ("special_tokens_map.json", 300), ("README.md", 6000)]
    shards = p["shards"]
    for i in range(shards):
        files.append((f"model-{i + 1:05d}-of-{shards:05d}.safetensors" if shards > 1 else "model.safetensors",
                      p["gb"] * 1_000_000_000 // shards + rng.randint(0, 9_999_999)))
    if shards > 1:
        files.append(("model.safetensors.index.json", 24_000))
    if p.get("onnx"):
        files.append(("onnx/model.onnx", rng.randint(300_000_000, 900_000_000)))
    blobs = {}
    if p.get("snapshots", True):
        b.d(f"{rel}/snapshots")
        n += 1
        for ci, c in enumerate(commits):
            sd = f"{rel}/snapshots/{c}"
            b.d(sd)
            n += 1
            for fname, size in files:
                # a newer revision changes config files but shares the weights
                key = (fname, ci if fname.endswith(".json") else 0)
                if key not in blobs:
                    bh = hexs(rng, 64 if size > 10_000_000 else 40)
                    blobs[key] = bh
                    b.f(f"{rel}/blobs/{bh}", size)
                    n += 1
                if "/" in fname:
                    sub = fname.split("/")[0]
                    if not os.path.isdir(b.ab(f"{sd}/{sub}")):
                        b.d(f"{sd}/{sub}")
                        n += 1
                    b.ln(f"{sd}/{fname}", f"../../../blobs/{blobs[key]}")
                else:
                    b.ln(f"{sd}/{fname}", f"../../blobs/{blobs[key]}")
                n += 1
    else:   # download interrupted before any snapshot: blobs + refs only
        for fname, size in files[:3]:
            b.f(f"{rel}/blobs/{hexs(rng, 40)}", size)
            n += 1
    if p.get("incomplete"):
        b.f(f"{rel}/blobs/{hexs(rng, 64)}.incomplete", rng.randint(10_000_000, 900_000_000))
        n += 1
    b.plant("ai.huggingface", rel)
    b.age(rel, p.get("age", 30))
    return n


def u_oddities(b, rng, p):
    """Things a scanner must survive: fifo, dangling link, link loop, a name
    that is not UTF-8, a chmod-000 folder, a path longer than PATH_MAX, a
    symlink called node_modules, a .git file, a stray node_modules without
    package.json (walked into; its packages' nested node_modules are taken)."""
    rel = "Documents/odd"
    b.d(rel)
    b.fifo(f"{rel}/a-fifo")
    b.ln(f"{rel}/dangling", "does/not/exist")
    b.ln(f"{rel}/loop", ".")
    b.f(enc(rel) + b"/caf\xe9-latin1.txt", 1234)
    b.d(f"{rel}/locked")
    b.f(f"{rel}/locked/secret.txt", 777)
    n = 7
    # path longer than PATH_MAX (4096): 18 levels of 240-character names
    if p.get("deep", True):
        b.d(f"{rel}/deep")
        n += 1
        fd = os.open(b.ab(f"{rel}/deep"), os.O_RDONLY | os.O_DIRECTORY)
        for i in range(18):
            name = (f"{i:02d}-" + "x" * 240).encode()
            os.mkdir(name, dir_fd=fd)
            nfd = os.open(name, os.O_RDONLY | os.O_DIRECTORY, dir_fd=fd)
            os.close(fd)
            fd = nfd
            n += 1
        wfd = os.open("bottom.bin", FILE_FLAGS, 0o644, dir_fd=fd)
        os.ftruncate(wfd, 4_242_424)
        os.close(wfd)
        os.close(fd)
        n += 1
        b.n += 19
    # non-UTF-8 project folder with a node_modules finding
    pr = os.fsdecode(b"code/r\xe9sum\xe9-site")
    b.d(pr)
    b.f(f"{pr}/package.json", data='{"name": "resume"}\n')
    b.f(f"{pr}/index.html", 5000)
    n += 3 + node_modules(b, f"{pr}/node_modules", rng, 60)
    b.plant("dev.node_modules", f"{pr}/node_modules")
    b.age(f"{pr}/node_modules", 250)
    b.age(f"{pr}/package.json", 250)
    b.age(pr, 250)
    # symlink named node_modules (never taken) and a .git file (protected)
    lk = "code/linked-modules"
    b.d(lk)
    b.f(f"{lk}/package.json", data='{"name": "linked"}\n')
    b.ln(f"{lk}/node_modules", "../../.local/share/pnpm/store")
    b.f(f"{lk}/.git", data="gitdir: ../../.git/worktrees/linked\n")
    n += 4
    # node_modules without package.json beside it: walked into
    st = "Downloads/unpacked-modules"
    b.d(st)
    b.d(f"{st}/node_modules")
    n += 2
    for i in range(3):
        pk = f"{st}/node_modules/{word(rng)}{i}"
        k, _ = package(b, pk, rng, 12, "p%d" % i, 1)
        n += k + node_modules(b, f"{pk}/node_modules", rng, 25, depth=1)
        b.plant("dev.node_modules", f"{pk}/node_modules")
    # a target/ without Cargo.toml, a .venv file (not a folder), __pycache__ file
    b.d(f"{rel}/fake")
    b.d(f"{rel}/fake/target")
    b.f(f"{rel}/fake/target/out.bin", 100)
    b.f(f"{rel}/fake/.venv", data="not a folder\n")
    b.f(f"{rel}/fake/__pycache__", 10)
    n += 5
    # hub folders that are not repositories
    b.d(".cache/huggingface/hub/models--no-blobs--here")
    b.d(".cache/huggingface/hub/models--no-blobs--here/snapshots")
    b.d(".cache/huggingface/hub/Models--wrong-case")
    b.d(".cache/huggingface/hub/Models--wrong-case/blobs")
    b.d(".cache/huggingface/hub/Models--wrong-case/refs")
    b.f(".cache/huggingface/hub/version.txt", data="1")
    b.d(".cache/huggingface/hub/.locks")
    n += 7
    return n


def u_protected(b, rng, p):
    """Desktop (protected): a project with node_modules that is never reported."""
    b.d("Desktop/demo-app")
    b.f("Desktop/demo-app/package.json", data='{"name": "demo"}\n')
    n = 2 + node_modules(b, "Desktop/demo-app/node_modules", rng, p["nm"])
    b.d(".ssh")
    b.f(".ssh/id_ed25519", 411)
    b.f(".ssh/known_hosts", 4400)
    return n + 3


def u_home_level(b, rng, p):
    """node_modules directly in home: not taken (dirName never takes a
    direct child of home); its packages' nested node_modules are."""
    b.f("package.json", data='{"dependencies": {"left-pad": "1.3.0"}}\n')
    b.f("package-lock.json", 3000)
    b.d("node_modules")
    b.d("node_modules/.bin")
    n = 4
    for i in range(4):
        pk = f"node_modules/{word(rng)}{i}"
        k, _ = package(b, pk, rng, 10, "h%d" % i, 1)
        n += k
        if i % 2 == 0:
            n += node_modules(b, f"{pk}/node_modules", rng, 20, depth=1)
            b.plant("dev.node_modules", f"{pk}/node_modules")
    b.d("target")           # also directly in home, beside no Cargo.toml
    b.f("target/x", 1)
    return n + 2


def u_ollama(b, rng, p):
    store = ".ollama/models"
    b.d(".ollama")
    b.f(".ollama/id_ed25519", 387)
    b.f(".ollama/id_ed25519.pub", 81)
    b.f(".ollama/history", small(rng, 3000))
    b.d(store)
    b.d(f"{store}/blobs")
    b.d(f"{store}/manifests")
    n = 7
    created_dirs = set()
    blobs = {}

    def blob(key, size):
        nonlocal n
        if key not in blobs:
            dg = hashlib.sha256(f"{p['seed']}:{key}".encode()).hexdigest()
            blobs[key] = dg
            b.f(f"{store}/blobs/sha256-{dg}", size)
            n += 1
        return blobs[key]

    models = p["models"]
    for (reg, ns, model, tag, gb, fam) in models:
        parts = [reg] + ([ns] if ns else []) + [model]
        cur = f"{store}/manifests"
        for part in parts:
            cur = f"{cur}/{part}"
            if cur not in created_dirs:
                created_dirs.add(cur)
                b.d(cur)
                n += 1
        me = p["same_as"].get(f"{model}:{tag}", f"{model}:{tag}")     # tag alias: identical manifest
        wkey = "w:" + p["weights_from"].get(me, me)                     # FROM another model's weights
        wsize = int(gb * 1e9) + int(hashlib.sha256(wkey.encode()).hexdigest()[:6], 16)
        layers = [("application/vnd.ollama.image.model", wkey, wsize),
                  ("application/vnd.ollama.image.template", f"tpl:{fam}", 1500),
                  ("application/vnd.ollama.image.license", f"lic:{fam}", 12_000),
                  ("application/vnd.ollama.image.params", f"par:{me}", 120)]
        doc = {"schemaVersion": 2,
               "mediaType": "application/vnd.docker.distribution.manifest.v2+json",
               "config": {"mediaType": "application/vnd.docker.container.image.v1+json",
                          "digest": "sha256:" + blob(f"cfg:{me}", 490), "size": 490},
               "layers": []}
        for mt, key, size in layers:
            doc["layers"].append({"mediaType": mt, "digest": "sha256:" + blob(key, size), "size": size})
        b.f(f"{cur}/{tag}", data=json.dumps(doc, separators=(",", ":")))
        n += 1
        b.age(f"{cur}/{tag}", rng.randint(1, 300))
    # leftovers that belong to no model
    b.f(f"{store}/blobs/sha256-{hexs(rng, 64)}-partial", 3_000_000_000)
    b.f(f"{store}/blobs/sha256-{hexs(rng, 64)}", 1_100_000_000)
    n += 2
    return n


def u_diffusion(b, rng, p):
    """A ComfyUI install (models/ beside custom_nodes/) or an A1111 webui."""
    rel = p["rel"]
    b.d(rel)
    n = 1
    if p["kind"] == "comfy":
        b.f(f"{rel}/main.py", 12_000)
        b.f(f"{rel}/requirements.txt", 400)
        b.d(f"{rel}/comfy")
        mods = ["__init__", "model_base", "sd", "samplers", "utils", "model_management"]
        for m in mods:
            b.f(f"{rel}/comfy/{m}.py", small(rng, 30_000))
        n += 3 + len(mods) + pycache(b, f"{rel}/comfy", rng, mods, True)
        b.d(f"{rel}/custom_nodes")
        n += 1
        for i in range(p["nodes"]):
            cn = f"{rel}/custom_nodes/ComfyUI-{word(rng).capitalize()}{i}"
            b.d(cn)
            nm = list(dict.fromkeys(["__init__", "nodes"] + [word(rng) for _ in range(rng.randint(1, 6))]))
            for m in nm:
                b.f(f"{cn}/{m}.py", small(rng, 8000))
            n += 1 + len(nm) + pycache(b, cn, rng, nm, True)
            n += git_dir(b, cn, rng, rng.randint(40, 200))
        for d in ("input", "output", "user"):
            b.d(f"{rel}/{d}")
            n += 1
        for i in range(p["outputs"]):
            b.f(f"{rel}/output/ComfyUI_{i:05d}_.png", rng.randint(400_000, 2_500_000))
            n += 1
        m = f"{rel}/models"
        files = [("checkpoints", "sd_xl_base_1.0.safetensors", 6_938_078_334),
                 ("checkpoints", "v1-5-pruned-emaonly.safetensors", 4_265_146_304),
                 ("checkpoints", "OLD-MODEL.CKPT", 4_265_380_512),
                 ("loras", "detail-tweaker.safetensors", 151_108_832),
                 ("loras", "style/ink-style.safetensors", 228_462_216),
                 ("vae", "sdxl_vae.safetensors", 334_641_164),
                 ("clip", "clip_l.safetensors", 246_144_152),
                 ("controlnet", "control_v11p_sd15_canny.pth", 1_445_157_124),
                 ("upscale_models", "4x-UltraSharp.pth", 66_961_958),
                 ("embeddings", "easynegative.pt", 24_655),
                 ("unet", "flux1-dev-Q4.gguf", 6_810_000_000),
                 ("diffusers", "sdxl-turbo/unet/diffusion_pytorch_model.fp16.bin", 5_135_000_000)]
        files = files[:p["n_models"]]
        b.d(m)
        n += 1
        made = set()
        for sub, fname, size in files:
            parts = f"{sub}/{fname}".split("/")[:-1]
            cur = m
            for part in parts:
                cur = f"{cur}/{part}"
                if cur not in made:
                    made.add(cur)
                    b.d(cur)
                    n += 1
            b.f(f"{m}/{sub}/{fname}", size)
            n += 1
            b.plant("ai.diffusion", f"{m}/{sub}/{fname}")
        for sub in ("checkpoints", "vae", "configs"):
            if f"{m}/{sub}" not in made:
                b.d(f"{m}/{sub}")
                n += 1
        b.f(f"{m}/configs/v1-inference.yaml", 1873)
        b.f(f"{m}/checkpoints/put_checkpoints_here", 0)
        b.ln(f"{m}/checkpoints/linked.safetensors", "../vae/sdxl_vae.safetensors")
        b.f(f"{m}/checkpoints/notes.txt", 120)
        n += 4
        # a venv called "venv" (not ".venv"): its __pycache__ are findings
        n += venv(b, f"{rel}/venv", rng, p["venv"], plant_pycache=True)
    else:   # A1111 webui
        b.f(f"{rel}/webui.sh", 9000)
        b.f(f"{rel}/webui-user.bat", 200)
        b.d(f"{rel}/models")
        b.d(f"{rel}/models/Stable-diffusion")
        b.d(f"{rel}/models/Lora")
        n += 4
        for sub, fname, size in (("Stable-diffusion", "realisticVision_v51.safetensors", 2_132_625_894),
                                 ("Stable-diffusion", "dreamshaper_8.safetensors", 2_132_625_612),
                                 ("Lora", "add_detail.safetensors", 37_861_176)):
            b.f(f"{rel}/models/{sub}/{fname}", size)
            b.plant("ai.diffusion", f"{rel}/models/{sub}/{fname}")
            n += 1
        b.d(f"{rel}/modules")
        mods = ["__init__", "shared", "processing", "sd_models", "ui"]
        for mm in mods:
            b.f(f"{rel}/modules/{mm}.py", small(rng, 20_000))
        n += 1 + len(mods) + pycache(b, f"{rel}/modules", rng, mods, True)
    return n


UNIT_FUNCS = {k[2:]: v for k, v in globals().items() if k.startswith("u_") and callable(v)}

# ---------------------------------------------------------------------------
# Planning: the list of units for a scale (deterministic from the seed)
# ---------------------------------------------------------------------------

OLLAMA_MODELS = [
    # registry, namespace, model, tag, GB, family
    (OLLAMA_DEFAULT_REGISTRY, "library", "llama3.1", "8b", 4.9, "llama3"),
    (OLLAMA_DEFAULT_REGISTRY, "library", "llama3.1", "latest", 4.9, "llama3"),
    (OLLAMA_DEFAULT_REGISTRY, "library", "qwen2.5", "7b", 4.7, "qwen"),
    (OLLAMA_DEFAULT_REGISTRY, "library", "mistral", "7b", 4.1, "mistral"),
    (OLLAMA_DEFAULT_REGISTRY, "team", "custom", "latest", 4.1, "mistral"),
    (OLLAMA_DEFAULT_REGISTRY, "library", "nomic-embed-text", "latest", 0.27, "nomic"),
    (OLLAMA_DEFAULT_REGISTRY, "library", "gemma2", "2b", 1.6, "gemma"),
    (OLLAMA_DEFAULT_REGISTRY, "library", "qwen2.5-coder", "7b", 4.7, "qwen"),
    (OLLAMA_DEFAULT_REGISTRY, "library", "llama3.1", "70b", 40.0, "llama3"),
    ("hf.co", "bartowski", "Llama-3.2-3B-Instruct-GGUF", "Q4_K_M", 2.0, "llama3"),
    (OLLAMA_DEFAULT_REGISTRY, "library", "deepseek-r1", "14b", 9.0, "deepseek"),
    (OLLAMA_DEFAULT_REGISTRY, "library", "phi3", "mini", 2.2, "phi"),
]
# llama3.1:latest is the same model as llama3.1:8b (identical manifest: no exclusive blob);
# team/custom was built FROM mistral:7b (shares the weights blob only)
OLLAMA_SAME = {"llama3.1:latest": "llama3.1:8b"}
OLLAMA_FROM = {"custom:latest": "mistral:7b"}

HF_REPOS = [
    ("models--meta-llama--Llama-3.2-1B", 2, 1, 2),
    ("models--sentence-transformers--all-MiniLM-L6-v2", 0, 1, 1),
    ("models--stabilityai--stable-diffusion-xl-base-1.0", 7, 2, 3),
    ("datasets--HuggingFaceFW--fineweb-edu", 3, 1, 1),
    ("models--Qwen--Qwen2.5-7B-Instruct", 15, 4, 1),
    ("spaces--gradio--hello_world", 0, 1, 1),
    ("models--openai--whisper-large-v3", 3, 1, 2),
    ("models--mistralai--Mistral-7B-Instruct-v0.3", 14, 3, 1),
    ("models--BAAI--bge-m3", 2, 1, 1),
    ("models--google--gemma-2-9b-it", 18, 4, 1),
    ("datasets--openai--gsm8k", 0, 1, 1),
    ("models--black-forest-labs--FLUX.1-dev", 23, 3, 1),
]


def plan(total, seed):
    rng = random.Random(f"plan:{seed}")
    total = int(total * 1.06)   # budgets below leave remainders unspent; this lands near the target
    k = total / 20_000
    units = []

    def add(unit, **p):
        units.append((unit, p))

    def age():
        r = rng.random()
        if r < 0.4:
            return 200 + rng.random() * 300        # idle for a long time
        if r < 0.8:
            return rng.random() * 10               # touched recently
        return 30 + rng.random() * 30              # in between

    def spend(budget, lo, median, hi):
        out = []
        while budget > lo:
            x = int(min(hi, max(lo, rng.lognormvariate(math.log(median), 0.9))))
            x = min(x, budget)
            out.append(x)
            budget -= x
        return out

    top_used = set()

    def proj_dir(parent):
        return f"{parent}/" + uniq(rng, top_used, lambda: word(rng, 2, 3) + rng.choice(["", "-app", "-api", "-web", "-cli", "-lib", "_v2", "-site"]))

    parents = ["code", "code", "code", "work/acme", "work/initech", "src/github.com/me", "projects"]

    # phase 0: stores that later units hard-link from
    add("pnpm_store", n=max(300, int(400 * k)), _phase=0)

    # JS projects (node_modules about 22% of entries)
    for i, nm in enumerate(spend(int(0.22 * total), 150, 2500, 40_000)):
        add("js_project", rel=proj_dir(rng.choice(parents)), nm=nm, age=age(),
            src=rng.randint(10, 300), git=rng.randint(30, 400), monorepo=(rng.random() < 0.1),
            dangling_bin=(i == 1), pnpm=(rng.random() < 0.15))
    # Python projects (.venv about 8%)
    for i, vb in enumerate(spend(int(0.08 * total), 150, 2200, 15_000)):
        add("py_project", rel=proj_dir(rng.choice(parents)), venv=vb, age=age(),
            git=rng.randint(30, 300), venv_name=("venv" if i % 9 == 4 else ".venv"))
    # Rust projects (target about 5%)
    for tb in spend(int(0.05 * total), 60, 1500, 12_000):
        add("rust_project", rel=proj_dir(rng.choice(parents)), target=tb, age=age(),
            src=rng.randint(5, 120), git=rng.randint(30, 400), workspace=(rng.random() < 0.2))
    # Java and Go projects (nothing to take; 3%)
    for jb in spend(int(0.02 * total), 30, 600, 5000):
        add("java_project", rel=proj_dir(rng.choice(parents)), target=jb, age=age(),
            src=rng.randint(10, 300), git=rng.randint(30, 300))
    for gb in spend(int(0.01 * total), 30, 400, 4000):
        add("go_project", rel=proj_dir(rng.choice(parents)), vendor=gb, age=age(),
            src=rng.randint(10, 200), git=rng.randint(30, 300))
    # documents and downloads (12%), protected pictures/music (4%)
    for i, db in enumerate(spend(int(0.10 * total), 200, 3000, 20_000)):
        add("docs", rel=f"Documents/{word(rng).capitalize()}{i}", n=db)
    for i, db in enumerate(spend(int(0.02 * total), 100, 1500, 8000)):
        add("docs", rel=f"Downloads/batch{i}", n=db, median=400_000, cap=4_000_000_000)
    add("photos", rel="Pictures/Camera", n=int(0.03 * total))
    add("photos", rel="Music/Library", n=int(0.01 * total), ext="flac", size=(20_000_000, 60_000_000))
    add("protected", nm=max(50, int(0.005 * total)))
    # caches the reference rules take (5%)
    add("pip_cache", n=int(0.03 * total))
    add("npm_cache", n=int(0.02 * total))
    # caches and tools that no rule takes (about 20%)
    for i, cb in enumerate(spend(int(0.06 * total), 500, 6000, 30_000)):
        add("misc_cache", rel=f".cache/go-build{i}", kind="hexfan", n=cb)
    for i, cb in enumerate(spend(int(0.02 * total), 300, 4000, 20_000)):
        add("misc_cache", rel=f".cache/mozilla{i}", kind="hexfan", n=cb)
    for i, cb in enumerate(spend(int(0.06 * total), 300, 5000, 30_000)):
        add("misc_cache", rel=f".cargo/registry/src/index{i}", kind="cargo_src", n=cb)
    for i, cb in enumerate(spend(int(0.04 * total), 300, 5000, 30_000)):
        add("misc_cache", rel=f".rustup/toolchains/t{i}", kind="tree", lang="rs", n=cb)
    add("misc_cache", rel=".local/lib/python3.11/site-packages", kind="site", n=max(100, int(0.02 * total)))
    for i, eb in enumerate(spend(int(0.03 * total), 150, 1500, 8000)):
        add("vscode_ext", rel=f".vscode/extensions/pub.ext{i}-1.{i}.0", nm=eb, src=rng.randint(10, 80))
    for i, cb in enumerate(spend(int(0.03 * total), 200, 3000, 20_000)):
        add("misc_cache", rel=f".config/app{i}", kind="tree", lang="js", n=cb)
    # AI stores
    nmod = 5 if total < 100_000 else (8 if total < 800_000 else len(OLLAMA_MODELS))
    add("ollama", models=OLLAMA_MODELS[:nmod], same_as=OLLAMA_SAME, weights_from=OLLAMA_FROM, seed=seed)
    nhf = 5 if total < 100_000 else (9 if total < 800_000 else len(HF_REPOS))
    for i, (name, gb, shards, revs) in enumerate(HF_REPOS[:nhf]):
        add("hf", name=name, gb=gb, shards=shards, revisions=revs, onnx=(i == 1),
            snapshots=(i != 3), incomplete=(i == 2), age=rng.randint(1, 400))
    add("diffusion", rel="ComfyUI", kind="comfy", nodes=max(3, int(4 * k ** 0.5)),
        outputs=max(20, int(30 * k ** 0.5)), n_models=12 if total >= 100_000 else 7,
        venv=max(100, int(0.01 * total)))
    if total >= 100_000:
        add("diffusion", rel="stable-diffusion-webui", kind="a1111")
    add("oddities", deep=True)
    add("home_level")
    return units


# top-level folders created before the units run (shared parents)
PARENTS = ["code", "work", "work/acme", "work/initech", "src", "src/github.com", "src/github.com/me",
           "projects", "Documents", "Downloads", "Pictures", "Music", "Desktop", ".cache",
           ".cache/huggingface", ".cache/huggingface/hub", ".npm", ".npm/_logs", ".cargo",
           ".cargo/registry", ".cargo/registry/src", ".rustup", ".rustup/toolchains", ".local",
           ".local/lib", ".local/lib/python3.11", ".vscode", ".vscode/extensions", ".config",
           ".local/share"]


def run_unit(args):
    idx, kind, p, home, seed, now, store = args
    global NOW
    NOW = now
    rng = random.Random(f"unit:{seed}:{idx}:{kind}")
    b = Builder(home)
    if kind == "js_project" and p.get("pnpm"):
        p = dict(p, store=store)
    n = UNIT_FUNCS[kind](b, rng, p)
    return idx, kind, n, b.n, [(r, base64.b64encode(x).decode()) for r, x in b.planted]


# ---------------------------------------------------------------------------
# Reference walk (independent of the plan): findings and sizes
# ---------------------------------------------------------------------------

O_DIR = os.O_RDONLY | os.O_DIRECTORY | os.O_NOFOLLOW | os.O_CLOEXEC


def lstat_at(dfd, name):
    try:
        return os.stat(name, dir_fd=dfd, follow_symlinks=False)
    except OSError:
        return None


def is_dir_at(dfd, name):
    """FileManager.fileExists(isDirectory:) follows links."""
    try:
        return stat.S_ISDIR(os.stat(name, dir_fd=dfd).st_mode)
    except OSError:
        return False


def exists_nondir_at(dfd, name):
    try:
        return not stat.S_ISDIR(os.stat(name, dir_fd=dfd).st_mode)
    except OSError:
        return False


def measure_at(dfd, name):
    """Logical size of an item (a folder's non-folder entries, links not followed).
    Returns (bytes, entries below)."""
    st = lstat_at(dfd, name)
    if st is None:
        return 0, 0
    if not stat.S_ISDIR(st.st_mode):
        return st.st_size, 0
    try:
        fd = os.open(name, O_DIR, dir_fd=dfd)
    except OSError:
        return 0, 0
    total = entries = 0
    try:
        for name in names_at(fd):
            entries += 1
            st = lstat_at(fd, name)
            if st is None:
                continue
            if stat.S_ISDIR(st.st_mode):
                t, c = measure_at(fd, name)
                total += t
                entries += c
            else:
                total += st.st_size
    finally:
        os.close(fd)
    return total, entries


def is_protected(rel):
    if rel.rsplit(b"/", 1)[-1] == b".git":
        return True
    r = rel.decode("utf-8", "surrogateescape")
    for e in PROTECTED_PATHS:
        if r == e or r.startswith(e + "/"):
            return True
    return r.startswith(PROTECTED_PREFIX)


def excluded_project_location(rel_parent):
    comps = rel_parent.split(b"/") if rel_parent else []
    for c in comps:
        if c.endswith(b".app"):
            return True
    return any(c.decode("utf-8", "surrogateescape") in NON_PROJECT_FOLDERS for c in comps)


def ollama_index(store_fd, store_rel):
    """Ollama store index: [(name, manifest rel, exclusive blob rels, size, mtime)]."""
    entries, incomplete = [], False
    try:
        mfd = os.open("manifests", O_DIR, dir_fd=store_fd)
    except OSError:
        return []

    def rec(fd, parts):
        nonlocal incomplete
        for name in sorted(names_at(fd)):
            if name.startswith(b"."):
                continue
            st = lstat_at(fd, name)
            if st is None:
                continue
            if stat.S_ISDIR(st.st_mode):
                cfd = os.open(name, O_DIR, dir_fd=fd)
                try:
                    rec(cfd, parts + [name])
                finally:
                    os.close(cfd)
                continue
            if not stat.S_ISREG(st.st_mode):
                continue
            if st.st_size >= 1_000_000:
                incomplete = True
                continue
            try:
                ffd = os.open(name, os.O_RDONLY | os.O_NONBLOCK, dir_fd=fd)
                with os.fdopen(ffd, "rb") as fh:
                    doc = json.loads(fh.read())
                digs = []
                if doc.get("config") is not None:
                    digs.append(doc["config"]["digest"])
                for layer in doc.get("layers") or []:
                    digs.append(layer["digest"])
            except (OSError, ValueError, KeyError, TypeError):
                incomplete = True
                continue
            entries.append((parts + [name], digs, st.st_mtime))

    try:
        rec(mfd, [])
    finally:
        os.close(mfd)
    counts = {}
    for _, digs, _ in entries:
        for dg in set(digs):
            counts[dg] = counts.get(dg, 0) + 1
    out = []
    for parts, digs, mt in entries:
        blobs, total = [], 0
        if not incomplete:
            for dg in dict.fromkeys(digs):
                if counts[dg] != 1 or not (dg.startswith("sha256:") and len(dg) == 71
                                           and set(dg[7:]) <= DIGEST_OK):
                    continue
                bn = "sha256-" + dg[7:]
                st = lstat_at(store_fd, f"blobs/{bn}")
                if st is None or not stat.S_ISREG(st.st_mode):
                    continue
                blobs.append(store_rel + b"/blobs/" + bn.encode())
                total += st.st_size
        blobs.sort()
        rel_parts = [x.decode("utf-8", "surrogateescape") for x in parts]
        if len(rel_parts) < 2:
            name = rel_parts[-1]
        else:
            tag, rest = rel_parts[-1], rel_parts[:-1]
            if rest and rest[0] == OLLAMA_DEFAULT_REGISTRY:
                rest = rest[1:]
            if rest and rest[0] == "library":
                rest = rest[1:]
            name = "/".join(rest) + ":" + tag
        mrel = store_rel + b"/manifests/" + b"/".join(parts)
        if not blobs:
            mst = lstat_at(store_fd, b"manifests/" + b"/".join(parts))
            total = mst.st_size if mst else 0
        out.append((name, mrel, blobs, total, mt))
    out.sort(key=lambda x: x[0])
    return out


def diffusion_files(mfd, mrel):
    out = []

    def rec(fd, rel):
        for name in sorted(names_at(fd)):
            st = lstat_at(fd, name)
            if st is None:
                continue
            if stat.S_ISDIR(st.st_mode):
                cfd = os.open(name, O_DIR, dir_fd=fd)
                try:
                    rec(cfd, rel + b"/" + name)
                finally:
                    os.close(cfd)
                continue
            ext = name.rsplit(b".", 1)[-1].lower() if b"." in name else b""
            if ext.decode("utf-8", "replace") in MODEL_EXTS and stat.S_ISREG(st.st_mode):
                out.append((rel + b"/" + name, st.st_size, st.st_mtime))

    rec(mfd, mrel)
    return out


def reference_walk(home, rules, now):
    """The scanner's walk with the given rules: returns (findings, visited)."""
    findings = []
    visited = 0
    home_b = enc(home)

    def first_match(dfd, pfd_rel, name, rel, is_dir):
        for r in rules:
            mt, mv = r["match"]["type"], r["match"]["value"]
            if mt == "dirName":
                if not (name == mv.encode() and pfd_rel != b"" and is_dir_at(dfd, name)):
                    continue
            elif mt == "path":
                if rel != mv.replace("~/", "", 1).encode():
                    continue
            elif mt == "structure":
                if not structure(dfd, mv, name, is_dir):
                    continue
            if conditions(r, dfd, pfd_rel):
                return r
        return None

    def conditions(r, dfd, parent_rel):
        idle = r.get("requireProjectIdleDays")
        if idle is not None and excluded_project_location(parent_rel):
            return False
        dates = []
        marks = r.get("projectMarkers")
        if marks:
            try:
                names = os.listdir(dfd)      # str names (surrogate-escaped)
            except OSError:
                names = []
            hits = [n for n in names if any(fnmatch.fnmatchcase(n, m) for m in marks)]
            if not hits:
                return False
            for h in hits:
                try:
                    st = os.stat(h, dir_fd=dfd)
                except OSError:
                    st = None
                if st:
                    dates.append(st.st_mtime)
        if idle is not None:
            try:
                pst = os.stat(dfd)
            except OSError:
                return False
            newest = max([pst.st_mtime] + dates)
            if now - newest < idle * DAY:
                return False
        return True

    def structure(dfd, value, name, is_dir):
        try:
            ufd = os.open(name, O_DIR, dir_fd=dfd)
        except OSError:
            return False
        try:
            if value == "ollamaStore":
                return name == b"models" and is_dir_at(ufd, "manifests") and is_dir_at(ufd, "blobs")
            if value == "diffusionModels":
                if name != b"models":
                    return False
                if is_dir_at(ufd, "checkpoints") and is_dir_at(dfd, "custom_nodes"):
                    return True
                if is_dir_at(ufd, "Stable-diffusion"):
                    for f in ("webui.sh", "webui-user.bat", "webui.py"):
                        if exists_nondir_at(dfd, f):
                            return True
                return False
            if value == "huggingFaceRepo":
                return (name.decode("utf-8", "surrogateescape").startswith(HF_PREFIXES)
                        and is_dir_at(ufd, "blobs")
                        and (is_dir_at(ufd, "snapshots") or is_dir_at(ufd, "refs")))
            return False
        finally:
            os.close(ufd)

    def emit(dfd, name, rel, r, st):
        value = r["match"]["value"]
        if r["match"]["type"] == "structure" and value == "ollamaStore":
            sfd = os.open(name, O_DIR, dir_fd=dfd)
            try:
                for mname, mrel, blobs, size, mt in ollama_index(sfd, rel):
                    findings.append({"rule": r["id"], "rel": mrel, "kind": "ollamaModel", "size": size,
                                     "mtime": int(mt), "displayName": mname,
                                     "extra": [x for x in blobs]})
            finally:
                os.close(sfd)
            return
        if r["match"]["type"] == "structure" and value == "diffusionModels":
            mfd = os.open(name, O_DIR, dir_fd=dfd)
            try:
                for frel, size, mt in diffusion_files(mfd, rel):
                    findings.append({"rule": r["id"], "rel": frel, "kind": "file", "size": size,
                                     "mtime": int(mt),
                                     "displayName": frel[len(rel) + 1:].decode("utf-8", "replace")})
            finally:
                os.close(mfd)
            return
        size, entries = measure_at(dfd, name)
        f = {"rule": r["id"], "rel": rel, "kind": "dir" if stat.S_ISDIR(st.st_mode) else "file",
             "size": size, "entries": entries, "mtime": int(st.st_mtime)}
        if value == "huggingFaceRepo":
            parts = name.decode("utf-8", "replace").split("--")
            dn = "/".join(parts[1:]) if len(parts) >= 2 else name.decode()
            if parts[0] == "datasets":
                dn += " (dataset)"
            elif parts[0] == "spaces":
                dn += " (space)"
            f["displayName"] = dn
        findings.append(f)

    def walk(dfd, drel):
        nonlocal visited
        try:
            ents = sorted(names_at(dfd))
        except OSError:
            return
        for name in ents:
            visited += 1
            rel = drel + b"/" + name if drel else name
            if is_protected(rel):
                continue
            st = lstat_at(dfd, name)
            if st is not None and stat.S_ISLNK(st.st_mode):
                continue
            is_dir = st is not None and stat.S_ISDIR(st.st_mode)
            r = first_match(dfd, drel, name, rel, is_dir)
            if r is not None:
                emit(dfd, name, rel, r, st)
                continue
            if is_dir:
                try:
                    cfd = os.open(name, O_DIR, dir_fd=dfd)
                except OSError:
                    continue
                try:
                    walk(cfd, rel)
                finally:
                    os.close(cfd)

    root = os.open(home_b, O_DIR)
    try:
        walk(root, b"")
    finally:
        os.close(root)
    findings.sort(key=lambda f: f["rel"])
    return findings, visited


def tree_totals(home):
    """Whole-tree totals, plus what `du -s --apparent-size` should print."""
    t = {"entries": 0, "dirs": 0, "files": 0, "symlinks": 0, "other": 0, "bytes": 0,
         "hardlinked_names": 0, "max_depth": 0, "max_path_bytes": 0}
    seen_ino = set()
    du = [0]

    def walk(fd, depth, plen):
        for name in names_at(fd):
            st = lstat_at(fd, name)
            if st is None:
                continue
            t["entries"] += 1
            t["max_depth"] = max(t["max_depth"], depth)
            t["max_path_bytes"] = max(t["max_path_bytes"], plen + 1 + len(name))
            m = st.st_mode
            if stat.S_ISDIR(m):
                t["dirs"] += 1
                du[0] += st.st_size
                cfd = os.open(name, O_DIR, dir_fd=fd)
                try:
                    walk(cfd, depth + 1, plen + 1 + len(name))
                finally:
                    os.close(cfd)
                continue
            t["bytes"] += st.st_size
            if stat.S_ISREG(m):
                t["files"] += 1
            elif stat.S_ISLNK(m):
                t["symlinks"] += 1
            else:
                t["other"] += 1
            if st.st_nlink > 1 and not stat.S_ISDIR(m):
                t["hardlinked_names"] += 1
                if (st.st_dev, st.st_ino) in seen_ino:
                    continue
                seen_ino.add((st.st_dev, st.st_ino))
            du[0] += st.st_size

    fd = os.open(enc(home), O_DIR)
    try:
        du[0] += os.fstat(fd).st_size
        walk(fd, 1, -1)   # path lengths relative to home
    finally:
        os.close(fd)
    t["du_apparent_bytes"] = du[0]
    return t


def jpath(relb):
    """JSON-safe path: text, plus exact bytes in hex when not valid UTF-8."""
    try:
        return {"path": relb.decode("utf-8")}
    except UnicodeDecodeError:
        return {"path": relb.decode("utf-8", "replace"), "path_hex": relb.hex()}


def finding_json(f):
    out = {"rule": f["rule"]}
    out.update(jpath(f["rel"]))
    for k in ("kind", "size", "entries", "mtime", "displayName"):
        if k in f:
            out[k] = f[k]
    if f.get("extra"):
        out["extraPaths"] = [jpath(x)["path"] for x in f["extra"]]
    return out


# ---------------------------------------------------------------------------

def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("out")
    ap.add_argument("--scale", default="small", help="small | medium | large | number of entries")
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--jobs", type=int, default=os.cpu_count())
    ap.add_argument("--force", action="store_true", help="remove OUT first if it exists")
    a = ap.parse_args()
    total = SCALES.get(a.scale) or int(a.scale)
    out = os.path.abspath(a.out)
    if os.path.exists(out):
        if not a.force:
            sys.exit(f"{out} exists (use --force to replace it)")
        import shutil
        for dp, dn, fn in os.walk(out):     # chmod-000 folders must be removable
            for d in dn:
                try:
                    p = os.path.join(dp, d)
                    if not os.path.islink(p):
                        os.chmod(p, 0o755)
                except OSError:
                    pass
        shutil.rmtree(out)
    os.makedirs(out)
    now = time.time()
    t0 = time.time()
    units = plan(total, a.seed)
    b = Builder(out)
    for d in PARENTS:
        b.d(d)
    # pnpm store first: its files are hard-link sources for other units
    store_files = []
    results = []
    phase0 = [(i, k, p) for i, (k, p) in enumerate(units) if p.get("_phase") == 0]
    rest = [(i, k, p) for i, (k, p) in enumerate(units) if p.get("_phase") != 0]
    for i, k, p in phase0:
        results.append(run_unit((i, k, p, out, a.seed, now, None)))
        # the store's file names, in creation order, are re-derived from the walk
    for dp, dn, fn in os.walk(os.path.join(out, ".local/share/pnpm/store/v3/files")):
        dn.sort()
        for f in sorted(fn):
            store_files.append(os.path.relpath(os.path.join(dp, f), out))
    store_files = store_files[:2000]
    args = [(i, k, p, out, a.seed, now, store_files if p.get("pnpm") else None) for i, k, p in rest]
    ctx = multiprocessing.get_context("fork")
    with ctx.Pool(a.jobs) as pool:
        for r in pool.imap_unordered(run_unit, args, chunksize=1):
            results.append(r)
    created = len(PARENTS) + sum(r[3] for r in results)
    # the locked folder last, after everything else is in place
    os.chmod(os.path.join(out, "Documents/odd/locked"), 0)
    t_gen = time.time() - t0

    planted = sorted((rule, base64.b64decode(x)) for r in results for rule, x in r[4])
    t1 = time.time()
    totals = tree_totals(out)
    manifest = {
        "generator": "make_tree.py", "format": 1, "seed": a.seed, "scale": a.scale,
        "target_entries": total, "home": out, "now": now,
        "notes": [
            "paths are relative to home; path_hex gives the exact bytes of a path that is not UTF-8",
            "size: logical bytes, sum of st_size of every non-directory entry below the item "
            "(symlinks by their own size, not followed; a hard-linked file counts once per name); "
            "an Ollama model is sized by its exclusive blobs, else by its manifest",
            "idle90 depends on time: evaluate it with now = this manifest's 'now'",
            "Documents/odd/locked is chmod 000: readable only by root; its 777 bytes are in totals.bytes",
            "Documents/odd/deep holds a path longer than PATH_MAX (4096 bytes)",
        ],
        "totals": totals,
        "units": len(units),
        "protected": {"paths": PROTECTED_PATHS, "prefix": PROTECTED_PREFIX, "anyName": ".git"},
        "rulesets": {},
    }
    if totals["entries"] != created:
        sys.exit(f"entry count mismatch: created {created}, walked {totals['entries']}")
    for name, rules in RULE_SETS.items():
        fnd, visited = reference_walk(out, rules, now)
        by_rule = {}
        for f in fnd:
            br = by_rule.setdefault(f["rule"], {"count": 0, "bytes": 0})
            br["count"] += 1
            br["bytes"] += f["size"]
        manifest["rulesets"][name] = {
            "rules": rules, "visited": visited, "findings_count": len(fnd),
            "findings_bytes": sum(f["size"] for f in fnd),
            "findings_entries": sum(f.get("entries", 0) for f in fnd),
            "by_rule": by_rule, "findings": [finding_json(f) for f in fnd]}
        if name == "basic":
            # independent cross-check: what the units planted must be what the walk found
            found = sorted((f["rule"], f["rel"]) for f in fnd if f["kind"] != "ollamaModel")
            want = sorted(x for x in planted)
            if found != want:
                fs, ws = set(found), set(want)
                print("walk found but not planted:", [(r, p.decode("utf-8", "replace")) for r, p in sorted(fs - ws)][:20])
                print("planted but not found:", [(r, p.decode("utf-8", "replace")) for r, p in sorted(ws - fs)][:20])
                sys.exit("reference walk and plan disagree")
            nmodels = sum(1 for f in fnd if f["kind"] == "ollamaModel")
            want_models = len(next(p for k, p in units if k == "ollama")["models"])
            if nmodels != want_models:
                sys.exit(f"ollama: {nmodels} models found, {want_models} planted")
    t_ref = time.time() - t1
    mpath = out.rstrip("/") + ".manifest.json"
    with open(mpath, "w") as fh:
        json.dump(manifest, fh, indent=1)
        fh.write("\n")
    for name, rules in RULE_SETS.items():
        with open(out.rstrip("/") + f".rules-{name}.json", "w") as fh:
            json.dump(rules, fh, separators=(",", ":"))
    bs = manifest["rulesets"]["basic"]
    print(f"{out}: {totals['entries']} entries ({totals['dirs']} dirs, {totals['files']} files, "
          f"{totals['symlinks']} symlinks, {totals['other']} other), {totals['bytes']} bytes logical; "
          f"basic: {bs['findings_count']} findings, {bs['findings_bytes']} bytes, {bs['visited']} visited; "
          f"generate {t_gen:.1f}s, reference walk {t_ref:.1f}s -> {mpath}")


if __name__ == "__main__":
    main()
