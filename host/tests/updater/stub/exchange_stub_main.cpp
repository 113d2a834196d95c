// Stands in for lumeno in the restart tests: it performs the exchange when
// started for one, and otherwise does nothing.
#include "updater/updater.h"

int main(int argc, char** argv) {
  int exchanged = lumeno::updater::run_exchange_if_requested(argc, argv);
  return exchanged >= 0 ? exchanged : 0;
}
