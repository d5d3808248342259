#!/usr/bin/env python3
"""Makes corvidane-cli's manual page and bash completion from its --help.

The help is the one description of the tool's commands, options, exit
statuses and environment; both outputs are made from it at build time, so a
command or option added to the tool shows in them without further work.

The help's layout: a usage line, a paragraph, then sections. A section
starts with an unindented line ending in ':'; its entries are lines indented
by two spaces, each followed by its description indented by six.

usage: cli_docs.py --cli PROGRAM --version V --man OUT.1 [--man-gz OUT.1.gz]
                   --completion OUT.bash
"""

import argparse
import gzip
import os
import re
import subprocess
import sys


def read_help(program):
    env = dict(os.environ, LC_ALL="C.UTF-8")
    # In a sanitizer build the tool's leak report at exit would fail the build;
    # the test suite checks for leaks, this run only wants the text.
    env["ASAN_OPTIONS"] = ":".join(filter(None, [env.get("ASAN_OPTIONS"), "detect_leaks=0"]))
    result = subprocess.run([program, "--help"], capture_output=True, text=True, env=env)
    if result.returncode != 0:
        sys.exit(f"cli_docs: '{program} --help' ended with status {result.returncode}: "
                 f"{result.stderr.strip()}")
    return result.stdout


def parse_help(text):
    """(usage, preamble lines, [(section, [(entry, [description lines])])])."""
    lines = text.splitlines()
    if not lines or not lines[0].startswith("usage: "):
        sys.exit("cli_docs: the help does not start with a usage line")
    usage = lines[0][len("usage: "):]
    preamble, sections = [], []
    for line in lines[1:]:
        if not line.strip():
            continue
        if not line.startswith(" ") and line.endswith(":"):
            sections.append((line[:-1], []))
        elif not sections:
            preamble.append(line.strip())
        elif line.startswith("      "):
            if not sections[-1][1]:
                sys.exit(f"cli_docs: a description without an entry: {line!r}")
            sections[-1][1][-1][1].append(line.strip())
        elif line.startswith("  ") and not line.startswith("   "):
            sections[-1][1].append((line.strip(), []))
        else:
            sys.exit(f"cli_docs: a line the help's layout does not allow: {line!r}")
    names = [name for name, _ in sections]
    if "commands" not in names:
        sys.exit("cli_docs: the help lists no commands")
    return usage, preamble, sections


# --- manual page -----------------------------------------------------------

def roff(text):
    """Text as troff reads it literally."""
    text = text.replace("\\", "\\e").replace("-", "\\-")
    if text[:1] in (".", "'"):
        text = "\\&" + text
    return text


def man_page(usage, preamble, sections, version):
    program, _, arguments = usage.partition(" ")
    out = [
        f'.TH {program.upper()} 1 "" "Corvidane {version}" "User Commands"',
        ".SH NAME",
        f"{roff(program)} \\- the Corvidane project without windows: scan, bring in, edit "
        "and write the pages as one PDF",
        ".SH SYNOPSIS",
        f".B {roff(program)}",
        roff(arguments),
        ".SH DESCRIPTION",
    ]
    out += [roff(line) for line in preamble]
    for name, entries in sections:
        out.append(f'.SH "{roff(name.upper())}"')
        for entry, description in entries:
            head, _, rest = entry.partition(" ")
            out.append(".TP")
            # The entry's first word (command, option, status or name) in bold.
            out.append(f"\\fB{roff(head)}\\fR" + (f" {roff(rest)}" if rest else ""))
            out += [roff(line) for line in description]
    return "\n".join(out) + "\n"


# --- bash completion -------------------------------------------------------

WORD = re.compile(r"^[A-Za-z0-9][A-Za-z0-9_.-]*$")
OPTION = re.compile(r"^--?[A-Za-z][A-Za-z0-9-]*$")


def value_kind(value):
    """How a value is completed: ('files',), ('dirs',), ('words', [...]) or None."""
    choices = value.split("|")
    if len(choices) > 1 and all(WORD.match(c) and c == c.lower() for c in choices):
        return ("words", choices)
    if re.search(r"FILE|BASE", value):
        return ("files",)
    if value == "DIR":
        return ("dirs",)
    return None


def synopsis_parts(synopsis):
    """The options of a synopsis with the kind of their value (False for a
    flag) and the kinds of its positional arguments."""
    tokens = synopsis.split()[1:]
    options, positional = {}, []
    i = 0
    while i < len(tokens):
        raw = tokens[i]
        token = raw.strip("[]().")
        i += 1
        if token in ("", "|", "--"):
            continue
        if OPTION.match(token):
            # An option takes the next token as its value when both stand in
            # the same bracket: "[--page N]", but not "[--gray] FILE" nor
            # "[--ocr [--lang L]]", whose next token opens a bracket of its own.
            takes = (not raw.rstrip(".").endswith(("]", ")")) and i < len(tokens)
                     and not tokens[i].startswith(("-", "[", "(")) and tokens[i] != "|")
            if takes:
                options[token] = value_kind(tokens[i].strip("[]().")) or ("none",)
                i += 1
            else:
                options[token] = False
        else:
            positional.append(value_kind(token))
    return options, positional


