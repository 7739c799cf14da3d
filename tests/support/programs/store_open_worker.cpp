// Opens the store at argv[1] and reports: a second process for tests of concurrent opening.
#include "core/store/store.h"

#include <cstdio>

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  auto store = core::store::Store::open(argv[1]);
  if (!store) {
    std::fprintf(stderr, "%s\n", store.error().text().c_str());
    return 1;
  }
  return 0;
}
