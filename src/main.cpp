/*
 * Hands the command line to the app's run() and exits with its result.
 */
#include "app/startup.h"

int main(int argc, char** argv) { return corvana::app::run(argc, argv); }