def reply(kind):
    if kind[0] == "files":
        return 'mapfile -t COMPREPLY < <(compgen -f -- "$cur")'
    if kind[0] == "dirs":
        return 'mapfile -t COMPREPLY < <(compgen -d -- "$cur")'
    if kind[0] == "words":
        return f'mapfile -t COMPREPLY < <(compgen -W "{" ".join(kind[1])}" -- "$cur")'
    return "COMPREPLY=()"


def completion(usage, sections):
    program = usage.split()[0]
    function = "_" + re.sub(r"[^A-Za-z0-9]", "_", program)
    entries = dict(sections)
    tool_options = {}
    for entry, _ in entries.get("options", []):
        for part in entry.split(","):
            words = part.split()
            if words and OPTION.match(words[0]):
                tool_options[words[0]] = value_kind(words[1]) if len(words) > 1 else False
    commands = []
    for entry, _ in entries["commands"]:
        name = entry.split()[0]
        if not WORD.match(name):
            sys.exit(f"cli_docs: a command name the completion cannot hold: {name!r}")
        commands.append((name, *synopsis_parts(entry)))

    out = [
        f"# bash completion for {program}, made from `{program} --help` when it was built.",
        f"{function}() {{",
        '    local cur=${COMP_WORDS[COMP_CWORD]} prev=',
        '    ((COMP_CWORD > 0)) && prev=${COMP_WORDS[COMP_CWORD - 1]}',
        '    local command="" i',
        "    # The command is the first word that is no option nor an option's value.",
        "    for ((i = 1; i < COMP_CWORD; i++)); do",
        "        case ${COMP_WORDS[i]} in",
    ]
    valued = [o for o, kind in tool_options.items() if kind is not False]
    if valued:
        out.append(f"        {'|'.join(valued)}) ((i++)) ;;")
    out += [
        "        -*) ;;",
        "        *)",
        "            command=${COMP_WORDS[i]}",
        "            break",
        "            ;;",
        "        esac",
        "    done",
        '    case "$command:$prev" in',
    ]
    for option, kind in tool_options.items():
        if kind is not False:
            out += [f'    ":{option}")', f"        {reply(kind or ('none',))}", "        return", "        ;;"]
    for name, options, _ in commands:
        for option, kind in options.items():
            if kind is not False:
                out += [f'    "{name}:{option}")', f"        {reply(kind)}", "        return",
                        "        ;;"]
    out += ["    esac", '    local options="" positional=""', '    case "$command" in', '    "")',
            f'        options="{" ".join(tool_options)}"',
            f'        positional="{" ".join(name for name, _, _ in commands)}"', "        ;;"]
    for name, options, positional in commands:
        files = any(kind and kind[0] == "files" for kind in positional)
        out += [f"    {name})", f'        options="{" ".join(options)}"']
        if files:
            out.append("        positional=files")
        out.append("        ;;")
    out += [
        "    *) return ;;",
        "    esac",
        '    if [[ $cur == -* ]]; then',
        '        mapfile -t COMPREPLY < <(compgen -W "$options" -- "$cur")',
        '    elif [[ -z $command ]]; then',
        '        mapfile -t COMPREPLY < <(compgen -W "$positional" -- "$cur")',
        '    elif [[ $positional == files ]]; then',
        '        mapfile -t COMPREPLY < <(compgen -f -- "$cur")',
        "    else",
        '        mapfile -t COMPREPLY < <(compgen -W "$options" -- "$cur")',
        "    fi",
        "}",
        f"complete -o filenames -F {function} {program}",
    ]
    return "\n".join(out) + "\n"


def write(path, data):
    """Writes through a temporary file, so that a build never leaves half a file."""
    temporary = path + ".tmp"
    with open(temporary, "wb") as f:
        f.write(data)
    os.replace(temporary, path)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cli", required=True)
    parser.add_argument("--version", required=True)
    parser.add_argument("--man", required=True)
    parser.add_argument("--man-gz")
    parser.add_argument("--completion", required=True)
    args = parser.parse_args()
    usage, preamble, sections = parse_help(read_help(args.cli))
    page = man_page(usage, preamble, sections, args.version).encode()
    write(args.man, page)
    if args.man_gz:
        # No name and no time in the header: the same page makes the same bytes.
        write(args.man_gz, gzip.compress(page, compresslevel=9, mtime=0))
    write(args.completion, completion(usage, sections).encode())


if __name__ == "__main__":
    main()
