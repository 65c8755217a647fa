// A stand-in for an app's main executable that takes any arguments (the swap tests start it with a
// role such as "--permission-check" as its first argument) and stays until it is killed or 300 s pass.
#include <unistd.h>

int main() {
    for (int i = 0; i < 300; ++i) ::sleep(1);
    return 0;
}
