// liedtags: the command-line face of the tag library.
#include <cstdio>
#include <cstring>

int main(int argc, char** argv)
{
    if (argc >= 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("liedtags %s\n", LIEDWERK_VERSION_STRING);
        return 0;
    }
    std::fprintf(stderr, "usage: liedtags --help\n");
    return 2;
}
