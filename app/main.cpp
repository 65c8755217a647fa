#include "app/EntryPoint.h"

int main(int argc, char** argv) { return murmelo::EntryPoint::run(argc, argv); }
