// polyglow: 301 glowing squares drifting over a grid, lit white while they touch. Escape ends it.
#include "app/demo.h"

int main() { return demo::Run(); }
