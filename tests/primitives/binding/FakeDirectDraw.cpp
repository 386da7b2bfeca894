// A DirectDraw library without its key export: the loader must release it.
extern "C" {
int DirectDrawEnumerateA() {
    return 1;
}
int DirectDrawEnumerateW() {
    return 2;
}
}
