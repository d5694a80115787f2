/*
 * Passes the command line unchanged to ZuMain and exits with its result.
 */
#include "driver/zu_main.h"

int main(int argc, char** argv) { return zu::ZuMain(argc, argv); }
