# Run after the program is linked (cmake -P): what the page's folder holds
# beyond the copied files. SITE is the folder, FILES the page's files in it
# (;-separated), SOURCES where AdPlug's and libbinio's Debian sources are,
# ROOT the project's.
#  - sw.js: the service worker, with the files to keep and a name made from
#    their contents;
#  - vorlisk2-file.js: the WebAssembly inside a script, for the page opened
#    as a file;
#  - licences.txt: ours, and AdPlug's and libbinio's with where their source is.
cmake_minimum_required(VERSION 3.16)

execute_process(COMMAND base64 -w0 ${SITE}/vorlisk2.wasm OUTPUT_VARIABLE wasm RESULT_VARIABLE r1)
if(NOT r1 EQUAL 0)
  message(FATAL_ERROR "base64 failed")
endif()
file(WRITE ${SITE}/vorlisk2-file.js
  "// The program's WebAssembly, for the page opened as a file.\n"
  "var Module = window.Module || {};\n"
  "Module.wasmBinary = Uint8Array.from(atob('${wasm}'), (c) => c.charCodeAt(0));\n")

# What a published copy must carry: our licence (the fonts are ours too);
# AdPlug's and libbinio's (LGPL-2.1, compiled into vorlisk2.wasm) with the
# Debian source packages the build compiled.
file(READ ${ROOT}/LICENSE ours)
file(STRINGS ${SOURCES}/adplug/.version adplug LIMIT_COUNT 1)
file(STRINGS ${SOURCES}/libbinio/.version binio LIMIT_COUNT 1)
file(READ ${SOURCES}/adplug/debian/copyright adplug_copyright)
file(READ ${SOURCES}/libbinio/debian/copyright binio_copyright)
file(READ /usr/share/common-licenses/LGPL-2.1 lgpl)
function(pool_url package version out)
  string(REGEX REPLACE "^[0-9]+:" "" v "${version}")
  if(package MATCHES "^lib")
    string(SUBSTRING ${package} 0 4 letter)
  else()
    string(SUBSTRING ${package} 0 1 letter)
  endif()
  set(${out} "https://deb.debian.org/debian/pool/main/${letter}/${package}/${package}_${v}.dsc\n  (kept for good at https://snapshot.debian.org/package/${package}/${version}/)" PARENT_SCOPE)
endfunction()
pool_url(adplug ${adplug} adplug_at)
pool_url(libbinio ${binio} binio_at)
set(rule "================================================================================\n")
file(WRITE ${SITE}/licences.txt
  "The licences of this page and of what it carries\n\n"
  "1. Vorlisk/2 itself (vorlisk2.js, vorlisk2.wasm and the page's other files)\n\n${ours}\n"
  "2. AdPlug ${adplug} and libbinio ${binio}, compiled into vorlisk2.wasm, are\n"
  "under the GNU Lesser General Public License version 2.1 (the text is at the end).\n"
  "Their source, exactly as compiled, is Debian's source packages:\n"
  "  ${adplug_at}\n  ${binio_at}\n"
  "The page is built from the source of Vorlisk/2 with `make web`, which compiles\n"
  "these two from those packages; a changed copy of either builds in the same way.\n"
  "The published archive of the page (`make web-dist`) carries that source, as it\n"
  "was built, beside index.html: vorlisk2-source.tar.gz.\n\n"
  "${rule}AdPlug: debian/copyright\n${rule}${adplug_copyright}\n"
  "${rule}libbinio: debian/copyright\n${rule}${binio_copyright}\n"
  "${rule}GNU Lesser General Public License version 2.1\n${rule}${lgpl}")

# Last, once every file it lists is there.
set(hashes "")
set(quoted "")
foreach(f ${FILES})
  file(SHA256 ${SITE}/${f} h)
  string(APPEND hashes "${f} ${h}\n")
  list(APPEND quoted "'${f}'")
endforeach()
string(SHA256 BUILD "${hashes}")
string(SUBSTRING ${BUILD} 0 16 BUILD)
list(JOIN quoted ", " FILES)
configure_file(${ROOT}/host/web/service_worker.js ${SITE}/sw.js @ONLY)

