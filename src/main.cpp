#include "application_window.h"

int main(int argc, char* argv[]) { return kav::runApplication(argc, argv); }
