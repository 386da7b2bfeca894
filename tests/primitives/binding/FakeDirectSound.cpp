// A DirectSound library with its key export and a few others.
extern "C" {
int DirectSoundCreate() {
    return 1;
}
int DirectSoundEnumerateW() {
    return 2;
}
int GetDeviceID() {
    return 3;
}
}
