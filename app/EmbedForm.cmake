# Writes a C++ source holding the bytes of a binary form description:
#     cmake -DINPUT=Form.bin -DOUTPUT=Form.cpp -DSYMBOL=Name -P EmbedForm.cmake
# defines `const std::vector<std::uint8_t>& Name()`.
file(READ ${INPUT} HEX HEX)
string(LENGTH "${HEX}" LEN)
set(BODY "")
set(I 0)
while(I LESS LEN)
    string(SUBSTRING "${HEX}" ${I} 2 BYTE)
    string(APPEND BODY "0x${BYTE},")
    math(EXPR I "${I} + 2")
    math(EXPR COL "${I} % 48")
    if(COL EQUAL 0)
        string(APPEND BODY "\n")
    endif()
endwhile()
file(WRITE ${OUTPUT}
"// Generated at build time from a form description; do not edit.\n"
"#include <cstdint>\n#include <vector>\n\n"
"const std::vector<std::uint8_t>& ${SYMBOL}() {\n"
"    static const std::vector<std::uint8_t> Bytes{\n${BODY}};\n"
"    return Bytes;\n}\n")
