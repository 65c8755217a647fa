/*
 * Program entry: hands the arguments to `EntryPoint::run` and returns its status.
 */
#include "app/EntryPoint.h"
#include "platform/SanitizerOptions.h"

int main(int argc, char** argv) { return murmelo::EntryPoint::run(argc, argv); }
