// main.cpp - the qvxpm program.
#include "app/app.h"

int main(int argc, char** argv) { return qvxMain(argc, argv); }
