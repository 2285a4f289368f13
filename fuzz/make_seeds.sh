#!/bin/bash
# Writes the seed corpus: a handful of small, meaningful runs of the program
# (fill a form and save, visit each screen) and terminal inputs (xterm, rxvt,
# st, the Linux console, kitty, palette answers). The bytes are as
# program_harness.h and key_decoder_harness.h read them.
#
#   fuzz/make_seeds.sh        (from anywhere; rewrites fuzz/corpus/*/seed-*)
set -euo pipefail
cd "$(dirname "$0")/corpus"

# ---------------------------------------------------------------- program
# Named keys, as bytes 00h-1Ch.
ENTER='\x00' ESC='\x01' TAB='\x02' BKSP='\x03' UP='\x04' DOWN='\x05' LEFT='\x06' RIGHT='\x07'
PGUP='\x08' PGDN='\x09' HOME='\x0a' END='\x0b' INS='\x0c' DEL='\x0d' CTRLY='\x0e' CLEFT='\x0f'
CRIGHT='\x10' F1='\x11' F5='\x15' F10='\x1a' ALTH='\x1b' STAB='\x1c'
# Pauses: 80h + n waits n*n/4 + 1 ms.
W100='\x93' W500='\xac' W1S='\xbe' W1500='\xcc' W2S='\xd8' W4S='\xfd'

program() {  # name, machine byte, events
  printf "$2$3" >"program/seed-$1"
}
program title '\x00' ''
program form-save '\x00' " ${W2S}${DOWN}${ENTER}${W1500}${DOWN}${DOWN}${ENTER}${W1S}\
Zed Cool${ENTER}ZC${ENTER}Zo\x1f\x09 Quill${ENTER}(555) 123-4567${ENTER}555 x12${ENTER}${W100}\
${PGDN}${W1500}I draw every day.${ENTER}${ENTER}More.${ENTER}${PGDN}${W1500}\
four years${ENTER}${F5}${W1S} ${W1500}"
program form-keys '\x00' " ${W2S}${DOWN}${ENTER}${W1500}${UP}${ENTER}${W1S}\
alias${HOME}${RIGHT}${INS}x${DEL}${END}${BKSP} two words${CLEFT}${CLEFT}${CRIGHT}y${TAB}${ENTER}${W100}\
12ab()-x${ENTER}${CTRLY}\x1f\x30\x1f\x7f${F1}${F10}\x1e\x03${W500}\x1e\x00${PGUP}${UP}${DOWN}${STAB}\
${PGDN}${W1500}${F5}${PGUP}${W1500}${PGDN}${W1500}${PGDN}${W1500}${F5}${W1S} ${W1500}"
program info-pages '\x00' " ${W2S}${ENTER}${W1500}${DOWN}${W1S}${DOWN}${W1S}${DOWN}${UP}${W1S}${PGUP}${W1S}${ESC}${W1S}"
program help '\x00' " ${W2S}${ALTH}${W1S}x${F1}${ESC}${W1S}"
program credits '\x00' " ${W2S}lantern${W4S} ${W1S}lax"
program music '\x03' " ${W2S}${F1}${W1S}${DOWN}${DOWN}${ENTER}${UP}${ESC}${W1S};${W1S}${ENTER}${ESC}"
program no-music '\x00' " ${W2S};${W1S}x${W1S}"
program slash-name '\x00' " ${W2S}${DOWN}${ENTER}${W1500}${ENTER}${W1S}${ENTER}a/${PGDN}${W1500}${PGDN}${W1500}${F5}${W1S}"
program break '\x00' " ${W2S}\x7f\x03"

# ---------------------------------------------------------------- key decoder
# piece PAUSE BYTES: PAUSE 0 none, 1 1 ms, 2 20 ms, 3 50 ms.
piece() {
  local n
  n=$(printf "$2" | wc -c)
  printf "\\x$(printf %02x $(($1 * 64 + n - 1)))$2"
}
decoder() {  # name, setup byte, pieces...
  local name=$1 setup=$2
  shift 2
  { printf "$setup"; for p in "$@"; do printf '%s' "$p"; done; } >"key_decoder/$name"
}
decoder seed-xterm '\x00' "$(piece 0 'ab\r\t\x7f\x1b[A\x1b[1;5C\x1bOP\x1b[15~\x1b[2~\x1b[3;2~')" "$(piece 2 '\x1b')" "$(piece 3 'x\x1bh')"
decoder seed-rxvt '\x00' "$(piece 0 '\x1b[2$\x1b[3^\x1b[a\x1bOd\x1b\x1b[A\x1b[11~')" "$(piece 1 '\x1b[')" "$(piece 1 '5@')"
decoder seed-linux '\x00' "$(piece 0 '\x1b[[A\x1b[[E\x1b[1~\x1b[4~\x1b[G')"
decoder seed-st '\x00' "$(piece 0 '\x1b[P\x1b[4h\x1b[M\x1b[1;2P\x1bOp\x1bOM')"
decoder seed-kitty '\x01' "$(piece 0 '\x1b[?1u\x1b[97;65u\x1b[104;3u\x1b[27u\x1b[97;1:3u\x1b[1;129A\x1b[27;5;121~')"
decoder seed-answers '\x00' "$(piece 0 '\x1b[?2026;2$y\x1b]4;1;rgb:cdcd/0000/0000\x1b\\\x1b]4;12;#5c5cff\x07\x1bP>|XTerm(379)\x1b\\\x1b[?62;22c')" "$(piece 2 '\x1b]4;3;rgb:00/cd/cd\x1b')"
decoder seed-utf8 '\x00' "$(piece 0 'é½ñ')" "$(piece 1 '\xc3')" "$(piece 0 '\xa9\x1b\xc3\xbc\xe2\x96')" "$(piece 3 '\x88')"
decoder seed-latin1 '\x02' "$(piece 0 '\xe9\xbd\xf1\x1b\xfc')"

# Inputs that once broke a rule (regress-*) are kept as the fuzzer wrote
# them, except this one, rebuilt by hand: a palette index that overflowed.
decoder regress-palette-index '\x00' "$(piece 0 '\x1b]4;4294967299;rgb:00/00/00\x1b\\')"
