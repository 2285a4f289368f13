# Writes the C++ source of the window's icon from its raw pixels:
#   cmake -DIN=window_icon.argb -DOUT=window_icon.cpp -P window_icon.cmake
file(READ ${IN} hex HEX)
string(LENGTH "${hex}" digits)
math(EXPR bytes "${digits} / 2")
if(NOT bytes EQUAL 16384)
  message(FATAL_ERROR "${IN} holds ${bytes} bytes, not 64x64 pixels of four")
endif()
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," hex "${hex}")
string(REGEX REPLACE "((0x..,){16})" "\\1\n" hex "${hex}")
file(WRITE ${OUT} "// Made by window_icon.cmake from ${IN}.\n#include \"host/sdl/window_icon.h\"\n\nnamespace host::sdl {\n\nalignas(4) const unsigned char kWindowIconArgb[kWindowIconSize * kWindowIconSize * 4] = {\n${hex}};\n\n}  // namespace host::sdl\n")
