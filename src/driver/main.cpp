#include "driver/driver.h"

int main(int argc, char** argv) { return calvor::run_calvor(argc, argv); }
