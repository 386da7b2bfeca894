// Program entry. The audio demo is assembled here once its components exist.
#include <cstdio>

int main() {
    std::puts("Audio Compression Demo: components not assembled yet");
    return 0;
}
