// A stand-in for a game: does nothing until it is ended. Copied under the exe name a test or
// demo needs ("RainbowSix.exe"), it shows up in the process table under that name.

#include <unistd.h>

int main() {
    while (true)
        pause();
}
