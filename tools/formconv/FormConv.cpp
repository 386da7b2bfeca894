// formconv: converts a form description between its text and binary forms.
//
//     formconv INPUT OUTPUT
//
// A binary input (it begins with the form signature) is written as text, a
// text input as binary. Exit status 0 on success, 1 on a conversion error,
// 2 on bad usage or unreadable files.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/streaming/PlatformFiler.h"
#include "platform/streaming/PlatformFormText.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: formconv INPUT OUTPUT\n"
                             "Converts a form description from binary to text or text to binary.\n");
        return 2;
    }
    std::ifstream In(argv[1], std::ios::binary);
    if (!In) {
        std::fprintf(stderr, "formconv: cannot read %s\n", argv[1]);
        return 2;
    }
    std::vector<std::uint8_t> Input((std::istreambuf_iterator<char>(In)),
                                    std::istreambuf_iterator<char>());
    std::vector<std::uint8_t> Output;
    try {
        if (Input.size() >= 4 && std::memcmp(Input.data(), FilerSignature, 4) == 0) {
            std::string Text = ObjectBinaryToText(Input);
            Output.assign(Text.begin(), Text.end());
        } else {
            Output = ObjectTextToBinary(
                std::string_view(reinterpret_cast<const char*>(Input.data()), Input.size()));
        }
    } catch (const std::exception& E) {
        std::fprintf(stderr, "formconv: %s: %s\n", argv[1], E.what());
        return 1;
    }
    std::ofstream Out(argv[2], std::ios::binary);
    Out.write(reinterpret_cast<const char*>(Output.data()), static_cast<std::streamsize>(Output.size()));
    if (!Out) {
        std::fprintf(stderr, "formconv: cannot write %s\n", argv[2]);
        return 2;
    }
    return 0;
}
