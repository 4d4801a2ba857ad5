#include "main/app_main.hpp"

int main() {
  return veldrin_desktop::app_main();
}
