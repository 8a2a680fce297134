#include "app/lifecycle.h"

int main(int argc, char** argv) { return mivo::run(argc, argv); }
