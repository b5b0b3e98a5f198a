// main.cpp - the qvxpm program.
#include "app/app.h"

int main(int argc, char** argv) { return qvx::qvxMain(argc, argv); }
