# Writes OUTPUT, a C++ source that defines the bytes of INPUT as `SYMBOL` (an array of
# unsigned char, with its size in `SYMBOL_size`) in namespace tarvo::serve. Run with
# cmake -P at build time, so the program carries the file and reads nothing at run time.
file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" digits)
math(EXPR size "${digits} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)" "\\1\n" bytes "${bytes}")
file(WRITE "${OUTPUT}.new"
    "// Made from ${INPUT} by embed_file.cmake; not edited by hand.\n"
    "#include <cstddef>\n\nnamespace tarvo::serve {\n\n"
    "extern const unsigned char ${SYMBOL}[];\nextern const std::size_t ${SYMBOL}_size;\n"
    "const unsigned char ${SYMBOL}[] = {\n${bytes}0};\n"
    "const std::size_t ${SYMBOL}_size = ${size};\n\n}  // namespace tarvo::serve\n")
file(RENAME "${OUTPUT}.new" "${OUTPUT}")
