#!/bin/sh
# Writes a help2man include file that gives each subcommand of a CLI11 program (as its --help
# lists them) a section of its own, made from that subcommand's --help.
# Usage: subcommand-help.sh PROGRAM OUTPUT
set -eu
program=$1
output=$2
subcommands=$("$program" --help | awk '/^Subcommands:/ { listing = 1; next } listing && NF { print $1 }')
[ -n "$subcommands" ] || { echo "$program --help lists no subcommands" >&2; exit 1; }
name=$(basename "$program")

# CLI11 prints a summary line, a usage line, then headed lists of "  name   description" entries
# whose descriptions start in column 31, a long name pushing its description to the next line.
to_roff='
function roff(text) {
    gsub(/\\/, "\\e", text)
    gsub(/-/, "\\-", text)
    return text
}
function entry(text) {
    if (text ~ /^[.'"'"']/) text = "\\&" text
    return text
}
function flush() {
    if (term != "") { print ".TP"; print ".B " roff(term); print entry(roff(description)) }
    term = ""; description = ""
}
NR == 1 { print entry(roff($0)); next }
/^Usage: / { flush(); print ".PP"; print ".B " roff(substr($0, 8)); next }
/^[A-Z][a-z]*:$/ { flush(); print ".PP"; print roff($0); next }
/^  [^ ]/ {
    flush()
    line = $0
    term = substr(line, 3, 28); sub(/ +$/, "", term)
    description = substr(line, 31); sub(/^ +/, "", description)
    next
}
/^ {30}/ { text = $0; sub(/^ +/, "", text); description = description (description == "" ? "" : " ") text; next }
NF == 0 { next }
{ flush(); print entry(roff($0)) }
END { flush() }
'
{
    echo "[SUBCOMMANDS]"
    for subcommand in $subcommands; do
        echo ".SS \"$name $subcommand\""
        "$program" "$subcommand" --help | awk "$to_roff"
    done
} >"$output.tmp"
mv "$output.tmp" "$output"
