# cmake -DINPUT=FILE -DOUTPUT=FILE -P embed_bytes.cmake
#
# Writes INPUT's bytes as the body of a C++ array initializer ("0x89,0x50,...") into OUTPUT, for
# toolchains whose assembler cannot pull a file in with .incbin (WebAssembly). The file is
# written beside its target and renamed over it, so a stopped build leaves no half list.
file(READ "${INPUT}" hex HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "((0x..,)(0x..,)(0x..,)(0x..,)(0x..,)(0x..,)(0x..,)(0x..,))" "\\1\n" bytes
       "${bytes}")
file(WRITE "${OUTPUT}.part" "${bytes}\n")
file(RENAME "${OUTPUT}.part" "${OUTPUT}")
