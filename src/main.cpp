#include <malloc.h>

#include "app/lifecycle.h"

int main(int argc, char** argv) {
  // Each save hands the shell a stored document of several megabytes. Once the first such buffer is
  // freed glibc would raise its mmap threshold above it and keep every later one in its heaps, which
  // a worker thread's arena seldom gives back: the process grew by tens of megabytes over a few
  // saves and kept them. A fixed threshold maps large buffers on their own and unmaps them on free.
  mallopt(M_MMAP_THRESHOLD, 1 << 20);
  return mivo::run(argc, argv);
}
