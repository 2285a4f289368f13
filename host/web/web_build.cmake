# What the WebAssembly build brings in instead of the machine's libraries:
# AdPlug and libbinio compiled from their Debian source packages (fetched by
# host/web/debian_sources.sh), the asset tools of a native build (they run at
# build time), and GoogleTest from the sources Debian installs with
# libgtest-dev. Nothing is looked up with pkg-config: it would find the
# machine's own libraries, which a WebAssembly program cannot link.

set(VORLISK_WEB_SOURCES "${PROJECT_SOURCE_DIR}/build/debian-src" CACHE PATH
    "Where host/web/debian_sources.sh unpacked AdPlug and libbinio")
set(VORLISK_NATIVE_TOOLS "${PROJECT_SOURCE_DIR}/build/default/tools" CACHE PATH
    "The tools/ folder of a native build, whose asset tools the build runs")

# C++ exceptions are off in WebAssembly unless asked for, and the file error
# path and the program's end travel by exception.
add_compile_options(-fexceptions)
add_link_options(-fexceptions)

# --- libbinio and the parts of AdPlug the tune player and the chip use (one
# of them in C).
enable_language(C)
set(binio_src ${VORLISK_WEB_SOURCES}/libbinio/src)
set(adplug_src ${VORLISK_WEB_SOURCES}/adplug/src)
foreach(dir ${binio_src} ${adplug_src})
  if(NOT EXISTS ${dir})
    message(FATAL_ERROR "No ${dir}: run host/web/debian_sources.sh ${VORLISK_WEB_SOURCES} first (make web does)")
  endif()
endforeach()

# binio.h as Debian's configure makes it.
set(ENABLE_STRING 1)
set(ENABLE_IOSTREAM 1)
set(ISO_STDLIB 1)
set(WITH_MATH 1)
set(TYPE_INT "long long")
set(TYPE_FLOAT "long double")
set(web_include ${CMAKE_BINARY_DIR}/web-include)
configure_file(${binio_src}/binio.h.in ${web_include}/binio.h @ONLY)
# AdPlug's headers as the program includes them, <adplug/...>.
file(GLOB adplug_headers ${adplug_src}/*.h)
file(COPY ${adplug_headers} DESTINATION ${web_include}/adplug)

add_library(vorlisk_web_adplug STATIC
  ${binio_src}/binio.cpp ${binio_src}/binstr.cpp ${binio_src}/binfile.cpp ${binio_src}/binwrap.cpp
  ${adplug_src}/woodyopl.cpp ${adplug_src}/rad2.cpp ${adplug_src}/player.cpp ${adplug_src}/fprovide.cpp
  ${adplug_src}/database.cpp ${adplug_src}/debug.c ${CMAKE_CURRENT_LIST_DIR}/adplug_database.cpp)
target_include_directories(vorlisk_web_adplug SYSTEM PUBLIC ${web_include} ${binio_src} PRIVATE ${adplug_src})
# Their code is theirs: our warnings are not for it. AdPlug spells
# strcasecmp the DOS way.
target_compile_options(vorlisk_web_adplug PRIVATE -w)
# It is written for C++ before 17 (register variables).
set_target_properties(vorlisk_web_adplug PROPERTIES CXX_STANDARD 14)
target_compile_definitions(vorlisk_web_adplug PRIVATE stricmp=strcasecmp)
add_library(PkgConfig::ADPLUG ALIAS vorlisk_web_adplug)

# --- The asset tools, from the native build.
foreach(tool imgc fontc radc embed render)
  set(path ${VORLISK_NATIVE_TOOLS}/${tool}/${tool})
  if(NOT EXISTS ${path})
    message(FATAL_ERROR "No ${path}: build the native asset tools first (make web does)")
  endif()
  add_executable(${tool} IMPORTED)
  set_target_properties(${tool} PROPERTIES IMPORTED_LOCATION ${path})
endforeach()

# --- GoogleTest, for the unit tests under node.
macro(vorlisk_web_googletest)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
endmacro()
