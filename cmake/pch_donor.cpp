// Owns the shared precompiled headers; see cmake/TobrixTargets.cmake.
int main() {
    return 0;
}
