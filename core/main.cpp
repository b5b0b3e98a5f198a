// main.cpp - the qvxpm program.
#include "core/core.h"

int main(int argc, char** argv) { return qvxMain(argc, argv); }
